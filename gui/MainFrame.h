#pragma once

#include "check/header/CheckRun.h"

#include <wx/frame.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct BarOffer;
class CollectionWindow;
class RMFile;
class SalvageBar;
class ToolsPanel;
class wxGenericHyperlinkCtrl;

// The program's one window: menus, status bar and the tools panel, and the
// commands behind the menus.
class MainFrame : public wxFrame {
public:
    MainFrame(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size);
    ~MainFrame() override;

    // As the frame's, and the second field's text is then fitted (FitStatusFields).
    void SetStatusText(const wxString& text, int number = 0) override;

    // Runs a check; RunCheck unless replaced.
    using CheckRunner = std::function<CheckOutcome(RMFile&, CheckProgress&)>;
    // Tests replace the runner to watch the updates or to stand in for
    // failures no file can cause, and replace the ending after memory
    // exhaustion, which would otherwise take the test process with it.
    void SetCheckRunner(CheckRunner runner) { m_runCheck = std::move(runner); }
    void SetOutOfMemoryEnd(std::function<void()> end) { m_endOutOfMemory = std::move(end); }

    // Checks `path` as File > Open does after its file dialog: the program
    // does this for a file given on the command line or dropped on the window.
    void CheckPath(const wxString& path);
    // The same for a path's bytes as the system takes them, whatever their
    // encoding: a name that is not UTF-8 reaches the file unchanged.
    void CheckFile(const std::string& path);
    // Opens the collection window over these files and folders.
    void CheckCollection(const wxArrayString& paths);
    void CheckCollection(const std::vector<std::string>& paths);
    // A collection window of this frame, not yet shown: a row opened there
    // raises this frame and checks the file here, on the Fixing page.
    CollectionWindow* NewCollectionWindow();
    // What a drop of these paths does: one file is checked like File > Open,
    // several files or a folder go to the collection window.
    void OpenDropped(const wxArrayString& paths);
    void OpenPaths(const std::vector<std::string>& paths);
    // Asks for a folder and checks it in the collection window: what
    // Ctrl+Shift+O and the status bar's link do.
    void ChooseFolder();

    ToolsPanel* GetPanel() const { return m_panel; }
    // The strip above the panel that offers a repaired copy of a file whose
    // header chunks are broken, and the decode and the mended copy of a
    // RealAudio file.
    SalvageBar* GetSalvageBar() const { return m_salvageBar; }
    // The link in the status bar that opens a folder.
    wxGenericHyperlinkCtrl* GetFolderLink() const { return m_folderLink; }
    const RMFile* GetChecker() const { return m_checker.get(); }
    // The bytes of the path of the latest file checked here; empty before
    // the first. The reports shown over the frame are about it.
    const std::string& CheckedPath() const { return m_checkedPath; }
    // The status bar's line about the checked file, whole: the bar shows it
    // without the file's name where it does not fit beside the folder link.
    const wxString& StatusBarLine() const { return m_statusLine; }
    bool CreatesUndofile() const { return m_createUndofile; }

private:
    void OnOpen(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnFileInfo(wxCommandEvent& event);
    void OnIgnore(wxCommandEvent& event);
    void OnToggleUndofile(wxCommandEvent& event);
    void OnHelp(wxCommandEvent& event);
    void OnHomepage(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnCheckFolder(wxCommandEvent& event);
    void OnWheel(wxMouseEvent& event);

    // File Info, Preferences, the Undo menu and the tools panel are only of
    // use once a file has been checked; they are switched together.
    void EnableFileCommands(bool enable);
    void Report(const CheckOutcome& outcome);
    // The Fixing page's map and findings need more room than the window
    // starts with; a window the user made larger stays as it is.
    void MakeRoomForFixingPage();
    // The offer above the panel takes room from the page: the window grows
    // to show all of the page at once, as far as the screen allows.
    void GrowToShowFixingPage();
    void ShowSalvageOffer(const wxString& words, bool canSave);
    // The decode and the mended copy of a RealAudio file, and File Info.
    void ShowRealAudioOffer(const BarOffer& offer);
    // Keys reach the frame's shortcuts only through a window with the
    // keyboard focus: while the frame is the active window and none of its
    // windows has it, the one that had it was disabled or hidden, or a panel
    // holds it that would rather give it to a child, the folder link takes
    // it. Another window's focus is never taken.
    void KeepKeyboardFocus();
    void PlaceFolderLink();
    // The link has the first field where the second field's text fits
    // beside it; otherwise it steps aside and the text has the bar.
    void FitStatusFields();
    // Files dropped anywhere on `window` are opened as a drop on the frame.
    void AcceptDrops(wxWindow* window);

    // The checker of the latest File > Open check. The Fixing page's
    // examination goes on from it on a worker thread, so once the check has
    // ended this thread reads the file only through a duplicate of its
    // stream.
    std::shared_ptr<RMFile> m_checker;
    std::string m_checkedPath;
    // The status bar's second field's line as given; FitStatusFields shows it.
    wxString m_statusLine;
    // The title the frame was made with; a check adds the file's name to it.
    wxString m_programTitle;
    bool m_createUndofile = true;
    ToolsPanel* m_panel = nullptr;
    SalvageBar* m_salvageBar = nullptr;
    wxGenericHyperlinkCtrl* m_folderLink = nullptr;

    CheckRunner m_runCheck;
    std::function<void()> m_endOutOfMemory;

    wxDECLARE_EVENT_TABLE();
};
