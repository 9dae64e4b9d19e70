// A system out of threads: every piece of work the core would put on a
// thread of its own is done on the caller's, with the same result.

#include "check/batch/BatchInput.h"
#include "check/batch/BatchRunner.h"
#include "check/file/BackgroundWork.h"
#include "check/file/FileCheck.h"
#include "model/Work.h"
#include "testing/RMWriter.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Set while a test wants the system to give no thread.
std::atomic<bool> g_refuseThreads{false};

}  // namespace

// std::thread starts its threads through this: the test binary's own comes
// first, refuses while asked to and hands on to the system's otherwise.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto system = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (g_refuseThreads) return EAGAIN;
    return system(thread, attributes, start, argument);
}

namespace {

using testfiles::TempFolder;

class NoThreads {
public:
    NoThreads() { g_refuseThreads = true; }
    ~NoThreads() { g_refuseThreads = false; }
    NoThreads(const NoThreads&) = delete;
    NoThreads& operator=(const NoThreads&) = delete;
};

// What a check found, as one text to compare.
std::string Summary(const FileResult& result) {
    std::ostringstream out;
    out << static_cast<int>(result.verdict) << ' ' << result.message << ' ' << result.offset << '\n';
    if (result.deep) {
        out << result.deep->notScanned << ' ' << result.deep->packets << '\n';
        for (const Finding& finding : result.deep->findings) out << finding.offset << ' ' << finding.text << '\n';
    }
    if (result.health) out << static_cast<int>(result.health->status) << '\n';
    return out.str();
}

// A file whose index has records enough to be shared out among threads, one
// of them pointing into the middle of a packet.
std::string WriteSharedIndexFile(const TempFolder& folder) {
    rmwriter::FileRecipe recipe;
    recipe.packetCount = 70000;
    recipe.packetPayload = 8;
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build(recipe, &layout);
    rmwriter::PutU32(bytes, layout.PacketOffsetField(0, 50000),
                     static_cast<std::uint32_t>(layout.packetOffsets[50000] + 3));
    const std::string path = folder.Path("shared.rm");
    rmwriter::WriteBytes(bytes, path);
    return path;
}

TEST(Workers, AnswersFalseAndRunsNothingWithoutAThread) {
    Workers workers;
    std::atomic<bool> ran{false};
    {
        const NoThreads none;
        EXPECT_FALSE(workers.Start([&] { ran = true; }));
    }
    EXPECT_EQ(workers.Running(), 0U);
    EXPECT_TRUE(workers.Start([&] { ran = true; }));
    workers.Join();
    EXPECT_TRUE(ran);
}

TEST(Workers, BackgroundWorkIsDoneBeforeStartReturns) {
    BackgroundWork work;
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ranOn;
    {
        const NoThreads none;
        work.Start([&](const StopFlag& stop) {
            EXPECT_FALSE(stop);
            ranOn = std::this_thread::get_id();
        });
    }
    EXPECT_EQ(ranOn, caller);
}

// The scan beside the index check and the index check's shares of records,
// each made on the calling thread instead.
TEST(Workers, ADeepCheckOnSeveralThreadsFindsTheSameWithNone) {
    TempFolder folder;
    const std::string path = WriteSharedIndexFile(folder);
    CheckRequest request;
    request.deep = true;
    request.threads = 3;
    request.threadsFrom = 0;
    std::ostringstream diagnostics;
    const FileResult withThreads = CheckFile(path, request, diagnostics);
    ASSERT_TRUE(withThreads.deep);
    EXPECT_EQ(withThreads.verdict, Verdict::IndexProblem);
    FileResult withNone;
    {
        const NoThreads none;
        withNone = CheckFile(path, request, diagnostics);
    }
    EXPECT_EQ(Summary(withNone), Summary(withThreads));
}

TEST(Workers, ABatchRunWithoutThreadsReportsEveryFileInOrder) {
    TempFolder folder;
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
        rmwriter::FileRecipe recipe;
        recipe.packetCount = 3 + static_cast<std::uint32_t>(i);
        paths.push_back(folder.Path(std::to_string(i) + ".rm"));
        rmwriter::WriteFile(recipe, paths.back());
    }
    BatchSettings settings;
    settings.request.deep = true;
    settings.jobs = 3;
    settings.window = 4;
    BatchRunner runner(settings);
    ListedPaths feed(paths);
    BatchInput input(feed, {});
    std::vector<std::string> seen;
    BatchTotals totals;
    {
        const NoThreads none;
        totals = runner.Run(input, [&](const FileRecord& record) {
            EXPECT_EQ(record.index, seen.size());
            EXPECT_EQ(record.result.verdict, Verdict::Ok) << record.path;
            seen.push_back(record.path);
        });
    }
    EXPECT_EQ(seen, paths);
    EXPECT_EQ(totals.files, paths.size());
    EXPECT_FALSE(totals.cancelled);
}

}  // namespace
