// Files FFmpeg wrote whose header chunks were hit: after the check's File
// Problem, the Fixing page shows the packets found without the headers, and
// the frame offers a copy above the disabled panel, rebuilt from the chunks
// that survive or with a reference.

#include "GuiTestSupport.h"

#include "check/header/CheckRun.h"
#include "check/header/RMFile.h"
#include "gui/CollectionWindow.h"
#include "check/file/FileExamination.h"
#include "gui/FixingPage.h"
#include "gui/SalvageBar.h"
#include "testing/FFmpegFixtures.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

std::string FixturePath(const std::string& name) { return std::string(VORNIX_FIXTURES_DIR) + "/" + name; }

// Clears everything from the first byte through the 18-byte header of the DATA chunk, so the file
// starts with zeros and its packets follow directly. With the tag at offset 600, bytes 0 to 617
// become zero. The length stays the same, so each packet keeps its offset. The input must contain
// the tag, because the search result is used unchecked.
std::string ZeroHeaders(std::string bytes) {
    std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.find("DATA") + 18), '\0');
    return bytes;
}

// Overwrites the big-endian size behind the first MDPR tag with 0x7f000000, about two billion
// bytes and far more than the file holds. The chunk's contents and any later MDPR stay intact,
// which is what lets a repair work from the file alone. The input must contain the tag.
std::string MdprSizeGarbled(std::string bytes) {
    // The explicit length of 4 is needed: built from the literal alone, the string would end at
    // the first zero byte and shorten the file by three bytes.
    bytes.replace(bytes.find("MDPR") + 4, 4, std::string("\x7f\0\0\0", 4));
    return bytes;
}

// The page wraps its texts to its width.
wxString Unwrapped(wxString text) {
    text.Replace("\n", " ");
    return text;
}

class SalvageTest : public FrameTest {
protected:
    // Sends the click straight to the button's handlers and returns when they have run. It doesn't
    // look at whether the button is enabled, so tests that care must assert that first.
    static void Press(wxButton* button) {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
    }
    // The stream is a temporary, so it is flushed and closed before the path is returned and the
    // file can be opened at once. Binary mode keeps the bytes unchanged on every platform. A
    // folder named in the path must exist already.
    std::string Damaged(const std::string& name, const std::string& bytes) {
        const std::string path = files.Path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    testfiles::TempFolder files;
};

// Takes two kinds of damage through the same path: check, examination, offer in the bar, saved
// copy, check of the copy. They part over where the stream properties come from. A garbled size
// can be mended from the file, while zeroed headers leave nothing to mend and call for a second
// file.
TEST_F(SalvageTest, PacketsFoundWithoutTheHeadersAreShownAndSavedAsACopyThatChecksOk) {
    const std::string sound = ffmpegfixtures::ReadWhole(FixturePath("ffmpeg-rv20-ac3.rm"));
    ASSERT_FALSE(sound.empty());
    const struct {
        const char* name;
        std::string bytes;
        bool needsReference;
        const char* note;
        const char* saved;
    } cases[] = {
        {"mdpr-size.rm", MdprSizeGarbled(sound), false, "rebuilds the header chunks from those that survive",
         "MDPR of stream 0 from the file (its size mended)"},
        {"zeroed.rm", ZeroHeaders(sound), true, "The media properties of streams 0, 1 are gone",
         "MDPR of stream 0 from the reference"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Damaged(c.name, c.bytes);
        CheckAndWait(path, false);
        // The examination pointer can still be null when the check is over, so the event loop runs
        // until it is set. Everything below reads through that pointer.
        ASSERT_TRUE(RunLoopUntil([&] { return Fixing()->GetExamination() != nullptr; }));
        const Examination* e = Fixing()->GetExamination();
        ASSERT_TRUE(e->Salvageable());
        // Both cases expect the same number because neither kind of damage reaches past the header
        // of the DATA chunk.
        EXPECT_EQ(e->found.packets, 34u);
        EXPECT_EQ(e->NeedsReference(), c.needsReference);
        EXPECT_TRUE(
            Unwrapped(Fixing()->GetStatusText()->GetLabel())
                .StartsWith(
                    "Damaged: the header chunks are broken or gone, but 34 media packets of streams 0, 1 were found"))
            << Fixing()->GetStatusText()->GetLabel();
        // Stops the test on an empty list, since the next line takes the first finding without
        // looking.
        ASSERT_GT(Fixing()->GetFindings()->GetItemCount(), 0);
        EXPECT_TRUE(FindingsShown(*Fixing()->GetFindings()).front().StartsWith("The header chunks are broken or gone"));
        EXPECT_NE(Unwrapped(Fixing()->GetRepairNote()->GetLabel()).find(c.note), wxString::npos)
            << Fixing()->GetRepairNote()->GetLabel();
        // The panel, and the page's own button with it, stays disabled after
        // the check's File Problem: the copy is offered above it.
        EXPECT_FALSE(Panel()->IsEnabled());
        SalvageBar* bar = frame->GetSalvageBar();
        ASSERT_TRUE(bar->IsShown());
        EXPECT_TRUE(
            bar->GetWords().StartsWith("The header chunks are broken, but 34 media packets were found without them. "))
            << bar->GetWords();
        EXPECT_NE(bar->GetWords().find(c.note), wxString::npos) << bar->GetWords();
        ASSERT_TRUE(bar->GetSaveButton()->IsEnabled());

        const std::string out = files.Path(std::string("copy-") + c.name);
        // An empty string means success, so the start value has to be something else. Otherwise
        // the wait below would end before the callback had run.
        std::string refusal = "not called";
        Fixing()->OnRepairDone([&](const std::string&, const std::string& why) { refusal = why; });
        // Held in a variable because both branches expect this dialog. Only the case with a
        // reference is asked another question before it, and the expectations are met in the order
        // they are listed.
        const ExpectFileChoice save = ExpectFileChoice(out).Asking("Save a repaired copy");
        if (c.needsReference) {
            wxTEST_DIALOG(
                Press(bar->GetSaveButton()),
                ExpectFileChoice(FixturePath("ffmpeg-rv20-ac3.rm")).Asking("Choose a sound file of the same source"),
                save);
        } else {
            wxTEST_DIALOG(Press(bar->GetSaveButton()), save);
        }
        ASSERT_TRUE(RunLoopUntil([&] { return refusal != "not called"; }));
        EXPECT_EQ(refusal, "");
        EXPECT_NE(Unwrapped(Fixing()->GetRepairNote()->GetLabel()).find(c.saved), wxString::npos)
            << Fixing()->GetRepairNote()->GetLabel();
        EXPECT_TRUE(bar->GetWords().StartsWith("Repaired copy saved as " + wxString::FromUTF8(out))) << bar->GetWords();
        EXPECT_NE(bar->GetWords().find(c.saved), wxString::npos) << bar->GetWords();

        std::ostringstream discard;
        RMFile copy(out, discard);
        // The copy is judged by the program's own check and isn't compared with the sound file
        // byte for byte.
        EXPECT_EQ(RunCheck(copy).verdict, Verdict::Ok);

        // The next file opened takes the offer away.
        CheckAndWait(out, true);
        EXPECT_FALSE(bar->IsShown());
    }
}

// Headers that read, but whose data offset names the start of the file: the
// check says Index Problem and leaves the panel enabled, the scan finds no
// packet there, and the packets found without the headers are offered all
// the same.
TEST_F(SalvageTest, HeadersThatLeadToNoPacketsOfferTheCopyToo) {
    std::string bytes = ffmpegfixtures::ReadWhole(FixturePath("ffmpeg-rv20-ac3.rm"));
    // The data offset lies 42 bytes from the PROP tag: tag, size and version take 10 bytes, and
    // eight four-byte fields come before it, so 10 + 8 * 4 = 42.
    bytes.replace(bytes.find("PROP") + 42, 4, std::string(4, '\0'));
    const std::string path = Damaged("data-offset.rm", bytes);
    CheckAndWait(path, false);
    ASSERT_TRUE(RunLoopUntil([&] { return Fixing()->GetExamination() != nullptr; }));
    const Examination* e = Fixing()->GetExamination();
    ASSERT_TRUE(e->Salvageable());
    EXPECT_EQ(e->found.packets, 34u);
    // The stream properties weren't touched, so the file itself holds all that the rebuild needs.
    EXPECT_FALSE(e->NeedsReference());
    EXPECT_TRUE(Panel()->IsEnabled());
    SalvageBar* bar = frame->GetSalvageBar();
    ASSERT_TRUE(bar->IsShown());
    EXPECT_TRUE(
        bar->GetWords().StartsWith("The header chunks are broken, but 34 media packets were found without them. "))
        << bar->GetWords();
    ASSERT_TRUE(bar->GetSaveButton()->IsEnabled());

    const std::string out = files.Path("copy.rm");
    std::string refusal = "not called";
    Fixing()->OnRepairDone([&](const std::string&, const std::string& why) { refusal = why; });
    // Only the save dialog is listed, so a question about a reference would fail the test.
    wxTEST_DIALOG(Press(bar->GetSaveButton()), ExpectFileChoice(out).Asking("Save a repaired copy"));
    ASSERT_TRUE(RunLoopUntil([&] { return refusal != "not called"; }));
    EXPECT_EQ(refusal, "");
    std::ostringstream discard;
    RMFile copy(out, discard);
    EXPECT_EQ(RunCheck(copy).verdict, Verdict::Ok);
}

// Without a reference where one is needed, nothing is written and the page
// says why.
TEST_F(SalvageTest, ACopyThatNeedsAReferenceIsRefusedWithoutOne) {
    const std::string path =
        Damaged("zeroed.rm", ZeroHeaders(ffmpegfixtures::ReadWhole(FixturePath("ffmpeg-rv20-ac3.rm"))));
    CheckAndWait(path, false);
    ASSERT_TRUE(RunLoopUntil([&] { return Fixing()->GetExamination() != nullptr; }));
    const std::string out = files.Path("copy.rm");
    std::string refusal = "not called";
    Fixing()->OnRepairDone([&](const std::string&, const std::string& why) { refusal = why; });
    // Called directly, past the bar and its file dialogs, so no reference is chosen on the way.
    Fixing()->WriteRepairedCopy(out, false);
    ASSERT_TRUE(RunLoopUntil([&] { return refusal != "not called"; }));
    EXPECT_NE(refusal.find("are gone, so the copy needs them from a reference"), std::string::npos) << refusal;
    EXPECT_TRUE(Fixing()->GetRepairNote()->GetLabel().StartsWith("No repaired copy was saved"));
    // A refusal must not leave even an empty file at the chosen path.
    EXPECT_FALSE(wxFileExists(out));
}

// The collection window's Repair all rebuilds what can be rebuilt from the
// file itself and says why it leaves a file that needs a reference.
TEST_F(SalvageTest, RepairAllRebuildsFromWhatSurvivesAndNamesWhatNeedsAReference) {
    const std::string sound = ffmpegfixtures::ReadWhole(FixturePath("ffmpeg-rv20-ac3.rm"));
    // Writing a file doesn't create its folder, so this has to come before the two damaged files.
    std::filesystem::create_directories(files.Path("tree"));
    Damaged("tree/mdpr-size.rm", MdprSizeGarbled(sound));
    Damaged("tree/zeroed.rm", ZeroHeaders(sound));
    const std::string out = files.Path("out");
    std::filesystem::create_directories(out);

    CollectionWindow* window = frame->NewCollectionWindow();
    // Gets the folder, not the two files, so the window has to find them itself.
    window->CheckPaths(std::vector<std::string>{files.Path("tree")});
    // The same busy flag covers the check and the repair, so each is waited for before its results
    // are read. Repair all is asserted to be enabled only after the check.
    ASSERT_TRUE(RunLoopUntil([&] { return !window->IsBusy(); }));
    ASSERT_TRUE(window->GetRepairAllButton()->IsEnabled());
    window->RepairAllInto(out);
    ASSERT_TRUE(RunLoopUntil([&] { return !window->IsBusy(); }));

    std::ostringstream discard;
    // The copy's name gets ".repaired" before its extension, and it lands directly in the output
    // folder without the "tree" folder above it: tree/mdpr-size.rm becomes
    // out/mdpr-size.repaired.rm.
    RMFile copy(out + "/mdpr-size.repaired.rm", discard);
    EXPECT_EQ(RunCheck(copy).verdict, Verdict::Ok);
    EXPECT_FALSE(std::filesystem::exists(out + "/zeroed.repaired.rm"));
    const wxString summary = window->GetSummaryText();
    EXPECT_TRUE(summary.StartsWith("1 repaired copy written under " + wxString::FromUTF8(out) + ".")) << summary;
    // One of the two files is refused, so the file named as the last is also the only one.
    EXPECT_NE(summary.find("1 not written; the last: zeroed.rm: The media properties of streams 0, 1 are gone"),
              wxString::npos)
        << summary;
    window->Destroy();
}

}  // namespace
