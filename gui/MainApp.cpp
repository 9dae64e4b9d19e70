#include "gui/MainApp.h"

#include "gui/Ids.h"
#include "gui/MainFrame.h"
#include "gui/Resources.h"
#include "gui/ToolsPanel.h"

#include <wx/icon.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>

#include <memory>
#include <utility>

namespace {

std::vector<std::string>& PathsToOpen() {
    static std::vector<std::string> paths;
    return paths;
}

wxMenuBar* BuildMenuBar() {
    auto* menuBar = new wxMenuBar;

    auto* file = new wxMenu("", wxMENU_TEAROFF);
    file->Append(ID_OPEN, "&Open\tCtrl-O", "Open a RealMedia file");
    file->AppendSeparator();
    file->Append(ID_FILE_INFO, "File &Info\tCtrl-I", "RealMedia fileheader info");
    file->Append(ID_PREFERENCES, "&Preferences\tCtrl-P", "Change some basic values");
    file->AppendSeparator();
    file->Append(ID_QUIT, "E&xit\tAlt-X", "Quit Vornix");
    menuBar->Append(file, "&File");

    auto* undo = new wxMenu;
    undo->Append(ID_RESTORE, "&Restore", "Restore a 'fixed' file to it's former state");
    undo->AppendSeparator();
    undo->AppendCheckItem(ID_CREATE_UNDOFILE, "&Create Undofile",
                          "Create an undofile for restoring changes made to the file");
    undo->Check(ID_CREATE_UNDOFILE, true);
    menuBar->Append(undo, "&Undo");

    auto* help = new wxMenu;
    help->Append(ID_HELP, "Help\tF1");
    help->AppendSeparator();
    help->Append(ID_HOMEPAGE, "Tolvane Homepage", "Visit our Homepage");
    help->Append(ID_ABOUT, "&About");
    menuBar->Append(help, "&Help");

    return menuBar;
}

}  // namespace

MainFrame* MainApp::BuildMainFrame() {
    auto* frame = new MainFrame(nullptr, "Vornix TestApp", wxPoint(50, 50), wxSize(350, 300));
    frame->SetSizeHints(350, 300, -1, -1);

    // Several sizes, so that title bar, task switcher and dock each get a
    // picture drawn for them rather than a scaled one.
    wxIconBundle icons;
    for (const char* name : {"Vornix-16", "Vornix-32", "Vornix"}) {
        wxIcon icon;
        icon.CopyFromBitmap(LoadResourceBitmap(name));
        if (icon.IsOk()) icons.AddIcon(icon);
    }
    frame->SetIcons(icons);

    wxMenuBar* menuBar = BuildMenuBar();
    frame->SetMenuBar(menuBar);
    menuBar->EnableTop(1, false);
    menuBar->Enable(ID_FILE_INFO, false);
    menuBar->Enable(ID_PREFERENCES, false);
    return frame;
}

bool MainApp::OnInit() {
    MainFrame* frame = BuildMainFrame();
    frame->Show(true);
    SetTopWindow(frame);

    // Files given on the command line, as a desktop's "Open with" passes
    // them, are checked once the window is up: one file like File > Open,
    // several files or a folder in the collection window. Up means drawn:
    // a progress dialog that the window manager meets before the frame it
    // belongs to is no dialog of that frame's to it, and the frame, placed
    // later, covers it.
    const std::vector<std::string> paths = PathsToOpen();
    if (!paths.empty()) {
        auto opened = std::make_shared<bool>(false);
        frame->GetPanel()->Bind(wxEVT_PAINT, [frame, paths, opened](wxPaintEvent& event) {
            event.Skip();
            if (*opened) return;
            *opened = true;
            frame->CallAfter([frame, paths] { frame->OpenPaths(paths); });
        });
    }
    return true;
}

void MainApp::SetPathsToOpen(std::vector<std::string> paths) { PathsToOpen() = std::move(paths); }
