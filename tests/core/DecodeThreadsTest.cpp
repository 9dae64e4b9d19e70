// A decode with each stream's decoder on a thread of its own finds what one
// on a single thread finds, in the same order, whatever damage each stream
// carries.

#include "check/file/FileCheck.h"
#include "testing/FFmpegFixtures.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testfiles::TempFolder;

struct Flip {
    std::uint32_t stream;
    std::size_t nth;
};

struct ThreadsCase {
    const char* name;
    const char* fixture;
    std::vector<Flip> flips;
};

void PrintTo(const ThreadsCase& c, std::ostream* out) { *out << c.name; }

struct Decoded {
    std::string text;  // the findings, the frames and the failures
    std::vector<std::uint64_t> failedAt;
};

Decoded DecodeOf(const std::string& path, unsigned threads) {
    CheckRequest request;
    request.deep = true;
    request.decode = true;
    request.threads = threads;
    // Small files get their threads too: the scan beside the index check
    // and the loss it measures meanwhile, which the decode then adds to.
    request.threadsFrom = 0;
    std::ostringstream diagnostics;
    const FileResult result = CheckFile(path, request, diagnostics);
    std::ostringstream out;
    if (!result.decode || !result.deep) return {"no decode", {}};
    Decoded decoded;
    out << result.decode->notDecoded << '\n';
    for (const StreamDecode& stream : result.decode->streams)
        out << stream.number << ' ' << stream.codec << ' ' << stream.frames << ' ' << stream.errors << '\n';
    for (const UndecodedFrames& failure : result.decode->failures) {
        decoded.failedAt.push_back(failure.from);
        out << failure.stream << ' ' << failure.ms << ' ' << failure.from << ' ' << failure.to << ' ' << failure.packets
            << '\n';
    }
    for (const Finding& finding : result.deep->findings) out << finding.offset << ' ' << finding.text << '\n';
    if (result.health) {
        const Damage& damage = result.health->damage;
        out << static_cast<int>(result.health->status) << ' ' << damage.bytes << ' ' << damage.brokenPackets << ' '
            << damage.ranges.size() << ' ' << damage.lostMs << '\n';
    }
    decoded.text = out.str();
    return decoded;
}

class DecodeThreads : public testing::TestWithParam<ThreadsCase> {};

TEST_P(DecodeThreads, FindTheSameAsOneThread) {
    const ThreadsCase& c = GetParam();
    std::string bytes = ffmpegfixtures::ReadWhole(std::string(VORNIX_FIXTURES_DIR) + "/" + c.fixture);
    ASSERT_FALSE(bytes.empty());
    for (const Flip& flip : c.flips) bytes = ffmpegfixtures::FlipPayload(std::move(bytes), flip.stream, flip.nth);
    TempFolder folder;
    const std::string path = folder.Write("file.rm", bytes);
    const Decoded alone = DecodeOf(path, 1);
    EXPECT_EQ(alone.failedAt.empty(), c.flips.empty()) << alone.text;
    // FFmpeg's demuxer hands these files' packets over in file order, and
    // the failures come as they were handed over, the streams interleaved.
    EXPECT_TRUE(std::is_sorted(alone.failedAt.begin(), alone.failedAt.end())) << alone.text;
    EXPECT_EQ(DecodeOf(path, 3).text, alone.text);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DecodeThreads,
    testing::Values(ThreadsCase{"Rv20Ac3Sound", "ffmpeg-rv20-ac3.rm", {}},
                    ThreadsCase{"Rv20Ac3BothStreams", "ffmpeg-rv20-ac3.rm", {{1, 1}, {0, 2}, {1, 9}, {1, 20}}},
                    ThreadsCase{"Rv10Real144Video", "ffmpeg-rv10-real144.rm", {{0, 1}, {1, 6}, {0, 2}}}),
    [](const testing::TestParamInfo<ThreadsCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A decode cancelled part way stops every decoder, whatever packets wait
// for them, and comes back cancelled.
TEST(DecodeThreads, ACancelStopsEveryDecoder) {
    std::string bytes = ffmpegfixtures::ReadWhole(std::string(VORNIX_FIXTURES_DIR) + "/ffmpeg-rv20-ac3.rm");
    ASSERT_FALSE(bytes.empty());
    bytes = ffmpegfixtures::FlipPayload(std::move(bytes), 1, 1);
    TempFolder folder;
    const std::string path = folder.Write("file.rm", bytes);
    for (const unsigned threads : {1U, 3U}) {
        SCOPED_TRACE(threads);
        std::atomic<int> asked{0};
        CheckRequest request;
        request.deep = true;
        request.decode = true;
        request.threads = threads;
        request.threadsFrom = 0;
        // The scan asks once or twice; the decode before each packet it reads.
        request.progress = [&](std::uint64_t, std::uint64_t) { return ++asked < 12; };
        std::ostringstream diagnostics;
        const FileResult result = CheckFile(path, request, diagnostics);
        EXPECT_TRUE(result.cancelled);
        ASSERT_TRUE(result.decode);
        EXPECT_TRUE(result.decode->cancelled);
        EXPECT_EQ(result.decode->notDecoded, "the decode was cancelled");
    }
}

}  // namespace
