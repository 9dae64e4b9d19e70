// A read the system refuses is the disk's error, never the end of the file:
// the check reports the file as unreadable, where and why, and gives no
// hash, no health beyond that and no repaired copy. Reads that only come up
// short, and a file cut shorter while it is read, are no such error.

#include "check/file/FileCheck.h"
#include "model/InputStream.h"
#include "testing/FaultyReads.h"
#include "testing/RMWriter.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using testfiles::ReadWhole;

// Disarms the faulty reads before its folder goes, whatever the test armed.
struct Folder : testfiles::TempFolder {
    ~Folder() { faulty::Disarm(); }
};

// A sound file of a few blocks, two streams, an index record per keyframe.
rmwriter::FileRecipe Recipe() {
    rmwriter::FileRecipe recipe;
    recipe.streams = {rmwriter::StreamRecipe{}, rmwriter::StreamRecipe{}};
    recipe.streams[1].name = "Video";
    recipe.streams[1].mimeType = "video/x-test";
    recipe.packetCount = 3000;
    recipe.packetPayload = 180;
    recipe.keyframeEvery = 3;
    return recipe;
}

FileResult CheckEverything(const std::string& file, const std::string& copy, unsigned threads) {
    CheckRequest request;
    request.deep = true;
    request.sha256 = true;
    request.damageMap = true;
    request.repairTo = copy;
    request.threads = threads;
    request.threadsFrom = 0;
    std::ostringstream diagnostics;
    return CheckFile(file, request, diagnostics);
}

struct Refusal {
    const char* name;
    std::function<std::uint64_t(const rmwriter::Layout&)> failFrom;
    unsigned threads;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class RefusedRead : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedRead, MakesTheFileUnreadableWithNoHashHealthOrCopy) {
    const Folder folder;
    const std::string file = folder.Path("clip.rm");
    const std::string copy = folder.Path("clip.repaired.rm");
    rmwriter::Layout layout;
    rmwriter::WriteBytes(rmwriter::Build(Recipe(), &layout), file);
    const std::uint64_t failFrom = GetParam().failFrom(layout);

    faulty::Plan plan;
    plan.failFrom = failFrom;
    ASSERT_TRUE(faulty::Arm(file, plan));
    const FileResult result = CheckEverything(file, copy, GetParam().threads);
    faulty::Disarm();

    EXPECT_GT(faulty::ReadsFailed(), 0u);
    EXPECT_EQ(result.verdict, Verdict::Unreadable);
    EXPECT_EQ(result.message, "cannot be read: Input/output error");
    // The hash reads every byte in order, so the lowest refused read is
    // the first byte refused.
    EXPECT_EQ(result.offset, static_cast<std::int64_t>(failFrom));
    EXPECT_FALSE(result.sha256);
    EXPECT_FALSE(result.damageMap);
    ASSERT_TRUE(result.deep);
    EXPECT_FALSE(result.deep->notScanned.empty());
    EXPECT_TRUE(result.deep->findings.empty());
    ASSERT_TRUE(result.health);
    EXPECT_EQ(result.health->status, HealthStatus::Unreadable);
    ASSERT_TRUE(result.repair);
    EXPECT_FALSE(result.repair->Written());
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(fs::directory_iterator(folder.Root())->path(), file) << "nothing but the file in the folder";

    // The same file on a disk that reads it is sound.
    const FileResult again = CheckEverything(file, copy, GetParam().threads);
    EXPECT_EQ(again.verdict, Verdict::Ok);
    EXPECT_TRUE(again.sha256);
}

INSTANTIATE_TEST_SUITE_P(
    Places, RefusedRead,
    ::testing::Values(
        Refusal{"AtTheStart", [](const rmwriter::Layout&) { return 0; }, 1},
        Refusal{"InTheHeaders", [](const rmwriter::Layout& l) { return l.propOffset + 20; }, 1},
        Refusal{"InThePackets", [](const rmwriter::Layout& l) { return l.packetOffsets[1700] + 5; }, 1},
        Refusal{"InThePacketsOnThreads", [](const rmwriter::Layout& l) { return l.packetOffsets[1700] + 5; }, 3},
        Refusal{"InTheIndex", [](const rmwriter::Layout& l) { return l.recordOffsets[1][200]; }, 1},
        Refusal{"InTheIndexOnThreads", [](const rmwriter::Layout& l) { return l.recordOffsets[1][200]; }, 3},
        Refusal{"AtTheLastByte", [](const rmwriter::Layout& l) { return l.length - 1; }, 1}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A file whose header chunks are gone is searched for its packets; a read
// refused there, or where the search looks at what follows them, makes the
// file unreadable, never "not RealMedia" nor a copy of what came before it.
TEST(RefusedReadInTheSearch, MakesAHeadlessFileUnreadable) {
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build(Recipe(), &layout);
    std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(layout.dataOffset + 18), '\0');
    for (const std::uint64_t failFrom : {layout.packetOffsets[1700] + 5, layout.packetsEnd}) {
        SCOPED_TRACE(failFrom);
        const Folder folder;
        const std::string file = folder.Path("headless.rm");
        const std::string copy = folder.Path("headless.repaired.rm");
        rmwriter::WriteBytes(bytes, file);
        CheckRequest request;
        request.deep = true;
        request.repairTo = copy;
        faulty::Plan plan;
        plan.failFrom = failFrom;
        ASSERT_TRUE(faulty::Arm(file, plan));
        std::ostringstream diagnostics;
        const FileResult result = CheckFile(file, request, diagnostics);
        faulty::Disarm();

        EXPECT_GT(faulty::ReadsFailed(), 0u);
        EXPECT_EQ(result.verdict, Verdict::Unreadable);
        ASSERT_TRUE(result.health);
        EXPECT_EQ(result.health->status, HealthStatus::Unreadable);
        EXPECT_FALSE(fs::exists(copy));

        // On a disk that reads it, its packets are found.
        const FileResult again = CheckFile(file, request, diagnostics);
        ASSERT_TRUE(again.health);
        EXPECT_EQ(again.health->status, HealthStatus::Damaged);
    }
}

// Reads that come up short without an error are read on until they are
// whole: nothing changes.
TEST(ShortReads, ChangeNothing) {
    const Folder folder;
    const std::string file = folder.Path("clip.rm");
    rmwriter::WriteBytes(rmwriter::Build(Recipe()), file);
    const FileResult clean = CheckEverything(file, folder.Path("clean.rm"), 2);

    faulty::Plan plan;
    plan.shortReads = 333;
    ASSERT_TRUE(faulty::Arm(file, plan));
    const FileResult shortened = CheckEverything(file, folder.Path("short.rm"), 2);
    faulty::Disarm();

    EXPECT_EQ(shortened.verdict, Verdict::Ok) << shortened.message;
    EXPECT_EQ(shortened.sha256, clean.sha256);
    ASSERT_TRUE(shortened.repair && clean.repair);
    EXPECT_EQ(shortened.repair->Written(), clean.repair->Written());
    EXPECT_EQ(ReadWhole(folder.Path("short.rm")), ReadWhole(folder.Path("clean.rm")));
}

// A file cut shorter by someone else while it is checked is judged by what
// could be read: no crash, no read error, for there was none, and no hash
// of a part of it.
TEST(FileCutWhileChecked, IsJudgedByWhatWasRead) {
    for (const std::uint64_t after : {1u, 2u, 5u}) {
        const Folder folder;
        const std::string file = folder.Path("clip.rm");
        rmwriter::Layout layout;
        rmwriter::WriteBytes(rmwriter::Build(Recipe(), &layout), file);

        faulty::Plan plan;
        plan.shrinkAfterReads = after;
        plan.shrinkTo = layout.packetOffsets[1500];
        ASSERT_TRUE(faulty::Arm(file, plan));
        const FileResult result = CheckEverything(file, folder.Path("copy.rm"), 2);
        faulty::Disarm();

        EXPECT_NE(result.verdict, Verdict::Ok) << "cut after " << after << " reads";
        EXPECT_NE(result.verdict, Verdict::Unreadable) << "cut after " << after << " reads";
        EXPECT_FALSE(result.sha256) << "cut after " << after << " reads";
    }
}

// A file that grows while it is checked (a download still being written) is
// judged by the length it had when it was opened.
TEST(FileGrownWhileChecked, IsJudgedAsItWasWhenOpened) {
    const Folder folder;
    const std::string file = folder.Path("clip.rm");
    rmwriter::Layout layout;
    rmwriter::WriteBytes(rmwriter::Build(Recipe(), &layout), file);
    const FileResult before = CheckEverything(file, folder.Path("before.rm"), 2);

    faulty::Plan plan;
    plan.shrinkAfterReads = 2;
    plan.shrinkTo = layout.length + 1'000'000;  // cut to a greater length: zeros appended
    ASSERT_TRUE(faulty::Arm(file, plan));
    const FileResult grown = CheckEverything(file, folder.Path("grown.rm"), 2);
    faulty::Disarm();

    ASSERT_GT(fs::file_size(file), layout.length);
    EXPECT_EQ(grown.verdict, before.verdict);
    EXPECT_EQ(grown.sha256, before.sha256);
    ASSERT_TRUE(grown.health && before.health);
    EXPECT_EQ(grown.health->status, before.health->status);
}

// A stream that has read the file whole answers from its copy after the
// file is cut: a map would have turned the next read into SIGBUS.
TEST(FileCutAfterReadWhole, StillAnswersFromTheCopy) {
    const Folder folder;
    const std::string file = folder.Path("bytes");
    std::string bytes(6 * BlockCache::RunBlock, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    rmwriter::WriteBytes(bytes, file);

    InputStream stream = InputStream::OpenFile(file);
    InputStream other = stream.Duplicate();
    std::uint8_t into[8];
    // Reads far apart, in no order, until they have cost a whole file.
    for (std::uint64_t i = 0; i < 4 * bytes.size() / BlockCache::Page; ++i) {
        const std::uint64_t at = (i * 7919 * BlockCache::Page + 17) % (bytes.size() - 8);
        ASSERT_EQ(stream.ReadAt(at, into, 8), 8u);
    }
    ASSERT_EQ(::truncate(file.c_str(), 100), 0);
    for (const InputStream* reader : {&stream, &other}) {
        for (std::uint64_t at : {std::uint64_t{5000}, std::uint64_t{bytes.size() - 8}}) {
            ASSERT_EQ(reader->ReadAt(at, into, 8), 8u);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(into), 8), bytes.substr(at, 8));
        }
    }
    EXPECT_FALSE(stream.ReadFailed());
}

// A refused read is kept for the stream and every duplicate, at the lowest
// offset whichever met one first.
TEST(ReadFailed, IsSharedWithDuplicatesAtTheLowestOffset) {
    const Folder folder;
    const std::string file = folder.Path("bytes");
    rmwriter::WriteBytes(std::string(3 * BlockCache::RunBlock, 'x'), file);
    InputStream stream = InputStream::OpenFile(file);
    InputStream duplicate = stream.Duplicate();

    faulty::Plan plan;
    plan.failFrom = 2 * BlockCache::RunBlock;
    plan.error = EIO;
    ASSERT_TRUE(faulty::Arm(file, plan));
    std::uint8_t into[16];
    EXPECT_EQ(duplicate.ReadAt(2 * BlockCache::RunBlock + 9000, into, 16), 0u);
    EXPECT_EQ(stream.ReadAt(2 * BlockCache::RunBlock + 100, into, 16), 0u);
    EXPECT_EQ(stream.ReadAt(100, into, 16), 16u);
    faulty::Disarm();

    for (const InputStream* reader : {&stream, &duplicate}) {
        const auto failure = reader->ReadFailed();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->offset, 2 * BlockCache::RunBlock);
        EXPECT_EQ(failure->error, EIO);
    }
    EXPECT_FALSE(InputStream::OpenFile(file).ReadFailed());
}

}  // namespace
