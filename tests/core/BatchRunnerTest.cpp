// The batch runner: records come in input order whatever the number of
// threads and however long each file takes, a cancel leaves a clean prefix,
// and the walk lists folders in byte order.

#include "check/batch/BatchInput.h"
#include "check/batch/BatchRunner.h"
#include "check/batch/StateStore.h"
#include "check/batch/WalkCount.h"
#include "testing/RMWriter.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using testfiles::TempFolder;

// Files of very different lengths, so that threads finish out of order:
// every fifth a large one.
std::vector<std::string> WriteFiles(const TempFolder& folder, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        rmwriter::FileRecipe recipe;
        recipe.packetCount = i % 5 == 0 ? 4000 : 2;
        paths.push_back(folder.Path(std::to_string(i) + ".rm"));
        rmwriter::WriteFile(recipe, paths.back());
    }
    return paths;
}

struct OrderCase {
    unsigned jobs;
    std::size_t window;
};

class BatchOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(BatchOrderTest, RecordsComeInInputOrder) {
    TempFolder folder;
    const std::vector<std::string> paths = WriteFiles(folder, 60);
    BatchSettings settings;
    settings.request.deep = true;
    settings.jobs = GetParam().jobs;
    settings.window = GetParam().window;
    BatchRunner runner(settings);
    ListedPaths feed(paths);
    BatchInput input(feed, {});

    std::vector<std::string> seen;
    std::size_t mostAhead = 0;
    const BatchTotals totals = runner.Run(input, [&](const FileRecord& record) {
        EXPECT_EQ(record.index, seen.size());
        seen.push_back(record.path);
        EXPECT_EQ(record.result.verdict, Verdict::Ok) << record.path;
        const BatchProgress progress = runner.Progress();
        mostAhead = std::max(mostAhead, progress.found - progress.reported);
    });
    EXPECT_EQ(seen, paths);
    EXPECT_EQ(totals.files, paths.size());
    EXPECT_EQ(totals.perStatus.at("intact"), paths.size());
    EXPECT_FALSE(totals.cancelled);
    // Memory stays bounded: never more files taken in than the window.
    const std::size_t window = GetParam().window != 0 ? GetParam().window : 4 * GetParam().jobs;
    EXPECT_LE(mostAhead, std::max<std::size_t>(window, GetParam().jobs));
    const BatchProgress done = runner.Progress();
    EXPECT_TRUE(done.inputDone);
    EXPECT_EQ(done.found, paths.size());
    EXPECT_EQ(done.reported, paths.size());
}

INSTANTIATE_TEST_SUITE_P(Jobs, BatchOrderTest,
                         testing::Values(OrderCase{1, 0}, OrderCase{2, 0}, OrderCase{4, 0}, OrderCase{3, 1},
                                         OrderCase{8, 2}));

TEST(BatchRunner, CancelStopsNewFilesAndReportsThoseStarted) {
    TempFolder folder;
    const std::vector<std::string> paths = WriteFiles(folder, 80);
    BatchSettings settings;
    settings.jobs = 3;
    BatchRunner runner(settings);
    ListedPaths feed(paths);
    BatchInput input(feed, {});

    std::vector<std::size_t> seen;
    const BatchTotals totals = runner.Run(input, [&](const FileRecord& record) {
        seen.push_back(record.index);
        if (seen.size() == 10) runner.Cancel();
    });
    EXPECT_TRUE(totals.cancelled);
    EXPECT_GE(seen.size(), 10u);
    // At most the window's worth of files was already under way.
    EXPECT_LE(seen.size(), 10u + 4 * 3);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i);
    EXPECT_EQ(totals.files, seen.size());
}

// A long file moves the run's progress before its record comes: the bytes
// its scan has passed count as being checked until then, and the caller's
// own progress is still told.
TEST(BatchRunner, ProgressCountsTheBytesOfFilesBeingChecked) {
    TempFolder folder;
    rmwriter::FileRecipe recipe;
    recipe.packetCount = 200'000;  // 2.8 MB: the scan reports its progress on the way
    const std::string path = folder.Path("long.rm");
    rmwriter::WriteFile(recipe, path);

    BatchRunner* running = nullptr;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> told;  // done, being checked
    BatchSettings settings;
    settings.request.deep = true;
    settings.request.progress = [&](std::uint64_t done, std::uint64_t) {
        told.emplace_back(done, running->Progress().checkingBytes);
        return true;
    };
    BatchRunner runner(settings);
    running = &runner;
    ListedPaths feed({path});
    BatchInput input(feed, {});
    std::uint64_t atRecord = 0;
    runner.Run(input, [&](const FileRecord&) { atRecord = runner.Progress().checkingBytes; });

    ASSERT_GE(told.size(), 2u);
    for (const auto& [done, checking] : told) EXPECT_EQ(checking, done);
    EXPECT_EQ(told.back().first, std::filesystem::file_size(path));
    EXPECT_EQ(atRecord, 0u);
    EXPECT_EQ(runner.Progress().bytes, std::filesystem::file_size(path));
}

// While the thread that reports waits for a file still being checked, it
// hears of it a few times a second, with the file's bytes moving on: a
// progress line moves with a long file, not only from record to record.
TEST(BatchRunner, TheReportingThreadHearsOfALongFileWhileItWaits) {
    TempFolder folder;
    rmwriter::FileRecipe recipe;
    recipe.packetCount = 200'000;
    const std::string path = folder.Path("long.rm");
    rmwriter::WriteFile(recipe, path);

    BatchRunner* running = nullptr;
    std::vector<std::uint64_t> heard;  // the bytes being checked, each time
    BatchSettings settings;
    settings.request.deep = true;
    // The scan takes its time halfway through the file.
    bool slowed = false;
    settings.request.progress = [&](std::uint64_t done, std::uint64_t total) {
        if (!slowed && done >= total / 2) {
            slowed = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
        }
        return true;
    };
    settings.whileWaiting = [&] { heard.push_back(running->Progress().checkingBytes); };
    BatchRunner runner(settings);
    running = &runner;
    ListedPaths feed({path});
    BatchInput input(feed, {});
    std::size_t records = 0;
    runner.Run(input, [&](const FileRecord&) { ++records; });

    EXPECT_EQ(records, 1u);
    ASSERT_GE(heard.size(), 2u);
    EXPECT_GT(heard.back(), 0u);
}

// A state that stops working under a run (here its table is dropped by
// another connection once the first record is in) ends the run, unless
// keeping results is only a convenience: then the run goes on without it
// and every file is reported.
TEST(BatchRunner, AStateThatFailsIsGivenUpOnlyWhereItMayFail) {
    TempFolder folder;
    const std::vector<std::string> paths = WriteFiles(folder, 8);
    for (const bool mayFail : {true, false}) {
        SCOPED_TRACE(mayFail);
        const std::string path = folder.Path(mayFail ? "may-fail.sqlite" : "must-hold.sqlite");
        StateStore state(path);
        BatchSettings settings;
        settings.state = &state;
        settings.stateMayFail = mayFail;
        BatchRunner runner(settings);
        ListedPaths feed(paths);
        BatchInput input(feed, {});
        std::size_t reported = 0;
        const auto sink = [&](const FileRecord&) {
            if (reported++ != 0) return;
            sqlite3* other = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
            sqlite3_busy_timeout(other, 5000);
            EXPECT_EQ(sqlite3_exec(other, "DROP TABLE results", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(other);
        };
        if (mayFail) {
            EXPECT_EQ(runner.Run(input, sink).files, paths.size());
            EXPECT_EQ(reported, paths.size());
        } else {
            EXPECT_THROW(runner.Run(input, sink), std::runtime_error);
            EXPECT_LT(reported, paths.size());
        }
    }
}

TEST(BatchRunner, AFailingSinkEndsTheRunWithItsException) {
    TempFolder folder;
    const std::vector<std::string> paths = WriteFiles(folder, 20);
    BatchSettings settings;
    settings.jobs = 2;
    BatchRunner runner(settings);
    ListedPaths feed(paths);
    BatchInput input(feed, {});
    int calls = 0;
    EXPECT_THROW(runner.Run(input,
                            [&](const FileRecord&) {
                                if (++calls == 3) throw std::runtime_error("disk full");
                            }),
                 std::runtime_error);
    EXPECT_EQ(calls, 3);
}

TEST(BatchInput, WalksFoldersInByteOrderAndPicksRealMediaNames) {
    TempFolder folder;
    namespace fs = std::filesystem;
    fs::create_directories(folder.Path("root/b/c"));
    fs::create_directories(folder.Path("root/A.rm"));
    for (const char* name : {"root/z.rm", "root/b/c/x.RMVB", "root/b/y.Rm", "root/b/notes.txt", "root/A.rm/in.rm",
                             "root/.rm", "root/b/film.rmvb.part", "root/\xC3\xA9t\xC3\xA9.rm"})
        rmwriter::WriteBytes("x", folder.Path(name));

    struct Case {
        bool all;
        std::vector<std::string> expected;
    };
    for (const Case& c : {Case{false, {"A.rm/in.rm", "b/c/x.RMVB", "b/y.Rm", "z.rm", "\xC3\xA9t\xC3\xA9.rm"}},
                          Case{true,
                               {".rm", "A.rm/in.rm", "b/c/x.RMVB", "b/film.rmvb.part", "b/notes.txt", "b/y.Rm", "z.rm",
                                "\xC3\xA9t\xC3\xA9.rm"}}}) {
        ListedPaths feed({folder.Path("root"), folder.Path("missing.rm")});
        WalkRules rules;
        rules.allFiles = c.all;
        BatchInput input(feed, rules);
        std::vector<std::string> found;
        while (auto item = input.Next()) {
            if (item->relative.empty()) {
                EXPECT_EQ(item->path, folder.Path("missing.rm"));
                continue;
            }
            EXPECT_EQ(item->path, folder.Path("root/" + item->relative));
            found.push_back(item->relative);
        }
        EXPECT_EQ(found, c.expected) << c.all;
    }
}

// A second run over the files a walk found (the desktop program's Repair
// all) mirrors the tree that walk found: each listed file keeps its place
// below its folder, and a listed folder is walked below its own.
TEST(BatchRunner, ARepairRunOverListedFilesMirrorsTheirPlaces) {
    TempFolder folder;
    namespace fs = std::filesystem;
    for (const char* sub : {"tree/a", "tree/b", "tree/c"}) fs::create_directories(folder.Path(sub));
    rmwriter::FileRecipe recipe;
    recipe.writeIndex = false;
    for (const char* name : {"tree/a/clip.rm", "tree/b/clip.rm", "tree/c/clip.rm", "loose.rm"})
        rmwriter::WriteFile(recipe, folder.Path(name));
    ListedFiles feed({{folder.Path("tree/a/clip.rm"), "a/clip.rm"},
                      {folder.Path("tree/b/clip.rm"), "b/clip.rm"},
                      {folder.Path("loose.rm"), ""},
                      {folder.Path("tree/c"), "c"}});
    BatchInput input(feed, {});
    BatchSettings settings;
    settings.repairFolder = folder.Path("out");
    settings.jobs = 2;
    BatchRunner runner(settings);
    std::vector<std::string> relatives;
    std::vector<std::string> copies;
    runner.Run(input, [&](const FileRecord& record) {
        relatives.push_back(record.relative);
        copies.push_back(record.repairPath);
    });
    EXPECT_EQ(relatives, (std::vector<std::string>{"a/clip.rm", "b/clip.rm", "", "c/clip.rm"}));
    const std::string out = folder.Path("out/");
    EXPECT_EQ(copies, (std::vector<std::string>{out + "a/clip.repaired.rm", out + "b/clip.repaired.rm",
                                                out + "loose.repaired.rm", out + "c/clip.repaired.rm"}));
    for (const std::string& copy : copies) EXPECT_TRUE(fs::exists(copy)) << copy;
}

// The count ahead sees what the run's walk will find, by the same rules, so
// that the time left can be told long before the walk reaches the end.
TEST(WalkCount, CountsTheFilesAndBytesTheWalkFinds) {
    TempFolder folder;
    std::filesystem::create_directories(folder.Path("tree/deep/er"));
    rmwriter::WriteBytes(std::string(1000, 'x'), folder.Path("tree/a.rm"));
    rmwriter::WriteBytes(std::string(20, 'x'), folder.Path("tree/deep/b.rm"));
    rmwriter::WriteBytes(std::string(300, 'x'), folder.Path("tree/deep/er/c.ra"));
    rmwriter::WriteBytes(std::string(7, 'x'), folder.Path("tree/deep/notes.txt"));
    rmwriter::WriteBytes(std::string(5, 'x'), folder.Path("single.rm"));
    const std::vector<std::string> paths = {folder.Path("tree"), folder.Path("single.rm"), folder.Path("gone.rm")};

    WalkCount count(paths, WalkRules{});
    while (!count.Done()) std::this_thread::yield();
    // The file that is gone is a record of the run, of no bytes.
    EXPECT_EQ(count.Files(), 5u);
    EXPECT_EQ(count.Bytes(), 1325u);

    BatchProgress walking;
    walking.found = 2;
    walking.foundBytes = 1020;
    const BatchProgress known = count.Completed(walking);
    EXPECT_TRUE(known.inputDone);
    EXPECT_EQ(known.found, 5u);
    EXPECT_EQ(known.foundBytes, 1325u);
    // Files made while the run went on are the run's to count.
    walking.found = 9;
    walking.foundBytes = 2000;
    walking.inputDone = true;
    EXPECT_EQ(count.Completed(walking).found, 9u);
    EXPECT_EQ(count.Completed(walking).foundBytes, 2000u);
}

// A count still walking a large tree stops when the run ends first.
TEST(WalkCount, StopsWhenTheRunEndsFirst) {
    TempFolder folder;
    for (int i = 0; i < 200; ++i) {
        std::filesystem::create_directories(folder.Path("t/" + std::to_string(i)));
        rmwriter::WriteBytes("x", folder.Path("t/" + std::to_string(i) + "/a.rm"));
    }
    BatchProgress walking;
    walking.found = 3;
    WalkCount unfinished({folder.Path("t")}, WalkRules{});
    // Until it is done, the run's own counts stand.
    if (!unfinished.Done()) {
        EXPECT_FALSE(unfinished.Completed(walking).inputDone);
    }
}

}  // namespace
