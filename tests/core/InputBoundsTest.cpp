// Crafted inputs for each path of the check against a bound on its work,
// counted in reads of the file rather than timed: each path reads a file a
// bounded number of times however its bytes are arranged, so its time and
// memory grow with the file, not faster.

#include "check/file/FileCheck.h"
#include "testing/FaultyReads.h"
#include "testing/RAWriter.h"
#include "testing/RMWriter.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

namespace {

using testfiles::TempFolder;

// A long recording whose packets all share one time.
std::string SameTime(std::size_t packets) {
    rmwriter::FileRecipe recipe;
    recipe.packetCount = static_cast<std::uint32_t>(packets);
    recipe.packetInterval = 0;
    recipe.writeIndex = false;
    return rmwriter::Build(recipe);
}

// The same with its header chunks zeroed: found by the search, and salvaged.
std::string Headless(std::size_t packets) {
    rmwriter::FileRecipe recipe;
    recipe.packetCount = static_cast<std::uint32_t>(packets);
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build(recipe, &layout);
    std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(layout.dataOffset), '\0');
    return bytes;
}

struct BoundCase {
    const char* name;
    std::function<std::string()> bytes;
    bool decode;
    bool salvage;
};

void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

class InputBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(InputBounds, ReadTheFileAFewTimesAtMost) {
    const BoundCase& c = GetParam();
    const TempFolder folder;
    const std::string file = folder.Path("crafted.rm");
    const std::string bytes = c.bytes();
    rmwriter::WriteBytes(bytes, file);
    CheckRequest request;
    request.deep = true;
    request.decode = c.decode;
    request.info = true;
    request.damageMap = true;
    if (c.salvage) {
        request.repairTo = folder.Path("copy.rm");
        request.reference = folder.Path("reference.rm");
        rmwriter::WriteFile(rmwriter::FileRecipe{}, *request.reference);
    }
    ASSERT_TRUE(faulty::Arm(file, faulty::Plan{}));
    std::ostringstream diagnostics;
    const FileResult result = CheckFile(file, request, diagnostics);
    const std::uint64_t reads = faulty::ReadsSeen();
    faulty::Disarm();
    ASSERT_TRUE(result.deep);
    // As many reads as a few passes over the file in blocks of 16 KiB.
    const std::uint64_t bound = 64 + 4 * (bytes.size() / (16 << 10));
    EXPECT_LE(reads, bound) << reads << " reads of " << bytes.size() << " bytes";
    // And a record of a few lines whatever the input.
    EXPECT_LE(result.deep->findings.size(), 40u);
}

INSTANTIATE_TEST_SUITE_P(Crafted, InputBounds,
                         ::testing::Values(BoundCase{"ManyStretches",
                                                     [] { return rmwriter::ChainedStretches(4 << 20); }, false, false},
                                           BoundCase{"SameTime", [] { return SameTime(100000); }, true, false},
                                           BoundCase{"HeadlessSalvaged", [] { return Headless(100000); }, false, true}),
                         [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

// FFmpeg's AC-3 parser gathers everything up to the next sync word into the
// frame before: megabytes of packets without one are handed to the decoder
// in pieces no larger than the parser may hold, not as one.
TEST(InputBounds, AnAc3StreamOfNoiseIsDecodedInBoundedPieces) {
    const TempFolder folder;
    rmwriter::FileRecipe recipe;
    rmwriter::StreamRecipe audio;
    audio.mimeType = "audio/x-pn-realaudio";
    // A stream header of AC-3 frames of 384 bytes: what a RealAudio file
    // holds before its audio.
    rawriter::Audio dnet = rawriter::DnetAudio(VORNIX_FIXTURES_DIR, 4);
    dnet.frames.resize(1);
    audio.typeSpecific = rawriter::Write(dnet).substr(0, rawriter::AudioStart(dnet));
    recipe.streams = {audio};
    recipe.packetCount = 8192;  // 3 MiB
    recipe.packetPayload = 384;
    recipe.packetInterval = 12;
    recipe.writeIndex = false;
    const std::string file = folder.Path("noise.rm");
    rmwriter::WriteFile(recipe, file);
    CheckRequest request;
    request.deep = true;
    request.decode = true;
    std::ostringstream diagnostics;
    const FileResult result = CheckFile(file, request, diagnostics);
    ASSERT_TRUE(result.decode);
    ASSERT_EQ(result.decode->streams.size(), 1u);
    EXPECT_EQ(result.decode->streams.front().codec, "ac3");
    ASSERT_FALSE(result.decode->failures.empty());
    std::size_t rejected = 0;
    for (const UndecodedFrames& failure : result.decode->failures) {
        EXPECT_LE(failure.packets, (std::size_t{1} << 20) / 384 + 2) << failure.from;
        rejected += failure.packets;
    }
    EXPECT_GE(rejected, recipe.packetCount - 1);
}

}  // namespace
