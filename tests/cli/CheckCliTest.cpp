// End-to-end runs of the built vornix-check over files the tests write.

#include "CliRunner.h"

#include "check/header/CheckRun.h"
#include "testing/RMWriter.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using clitest::JsonLines;
using clitest::RunChecker;
using clitest::RunOptions;
using nlohmann::json;
using testfiles::TempFolder;

namespace {

// A file made for one test and what the checker must say about it.
struct Made {
    // The path to hand to the checker, which need not be the path given to `make`: the unreadable
    // case returns a name under which nothing was written.
    std::string path;
    // The tests turn a negative value into JSON null, so a case without an offset needs no
    // separate flag.
    std::int64_t offset = -1;  // expected offset; -1 for none
};

// Writes a sound file, damaged by `damage`; `variant` varies the sound file
// so that a long run does not check one file over and over.
Made WriteDamaged(const std::string& path, int variant, const std::function<void(rmwriter::FileRecipe&)>& shape,
                  const std::function<std::int64_t(std::string&, const rmwriter::Layout&)>& damage) {
    rmwriter::FileRecipe recipe;
    // Gives 2 to 6 packets: variant 7 makes 2 + 7 % 5 = 4. Counts repeat after five variants,
    // while the title below still differs for each variant number.
    recipe.packetCount = 2 + static_cast<std::uint32_t>(variant % 5);
    recipe.content->title = "Take " + std::to_string(variant);
    // `shape` runs after the variant's settings, so it can override them, and before the build, so
    // that the layout describes the file as shaped.
    if (shape) shape(recipe);
    rmwriter::Layout layout;
    // Build fills `layout` with positions inside `bytes`. The damage functions aim by these
    // positions rather than by fixed numbers, which would shift with the title's length and the
    // packet count.
    std::string bytes = rmwriter::Build(recipe, &layout);
    // `damage` edits the bytes in place and returns the offset the checker is expected to report.
    // It must run before the bytes are written below, or the file on disk would stay sound.
    const std::int64_t offset = damage ? damage(bytes, layout) : -1;
    rmwriter::WriteBytes(bytes, path);
    return {path, offset};
}

// One row of the table that the single-verdict, JSON and long-run tests share. A new row is picked
// up by all three, so its `make` has to work for whatever variant they pass.
struct VerdictCase {
    const char* name;
    Verdict verdict;
    // The lines after the file line, "@" standing for the offset.
    const char* humanDetail;
    const char* message;  // nullptr for ok
    // Writes the file, or leaves it out, and returns what to expect of it. Callers must go on with
    // the returned path, not the one they passed in.
    std::function<Made(const std::string& path, int variant)> make;
};

// The table is built on the first call and lives until the program ends, so the long run can keep
// pointers into it. The sound case has to stay at index 0: the long run takes cases[0] as its
// sound file and picks the damaged ones from index 1 up.
const std::vector<VerdictCase>& VerdictCases() {
    static const std::vector<VerdictCase> cases = {
        {"Ok", Verdict::Ok, "", nullptr,
         [](const std::string& path, int variant) { return WriteDamaged(path, variant, nullptr, nullptr); }},
        {"Unreadable", Verdict::Unreadable, "    No such file or directory\n", "No such file or directory",
         [](const std::string& path, int) {
             // Nothing is written here. The suffix makes a name that no test creates in its
             // temporary folder, so opening it must fail.
             return Made{path + ".missing", -1};
         }},
        {"FileProblem", Verdict::FileProblem,
         "    This ain't no RM-File, buddy.\n    at offset @\n    note: the name ends .rm, but the file does not start "
         "as a RealMedia or RealAudio file does\n",
         "This ain't no RM-File, buddy.",
         [](const std::string& path, int variant) {
             return WriteDamaged(path, variant, nullptr, [](std::string& bytes, const rmwriter::Layout&) {
                 // Overwrites the signature at the very start of the file, hence offset 0. The
                 // name still ends in .rm, which is what the note in the human output speaks of.
                 rmwriter::PutText(bytes, 0, ".RMX");
                 return std::int64_t{0};
             });
         }},
        {"HeaderProblem", Verdict::HeaderProblem, "    File Header isn't quite right\n    at offset @\n",
         "File Header isn't quite right",
         [](const std::string& path, int variant) {
             // This damage is made through the recipe instead of the finished bytes, so there is
             // no damage function to return an offset. WriteDamaged then yields -1, and the
             // expected 0 is set by hand afterwards.
             Made made = WriteDamaged(
                 path, variant, [](rmwriter::FileRecipe& recipe) { recipe.headerCount = 1; }, nullptr);
             made.offset = 0;
             return made;
         }},
        {"DataProblem", Verdict::DataProblem,
         "    This file is incomplete, data was lost.\n    Try rebuilding the index.\n    at offset @\n",
         DataMissingMessage,
         [](const std::string& path, int variant) {
             return WriteDamaged(path, variant, nullptr, [](std::string& bytes, const rmwriter::Layout& layout) {
                 // Cuts the file one byte short of where its first index begins. With an index at
                 // 1000 the file keeps 999 bytes, and the offset expected is still 1000, the place
                 // where the index should have stood, which now lies past the end.
                 bytes.resize(layout.indexOffsets[0] - 1);
                 return static_cast<std::int64_t>(layout.indexOffsets[0]);
             });
         }},
        {"IndexProblem", Verdict::IndexProblem,
         "    Object Version in Index Record isn't quite right\n    at offset @\n",
         "Object Version in Index Record isn't quite right",
         [](const std::string& path, int variant) {
             return WriteDamaged(path, variant, nullptr, [](std::string& bytes, const rmwriter::Layout& layout) {
                 // Changes a value at the start of the first index record without changing the
                 // file's length, so the other positions in `layout` still hold and the record's
                 // own offset is the one to expect.
                 rmwriter::PutU16(bytes, layout.recordOffsets[0][0], 1);
                 return static_cast<std::int64_t>(layout.recordOffsets[0][0]);
             });
         }},
    };
    return cases;
}

// Replaces the first "@" alone, so a detail text may hold one offset at most. Text without the
// mark comes back unchanged, and the -1 of a case without an offset is then not printed.
std::string Substitute(std::string text, std::int64_t offset) {
    const std::size_t at = text.find('@');
    if (at != std::string::npos) text.replace(at, 1, std::to_string(offset));
    return text;
}

// Keys in the order they stand in the text; json::parse sorts them.
std::vector<std::string> KeysAsWritten(const std::string& line) {
    std::vector<std::string> keys;
    nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(line);
    for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Writes a sound "good.rm" and a "bad.rm" that is no RealMedia file, and puts
// their paths where `args` says GOOD and BAD.
std::vector<std::string> WithGoodAndBad(const TempFolder& folder, const std::vector<std::string>& args) {
    rmwriter::WriteFile(rmwriter::FileRecipe{}, folder.Path("good.rm"));
    rmwriter::WriteBytes("not a RealMedia file", folder.Path("bad.rm"));
    std::vector<std::string> result;
    // Only an argument that is exactly GOOD or BAD is replaced; options and other names pass
    // through in their place. Both files are written even if the arguments name neither.
    for (const std::string& arg : args)
        result.push_back(arg == "GOOD" ? folder.Path("good.rm") : arg == "BAD" ? folder.Path("bad.rm") : arg);
    return result;
}

// Tells for which verdicts `--info` must yield a report: a data or index problem still leaves one
// to show, while for an unreadable file, a file problem or a header problem the JSON `info` is
// expected to be null.
bool WalkCompletes(Verdict verdict) {
    return verdict == Verdict::Ok || verdict == Verdict::DataProblem || verdict == Verdict::IndexProblem;
}

// GoogleTest finds this overload through the namespace of its argument, so it must stay beside the
// struct. Failure messages then show the case's name instead of a dump of its bytes.
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class VerdictTest : public testing::TestWithParam<VerdictCase> {};

// Runs the same file through both output forms and compares whole outputs, not fragments, so an
// extra line or an extra key fails the test as well.
TEST_P(VerdictTest, HumanAndJsonOutputNameTheVerdict) {
    const VerdictCase& c = GetParam();
    TempFolder folder;
    const Made made = c.make(folder.Path("clip.rm"), 0);
    const int status = c.verdict == Verdict::Ok ? 0 : 1;

    // The header-and-index check alone: the packet walk adds lines of its own.
    const auto human = RunChecker({"--quick", made.path});
    // The sound verdict is shown as a plain "OK" and its caption is not looked up through
    // VerdictCaption, unlike the captions of the problems.
    const std::string caption = c.verdict == Verdict::Ok ? "OK" : VerdictCaption(c.verdict);
    EXPECT_EQ(human.out, made.path + ": " + caption + "\n" + Substitute(c.humanDetail, made.offset));
    EXPECT_EQ(human.err, "");
    EXPECT_EQ(human.status, status);

    const auto machine = RunChecker({"--quick", "--json", made.path});
    const auto lines = JsonLines(machine.out);
    // This must stop the test on failure, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u) << machine.out;
    // A default-made json() is null, which stands for a missing message or offset. The null
    // pointer has to be tested first, since a json string cannot be built from it. Without
    // `--info` the object has just these four keys.
    json expected = {{"file", made.path},
                     {"verdict", VerdictName(c.verdict)},
                     {"message", c.message ? json(c.message) : json()},
                     {"offset", made.offset >= 0 ? json(made.offset) : json()}};
    EXPECT_EQ(lines[0], expected);
    EXPECT_EQ(machine.status, status);
}

// The last argument turns a case's name into part of the test's name, so names in the table must
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(EachVerdict, VerdictTest, testing::ValuesIn(VerdictCases()),
                         [](const testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

TEST(JsonOutput, OneObjectPerFileInArgumentOrderWithEveryKey) {
    TempFolder folder;
    std::vector<std::string> paths;
    std::vector<Verdict> verdicts;
    // Every verdict, the table reversed, and one file named twice.
    const auto& cases = VerdictCases();
    // The index is compared first and lowered afterwards, so the unsigned counter goes 5, 4, ... 0
    // for six cases and the loop ends without using a wrapped value.
    for (std::size_t i = cases.size(); i-- > 0;) {
        // The index serves both as file name and as variant, which keeps the files apart within
        // the one folder. The returned path is stored because the unreadable case changes it.
        paths.push_back(cases[i].make(folder.Path(std::to_string(i) + ".rm"), static_cast<int>(i)).path);
        verdicts.push_back(cases[i].verdict);
    }
    // The reversed table puts the index problem first, so that is the file named twice. Six cases
    // make seven arguments, and the repeated one must get a line of its own.
    paths.push_back(paths.front());
    verdicts.push_back(verdicts.front());

    std::vector<std::string> args = {"--quick", "--json", "--info"};
    args.insert(args.end(), paths.begin(), paths.end());
    const auto run = RunChecker(args);
    // One bad file among the arguments is enough for status 1; here five of the six verdicts are
    // bad.
    EXPECT_EQ(run.status, 1);
    // A run over several files ends in its summary, on standard error.
    EXPECT_EQ(run.err.rfind(std::to_string(paths.size()) + " files, ", 0), 0u) << run.err;

    std::istringstream in(run.out);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line); ++count) {
        // Stops before `paths` and `verdicts` would be read past their ends if the checker prints
        // too many lines. Too few lines are caught by the count after the loop.
        ASSERT_LT(count, paths.size()) << line;
        EXPECT_EQ(KeysAsWritten(line), (std::vector<std::string>{"file", "verdict", "message", "offset", "info"}));
        const json object = json::parse(line);
        EXPECT_EQ(object["file"], paths[count]);
        EXPECT_EQ(object["verdict"], VerdictName(verdicts[count]));
        EXPECT_EQ(object["message"].is_null(), verdicts[count] == Verdict::Ok);
        EXPECT_TRUE(object["offset"].is_null() || object["offset"].is_number_integer());
        // This check and the next together allow two forms, a string or null; an empty object, for
        // example, would fail whichever verdict the file has.
        EXPECT_EQ(object["info"].is_string(), WalkCompletes(verdicts[count])) << line;
        EXPECT_EQ(object["info"].is_null(), !WalkCompletes(verdicts[count])) << line;
    }
    EXPECT_EQ(count, paths.size());
}

TEST(InfoOutput, GivesTheReportAsFileInfoShowsIt) {
    TempFolder folder;
    rmwriter::FileRecipe recipe;
    // Sets the packet count the header states, apart from the number of packets written. The
    // report must show 1500, which proves that it reads the header and does not count.
    recipe.packetCountField = 1500;
    rmwriter::StreamRecipe video;
    // The report's overall bit rate is the sum of the two streams: 16000 for the default audio
    // stream plus 4000 here gives 20000.
    video.averageBitRate = 4000;
    // In milliseconds: 3720 seconds are 1 hour and 2 minutes, shown as 00:01:02:00.000 with days
    // in front. The default stream is 3.004 seconds longer, and the file's duration in the report
    // matches that longer one.
    video.duration = 3720000;
    video.name = "";
    video.mimeType = "video/x-test";
    recipe.streams.push_back(video);
    // The space in the name also checks that such a path reaches the checker as one argument and
    // is printed back whole.
    const std::string path = folder.Path("two streams.rm");
    rmwriter::WriteFile(recipe, path);

    // Spelled out in full, with its blank lines and the space after some headings, because the
    // comparison is exact. Title, comment and the audio stream's values come from the recipe's
    // defaults, so changing those defaults means changing this text.
    const std::string report =
        "Content Header:\n\nTitle: Sample\nAuthor: No Need for an Author.\nCopyright: No Need for a Copyright.\n"
        "Comment: Demo\n\n\n"
        "Properties Header: \n\nAverage Bitrate: 20000\nAverage Packetsize: 640\nNr Of Packets: 1500\n"
        "Duration: 00:01:02:03.004\n\n\n"
        "Media Properties Header: \n\nAverage Bitrate: 16000\nDuration: 00:01:02:03.004\nStream Name: Audio\n"
        "Mime Type: audio/x-test\n\n\n"
        "Media Properties Header: \n\nAverage Bitrate: 4000\nDuration: 00:01:02:00.000\n"
        "Stream Name: No need for a StreamName.\nMime Type: video/x-test\n\n\n";

    const auto machine = RunChecker({"--quick", "--json", "--info", path});
    const auto lines = JsonLines(machine.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["verdict"], "ok");
    // What FFmpeg tells of the streams follows the report, as File Info
    // shows it too.
    const std::string info = lines[0]["info"];
    // Must stop the test on failure: substr below throws if `info` is shorter than the expected
    // report.
    ASSERT_EQ(info.substr(0, report.size()), report);
    const std::string technical = info.substr(report.size());
    EXPECT_EQ(technical.rfind("Technical Metadata (FFmpeg):\n\n", 0), 0u) << technical;

    // On a terminal the report stands indented under its file line; its own
    // empty lines stay empty.
    std::string indented = "\n";
    std::istringstream in(info);
    for (std::string line; std::getline(in, line);) indented += line.empty() ? "\n" : "    " + line + "\n";
    const auto human = RunChecker({"--quick", "--info", path});
    EXPECT_EQ(human.out, path + ": OK\n" + indented);
    EXPECT_EQ(human.status, 0);
}

struct TitleCase {
    const char* name;
    // The title as it is written to the file, which need not be valid UTF-8.
    std::string bytes;
    std::string shown;  // UTF-8, as JSON gives it
    std::string text;   // as the text report gives it: no control characters
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class TitleTest : public testing::TestWithParam<TitleCase> {};

// Looks at one title in both output forms. JSON must keep control characters, since its escaping
// makes them harmless to carry, while the text report must replace them before they reach a
// terminal.
TEST_P(TitleTest, FileTextIsShownAsUtf8OrElseLatin1) {
    const TitleCase& c = GetParam();
    TempFolder folder;
    rmwriter::FileRecipe recipe;
    recipe.content->title = c.bytes;
    const std::string path = folder.Path("title.rm");
    rmwriter::WriteFile(recipe, path);

    const auto human = RunChecker({"--quick", "--info", path});
    // The line feeds at both ends pin the whole line, so a title that is cut short or has
    // something added is not found.
    EXPECT_NE(human.out.find("\n    Title: " + c.text + "\n"), std::string::npos) << human.out;
    // Searches the entire output, not just the title's line, for escape, bell, carriage return,
    // backspace and delete.
    EXPECT_EQ(human.out.find_first_of("\x1B\x07\r\b\x7F"), std::string::npos) << human.out;

    const auto machine = RunChecker({"--json", "--info", path});
    const auto lines = JsonLines(machine.out);  // throws on invalid UTF-8
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0]["info"].get<std::string>().find("\nTitle: " + c.shown + "\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, TitleTest,
    testing::Values(TitleCase{"Latin1", "Caf\xE9 \xE0 la plage \xA9", "Caf\xC3\xA9 \xC3\xA0 la plage \xC2\xA9",
                              "Caf\xC3\xA9 \xC3\xA0 la plage \xC2\xA9"},
                    TitleCase{"Utf8", "Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC",
                              "Caf\xC3\xA9 \xE2\x82\xAC"},
                    TitleCase{"QuoteAndControl", "say \"hi\"\t\x01", "say \"hi\"\t\x01", "say \"hi\"??"},
                    // A window title set, the screen cleared, a line
                    // forged, a Latin-1 CSI (U+009B): none of it
                    // reaches a terminal.
                    TitleCase{"EscapeSequences", "\x1B]0;pwned\x07\x1B[2J\rNew\nAuthor: x\x08\x7F",
                              "\x1B]0;pwned\x07\x1B[2J\rNew\nAuthor: x\x08\x7F", "?]0;pwned??[2J?New?Author: x??"},
                    TitleCase{"Latin1Csi",
                              "\x9B"
                              "2J caf\xE9",
                              "\xC2\x9B"
                              "2J caf\xC3\xA9",
                              "?2J caf\xC3\xA9"}),
    [](const testing::TestParamInfo<TitleCase>& info) { return info.param.name; });

TEST(JsonOutput, PathThatIsNotUtf8StaysValidJson) {
    TempFolder folder;
    // The lone byte E9 is "é" in Latin-1 but not valid UTF-8, and a JSON text may not carry it as
    // it stands.
    const std::string path = folder.Path("caf\xE9.rm");
    rmwriter::WriteFile(rmwriter::FileRecipe{}, path);

    const auto run = RunChecker({"--json", path});
    const auto lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 1u);
    // The name is converted by the same rule as titles. This second path serves for comparison
    // alone; no file is written under it.
    EXPECT_EQ(lines[0]["file"], folder.Path("caf\xC3\xA9.rm"));
    EXPECT_EQ(lines[0]["verdict"], "ok");
}

// A missing file in the middle must not end the run: the file after it is still checked, and the
// output keeps the order of the arguments.
TEST(HumanOutput, MissingFileNextToGoodOnes) {
    TempFolder folder;
    const std::string good = folder.Path("good.rm");
    const std::string missing = folder.Path("gone.rm");
    rmwriter::WriteFile(rmwriter::FileRecipe{}, good);

    const auto run = RunChecker({"--quick", good, missing, good});
    EXPECT_EQ(run.out, good + ": OK\n" + missing + ": WTF?\n    No such file or directory\n" + good + ": OK\n");
    EXPECT_EQ(run.status, 1);
}

struct StatusCase {
    const char* name;
    std::vector<std::string> args;  // "GOOD" and "BAD" stand for such files
    // In this table 0 means all files passed, or help or version was shown; 1 means that at least
    // one file did not pass; 2 means the command line was refused.
    int status;
    // A fragment to look for, not the whole output. The same goes for the standard error text
    // below.
    const char* stdoutHas;
    const char* stderrHas;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class ExitStatusTest : public testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatusTest, TellsScriptsHowTheRunWent) {
    const StatusCase& c = GetParam();
    TempFolder folder;
    const std::vector<std::string> args = WithGoodAndBad(folder, c.args);

    const auto run = RunChecker(args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.out.find(c.stdoutHas), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
    // A refused command line must leave standard output empty, so that a script reading it does
    // not take an error text for a result.
    if (c.status == 2) {
        EXPECT_EQ(run.out, "");
    }
}

// The rows with status 2 use sound files where they name any, so the status can come from the
// options alone. "--" ends the options, which makes "-x.rm" a file name: that run ends in 1 for an
// unreadable file, not in 2 for an unknown option. VORNIX_VERSION must be a string literal, as it
// is joined to the literals around it.
INSTANTIATE_TEST_SUITE_P(
    Runs, ExitStatusTest,
    testing::Values(
        StatusCase{"AllOk", {"GOOD", "GOOD"}, 0, "good.rm: intact: ", ""},
        StatusCase{"OneBad",
                   {"GOOD", "BAD", "GOOD"},
                   1,
                   "bad.rm: not-realmedia: this is not a RealMedia file\n"
                   "    header-and-index check: File Problem. This ain't no RM-File, buddy. (at offset 0)\n",
                   ""},
        StatusCase{"JsonOneBad", {"--json", "BAD"}, 1, "\"verdict\":\"file-problem\"", ""},
        StatusCase{"NoFile", {"--json"}, 2, "", "Usage: vornix-check [OPTIONS] FILE..."},
        StatusCase{"UnknownOption", {"--fast", "GOOD"}, 2, "", "Usage: vornix-check [OPTIONS] FILE..."},
        StatusCase{
            "RepairOfTwoFiles", {"--repair", "copy.rm", "GOOD", "GOOD"}, 2, "", "--repair: repairs exactly one FILE"},
        StatusCase{"ForceWithoutRepair", {"--force", "GOOD"}, 2, "", "--force requires --repair"},
        StatusCase{"Help", {"--help"}, 0, "--json", ""},
        StatusCase{"Version", {"--version"}, 0, "vornix-check " VORNIX_VERSION "\n", ""},
        StatusCase{"DashedNameAfterSeparator",
                   {"--", "-x.rm"},
                   1,
                   "-x.rm: unreadable: the file cannot be read\n    header-and-index check: WTF? No such file",
                   ""},
        StatusCase{"QuickIsTheHeaderAndIndexCheck", {"--quick", "GOOD"}, 0, "good.rm: OK\n", ""},
        StatusCase{"QuickWithDeep", {"--quick", "--deep", "GOOD"}, 2, "", "--quick"},
        StatusCase{"QuickWithDecode", {"--quick", "--decode", "GOOD"}, 2, "", "--quick"},
        StatusCase{"QuickWithRepairDir", {"--quick", "--repair-dir", "out", "GOOD"}, 2, "", "--quick"},
        StatusCase{"QuickFailingOnDamage",
                   {"--quick", "--fail-on", "damage", "GOOD"},
                   2,
                   "",
                   "--fail-on damage needs the packet walk that --quick leaves out"}),
    [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

// One rule for the summary line: a run over more than one file ends in it,
// whatever its report's form, and any run does when --summary asks.
TEST(Summary, EndsEveryRunOverMoreThanOneFileAndAnyRunThatAsks) {
    // One folder serves all cases. GOOD and BAD are written anew for each, but repaired copies
    // stay, which is why the two repair cases use different names.
    TempFolder folder;
    struct Case {
        std::vector<std::string> args;
        bool summary;
    };
    const Case cases[] = {
        {{"GOOD"}, false},
        {{"--format=jsonl", "GOOD"}, false},
        {{"--format=csv", "GOOD"}, false},
        {{"--html", "report.html", "GOOD"}, false},
        {{"--summary", "GOOD"}, true},
        {{"--summary", "--repair", "copy.rm", "GOOD"}, true},
        {{"--repair", "copy2.rm", "GOOD"}, false},
        {{"GOOD", "BAD"}, true},
        {{"--json", "GOOD", "GOOD"}, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = WithGoodAndBad(folder, c.args);
        // Moves the output files, report.html, copy.rm and copy2.rm, into the temporary folder, so
        // that a run leaves nothing in the working directory. The sound and bad files are full
        // paths by now and do not begin with "copy".
        for (std::string& arg : args)
            if (arg.find(".html") != std::string::npos || arg.rfind("copy", 0) == 0) arg = folder.Path(arg);
        const auto run = RunChecker(args);
        // The rate is the part of the summary used to recognise it. The check after the next one
        // makes sure it does not turn up on standard output, where it would spoil a
        // machine-readable report.
        const bool summary = run.err.find(" files/s, ") != std::string::npos;
        EXPECT_EQ(summary, c.summary) << testing::PrintToString(c.args) << "\n" << run.err;
        EXPECT_EQ(run.out.find(" files/s, "), std::string::npos) << run.out;
    }
}

TEST(DeepScan, IsTheDefaultAndQuickLeavesItOut) {
    // Zeros over a packet the index does not point to: the header-and-index
    // check passes the file, the walk over every packet does not.
    TempFolder folder;
    rmwriter::FileRecipe recipe;
    recipe.packetCount = 40;
    // Makes packets 0, 4, 8 and so on keyframes, which leaves packet 5 between two of them.
    recipe.keyframeEvery = 4;
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build(recipe, &layout);
    // Only keyframes are indexed; packet 5 is none.
    const std::size_t hit = 5;
    // Zeros the bytes from the start of packet 5 up to the start of packet 6. The length stays the
    // same, so the index still points to the right places and the quick check has nothing to
    // object to.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(layout.packetOffsets[hit]),
              bytes.begin() + static_cast<std::ptrdiff_t>(layout.packetOffsets[hit + 1]), '\0');
    const std::string path = folder.Path("zeroed.rm");
    rmwriter::WriteBytes(bytes, path);

    const auto quick = RunChecker({"--quick", path});
    EXPECT_EQ(quick.out, path + ": OK\n");
    EXPECT_EQ(quick.status, 0);

    const auto plain = RunChecker({path});
    // The status leads; the header-and-index check's OK is named as its own,
    // and why the two differ is said.
    EXPECT_EQ(plain.out.rfind(path + ": damaged: ", 0), 0u) << plain.out;
    EXPECT_NE(plain.out.find("\n    header-and-index check: OK\n    The header-and-index check reads the header "
                             "chunks, the index and the headers of the packets the index points to; the deep scan "
                             "walked every packet, and found the damage the status names.\n"),
              std::string::npos)
        << plain.out;
    EXPECT_EQ(plain.status, 1);
    const auto deep = RunChecker({"--deep", path});
    // Asking for the deep scan by name must change nothing, so the two outputs are compared whole.
    // That also requires the text to hold nothing that varies between runs, such as a time.
    EXPECT_EQ(deep.out, plain.out);
    EXPECT_EQ(deep.status, 1);
}

TEST(Trace, HeaderPositionLinesGoToStandardErrorOnlyWhenAsked) {
    TempFolder folder;
    const std::string path = folder.Path("clip.rm");
    rmwriter::WriteFile(rmwriter::FileRecipe{}, path);

    const auto quiet = RunChecker({"--quick", path});
    EXPECT_EQ(quiet.out, path + ": OK\n");
    EXPECT_EQ(quiet.err, "");

    // Both forms are tried because trace lines on standard output would break JSON just as they
    // would clutter the text.
    for (const bool json : {false, true}) {
        std::vector<std::string> args = {"--quick", "--trace", path};
        if (json) args.insert(args.begin(), "--json");
        const auto traced = RunChecker(args);
        EXPECT_EQ(traced.out.find("headOffset: "), std::string::npos) << traced.out;
        // Tests that the text starts with the prefix. It also fails on empty output, which the
        // loop below would let through without a single check.
        EXPECT_EQ(traced.err.rfind("headOffset: ", 0), 0u) << traced.err;
        std::istringstream in(traced.err);
        for (std::string line; std::getline(in, line);) EXPECT_EQ(line.rfind("headOffset: ", 0), 0u) << line;
        EXPECT_EQ(traced.status, 0);
    }
}

// Puts 3000 files through one process, without `--quick`, to see that no result is lost, swapped
// or carried over from one file to the next.
TEST(LongRun, EveryDamagedFileGetsItsVerdict) {
    TempFolder folder;
    const auto& cases = VerdictCases();
    constexpr int FileCount = 3000;
    std::vector<std::string> args = {"--json"};
    std::vector<const VerdictCase*> expected;
    std::vector<Made> made;
    for (int i = 0; i < FileCount; ++i) {
        // Mostly damaged files, a sound one now and then.
        const std::size_t damaged = 1 + static_cast<std::size_t>(i) % (cases.size() - 1);
        // Damage kinds take turns by i % 5: i = 7 gives 1 + 2 = 3, the header problem. Multiples
        // of 97 take the sound case instead, so 194 is sound; that makes 31 sound files, from 0 to
        // 2910.
        const VerdictCase& chosen = i % 97 == 0 ? cases[0] : cases[damaged];
        made.push_back(chosen.make(folder.Path(std::to_string(i) + ".rm"), i));
        // Safe to keep as a pointer, since `chosen` refers to the table's own row and not to a
        // copy local to this loop.
        expected.push_back(&chosen);
        args.push_back(made.back().path);
    }

    const auto run = RunChecker(args);
    EXPECT_EQ(run.status, 1);
    // The number is written out here and has to follow FileCount if that changes.
    EXPECT_EQ(run.err.rfind("3000 files, ", 0), 0u) << run.err;
    const auto lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(FileCount));
    for (int i = 0; i < FileCount; ++i) {
        const json& line = lines[static_cast<std::size_t>(i)];
        // These checks stop at the first mismatch; otherwise one missing line would shift the rest
        // and bring thousands of failure messages.
        ASSERT_EQ(line["file"], made[static_cast<std::size_t>(i)].path);
        ASSERT_EQ(line["verdict"], VerdictName(expected[static_cast<std::size_t>(i)]->verdict)) << line;
        const std::int64_t offset = made[static_cast<std::size_t>(i)].offset;
        ASSERT_EQ(line["offset"], offset >= 0 ? json(offset) : json()) << line;
    }
}

// The terminal behaviour: colour and the progress line.
struct TerminalCase {
    const char* name;
    std::vector<std::string> args;  // "GOOD" and "BAD" stand for such files
    RunOptions run;
    bool colour;    // escape sequences in the output
    bool progress;  // a progress line was drawn
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class TerminalTest : public testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalTest, ColourAndProgressOnlyWhereTheyBelong) {
    const TerminalCase& c = GetParam();
    TempFolder folder;
    const std::vector<std::string> args = WithGoodAndBad(folder, c.args);

    const auto run = RunChecker(args, c.run);
    // Joined so that one search covers both streams, whichever of them is the terminal in this
    // case.
    const std::string shown = run.out + run.err;
    EXPECT_EQ(shown.find('\033') != std::string::npos, c.colour) << shown;
    // Every drawing of the progress line starts over at the line's start.
    EXPECT_EQ(shown.find("\r[") != std::string::npos, c.progress) << shown;
    if (c.progress) {
        // The line is blanked at the end and the cursor put back at its
        // start, where the summary then stands alone on its line.
        // (The terminal turns the summary's line feed into CR LF.)
        ASSERT_GE(run.err.size(), 2u);
        // The first line feed is also the last byte, so the progress line was redrawn in place and
        // did not scroll.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        // The text ends in CR LF, so the search starts at the third byte from the end to pass over
        // that CR. Take "\r[1]\r   \rS\r\n", 12 bytes long: searching back from 9 finds the CR at
        // 8, and the summary starts at 9.
        const std::size_t summary = run.err.rfind('\r', run.err.size() - 3) + 1;
        EXPECT_NE(run.err.find(" files/s, ", summary), std::string::npos) << run.err;
        const std::string progress = run.err.substr(0, summary);
        ASSERT_GE(progress.size(), 2u);
        // `progress` ends in the CR that put the cursor back, so the search starts one byte before
        // it. In the same example it finds the CR at 4, and the first byte after it that is no
        // space is number 8, the last one: the line was fully blanked.
        const std::size_t lastDrawing = progress.rfind('\r', progress.size() - 2);
        EXPECT_EQ(progress.find_first_not_of(' ', lastDrawing + 1), progress.size() - 1) << run.err;
    }
    // Holds for all rows because each of them names BAD; a new row has to do so too.
    EXPECT_NE(shown.find("bad.rm"), std::string::npos);
}

// The environment comes first, then two flags, of which one is set in each of these. The rows that
// expect colour set the first flag, the row that expects progress the second.
const RunOptions OnTerminal{{{"NO_COLOR", std::nullopt}}, true, false};
const RunOptions OnTerminalNoColour{{{"NO_COLOR", "1"}}, true, false};
const RunOptions OnTerminalEmptyNoColour{{{"NO_COLOR", ""}}, true, false};
const RunOptions StderrOnTerminal{{{"NO_COLOR", std::nullopt}}, false, true};

// The rows differ in one thing at a time: two files draw progress and one does not, and `--json`
// turns off both colour and progress on a terminal that would otherwise get them.
INSTANTIATE_TEST_SUITE_P(
    Runs, TerminalTest,
    testing::Values(TerminalCase{"Colour", {"BAD"}, OnTerminal, true, false},
                    TerminalCase{"NoColourSet", {"BAD"}, OnTerminalNoColour, false, false},
                    TerminalCase{"NoColourEmpty", {"BAD"}, OnTerminalEmptyNoColour, true, false},
                    TerminalCase{"JsonNeverColoured", {"--json", "BAD"}, OnTerminal, false, false},
                    TerminalCase{"ProgressForMany", {"GOOD", "BAD"}, StderrOnTerminal, false, true},
                    TerminalCase{"NoProgressForOne", {"BAD"}, StderrOnTerminal, false, false},
                    TerminalCase{"NoProgressWithJson", {"--json", "GOOD", "BAD"}, StderrOnTerminal, false, false}),
    [](const testing::TestParamInfo<TerminalCase>& info) { return info.param.name; });

}  // namespace
