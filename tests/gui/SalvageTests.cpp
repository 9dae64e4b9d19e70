// Files FFmpeg wrote whose header chunks were hit: after the check's File
// Problem, the Fixing page shows the packets found without the headers and
// saves a copy, rebuilt from the chunks that survive or with a reference.

#include "GuiTestSupport.h"

#include "check/header/CheckRun.h"
#include "check/header/RMFile.h"
#include "gui/FileExamination.h"
#include "gui/FixingPage.h"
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

std::string ZeroHeaders(std::string bytes) {
    std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.find("DATA") + 18), '\0');
    return bytes;
}

std::string MdprSizeGarbled(std::string bytes) {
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
    std::string Damaged(const std::string& name, const std::string& bytes) {
        const std::string path = files.Path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    FixtureFolder files;
};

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
        ASSERT_TRUE(RunLoopUntil([&] { return Fixing()->GetExamination() != nullptr; }));
        const Examination* e = Fixing()->GetExamination();
        ASSERT_TRUE(e->Salvageable());
        EXPECT_EQ(e->found.packets, 34u);
        EXPECT_EQ(e->NeedsReference(), c.needsReference);
        EXPECT_TRUE(
            Unwrapped(Fixing()->GetStatusText()->GetLabel())
                .StartsWith(
                    "Damaged: the header chunks are broken or gone, but 34 media packets of streams 0, 1 were found"))
            << Fixing()->GetStatusText()->GetLabel();
        ASSERT_GT(Fixing()->GetFindings()->GetItemCount(), 0);
        EXPECT_TRUE(Fixing()->GetFindings()->GetItemText(0, 2).StartsWith("The header chunks are broken or gone"));
        // The panel stays disabled after the check's File Problem; the page's
        // own button is ready for when it is not.
        EXPECT_TRUE(Fixing()->GetRepairButton()->IsThisEnabled());
        EXPECT_NE(Unwrapped(Fixing()->GetRepairNote()->GetLabel()).find(c.note), wxString::npos)
            << Fixing()->GetRepairNote()->GetLabel();

        const std::string out = files.Path(std::string("copy-") + c.name);
        std::string refusal = "not called";
        Fixing()->OnRepairDone([&](const std::string&, const std::string& why) { refusal = why; });
        const std::optional<std::string> reference =
            c.needsReference ? std::optional<std::string>(FixturePath("ffmpeg-rv20-ac3.rm")) : std::nullopt;
        Fixing()->WriteRepairedCopy(out, false, reference);
        ASSERT_TRUE(RunLoopUntil([&] { return refusal != "not called"; }));
        EXPECT_EQ(refusal, "");
        EXPECT_NE(Unwrapped(Fixing()->GetRepairNote()->GetLabel()).find(c.saved), wxString::npos)
            << Fixing()->GetRepairNote()->GetLabel();

        std::ostringstream discard;
        RMFile copy(out, discard);
        EXPECT_EQ(RunCheck(copy).verdict, Verdict::Ok);
    }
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
    Fixing()->WriteRepairedCopy(out, false);
    ASSERT_TRUE(RunLoopUntil([&] { return refusal != "not called"; }));
    EXPECT_NE(refusal.find("are gone, so the copy needs them from a reference"), std::string::npos) << refusal;
    EXPECT_TRUE(Fixing()->GetRepairNote()->GetLabel().StartsWith("No repaired copy was saved"));
    EXPECT_FALSE(wxFileExists(out));
}

}  // namespace
