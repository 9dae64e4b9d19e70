#include "gui/MainFrame.h"

#include "check/RMFile.h"
#include "gui/CollectionWindow.h"
#include "gui/Ids.h"
#include "gui/ToolsPanel.h"

#include <wx/dirdlg.h>
#include <wx/dnd.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/accel.h>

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
    EVT_MENU(ID_CHECK_FOLDER, MainFrame::OnCheckFolder)
wxEND_EVENT_TABLE()
    // clang-format on

    MainFrame::MainFrame(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size)
    : wxFrame(parent, wxID_ANY, title, pos, size, wxDEFAULT_FRAME_STYLE, "frame"),
      m_runCheck([](RMFile& checker, CheckProgress& progress) { return RunCheck(checker, progress); }),
      m_endOutOfMemory([] { std::_Exit(EXIT_FAILURE); }) {
    m_programTitle = title;
    CreateStatusBar(2, wxST_SIZEGRIP, 0, "status_line");
    // A verdict longer than its field is shortened in the middle, so that
    // both the file's name and the verdict's end show; the whole of it is
    // the field's tooltip.
    GetStatusBar()->SetWindowStyleFlag(GetStatusBar()->GetWindowStyleFlag() | wxSTB_ELLIPSIZE_MIDDLE | wxSTB_SHOW_TIPS);
    // The menus keep exactly the items they have always had, so checking a
    // whole folder has a shortcut of its own, and the status bar tells of it
    // and of dropping files on the window.
    wxAcceleratorEntry folder(wxACCEL_CTRL | wxACCEL_SHIFT, 'O', ID_CHECK_FOLDER);
    SetAcceleratorTable(wxAcceleratorTable(1, &folder));
    SetStatusText("Drop files or a folder here; Ctrl+Shift+O checks a folder.", 1);
    // The frame sizes its only child to the client area, so the panel's own
    // position and size last only until the first size event.
    m_panel = new ToolsPanel(this, 10, 10, 300, 100);
    m_panel->Disable();

    class DropTarget : public wxFileDropTarget {
    public:
        explicit DropTarget(MainFrame* frame) : m_frame(frame) {}
        bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& paths) override {
            // The drop's source waits for the answer: the check runs after it.
            m_frame->CallAfter([frame = m_frame, paths] { frame->OpenDropped(paths); });
            return true;
        }

    private:
        MainFrame* m_frame;
    };
    SetDropTarget(new DropTarget(this));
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

void MainFrame::OpenDropped(const wxArrayString& paths) {
    if (paths.size() == 1 && !wxFileName::DirExists(paths[0]))
        CheckPath(paths[0]);
    else if (!paths.empty())
        CheckCollection(paths);
}

void MainFrame::CheckCollection(const wxArrayString& paths) {
    auto* window = new CollectionWindow(this);
    window->Show();
    window->CheckPaths(paths);
}

void MainFrame::OnCheckFolder(wxCommandEvent&) {
    wxDirDialog chooser(this, "Choose a folder of RealMedia files to check", "",
                        wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (chooser.ShowModal() != wxID_OK) return;
    wxArrayString paths;
    paths.Add(chooser.GetPath());
    CheckCollection(paths);
}
