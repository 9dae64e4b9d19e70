// "Decode every frame" on the Fixing page and the collection window's
// decode choice, over files FFmpeg wrote (tests/fixtures) and copies of them
// with a damaged payload.

#include "GuiTestSupport.h"

#include "check/file/FileCheck.h"
#include "gui/CollectionWindow.h"
#include "check/file/FileExamination.h"
#include "gui/FixingPage.h"
#include "gui/FixingWords.h"
#include "testing/FFmpegFixtures.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using ffmpegfixtures::FlipPayload;

std::string ReadFixture(const std::string& name) {
    return ffmpegfixtures::ReadWhole(std::string(VORNIX_FIXTURES_DIR) + "/" + name);
}

// Findings with other codes are passed over, so a file whose only trouble is its missing index
// counts 0.
std::size_t DecodeErrors(const std::vector<Finding>& findings) {
    return static_cast<std::size_t>(
        std::count_if(findings.begin(), findings.end(), [](const Finding& f) { return f.code == "decode-error"; }));
}

// FFmpeg writes no index: every check of its files ends with the index
// problem's box.
class DecodeTest : public FrameTest {
protected:
    // The stream is a temporary that ends with its statement, so the bytes are flushed and the
    // file is closed before the path is handed to a check.
    std::string Fixture(const std::string& name, const std::string& bytes) {
        const std::string path = files.Path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    testfiles::TempFolder files;
};

TEST_F(DecodeTest, DecodeEveryFrameFindsBrokenFramesAndTheWordsSayWhatWasChecked) {
    const std::string sound = ReadFixture("ffmpeg-rv20-ac3.rm");
    ASSERT_FALSE(sound.empty());
    // The status, the errors and the words are those expected after the decode; before it, both
    // files must look the same.
    struct Case {
        const char* name;
        std::string bytes;
        HealthStatus status;
        bool decodeErrors;
        const char* words;
    };
    const Case cases[] = {
        {"sound.rm", sound, HealthStatus::IndexMissing, false, "with every frame they carry check out"},
        // AC-3 frames carry checksums: a flipped one never decodes.
        {"flipped-audio.rm", FlipPayload(sound, 1, 2), HealthStatus::Damaged, true, "Damaged:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckAndWait(Fixture(c.name, c.bytes), false);
        const Examination* scanned = Fixing()->GetExamination();
        ASSERT_NE(scanned, nullptr);
        // The flipped payload leaves the packet structure whole, so even the damaged file shows no
        // more than its missing index at this point.
        EXPECT_EQ(scanned->health.status, HealthStatus::IndexMissing);
        // Before the decode, only the structure was checked, and the words
        // claim no more.
        EXPECT_NE(Fixing()->GetStatusWords().find("the structure of all"), wxString::npos)
            << Fixing()->GetStatusWords();
        ASSERT_TRUE(Fixing()->GetDecodeButton()->IsEnabled());

        Fixing()->DecodeEveryFrame();
        // The page must be busy as soon as the call returns, before the event loop turns.
        // Otherwise the wait below could end at once and the checks would read the old result.
        EXPECT_TRUE(Fixing()->IsBusy());
        EXPECT_FALSE(Fixing()->GetRepairButton()->IsEnabled());
        ASSERT_TRUE(RunLoopUntil([&] { return !Fixing()->IsBusy(); }));

        // Fetched again instead of reusing the earlier pointer: a decode gives a new Examination
        // and leaves the one it was given alone.
        const Examination* e = Fixing()->GetExamination();
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(e->decode.has_value());
        EXPECT_EQ(e->decode->notDecoded, "");
        EXPECT_EQ(e->health.status, c.status);
        EXPECT_EQ(DecodeErrors(e->scan->findings) > 0, c.decodeErrors);
        // The list must have one row for each finding, those the decode added included.
        EXPECT_EQ(FindingsShown(*Fixing()->GetFindings()).size(), e->scan->findings.size());
        const wxString words = Fixing()->GetStatusWords();
        EXPECT_NE(words.find(c.words), wxString::npos) << words;
        EXPECT_NE(words.find("Decoded with FFmpeg: stream 0 (rv20) "), wxString::npos) << words;
        // With the decode done there is nothing left for this button to do, while repairing, held
        // back during the decode, is possible again.
        EXPECT_FALSE(Fixing()->GetDecodeButton()->IsEnabled());
        EXPECT_TRUE(Fixing()->GetRepairButton()->IsEnabled());
        EXPECT_NE(Fixing()->GetCheckLog()->GetValue().find("Decoding every frame of "), wxString::npos);
    }
}

TEST_F(DecodeTest, RepairedCopyAfterTheDecodeKeepsThePacketsThatDoNotDecode) {
    const std::string path = Fixture("flipped-audio.rm", FlipPayload(ReadFixture("ffmpeg-rv20-ac3.rm"), 1, 2));
    CheckAndWait(path, false);
    Fixing()->DecodeEveryFrame();
    ASSERT_TRUE(RunLoopUntil([&] { return !Fixing()->IsBusy(); }));
    ASSERT_EQ(Fixing()->GetExamination()->health.status, HealthStatus::Damaged);

    const std::string copy = files.Path("copy.rm");
    Fixing()->WriteRepairedCopy(copy, false);
    ASSERT_TRUE(RunLoopUntil([&] { return !Fixing()->IsBusy(); }));
    const wxString note = Fixing()->GetRepairWords();
    EXPECT_TRUE(note.StartsWith("Repaired copy saved as ")) << note;
    // A count of zero is worded as "no"; the next check makes sure the figure 0 does not appear
    // instead.
    EXPECT_NE(note.find("Dropped no "), wxString::npos) << note;
    EXPECT_EQ(note.find("Dropped 0 "), wxString::npos) << note;
    // A packet that fails to decode is still intact as a packet, so the copy carries it over and
    // the note says so.
    EXPECT_NE(note.find("Kept 1 media packet whose frames do not decode"), wxString::npos) << note;
}

// A real producer's cook file, its audio interleaved over blocks of 14
// packets, with one packet's payload damaged; and a real file whose data
// chunk was cut out. Both lie beside the project, never in it.
TEST_F(DecodeTest, RealProducerFilesTellTheSameStoryAsTheCommandLine) {
    const std::string realFiles = VORNIX_REALFILES_DIR;
    std::string cook = ffmpegfixtures::ReadWhole(realFiles + "/realnetworks-2000-cook.rm");
    if (cook.empty()) GTEST_SKIP() << "the real files are not at " << realFiles << "; this test needs them";
    // 80 bytes of the packet at 60646, the seventh of the block at 56668.
    for (std::size_t i = 60646 + 12 + 31; i < 60646 + 12 + 31 + 80; ++i) cook[i] = static_cast<char>(~cook[i]);
    CheckAndWait(Fixture("cook.rm", cook), true);
    Fixing()->DecodeEveryFrame();
    ASSERT_TRUE(RunLoopUntil([&] { return !Fixing()->IsBusy(); }));
    const Examination* e = Fixing()->GetExamination();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->health.status, HealthStatus::Damaged);
    const wxString words = Fixing()->GetStatusWords();
    // One damaged packet condemns its whole interleaved block, as the audio frames are spread over
    // all 14 packets. At 663 bytes each, the seventh starts at 56668 + 6 * 663 = 60646, and the
    // last at 56668 + 13 * 663 = 65287, the end offset named here.
    EXPECT_NE(words.find("Frames do not decode in stream 0 at 00:00:00:13.653 (the 14 packets from offset 56668 to "
                         "65287)."),
              wxString::npos)
        << words;
    EXPECT_NE(words.find("1 frame that does not decode"), wxString::npos) << words;
    // The map marks the block: its 14 packets of 663 bytes.
    ASSERT_EQ(e->map.lost.size(), 1u);
    EXPECT_EQ(e->map.lost[0].offset, 56668u);
    // The map counts up to the end of the last packet, not to its start as the words do: 14 * 663
    // = 9282 bytes, from 56668 up to 65950.
    EXPECT_EQ(e->map.lost[0].length, 14u * 663u);

    CheckAndWait(realFiles + "/helix-data-stripped.rm", false);
    EXPECT_EQ(Fixing()->GetStatusWords(),
              "Damaged: the data chunk is missing. The 16 media packets and 95 ms of recording the header chunks "
              "announce are lost; the header chunks and the metadata after the data survive.");
    // Losing the data chunk must not be blamed on the headers, which the words above say survive.
    EXPECT_FALSE(Fixing()->GetExamination()->health.damage.headersBroken);
}

TEST(DecodeFramesTest, AStoppedDecodeGivesNothingAndLeavesTheScanAsItWas) {
    testfiles::TempFolder files;
    const std::string path = files.Path("flipped-audio.rm");
    std::ofstream(path, std::ios::binary) << FlipPayload(ReadFixture("ffmpeg-rv20-ac3.rm"), 1, 2);
    const std::shared_ptr<Examination> examined = ExamineFile(path, nullptr);
    ASSERT_TRUE(examined->Scanned());
    const std::size_t findings = examined->scan->findings.size();

    // The callback returns false on its first call, which stops the decode. The result is then
    // null, not a partial examination.
    EXPECT_EQ(DecodeFrames(*examined, [](std::uint64_t, std::uint64_t) { return false; }), nullptr);
    EXPECT_EQ(examined->scan->findings.size(), findings);
    EXPECT_FALSE(examined->decode.has_value());

    // The same examination decodes whole afterwards.
    const std::shared_ptr<Examination> decoded = DecodeFrames(*examined, nullptr);
    ASSERT_NE(decoded, nullptr);
    EXPECT_GT(DecodeErrors(decoded->scan->findings), 0u);
    // Even a completed decode puts its findings in the returned examination only; the one passed
    // in keeps its count.
    EXPECT_EQ(examined->scan->findings.size(), findings);
}

// The collection's checks decode on several threads at once, beside the
// Fixing page's own decode: every file keeps the findings it has alone.
TEST_F(DecodeTest, CollectionDecodesOnRequestAndEachFileKeepsItsOwnFindings) {
    std::vector<std::string> paths;
    std::vector<std::vector<Finding>> alone;
    for (std::size_t i = 0; i < 6; ++i) {
        // Even files use the rv20 fixture and odd ones the rv10. The last argument runs 1, 2, 3,
        // 1, 2, 3, so no two of the six files have the same damage, and findings that strayed
        // between threads could show up as a difference.
        const bool rv20 = i % 2 == 0;
        const std::string bytes =
            FlipPayload(ReadFixture(rv20 ? "ffmpeg-rv20-ac3.rm" : "ffmpeg-rv10-real144.rm"), rv20 ? 1 : 0, 1 + i % 3);
        paths.push_back(Fixture("file" + std::to_string(i) + ".rm", bytes));
        CheckRequest request;
        request.deep = true;
        request.decode = true;
        // A stream without a buffer drops everything written to it, which keeps the check's report
        // out of the test output.
        std::ostream discard(nullptr);
        alone.push_back(CheckFile(paths.back(), request, discard).deep->findings);
    }
    // If the files checked alone had no decode errors, the comparison below could pass without a
    // decode having happened.
    ASSERT_GT(DecodeErrors(alone[0]), 0u);

    auto* window = frame->NewCollectionWindow();
    window->CheckFiles(paths);
    ASSERT_TRUE(RunLoopUntil([&] { return !window->IsBusy(); }));
    ASSERT_EQ(window->Records().size(), paths.size());
    // Decoding is off until it is asked for, so the first pass finds none of the errors the file
    // is known to have.
    EXPECT_EQ(DecodeErrors(window->Records()[0]->result.deep->findings), 0u);

    CheckAndWait(paths[0], false);
    // The files are not handed over again: switching the choice on is enough to have them checked
    // anew. The page's decode starts right after, so that both run at the same time.
    window->SetDecode(true);
    Fixing()->DecodeEveryFrame();
    ASSERT_TRUE(RunLoopUntil([&] { return !window->IsBusy() && !Fixing()->IsBusy(); }));
    // Asserted before the loop indexes the records, which must also stand in the order the paths
    // were given.
    ASSERT_EQ(window->Records().size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        const std::vector<Finding>& found = window->Records()[i]->result.deep->findings;
        // The inner loop indexes both lists by the same number, so a difference in length has to
        // end the test here. Findings must agree in order as well as in content.
        ASSERT_EQ(found.size(), alone[i].size());
        for (std::size_t f = 0; f < found.size(); ++f) {
            EXPECT_EQ(found[f].offset, alone[i][f].offset);
            EXPECT_EQ(found[f].code, alone[i][f].code);
            EXPECT_EQ(found[f].text, alone[i][f].text);
        }
    }
    EXPECT_EQ(window->GetTable()->GetTextValue(0, CollectionWindow::StatusColumn), "damaged");
    // The page decoded the first file while the collection did the same, and must reach the same
    // count as the file checked alone.
    EXPECT_EQ(DecodeErrors(Fixing()->GetExamination()->scan->findings), DecodeErrors(alone[0]));
    window->Destroy();
}

}  // namespace
