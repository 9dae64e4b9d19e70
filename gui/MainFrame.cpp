#include "gui/MainFrame.h"

#include "check/RMFile.h"
#include "gui/Ids.h"
#include "gui/ToolsPanel.h"

#include <wx/menu.h>

#include <cstdlib>

// clang-format off
wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_MENU(ID_QUIT, MainFrame::OnQuit)
    EVT_MENU(ID_OPEN, MainFrame::OnOpen)
    EVT_MENU(ID_FILE_INFO, MainFrame::OnFileInfo)
    EVT_MENU(ID_PREFERENCES, MainFrame::OnIgnore)
    EVT_MENU(ID_RESTORE, MainFrame::OnIgnore)
    EVT_MENU(ID_CREATE_UNDOFILE, MainFrame::OnToggleUndofile)
    EVT_MENU(ID_HELP, MainFrame::OnHelp)
    EVT_MENU(ID_ABOUT, MainFrame::OnAbout)
    EVT_MENU(ID_HOMEPAGE, MainFrame::OnHomepage)
wxEND_EVENT_TABLE()
// clang-format on

MainFrame::MainFrame(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size)
    : wxFrame(parent, wxID_ANY, title, pos, size, wxDEFAULT_FRAME_STYLE, "frame"),
      m_runCheck([](RMFile& checker, CheckProgress& progress) { return RunCheck(checker, progress); }),
      m_endOutOfMemory([] { std::_Exit(EXIT_FAILURE); }) {
    CreateStatusBar(2, wxST_SIZEGRIP, 0, "status_line");
    // The frame sizes its only child to the client area, so the panel's own
    // position and size last only until the first size event.
    m_panel = new ToolsPanel(this, 10, 10, 300, 100);
    m_panel->Disable();
}

MainFrame::~MainFrame() = default;

void MainFrame::EnableFileCommands(bool enable) {
    if (wxMenuBar* menus = GetMenuBar()) {
        menus->EnableTop(1, enable);
        menus->Enable(ID_FILE_INFO, enable);
        menus->Enable(ID_PREFERENCES, enable);
    }
    m_panel->Enable(enable);
}
