// Verdicts and health of shapes whose first reading misled: a fault of the
// index alone that the finding list summed up as lost media, a short file
// header other readers accept, and a download cut off into preallocated
// zeros that took the index with it.

#include "check/file/FileCheck.h"
#include "testing/RMWriter.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

using testfiles::TempFolder;

struct VerdictCase {
    const char* name;
    std::function<void(rmwriter::FileRecipe&)> recipe;
    std::function<void(std::string&, const rmwriter::Layout&)> damage;
    Verdict verdict;
    const char* message;  // the start of the verdict's message
    HealthStatus status;
    // The first header position the walk computed.
    const char* firstHeadOffset;
};

void PrintTo(const VerdictCase& c, std::ostream* out) { *out << c.name; }

class Verdicts : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdicts, SayWhatIsWrongAndNoMore) {
    const VerdictCase& c = GetParam();
    rmwriter::FileRecipe recipe;
    recipe.packetCount = 30;
    recipe.duration = 30 * 40;
    if (c.recipe) c.recipe(recipe);
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build(recipe, &layout);
    if (c.damage) c.damage(bytes, layout);

    TempFolder folder;
    const std::string file = folder.Path("file.rm");
    std::ofstream(file, std::ios::binary) << bytes;
    CheckRequest request;
    request.deep = true;
    std::ostringstream diagnostics;
    const FileResult result = CheckFile(file, request, diagnostics);

    EXPECT_EQ(result.verdict, c.verdict) << result.message;
    EXPECT_EQ(result.message.rfind(c.message, 0), 0u) << result.message;
    ASSERT_TRUE(result.health.has_value());
    EXPECT_EQ(result.health->status, c.status) << result.health->Summary();
    EXPECT_EQ(diagnostics.str().substr(0, diagnostics.str().find('\n')), c.firstHeadOffset);
}

INSTANTIATE_TEST_SUITE_P(
    FileCheck, Verdicts,
    ::testing::Values(
        // Every record points at the packet after its own: thirty findings of
        // the index, ten listed and one line for the rest, and not a byte of
        // media data lost.
        VerdictCase{"IndexRecordsOnePacketOff", nullptr,
                    [](std::string& b, const rmwriter::Layout& l) {
                        const std::size_t records = l.recordOffsets[0].size();
                        for (std::size_t i = 0; i < records; ++i)
                            rmwriter::PutU32(b, l.PacketOffsetField(0, i),
                                             static_cast<std::uint32_t>(l.packetOffsets[(i + 1) % records]));
                    },
                    Verdict::Ok, "", HealthStatus::IndexMissing, "headOffset: 22"},
        // PRONOM's signature of RealMedia allows a file header of 16 bytes,
        // and FFmpeg and MediaInfo read such files.
        VerdictCase{"ShortFileHeader", [](rmwriter::FileRecipe& r) { r.shortFileHeader = true; }, nullptr, Verdict::Ok,
                    "", HealthStatus::Intact, "headOffset: 20"},
        VerdictCase{"ShortFileHeaderWithoutIndex",
                    [](rmwriter::FileRecipe& r) {
                        r.shortFileHeader = true;
                        r.writeIndex = false;
                    },
                    nullptr, Verdict::IndexProblem, "No Index found.", HealthStatus::IndexMissing, "headOffset: 20"},
        // A preallocated download that stopped at 60 %: the rest of the file,
        // the index chunk included, is zeros.
        VerdictCase{"DownloadStoppedIntoZeros", nullptr,
                    [](std::string& b, const rmwriter::Layout&) {
                        const std::size_t from = b.size() * 6 / 10;
                        b.replace(from, b.size() - from, std::string(b.size() - from, '\0'));
                    },
                    Verdict::IndexProblem, "Index Header Size isn't quite right", HealthStatus::Damaged,
                    "headOffset: 22"},
        // A chunk with another tag but sound fields reads as it always has.
        VerdictCase{"IndexChunkWithAnotherTag", nullptr,
                    [](std::string& b, const rmwriter::Layout& l) { rmwriter::PutText(b, l.indexOffsets[0], "XXXX"); },
                    Verdict::Ok, "", HealthStatus::IndexMissing, "headOffset: 22"}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

}  // namespace
