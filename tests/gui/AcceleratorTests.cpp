// Keyboard shortcuts go through the real input path, where the menu bar's
// availability decides; events sent to the frame directly would reach a
// handler even for a disabled item.

#include "GuiTestSupport.h"

#include "gui/CollectionWindow.h"
#include "gui/FixingPage.h"
#include "testing/RMWriter.h"

#include <wx/dirdlg.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/hyperlink.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

namespace {

// Counts the file dialogs shown and cancels them.
class CountFileDialogs : public wxExpectModalBase<wxFileDialog, CountFileDialogs> {
public:
    explicit CountFileDialogs(int* count) : m_count(count) {}

protected:
    int OnInvoked(wxFileDialog*) const override {
        ++*m_count;
        return wxID_CANCEL;
    }

private:
    int* m_count;
};

// Lets the event loop run until `done` holds, for a bounded number of turns.
template <class Done>
bool RunLoopUntil(Done done) {
    for (int turn = 0; turn < 20000 && !done(); ++turn) wxTheApp->Yield(true);
    return done();
}

// Counts the folder dialogs shown and cancels them.
class CountDirDialogs : public wxExpectModalBase<wxDirDialog, CountDirDialogs> {
public:
    explicit CountDirDialogs(int* count) : m_count(count) {}

protected:
    int OnInvoked(wxDirDialog*) const override {
        ++*m_count;
        return wxID_CANCEL;
    }

private:
    int* m_count;
};

class AcceleratorTest : public FrameTest {
protected:
    // Puts the pointer over the frame: without a window manager, keys go to
    // the window under it.
    void PointInside() {
        ASSERT_TRUE(RunLoopUntil([&] { return frame->IsShownOnScreen(); }));
        const wxPoint inside = frame->GetScreenPosition() + wxPoint(150, 150);
        input.MouseMove(inside);
        ASSERT_TRUE(RunLoopUntil([&] { return wxGetMousePosition() == inside; }));
    }

    wxUIActionSimulator input;
};

TEST_F(AcceleratorTest, DisabledFileInfoShortcutDoesNothingWhileOpenStillWorks) {
    // A held checker with the file commands disabled: File Info would have
    // a report to show if its shortcut got through.
    testfiles::TempFolder files;
    rmwriter::FileRecipe recipe;
    recipe.headerCount = 1;
    rmwriter::WriteFile(recipe, files.Path("bad.rm"));
    BoxSeen box;
    wxTEST_DIALOG(SendMenu(ID_OPEN), ExpectFileChoice(files.Path("bad.rm")), ExpectBox(&box));
    ASSERT_NE(frame->GetChecker(), nullptr);
    ASSERT_FALSE(FileCommandsEnabled());

    PointInside();

    int fileDialogs = 0;
    // Ctrl-O comes after Ctrl-I, so once its dialog is up Ctrl-I has been
    // handled; a File Info box would be an unexpected dialog.
    wxTEST_DIALOG(
        {
            input.Char('i', wxMOD_CONTROL);
            input.Char('o', wxMOD_CONTROL);
            RunLoopUntil([&] { return fileDialogs > 0; });
        },
        CountFileDialogs(&fileDialogs));
    EXPECT_EQ(fileDialogs, 1);
}

struct FocusCase {
    const char* name;
    const char* check;  // the file checked before, if any
    bool passes;
    bool focusLog;  // the panel's log text has the focus
};

TEST_F(AcceleratorTest, FolderShortcutWorksWhateverHasTheFocus) {
    testfiles::TempFolder files;
    rmwriter::WriteFile(rmwriter::FileRecipe{}, files.Path("sound.rm"));
    rmwriter::FileRecipe broken;
    broken.headerCount = 1;
    rmwriter::WriteFile(broken, files.Path("bad.rm"));
    const FocusCase cases[] = {
        {"at start, nothing to focus", nullptr, false, false},
        {"after a check the file failed", "bad.rm", false, false},
        {"after a check that passed", "sound.rm", true, false},
        {"with the log focused", "sound.rm", true, true},
        {"after a failed check that disabled the focused log", "bad.rm", false, false},
    };
    PointInside();
    for (const FocusCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.check) {
            CoutCapture quiet;
            FinishSeen finish;
            BoxSeen box;
            if (c.passes) {
                wxTEST_DIALOG(frame->CheckFile(files.Path(c.check)), ExpectFinishedProgress(&finish));
            } else {
                wxTEST_DIALOG(frame->CheckFile(files.Path(c.check)), ExpectBox(&box));
            }
            RunLoopUntil([&] { return !Panel()->GetFixing()->IsBusy(); });
        }
        if (c.focusLog) {
            Panel()->GetLogText()->SetFocus();
            RunLoopUntil([&] { return wxWindow::FindFocus() == Panel()->GetLogText(); });
        }
        // Keys come from a person, after the program has gone idle.
        for (int turn = 0; turn < 10; ++turn) {
            wxTheApp->Yield(true);
            wxTheApp->ProcessIdle();
        }
        int folderDialogs = 0;
        wxTEST_DIALOG(
            {
                input.Char('o', wxMOD_CONTROL | wxMOD_SHIFT);
                RunLoopUntil([&] { return folderDialogs > 0; });
            },
            CountDirDialogs(&folderDialogs));
        EXPECT_EQ(folderDialogs, 1);
    }
}

TEST_F(AcceleratorTest, TheStatusBarLinkChoosesAFolderAndStepsAsideForMenuHelp) {
    wxGenericHyperlinkCtrl* link = frame->GetFolderLink();
    ASSERT_NE(link, nullptr);
    PointInside();
    EXPECT_TRUE(link->IsShownOnScreen());
    EXPECT_EQ(link->GetParent(), frame->GetStatusBar());
    // The whole label shows, inside the first field.
    wxRect field;
    ASSERT_TRUE(frame->GetStatusBar()->GetFieldRect(0, field));
    EXPECT_TRUE(field.Contains(link->GetRect())) << link->GetRect().x << "," << link->GetRect().width;
    EXPECT_EQ(link->GetSize().x, link->GetBestSize().x);

    int folderDialogs = 0;
    const wxPoint centre = link->GetScreenRect().GetPosition() + link->GetSize() / 2;
    wxTEST_DIALOG(
        {
            input.MouseMove(centre);
            RunLoopUntil([&] { return wxGetMousePosition() == centre; });
            input.MouseClick();
            RunLoopUntil([&] { return folderDialogs > 0; });
        },
        CountDirDialogs(&folderDialogs));
    EXPECT_EQ(folderDialogs, 1);

    // While a menu is open its items' help texts have the field.
    wxMenuEvent open(wxEVT_MENU_OPEN, 0, Menus()->GetMenu(0));
    frame->ProcessWindowEvent(open);
    EXPECT_FALSE(link->IsShown());
    wxMenuEvent close(wxEVT_MENU_CLOSE, 0, Menus()->GetMenu(0));
    frame->ProcessWindowEvent(close);
    EXPECT_TRUE(link->IsShown());
}

TEST_F(AcceleratorTest, FilesDroppedAnywhereOnTheWindowAreChecked) {
    testfiles::TempFolder files;
    rmwriter::WriteFile(rmwriter::FileRecipe{}, files.Path("sound.rm"));
    wxArrayString dropped;
    dropped.Add(wxString::FromUTF8(files.Path("sound.rm")));
    CoutCapture quiet;
    // The Fixing page and its check log exist once a file was checked.
    FinishSeen first;
    wxTEST_DIALOG(frame->CheckFile(files.Path("sound.rm")), ExpectFinishedProgress(&first));
    RunLoopUntil([&] { return !Panel()->GetFixing()->IsBusy(); });

    const std::pair<const char*, wxWindow*> places[] = {
        {"the frame", frame},
        {"the status bar", frame->GetStatusBar()},
        {"the lower log", Panel()->GetLogText()},
        {"the check log", Panel()->GetFixing()->GetCheckLog()},
    };
    for (const auto& [name, window] : places) {
        SCOPED_TRACE(name);
        auto* target = dynamic_cast<wxFileDropTarget*>(window->GetDropTarget());
        ASSERT_NE(target, nullptr);
        FinishSeen finish;
        wxTEST_DIALOG(
            {
                EXPECT_TRUE(target->OnDropFiles(5, 5, dropped));
                RunLoopUntil([&] { return finish.count > 0; });
            },
            ExpectFinishedProgress(&finish));
        EXPECT_EQ(finish.count, 1);
        RunLoopUntil([&] { return !Panel()->GetFixing()->IsBusy(); });
    }
}

// A status bar not laid out yet has fields of no height: the link waits for
// room rather than take a negative size, which GTK refuses with a warning.
TEST_F(AcceleratorTest, TheLinkIsNeverGivenANegativeSize) {
    GtkCriticals criticals;
    ASSERT_TRUE(criticals.Listening());
    wxStatusBar* bar = frame->GetStatusBar();
    bar->SetSize(wxSize(bar->GetSize().x, 0));
    wxSizeEvent squeezed(bar->GetSize(), bar->GetId());
    squeezed.SetEventObject(bar);
    bar->ProcessWindowEvent(squeezed);
    EXPECT_EQ(criticals.Containing("gtk_widget_set_size_request"), std::vector<std::string>{});
    EXPECT_GE(frame->GetFolderLink()->GetSize().y, 0);
}

// The frame looks after its own keyboard focus only: idle time never takes
// it from another window of the program, as it took it from the collection
// window and its dialogs, and pulled the frame over them.
TEST_F(AcceleratorTest, IdleTimeLeavesTheFocusOfAnotherWindowAlone) {
    auto* other = new wxFrame(frame, wxID_ANY, "other", wxDefaultPosition, wxSize(300, 200));
    // A panel with nothing to focus keeps the focus itself, as the frame's
    // own panels do before the frame hands it on.
    auto* panel = new wxPanel(other);
    new wxStaticText(panel, wxID_ANY, "nothing to focus here");
    other->Show();
    ASSERT_TRUE(RunLoopUntil([&] { return other->IsShownOnScreen(); }));
    panel->SetFocus();
    for (int turn = 0; turn < 10; ++turn) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
    }
    EXPECT_EQ(wxWindow::FindFocus(), panel);
    other->Destroy();
    wxTheApp->ProcessIdle();
}

// A dropped folder opens its window over the frame, wherever the frame
// stands and however small the screen: all of it on the screen.
TEST_F(AcceleratorTest, TheWindowOfADroppedFolderOpensOnTheScreen) {
    const wxRect screen = wxDisplay(frame).GetClientArea();
    frame->Move(screen.GetRight() - 120, screen.GetBottom() - 120);
    CollectionWindow* window = frame->NewCollectionWindow();
    EXPECT_TRUE(screen.Contains(window->GetRect()))
        << window->GetRect().x << "," << window->GetRect().y << " " << window->GetSize().x << "x" << window->GetSize().y
        << " on " << screen.width << "x" << screen.height;
    // Not left to where the window manager or the pointer would put it.
    EXPECT_TRUE(window->GetRect().Intersects(frame->GetRect()));
    window->Destroy();
    wxTheApp->ProcessIdle();
}

}  // namespace
