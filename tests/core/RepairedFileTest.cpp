// Repairs written to disk: checked before they are put in place, and
// repaired again when leaving packets out changes how the rest reads.

#include "TestSupport.h"

#include "check/PacketScan.h"
#include "check/RepairedFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

using namespace testsupport;

namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Folder {
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vornix-repair-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

struct Checked {
    explicit Checked(const std::string& path) : file(path, diagnostics) {
        outcome = RunCheck(file);
        if (CanScanPackets(file)) scan = ScanPackets(file);
    }
    std::ostringstream diagnostics;
    RMFile file;
    CheckOutcome outcome;
    std::optional<PacketScan> scan;
};

// Found by fuzzing: a packet longer than its stream allows, whose payload
// reads as whole packets only once the damaged packets after it are gone.
const std::string SecondRoundFile = std::string(VORNIX_FIXTURES_DIR) + "/fuzz/repair-needs-a-second-round.rm";

TEST(RepairToFile, RepairsAgainWhenTheFirstCopyShowsDamageOfItsOwn) {
    Checked original(SecondRoundFile);
    ASSERT_TRUE(original.scan);

    // The first copy, as one round makes it, does not pass the scan ...
    std::string first;
    RepairedCopy(original.file, *original.scan).Write([&](const std::uint8_t* bytes, std::size_t count) {
        first.append(reinterpret_cast<const char*>(bytes), count);
    });
    Checker firstCopy(first);
    RunCheck(firstCopy.file);
    EXPECT_GT(ScanPackets(firstCopy.file).ErrorCount(), 0u);

    // ... so the copy put in place is the second.
    Folder folder;
    const std::string out = folder.path + "/fixed.rm";
    const RepairedFileResult result =
        RepairToFile(original.file, original.outcome, &*original.scan, out, SecondRoundFile, false);
    EXPECT_EQ(result.refusal, "");
    EXPECT_EQ(result.rounds, 2);
    Checked copy(out);
    EXPECT_EQ(copy.outcome.verdict, Verdict::Ok);
    ASSERT_TRUE(copy.scan);
    EXPECT_EQ(copy.scan->findings.size(), 0u);
    EXPECT_EQ(result.summary.keptPackets, copy.scan->packets.size());
    EXPECT_EQ(result.summary.copyLength, std::filesystem::file_size(out));
    // Only the file and its copy: every round's temporary file is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);
}

// Found by fuzzing: the walk takes its last tag from bytes past the data
// offset, which a copy cannot keep as they are.
TEST(RepairToFile, RefusesAFileWhoseWalkReadsIntoTheDataChunk) {
    const std::string path = std::string(VORNIX_FIXTURES_DIR) + "/fuzz/walk-reads-past-the-data-offset.rm";
    Checked original(path);
    ASSERT_TRUE(original.scan);
    Folder folder;
    const RepairedFileResult result =
        RepairToFile(original.file, original.outcome, &*original.scan, folder.path + "/fixed.rm", path, false);
    EXPECT_EQ(result.refusal,
              "The walk over the header chunks reads past the start of the data chunk, so this file cannot be "
              "repaired.");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));
}

TEST(RepairToFile, ASoundFileGetsAByteForByteCopyOfItsPackets) {
    Folder folder;
    rmwriter::Layout layout;
    const std::string bytes = rmwriter::Build(rmwriter::FileSpec{}, &layout);
    const std::string in = folder.path + "/in.rm";
    rmwriter::WriteBytes(bytes, in);
    Checked original(in);

    const RepairedFileResult result =
        RepairToFile(original.file, original.outcome, &*original.scan, folder.path + "/out.rm", in, false);
    EXPECT_EQ(result.refusal, "");
    EXPECT_EQ(result.rounds, 1);
    // The writer lays a file out as the repair does: the same bytes come out.
    EXPECT_EQ(ReadBytes(folder.path + "/out.rm"), bytes);
}

}  // namespace
