// Repairs written to disk: checked before they are put in place.

#include "TestSupport.h"

#include "check/scan/PacketScan.h"
#include "check/repair/NewFile.h"
#include "check/repair/RepairedFile.h"
#include "check/repair/Salvage.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

using testfiles::ReadWhole;
using testfiles::TempFolder;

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

TEST(RepairToFile, PutsInPlaceACopyThatPassesItsOwnCheck) {
    TempFolder folder;
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build(rmwriter::FileRecipe{}, &layout);
    bytes.resize(layout.packetOffsets[3] + 7);
    const std::string in = folder.Path("in.rm");
    rmwriter::WriteBytes(bytes, in);
    Checked original(in);

    const std::string out = folder.Path("fixed.rm");
    const RepairedFileResult result = RepairToFile(original.file, original.outcome, &*original.scan, out, in, false);
    EXPECT_EQ(result.refusal, std::nullopt) << result.reason;
    Checked copy(out);
    EXPECT_EQ(copy.outcome.verdict, Verdict::Ok);
    ASSERT_TRUE(copy.scan);
    EXPECT_EQ(copy.scan->findings.size(), 0u);
    EXPECT_EQ(result.summary.keptPackets, 3u);
    EXPECT_EQ(result.summary.copyLength, std::filesystem::file_size(out));
    // Only the file and its copy: the temporary file is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Root()), {}), 2);
}

// The content chunk says it reaches 100 bytes into the data chunk, but its
// fields end where the data starts: the copy gives it the size it has room
// for, and loses nothing.
TEST(RepairToFile, MendsAHeaderSizeThatReachesIntoTheData) {
    TempFolder folder;
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build(rmwriter::FileRecipe{}, &layout);
    ASSERT_NE(layout.contOffset, 0u);
    const std::uint32_t room = rmwriter::GetU32(bytes, layout.contOffset + 4);
    rmwriter::PutU32(bytes, layout.contOffset + 4, room + 100);
    const std::string in = folder.Path("in.rm");
    rmwriter::WriteBytes(bytes, in);
    Checked original(in);
    ASSERT_TRUE(original.scan);

    const std::string out = folder.Path("fixed.rm");
    const RepairedFileResult result = RepairToFile(original.file, original.outcome, &*original.scan, out, in, false);
    ASSERT_EQ(result.refusal, std::nullopt) << result.reason;
    EXPECT_EQ(result.summary.droppedPackets, 0u);
    const std::string written = ReadWhole(out);
    EXPECT_EQ(rmwriter::GetU32(written, layout.contOffset + 4), room);
    Checked copy(out);
    EXPECT_EQ(copy.outcome.verdict, Verdict::Ok);
    ASSERT_TRUE(copy.scan);
    EXPECT_EQ(copy.scan->findings.size(), 0u);
}

// Found by fuzzing: every header chunk lies before the data chunk, yet the
// walk over the copy reads otherwise, so the walk over the file read bytes
// past the data chunk's start. Only the check of the copy can tell.
TEST(RepairToFile, RefusesAFileWhoseCopyWalksOtherwise) {
    const std::string path = std::string(VORNIX_FIXTURES_DIR) + "/fuzz/copy-walk-reads-otherwise.rm";
    Checked original(path);
    ASSERT_TRUE(original.scan);
    ASSERT_EQ(RepairedCopy::Refusal(original.outcome, original.file, &*original.scan), std::nullopt);
    TempFolder folder;
    const RepairedFileResult result =
        RepairToFile(original.file, original.outcome, &*original.scan, folder.Path("fixed.rm"), path, false);
    EXPECT_EQ(result.refusal, RepairRefusal::WalkReadsIntoData);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Root()));
}

TEST(RepairToFile, ASoundFileGetsAByteForByteCopyOfItsPackets) {
    TempFolder folder;
    rmwriter::Layout layout;
    const std::string bytes = rmwriter::Build(rmwriter::FileRecipe{}, &layout);
    const std::string in = folder.Path("in.rm");
    rmwriter::WriteBytes(bytes, in);
    Checked original(in);

    const RepairedFileResult result =
        RepairToFile(original.file, original.outcome, &*original.scan, folder.Path("out.rm"), in, false);
    EXPECT_EQ(result.refusal, std::nullopt) << result.reason;
    // The writer lays a file out as the repair does: the same bytes come out.
    EXPECT_EQ(ReadWhole(folder.Path("out.rm")), bytes);
}

// A stopped copy leaves nothing behind (no copy, no temporary file, no
// scratch file the salvage splices packets into) and says it was
// cancelled; one that goes on is written. Each case lays out its files in
// the folder and answers how to write a copy, and how many files the
// folder holds besides the copies.
TEST(RepairedCopy, AStoppedCopyLeavesNothingAndSaysSo) {
    using WriteCopy = std::function<RepairedFileResult(const std::string& out, const std::atomic<bool>* stop)>;
    struct Case {
        const char* name;
        std::function<WriteCopy(TempFolder& folder)> prepare;
        std::ptrdiff_t others;
    };
    const Case cases[] = {
        {"a repair of a cut file",
         [](TempFolder& folder) -> WriteCopy {
             rmwriter::Layout layout;
             std::string bytes = rmwriter::Build(rmwriter::FileRecipe{}, &layout);
             bytes.resize(layout.packetOffsets[3] + 7);
             const std::string in = folder.Path("in.rm");
             rmwriter::WriteBytes(bytes, in);
             auto original = std::make_shared<Checked>(in);
             return [original, in](const std::string& out, const std::atomic<bool>* stop) {
                 return RepairToFile(original->file, original->outcome, &*original->scan, out, in, false, stop);
             };
         },
         1},
        {"a salvage of packets found without the header chunks, with a reference",
         [](TempFolder& folder) -> WriteCopy {
             rmwriter::FileRecipe recipe;
             recipe.packetCount = 40;
             const std::string sound = rmwriter::Build(recipe);
             std::string bytes = sound;
             std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.find("DATA") + 18), '\0');
             const std::string reference = folder.Path("reference.rm");
             const std::string in = folder.Path("in.rm");
             rmwriter::WriteBytes(sound, reference);
             rmwriter::WriteBytes(bytes, in);
             auto damaged = std::make_shared<Checked>(in);
             auto found = std::make_shared<FoundPackets>(FindPackets(damaged->file.Stream()));
             EXPECT_EQ(found->packets, 40u);
             auto survived = std::make_shared<SurvivingHeaders>(
                 FindSurvivingHeaders(damaged->file.Stream(), found->runs.front().offset));
             return [=](const std::string& out, const std::atomic<bool>* stop) {
                 return SalvageToFile(damaged->file, *found, *survived, reference, out, in, false, stop);
             };
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const WriteCopy write = c.prepare(folder);
        for (const bool stopped : {true, false}) {
            SCOPED_TRACE(stopped);
            const std::atomic<bool> stop{stopped};
            const std::string out = folder.Path(stopped ? "stopped.rm" : "going-on.rm");
            const RepairedFileResult result = write(out, &stop);
            EXPECT_EQ(result.refusal.has_value(), stopped) << result.reason;
            EXPECT_EQ(result.reason, stopped ? RepairCancelledText : "");
            EXPECT_EQ(std::filesystem::exists(out), !stopped);
        }
        // The files it was made from and the one copy.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Root()), {}), c.others + 1);
    }
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A run killed while it writes a copy leaves no file behind: the copy has
// no name until it is put in place.
TEST(TemporaryFile, AKillBeforeItIsPutInPlaceLeavesNothing) {
    TempFolder folder;
    const std::string destination = folder.Path("fixed.rm");
    const pid_t child = fork();
    if (child == 0) {
        TemporaryFile file(destination);
        const std::string bytes(1 << 20, 'x');
        file.Append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        file.Close();
        raise(SIGKILL);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Names(folder.Root()), std::vector<std::string>{});
}

struct PlaceCase {
    const char* name;
    const char* before;  // at the destination; nullptr for nothing
    bool overwrite;
    const char* refusal;  // a part of it; nullptr when put in place
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class PlaceTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceTest, LeavesOnlyTheDestination) {
    const PlaceCase& c = GetParam();
    TempFolder folder;
    const std::string destination = folder.Path("fixed.rm");
    if (c.before != nullptr) rmwriter::WriteBytes(c.before, destination);
    TemporaryFile file(destination);
    ASSERT_EQ(file.Error(), "");
    // Readable by its path while it is written, as the check of a copy
    // reads it.
    file.Append(reinterpret_cast<const std::uint8_t*>("copy"), 4);
    EXPECT_EQ(file.Close(), "");
    EXPECT_EQ(ReadWhole(file.Path()), "copy");
    EXPECT_EQ(Names(folder.Root()),
              c.before != nullptr ? std::vector<std::string>{"fixed.rm"} : std::vector<std::string>{});
    const std::string refused = file.PutInPlace(c.overwrite);
    if (c.refusal == nullptr) {
        EXPECT_EQ(refused, "");
        EXPECT_EQ(ReadWhole(destination), "copy");
    } else {
        EXPECT_NE(refused.find(c.refusal), std::string::npos) << refused;
        EXPECT_EQ(ReadWhole(destination), c.before);
    }
    EXPECT_EQ(Names(folder.Root()), std::vector<std::string>{"fixed.rm"});
}

INSTANTIATE_TEST_SUITE_P(Destinations, PlaceTest,
                         testing::Values(PlaceCase{"NewName", nullptr, false, nullptr},
                                         PlaceCase{"Replaced", "old", true, nullptr},
                                         PlaceCase{"Kept", "old", false, "exists already"}),
                         [](const testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

}  // namespace
