/*
 * Sends the main frame's menu commands and checks what the user then sees: the message boxes, the
 * log text and the frame itself. SendMenu runs inside wxTEST_DIALOG, so a box is answered by its
 * expectation instead of waiting for a click, and ExpectBox leaves what it saw in a BoxSeen for
 * the checks that follow. Commands with fixed text share one parameterised test, and the file
 * information runs once for each title encoding. The tests that need a file write one with
 * rmwriter and open it before sending the command.
 */
#include "GuiTestSupport.h"

#include "check/file/DisplayText.h"
#include "check/file/Metadata.h"
#include "testing/RMWriter.h"

namespace {

using CommandTest = FrameTest;

struct FixedBoxCase {
    const char* name;
    int id;
    const char* caption;
    const char* text;
};

class FixedBoxTest : public FrameTest, public testing::WithParamInterface<FixedBoxCase> {};

TEST_P(FixedBoxTest, ShowsItsTextInAPlainBox) {
    const FixedBoxCase& command = GetParam();
    BoxSeen box;
    wxTEST_DIALOG(SendMenu(command.id), ExpectBox(&box));
    EXPECT_EQ(box.caption, command.caption);
    EXPECT_EQ(box.text, command.text);
    EXPECT_EQ(box.parent, frame);
    // The icon bits are masked out of the style, so the buttons and other flags of the box play no
    // part in the comparison.
    EXPECT_EQ(box.style & wxICON_MASK, wxICON_NONE);
}

INSTANTIATE_TEST_SUITE_P(Commands, FixedBoxTest,
                         testing::Values(FixedBoxCase{"Help", ID_HELP, "Help", "Gimme a big smile!"},
                                         FixedBoxCase{"About", ID_ABOUT, "About 'Vornix - Win98 Edition'",
                                                      "This mudda checks yer rm-file headers, that's all for now :)"},
                                         FixedBoxCase{"Homepage", ID_HOMEPAGE, "Blow Snowcones", "Backup sta aan."}),
                         [](const testing::TestParamInfo<FixedBoxCase>& info) { return info.param.name; });

TEST_F(CommandTest, CreateUndofileFlipsWhatTheHomepageReports) {
    // A checkable item flips its own mark before the command arrives.
    auto toggle = [&] {
        // Setting the mark from code sends no event, so the command is built by hand, carrying the
        // new state as a click would. Both steps are needed: the mark alone would not reach the
        // frame's handler.
        Menus()->Check(ID_CREATE_UNDOFILE, !Menus()->IsChecked(ID_CREATE_UNDOFILE));
        wxCommandEvent event(wxEVT_MENU, ID_CREATE_UNDOFILE);
        event.SetInt(Menus()->IsChecked(ID_CREATE_UNDOFILE));
        frame->ProcessWindowEvent(event);
    };
    // Each call opens the box anew, so the text tells the setting as it is at that moment.
    auto homepage = [&] {
        BoxSeen box;
        wxTEST_DIALOG(SendMenu(ID_HOMEPAGE), ExpectBox(&box));
        return box.text;
    };

    // The setting starts switched on. Two toggles go to off and back to on, which shows that the
    // command follows the mark both ways.
    EXPECT_EQ(homepage(), "Backup sta aan.");
    toggle();
    EXPECT_FALSE(Menus()->IsChecked(ID_CREATE_UNDOFILE));
    EXPECT_EQ(homepage(), "Backup sta af.");
    toggle();
    EXPECT_TRUE(Menus()->IsChecked(ID_CREATE_UNDOFILE));
    EXPECT_EQ(homepage(), "Backup sta aan.");
}

TEST_F(CommandTest, PreferencesAndRestoreDoNothing) {
    CoutCapture quiet;
    testfiles::TempFolder files;
    rmwriter::WriteFile(rmwriter::FileRecipe{}, files.Path("sound.rm"));
    OpenSound(files.Path("sound.rm"));
    // Taken after the file is opened, so that whatever the opening logs is already in it and a
    // difference later can only come from the two commands.
    const wxString log = LogText();

    // No dialog expected: an unexpected one fails the test.
    wxTEST_DIALOG(SendMenu(ID_PREFERENCES); SendMenu(ID_RESTORE), wxExpectAny(wxID_OK).Optional());
    EXPECT_EQ(LogText(), log);
    EXPECT_TRUE(FileCommandsEnabled());
    EXPECT_TRUE(frame->CreatesUndofile());
}

// The two titles differ in type on purpose: one is raw bytes in whatever encoding the file has,
// the other is decoded text.
struct InfoCase {
    const char* name;
    std::string title;    // bytes as written into the file
    wxString shownTitle;  // as the box must show them
};

class FileInfoTest : public FrameTest, public testing::WithParamInterface<InfoCase> {};

TEST_P(FileInfoTest, ShowsTheReportOfTheFileJustChecked) {
    const InfoCase& info = GetParam();
    rmwriter::FileRecipe recipe;
    recipe.content->title = info.title;
    testfiles::TempFolder files;
    rmwriter::WriteFile(recipe, files.Path("titled.rm"));
    CoutCapture quiet;
    OpenSound(files.Path("titled.rm"));

    BoxSeen box;
    wxTEST_DIALOG(SendMenu(ID_FILE_INFO), ExpectBox(&box));
    EXPECT_EQ(box.caption, "File Info.");
    EXPECT_EQ(box.parent, frame);
    // The title is compared with a fixed text of its own. The full comparison below passes its
    // expected report through DisplayUtf8, and would not notice if a wrong conversion were used on
    // both sides.
    EXPECT_NE(box.text.find(info.shownTitle), wxString::npos) << box.text.utf8_string();
    // The report as it always was, then what FFmpeg tells of the streams.
    const std::string report = DisplayUtf8(frame->GetChecker()->InfoText());
    const std::string technical = TechnicalText(ReadTechnicalMetadata(frame->GetChecker()->Stream().Duplicate()));
    EXPECT_EQ(box.text, wxString::FromUTF8(report + technical));
}

// Both accented titles must be shown alike. In the Latin-1 one the byte e9 is followed by a space,
// which is not valid UTF-8, so it has to be read as Latin-1 and become the two UTF-8 bytes c3 a9.
INSTANTIATE_TEST_SUITE_P(Titles, FileInfoTest,
                         testing::Values(InfoCase{"Ascii", "Plain Title", "Plain Title"},
                                         InfoCase{"Utf8", "Caf\xc3\xa9 Noir", wxString::FromUTF8("Caf\xc3\xa9 Noir")},
                                         InfoCase{"Latin1", "Caf\xe9 Noir", wxString::FromUTF8("Caf\xc3\xa9 Noir")}),
                         [](const testing::TestParamInfo<InfoCase>& info) { return info.param.name; });

TEST_F(CommandTest, ExitClosesTheFrameWithoutAsking) {
    // Kept only as an address to look for. Once the idle processing has deleted the closed frame,
    // the pointer may be compared but not followed.
    wxWindow* closed = frame;
    wxTEST_DIALOG(SendMenu(ID_QUIT), wxExpectAny(wxID_OK).Optional());
    wxTheApp->ProcessIdle();
    EXPECT_EQ(wxTopLevelWindows.Find(closed), nullptr);
    // Nothing left for the fixture to destroy.
    frame = MainApp::BuildMainFrame();
}

}  // namespace
