#include "gui/MainFrame.h"

#include "check/header/RMFile.h"
#include "gui/CheckLines.h"
#include "gui/CollectionWindow.h"
#include "gui/FixingPage.h"
#include "gui/Ids.h"
#include "gui/RememberedFolders.h"
#include "gui/SalvageBar.h"
#include "gui/ToolsPanel.h"

#include <wx/accel.h>
#include <wx/dirdlg.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/hyperlink.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Hands dropped files to the frame. GTK's text views and the status bar
// stand outside the frame's own drop area, so each gets one of these too.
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

// Whether `window` is enabled but for the tools panel's own state: a
// disabled panel greys only its controls, and the logs and lists in it
// still take the keys that select and copy.
bool EnabledButForPanel(const wxWindow* window, const wxWindow* panel) {
    for (const wxWindow* w = window; w; w = w->GetParent()) {
        if (w != panel && !w->IsThisEnabled()) return false;
        if (w->IsTopLevel()) break;
    }
    return true;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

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
    m_programTitle = title;
    CreateStatusBar(2, wxST_SIZEGRIP, 0, "status_line");
    // A verdict longer than its field is shortened in the middle, so that
    // both the file's name and the verdict's end show; the whole of it is
    // the field's tooltip.
    GetStatusBar()->SetWindowStyleFlag(GetStatusBar()->GetWindowStyleFlag() | wxSTB_ELLIPSIZE_MIDDLE | wxSTB_SHOW_TIPS);
    // The menus and the event table keep exactly the entries they have
    // always had, so checking a whole folder has a shortcut and a link in
    // the status bar of its own, bound here, and the status bar tells of it
    // and of dropping files on the window.
    wxAcceleratorEntry folder(wxACCEL_CTRL | wxACCEL_SHIFT, 'O', ID_CHECK_FOLDER);
    SetAcceleratorTable(wxAcceleratorTable(1, &folder));
    Bind(wxEVT_MENU, &MainFrame::OnCheckFolder, this, ID_CHECK_FOLDER);
    SetStatusText("Drop files or a folder here.", 1);
    // The link stands in the first field, where menu items show their help
    // texts; it steps aside while a menu is open.
    m_folderLink = new wxGenericHyperlinkCtrl(GetStatusBar(), wxID_ANY, L"Check a folder\u2026", "", wxDefaultPosition,
                                              wxDefaultSize, wxHL_ALIGN_LEFT);
    m_folderLink->SetToolTip("Choose a folder and check every RealMedia file in it (Ctrl+Shift+O)");
    m_folderLink->Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent&) { ChooseFolder(); });
    GetStatusBar()->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        FitStatusFields();
        event.Skip();
    });
    Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& event) {
        m_folderLink->Hide();
        // The help texts have the room of the hint beside them.
        const int even[] = {-1, -1};
        GetStatusBar()->SetStatusWidths(2, even);
        event.Skip();
    });
    Bind(wxEVT_MENU_CLOSE, [this](wxMenuEvent& event) {
        FitStatusFields();
        m_folderLink->Show();
        event.Skip();
    });
    // Whatever took the focus away (a disabled panel, a hidden button, a
    // dialog that disabled the frame while it was up), it is given back
    // once the program has nothing else to do.
    Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
        KeepKeyboardFocus();
        event.Skip();
    });
    // The panel fills the client area but for the salvage offer above it,
    // which is hidden until a check finds packets without their header
    // chunks; the panel's own position and size last only until the first
    // layout.
    m_salvageBar = new SalvageBar(this);
    m_salvageBar->OnSave([this] { m_panel->FixingContent()->SaveRepairedCopy(); });
    m_salvageBar->OnDecode([this] { m_panel->FixingContent()->DecodeEveryFrame(); });
    m_salvageBar->OnCancel([this] { m_panel->FixingContent()->CancelScan(); });
    m_panel = new ToolsPanel(this, 10, 10, 300, 100);
    m_panel->Disable();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_salvageBar, 0, wxEXPAND);
    sizer->Add(m_panel, 1, wxEXPAND);
    SetSizer(sizer);

    // A turn of the wheel that reaches the frame itself while the pointer
    // is over the Fixing page of a disabled panel scrolls the page, so that
    // all it shows can be read however small the window.
    Bind(wxEVT_MOUSEWHEEL, &MainFrame::OnWheel, this);
    SetDropTarget(new DropTarget(this));
    AcceptDrops(GetStatusBar());
    AcceptDrops(m_panel->GetLogText());
    FitStatusFields();
}

void MainFrame::SetStatusText(const wxString& text, int number) {
    if (number != 1) {
        wxFrame::SetStatusText(text, number);
        return;
    }
    m_statusLine = text;
    FitStatusFields();
}

void MainFrame::FitStatusFields() {
    wxStatusBar* bar = GetStatusBar();
    if (!bar || !m_folderLink) return;
    // The first field is as wide as the link, the hint and the checks'
    // lines have the rest. A line about the checked file starts with its
    // name, which the title shows too: where the whole line does not fit,
    // it goes without the name, so that what it says is read whole. Only a
    // line too long even so is shortened, its whole text the field's tooltip.
    const int link = m_folderLink->GetBestSize().x + 8;
    const int widths[] = {link, -1};
    bar->SetStatusWidths(2, widths);
    PlaceFolderLink();
    constexpr int TextMargins = 2 * 6;
    constexpr int Grip = 18;
    const int room = bar->GetClientSize().x - link - Grip - TextMargins;
    wxString shown = m_statusLine;
    const wxString name = wxString::FromUTF8(ShownName(m_checkedPath)) + ": ";
    if (room > 0 && bar->GetTextExtent(shown).x > room && !m_checkedPath.empty() && shown.StartsWith(name))
        shown = shown.Mid(name.length());
    wxFrame::SetStatusText(shown, 1);
}

void MainFrame::AcceptDrops(wxWindow* window) {
    if (window && !window->GetDropTarget()) window->SetDropTarget(new DropTarget(this));
}

void MainFrame::PlaceFolderLink() {
    wxRect field;
    if (!m_folderLink || !GetStatusBar()->GetFieldRect(0, field)) return;
    // Before the status bar has its height its fields have none, or less:
    // the link keeps its place until a size arrives that holds it, as GTK
    // refuses a negative size with a warning.
    if (field.width < 1 || field.height < 1) return;
    const wxSize best = m_folderLink->GetBestSize();
    m_folderLink->SetSize(field.x + 2, field.y + std::max(0, (field.height - best.y) / 2),
                          std::min(best.x, std::max(1, field.width - 4)), std::min(best.y, field.height));
}

void MainFrame::KeepKeyboardFocus() {
    // Only the frame's own focus is looked after. While another window is
    // active (the collection window, any dialog, GTK's own file choosers,
    // whose controls wx does not know) the focus is that window's: taking
    // it back here pulled the frame over a dialog a moment after it opened.
    if (!IsActive() || !m_folderLink->IsEnabled() || !m_folderLink->IsShownOnScreen()) return;
    wxWindow* focus = FindFocus();
    if (focus && wxGetTopLevelParent(focus) != this) return;
    // A panel of controls holding the focus itself (as a notebook page does
    // once its page was chosen) passes no key on to the shortcuts.
    const bool heldByPanel = focus && wxDynamicCast(focus, wxPanel) && !focus->GetChildren().empty();
    if (focus && EnabledButForPanel(focus, m_panel) && focus->IsShownOnScreen() && !heldByPanel) return;
    m_folderLink->SetFocus();
}

void MainFrame::OnWheel(wxMouseEvent& event) {
    // The event's position is relative to whichever GTK window took the
    // turn, which need not be the frame's: the pointer's own says where.
    FixingPage* page = m_panel->GetFixing();
    if (!page || m_panel->IsEnabled() || !page->IsShownOnScreen() || event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL ||
        !page->GetScreenRect().Contains(wxGetMousePosition())) {
        event.Skip();
        return;
    }
    int x = 0;
    int y = 0;
    page->GetViewStart(&x, &y);
    const int delta = std::max(1, event.GetWheelDelta());
    page->Scroll(-1, std::max(0, y - event.GetWheelRotation() * event.GetLinesPerAction() / delta));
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
    std::vector<std::string> bytes;
    for (const wxString& path : paths) bytes.emplace_back(path.fn_str());
    OpenPaths(bytes);
}

void MainFrame::OpenPaths(const std::vector<std::string>& paths) {
    if (paths.size() == 1 && !IsFolder(paths[0]))
        CheckFile(paths[0]);
    else if (!paths.empty())
        CheckCollection(paths);
}

void MainFrame::CheckCollection(const wxArrayString& paths) {
    std::vector<std::string> bytes;
    for (const wxString& path : paths) bytes.emplace_back(path.fn_str());
    CheckCollection(bytes);
}

void MainFrame::CheckCollection(const std::vector<std::string>& paths) {
    auto* window = NewCollectionWindow();
    window->Show();
    window->CheckPaths(paths);
}

CollectionWindow* MainFrame::NewCollectionWindow() {
    // The window is a child of this frame and closes with it, so the frame
    // outlives every call of the callback.
    auto* window = new CollectionWindow(this, [this](const std::string& path) {
        Raise();
        CheckFile(path);
        m_panel->ShowFixingPage();
    });
    // Left to the window manager, a window larger than a small screen, or
    // one placed under the pointer after a drop, reaches past the screen's
    // edges: it is made to fit the frame's screen and centred over the frame,
    // which keeps it on that screen.
    const wxRect screen = wxDisplay(this).GetClientArea();
    wxSize size = window->GetSize();
    size.DecTo(screen.GetSize());
    window->SetSize(size);
    window->CentreOnParent();
    return window;
}

void MainFrame::OnCheckFolder(wxCommandEvent&) { ChooseFolder(); }

void MainFrame::ChooseFolder() {
    wxDirDialog chooser(this, "Choose a folder of RealMedia files to check", RememberedFolder(FolderUse::CheckFolder),
                        wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (chooser.ShowModal() != wxID_OK) return;
    RememberFolder(FolderUse::CheckFolder, chooser.GetPath());
    CheckCollection(std::vector<std::string>{std::string(chooser.GetPath().fn_str())});
}
