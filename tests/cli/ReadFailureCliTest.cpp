// vornix-check on a disk that refuses to read part of a file: the record
// says unreadable, with where and why, and nothing is made of the bytes it
// never saw (no hash, no repaired copy, no state kept for the next run).

#include "CliRunner.h"

#include "testing/RMWriter.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using clitest::JsonLines;
using clitest::RunChecker;
using clitest::RunOptions;
using nlohmann::json;
using testfiles::TempFolder;

namespace {

rmwriter::FileRecipe Recording() {
    rmwriter::FileRecipe recipe;
    recipe.streams = {rmwriter::StreamRecipe{}, rmwriter::StreamRecipe{}};
    recipe.packetCount = 2000;
    recipe.packetPayload = 150;
    return recipe;
}

// The checker with reads of `file` refused from `failFrom` on.
RunOptions FailingFrom(const std::string& file, std::uint64_t failFrom) {
    RunOptions options;
    options.environment.emplace_back("LD_PRELOAD", VORNIX_FAULTY_READS_PRELOAD);
    options.environment.emplace_back("VORNIX_FAULTY_FILE", file);
    options.environment.emplace_back("VORNIX_FAIL_FROM", std::to_string(failFrom));
    // A sanitized build wants its runtime first among the libraries loaded.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment.emplace_back("ASAN_OPTIONS",
                                     std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    return options;
}

TEST(ReadFailureCli, PlainCheckSaysUnreadableWhereAndWhy) {
    TempFolder folder;
    const std::string file = folder.Path("clip.rm");
    rmwriter::Layout layout;
    rmwriter::WriteBytes(rmwriter::Build(Recording(), &layout), file);
    // In the index, which the check reads before the packets it points to.
    const std::uint64_t failFrom = layout.recordOffsets[1][100] + 4;

    const std::string unreadable =
        file + ": WTF?\n    cannot be read: Input/output error\n    at offset " + std::to_string(failFrom) + "\n";
    const auto quick = RunChecker({"--quick", file}, FailingFrom(file, failFrom));
    EXPECT_EQ(quick.status, 1);
    EXPECT_EQ(quick.out, unreadable);
    // The packet walk claims nothing of a file it could not read.
    const auto run = RunChecker({file}, FailingFrom(file, failFrom));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, file +
                           ": unreadable: the file cannot be read\n"
                           "    header-and-index check: WTF? cannot be read: Input/output error (at offset " +
                           std::to_string(failFrom) +
                           ")\n"
                           "    deep scan not possible: the file cannot be read\n");
}

// The run that meets the refused read keeps nothing of it; the run after
// it, on a disk that reads the file, checks it afresh and finds it sound.
TEST(ReadFailureCli, ArchiveRunKeepsNothingOfAFailedRead) {
    TempFolder folder;
    const std::string file = folder.Path("clip.rm");
    const std::string copies = folder.Path("copies");
    const std::string state = folder.Path("state.db");
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build(Recording(), &layout);
    // No index: a file the batch would repair.
    bytes.resize(layout.indexOffsets.front());
    rmwriter::WriteBytes(bytes, file);
    const std::vector<std::string> args = {"--format=jsonl", "--deep", "--hash", "sha256", "--state", state,
                                           "--repair-dir",   copies,   file};

    const auto failed = RunChecker(args, FailingFrom(file, layout.packetOffsets[900] + 3));
    ASSERT_EQ(failed.status, 1) << failed.err;
    const auto first = JsonLines(failed.out);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["verdict"], "unreadable");
    EXPECT_EQ(first[0]["status"], "unreadable");
    EXPECT_EQ(first[0]["message"], "cannot be read: Input/output error");
    EXPECT_EQ(first[0]["offset"], layout.packetOffsets[900] + 3);
    EXPECT_FALSE(first[0].contains("sha256"));
    EXPECT_TRUE(!std::filesystem::exists(copies) || std::filesystem::is_empty(copies));

    const auto later = RunChecker(args);
    ASSERT_EQ(later.status, 1) << later.err;  // the index is missing
    const auto second = JsonLines(later.out);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]["status"], "index-missing");
    EXPECT_TRUE(second[0].at("sha256").is_string());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(copies), {}), 1);
}

// A hash is of every byte or of none.
TEST(ReadFailureCli, NoHashOfAPart) {
    TempFolder folder;
    const std::string file = folder.Path("clip.rm");
    rmwriter::WriteBytes(rmwriter::Build(Recording()), file);
    for (const std::uint64_t failFrom : {std::uint64_t{0}, std::uint64_t{70000}}) {
        const auto run = RunChecker({"--format=jsonl", "--hash", "sha256", file}, FailingFrom(file, failFrom));
        const auto records = JsonLines(run.out);
        ASSERT_EQ(records.size(), 1u) << run.err;
        EXPECT_EQ(records[0]["verdict"], "unreadable") << failFrom;
        EXPECT_FALSE(records[0].contains("sha256")) << failFrom;
    }
}

}  // namespace
