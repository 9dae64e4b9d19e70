// The state of archive runs: runs that share one state file wait for each
// other instead of failing.

#include "check/batch/StateStore.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>

namespace {

using testfiles::TempFolder;

// Two runs that both find no state file: one makes it, the other waits for
// it, whichever gets there first, and both store their results.
TEST(StateStore, TwoFirstOpensOfANewFileBothSucceed) {
    TempFolder folder;
    for (int pair = 0; pair < 20; ++pair) {
        const std::string path = folder.Path("state" + std::to_string(pair) + ".db");
        std::latch start(2);
        std::string failures[2];
        auto open = [&](int which) {
            start.arrive_and_wait();
            try {
                StateStore state(path);
                FileFacts facts;
                facts.known = true;
                facts.size = static_cast<std::uint64_t>(which);
                state.Store("clip" + std::to_string(which), facts, "settings", "{}");
            } catch (const std::exception& failure) {
                failures[which] = failure.what();
            }
        };
        std::thread first(open, 0);
        std::thread second(open, 1);
        first.join();
        second.join();
        EXPECT_EQ(failures[0], "") << "pair " << pair;
        EXPECT_EQ(failures[1], "") << "pair " << pair;
    }
}

}  // namespace
