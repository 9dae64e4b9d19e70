// What vornix-check writes, and where: failed writes end the run with a
// message, a closed pipe ends it quietly, names and titles cannot drive a
// terminal, and no report or state ever lands on a file being checked or on
// anything but a regular file.

#include "CliRunner.h"

#include "check/batch/BatchRunner.h"
#include "testing/RMWriter.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using clitest::JsonLines;
using clitest::RunChecker;
using clitest::RunOptions;
using nlohmann::json;
using testfiles::ReadWhole;
using testfiles::TempFolder;

namespace {

// The names in `folder` that a run left behind while writing a report.
std::vector<std::string> TemporaryFiles(const std::string& folder) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".vornix-", 0) == 0) left.push_back(entry.path().string());
    return left;
}

// A character device to aim at. As root a node of its own in `folder`
// (the null device's numbers), so that a fault can never replace the real
// /dev/null of the machine; otherwise /dev/null, which a faulty run cannot
// replace.
std::string Device(const TempFolder& folder) {
    if (geteuid() != 0) return "/dev/null";
    const std::string path = folder.Path("null-device");
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return "/dev/null";
    return path;
}

struct StdoutCase {
    const char* name;
    std::vector<std::string> args;  // the file to check follows
};

void PrintTo(const StdoutCase& c, std::ostream* os) { *os << c.name; }

const std::vector<StdoutCase>& StdoutCases() {
    static const std::vector<StdoutCase> cases = {
        {"Text", {}},         {"Csv", {"--format", "csv"}}, {"JsonLines", {"--format", "jsonl"}},
        {"Json", {"--json"}}, {"Help", {"--help"}},
    };
    return cases;
}

class StdoutTest : public testing::TestWithParam<StdoutCase> {};

TEST_P(StdoutTest, AFullDiskIsOneLineOnStandardErrorAndStatus2) {
    TempFolder folder;
    std::vector<std::string> args = GetParam().args;
    args.push_back(folder.Path("clip.rm"));
    rmwriter::WriteFile(rmwriter::FileRecipe{}, args.back());
    RunOptions options;
    options.stdoutPath = "/dev/full";
    const auto run = RunChecker(args, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "vornix-check: cannot write to standard output: No space left on device\n");
}

TEST_P(StdoutTest, AClosedPipeEndsTheRunQuietlyAsSigpipeDoes) {
    TempFolder folder;
    std::vector<std::string> args = GetParam().args;
    // A batch that writes a report too: it must not be left half-written.
    args.insert(args.begin(), {"--html", folder.Path("report.html")});
    args.push_back(folder.Path("clip.rm"));
    rmwriter::WriteFile(rmwriter::FileRecipe{}, args.back());
    RunOptions options;
    options.stdoutPipeClosed = true;
    const auto run = RunChecker(args, options);
    EXPECT_EQ(run.signal, SIGPIPE) << run.status;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(std::filesystem::exists(folder.Path("report.html")));
    EXPECT_EQ(TemporaryFiles(folder.Path("")), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Formats, StdoutTest, testing::ValuesIn(StdoutCases()),
                         [](const testing::TestParamInfo<StdoutCase>& info) { return info.param.name; });

TEST(HtmlReport, StandsUnderItsNameOnlyWhenWhole) {
    TempFolder folder;
    const std::string report = folder.Path("report.html");
    rmwriter::WriteFile(rmwriter::FileRecipe{}, folder.Path("clip.rm"));
    rmwriter::WriteBytes("the report of the last run", report);

    // No file may grow past 4 kB: the page is longer, the text output not.
    RunOptions limited;
    limited.fileSizeLimit = 4096;
    const auto failed = RunChecker({"--html", report, folder.Path("clip.rm")}, limited);
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.err, "vornix-check: cannot write the report " + report + ": File too large\n");
    EXPECT_EQ(ReadWhole(report), "the report of the last run");
    EXPECT_EQ(TemporaryFiles(folder.Path("")), std::vector<std::string>{});

    const auto written = RunChecker({"--html", report, folder.Path("clip.rm")});
    EXPECT_EQ(written.status, 0) << written.err;
    const std::string page = ReadWhole(report);
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("</html>\n"), std::string::npos);
    EXPECT_EQ(TemporaryFiles(folder.Path("")), std::vector<std::string>{});
}

// A state that cannot take the next record ends the run as any output that
// cannot be written does: status 2, the reason on standard error.
TEST(StateFile, AFullDiskEndsTheRunWithStatus2) {
    TempFolder folder;
    const std::string archive = folder.Path("archive");
    std::filesystem::create_directories(archive);
    for (int i = 0; i < 200; ++i)
        rmwriter::WriteFile(rmwriter::FileRecipe{}, archive + "/clip" + std::to_string(i) + ".rm");
    RunOptions limited;
    limited.fileSizeLimit = 64 * 1024;
    const auto run = RunChecker({"--format=jsonl", "--state", folder.Path("state.db"), archive}, limited);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("vornix-check: cannot write the state file: "), std::string::npos) << run.err;
}

// What a run's own outputs may be aimed at, and what they may not.
struct PlaceCase {
    const char* name;
    // "<input>" stands for the file checked, "<fifo>" for a FIFO, "<device>"
    // for a character device, "<folder>" for a folder, "<link>" for a link to
    // the input, "<list>" for a list of paths.
    std::vector<std::string> args;
    const char* message;  // the first line on standard error
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

const std::vector<PlaceCase>& PlaceCases() {
    static const std::vector<PlaceCase> cases = {
        {"HtmlOnInput", {"--html", "<input>"}, "cannot write the report <input>: it is one of the files being checked"},
        {"StateOnInput",
         {"--state", "<input>"},
         "cannot open the state file <input>: it is one of the files being checked"},
        {"HtmlOnLinkToInput",
         {"--html", "<link>"},
         "cannot write the report <link>: it is one of the files being checked"},
        {"HtmlOnFifo", {"--html", "<fifo>"}, "cannot write the report <fifo>: it is a FIFO, not a regular file"},
        {"StateOnFifo", {"--state", "<fifo>"}, "cannot open the state file <fifo>: it is a FIFO, not a regular file"},
        {"HtmlOnDevice",
         {"--html", "<device>"},
         "cannot write the report <device>: it is a device, not a regular file"},
        {"StateOnDevice",
         {"--state", "<device>"},
         "cannot open the state file <device>: it is a device, not a regular file"},
        {"HtmlOnFolder",
         {"--html", "<folder>"},
         "cannot write the report <folder>: it is a folder, not a regular file"},
        {"HtmlAsRealMediaInAWalkedFolder",
         {"--html", "<folder>/new.rm", "<folder>"},
         "cannot write the report <folder>/new.rm: it has a RealMedia name in <folder>, a folder being checked"},
        {"StateOnTheList",
         {"--state", "<list>", "--files-from", "<list>"},
         "cannot open the state file <list>: it is one of the files being checked"},
        {"HtmlAndStateInOneFile",
         {"--html", "<folder>/run.out", "--state", "<folder>/run.out"},
         "the report and the state cannot be one file: <folder>/run.out"},
    };
    return cases;
}

class PlaceTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceTest, IsAUsageErrorAndLeavesEverythingAsItWas) {
    TempFolder folder;
    const std::string input = folder.Path("clip.rm");
    rmwriter::WriteFile(rmwriter::FileRecipe{}, input);
    const std::string bytes = ReadWhole(input);
    const std::string fifo = folder.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = Device(folder);
    const std::string walked = folder.Path("walked");
    std::filesystem::create_directory(walked);
    rmwriter::WriteFile(rmwriter::FileRecipe{}, walked + "/inside.rm");
    const std::string link = folder.Path("link.html");
    std::filesystem::create_symlink(input, link);
    const std::string list = folder.Path("list");
    rmwriter::WriteBytes(input + "\n", list);

    auto substitute = [&](std::string text) {
        for (const auto& [name, path] : std::vector<std::pair<std::string, std::string>>{{"<input>", input},
                                                                                         {"<fifo>", fifo},
                                                                                         {"<device>", device},
                                                                                         {"<folder>", walked},
                                                                                         {"<link>", link},
                                                                                         {"<list>", list}})
            for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name))
                text.replace(at, name.size(), path);
        return text;
    };
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) args.push_back(substitute(arg));
    args.push_back(input);
    const auto run = RunChecker(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "vornix-check: " + substitute(GetParam().message));

    EXPECT_EQ(ReadWhole(input), bytes);
    struct stat info {};
    EXPECT_TRUE(lstat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
    EXPECT_TRUE(lstat(device.c_str(), &info) == 0 && S_ISCHR(info.st_mode));
    EXPECT_TRUE(lstat(link.c_str(), &info) == 0 && S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadWhole(list), input + "\n");
    EXPECT_FALSE(std::filesystem::exists(walked + "/new.rm"));
    EXPECT_FALSE(std::filesystem::exists(walked + "/run.out"));
    EXPECT_EQ(TemporaryFiles(folder.Path("")), std::vector<std::string>{});
    EXPECT_EQ(TemporaryFiles(walked), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Outputs, PlaceTest, testing::ValuesIn(PlaceCases()),
                         [](const testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

TEST(OwnOutputs, AreNamedInTheirRecordsAndNeverChecked) {
    TempFolder folder;
    const std::string root = folder.Path("archive");
    std::filesystem::create_directory(root);
    rmwriter::WriteFile(rmwriter::FileRecipe{}, root + "/clip.rm");
    const std::vector<std::string> args = {"--all",  "--format=jsonl",      "--state", root + "/state.db",
                                           "--html", root + "/report.html", root};

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const auto result = RunChecker(args);
        EXPECT_EQ(result.status, 1) << result.err;
        bool clipChecked = false;
        std::vector<std::string> own;
        for (const json& line : JsonLines(result.out)) {
            const std::string name = std::filesystem::path(line["file"].get<std::string>()).filename().string();
            if (name == "clip.rm") {
                clipChecked = line["verdict"] == "ok";
                continue;
            }
            EXPECT_EQ(line["verdict"], "unreadable") << line;
            EXPECT_EQ(line["message"], OwnOutputMessage) << line;
            own.push_back(name);
        }
        EXPECT_TRUE(clipChecked) << result.out;
        // The state and what SQLite keeps beside it, the report on its way
        // (where the file system gives it a name before it is whole) and,
        // in the rerun, the report of the first run.
        EXPECT_NE(std::find(own.begin(), own.end(), "state.db"), own.end());
        EXPECT_LE(
            std::count_if(own.begin(), own.end(), [](const std::string& n) { return n.rfind(".vornix-", 0) == 0; }), 1);
        EXPECT_EQ(std::count(own.begin(), own.end(), "report.html"), run);
        EXPECT_EQ(ReadWhole(root + "/report.html").rfind("<!DOCTYPE html>", 0), 0u);
    }
}

// --repair writes the one record in the format asked for.
TEST(RepairRecord, FollowsTheFormat) {
    TempFolder folder;
    const std::string file = folder.Path("file.rm");
    rmwriter::FileRecipe recipe;
    recipe.writeIndex = false;
    rmwriter::WriteFile(recipe, file);
    const auto jsonl = RunChecker({"--format=jsonl", "--repair", folder.Path("one.rm"), file});
    EXPECT_EQ(jsonl.status, 0);
    const auto lines = JsonLines(jsonl.out);
    ASSERT_EQ(lines.size(), 1u) << jsonl.out;
    EXPECT_TRUE(lines[0].at("repair").at("written").get<bool>());
    EXPECT_EQ(lines[0].at("status"), "index-missing");

    const auto csv = RunChecker({"--format=csv", "--repair", folder.Path("two.rm"), file});
    EXPECT_EQ(csv.status, 0);
    EXPECT_EQ(csv.out.rfind("path,path_b64,", 0), 0u) << csv.out;
    EXPECT_NE(csv.out.find("," + folder.Path("two.rm") + ","), std::string::npos) << csv.out;
}

// A name with a line feed, a carriage return and escape sequences, and a
// stream name with the same.
class ControlCharacters : public testing::Test {
protected:
    void SetUp() override {
        path = folder.Path("evil\n\x1B]0;pwned\x07\r<b>.rm");
        rmwriter::FileRecipe recipe;
        recipe.streams[0].name = "Au\r\ndio\x1B[2J";
        rmwriter::WriteFile(recipe, path);
    }
    TempFolder folder;
    std::string path;
    const std::string shownPath = folder.Path(
        "evil??]0;pwned?"
        "?<b>.rm");
};

TEST_F(ControlCharacters, AreShownAsQuestionMarksInText) {
    const auto run = RunChecker({"--info", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind(shownPath + ": intact: ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\n    Stream Name: Au??dio?[2J\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find_first_of("\x1B\x07\r"), std::string::npos) << run.out;

    // Messages on standard error that quote a path.
    const auto missing = RunChecker({"--files-from", path + ".list"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err.substr(0, missing.err.find('\n')),
              "vornix-check: cannot read the list " + shownPath + ".list: No such file or directory");
}

TEST_F(ControlCharacters, StayExactInJsonLinesAndCsv) {
    const auto jsonl = RunChecker({"--format=jsonl", "--info", path});
    const auto lines = JsonLines(jsonl.out);
    ASSERT_EQ(lines.size(), 1u) << jsonl.out;
    EXPECT_EQ(lines[0]["file"], path);
    EXPECT_NE(lines[0]["info"].get<std::string>().find("\nStream Name: Au\r\ndio\x1B[2J\n"), std::string::npos);

    const auto brief = RunChecker({"--json", path});
    EXPECT_EQ(JsonLines(brief.out).at(0)["file"], path);

    const auto csv = RunChecker({"--format=csv", path});
    EXPECT_NE(csv.out.find("\r\n\"" + path + "\","), std::string::npos) << csv.out;
}

TEST_F(ControlCharacters, CannotBreakTheHtmlReport) {
    const std::string report = folder.Path("report.html");
    const auto run = RunChecker({"--html", report, path});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string page = ReadWhole(report);
    std::string controls;
    for (const char c : page)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == '\x7F') controls += c;
    EXPECT_EQ(controls, "");
    EXPECT_NE(page.find("<td class=\"path\">" + folder.Path("evil\n?]0;pwned?\r&lt;b&gt;.rm") + "</td>"),
              std::string::npos);
}

}  // namespace
