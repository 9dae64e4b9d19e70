// Keyboard shortcuts go through the real input path, where the menu bar's
// availability decides; events sent to the frame directly would reach a
// handler even for a disabled item.

#include "GuiTestSupport.h"

#include "testing/RMWriter.h"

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

using AcceleratorTest = FrameTest;

TEST_F(AcceleratorTest, DisabledFileInfoShortcutDoesNothingWhileOpenStillWorks) {
    // A held checker with the file commands disabled: File Info would have
    // a report to show if its shortcut got through.
    FixtureFolder files;
    rmwriter::FileRecipe recipe;
    recipe.headerCount = 1;
    rmwriter::WriteFile(recipe, files.Path("bad.rm"));
    BoxSeen box;
    wxTEST_DIALOG(SendMenu(ID_OPEN), ExpectFileChoice(files.Path("bad.rm")), ExpectBox(&box));
    ASSERT_NE(frame->GetChecker(), nullptr);
    ASSERT_FALSE(FileCommandsEnabled());

    ASSERT_TRUE(RunLoopUntil([&] { return frame->IsShownOnScreen(); }));
    wxUIActionSimulator input;
    // There is no window manager: keys go to the window under the pointer.
    const wxPoint inside = frame->GetScreenPosition() + wxPoint(150, 150);
    input.MouseMove(inside);
    ASSERT_TRUE(RunLoopUntil([&] { return wxGetMousePosition() == inside; }));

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

}  // namespace
