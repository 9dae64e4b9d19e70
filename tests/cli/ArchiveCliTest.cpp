// End-to-end runs of vornix-check over whole folders: walking, parallel
// checks, the reports an archive ingests, batch repair and resuming.

#include "CliRunner.h"

#include "testing/RMWriter.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using clitest::JsonLines;
using clitest::RunChecker;
using clitest::RunOptions;
using clitest::RunProgram;
using nlohmann::json;
using testfiles::ReadWhole;
using testfiles::TempFolder;

namespace {

// A file of several packets whose data is cut off in the middle of its
// packets: media data is lost.
void WriteCut(const std::string& path) {
    rmwriter::FileRecipe recipe;
    recipe.packetCount = 12;
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build(recipe, &layout);
    // Packet 6 starts at 181 + 6 * 32 = 373, so the file ends at byte 378: six whole packets, then
    // 5 bytes of a 12-byte packet header. The index is cut off too, while the headers still
    // announce 12 packets and an index offset beyond the end.
    bytes.resize(layout.packetOffsets[6] + 5);
    rmwriter::WriteBytes(bytes, path);
}

void WriteNoIndex(const std::string& path) {
    rmwriter::FileRecipe recipe;
    // The writer then puts 0 in the index offset of the properties header, so the file is
    // consistent in itself: the packets are complete and there is just nothing to seek by.
    recipe.writeIndex = false;
    rmwriter::WriteFile(recipe, path);
}

// A tree with every kind of file a walk meets. `expected` lists, in the
// order a walk reports them, the path below the root and the status the
// deep scan gives it; `all` and `follow` say which appear only with --all
// and --follow.
struct TreeFile {
    std::string relative;
    std::string status;
    // Appears in a walk only when --all is given, because its name does not look like RealMedia.
    bool onlyWithAll = false;
    bool onlyWithFollow = false;
    // Whether the record is expected to name the RealMedia format. It is false for what cannot be
    // read as well as for other content, and the HTML test counts its strips by it.
    bool realMedia = true;
};

const std::vector<TreeFile>& TreeFiles() {
    // Must be kept in step with MakeTree and in the order of a walk, which goes by byte value:
    // UPPER.RM comes before deep because capitals sort before small letters. The byte E9 in the
    // first name is not valid UTF-8 there, which makes its path the one that needs path_b64.
    static const std::vector<TreeFile> files = {
        {"caf\xE9.rm", "intact"},
        {"damaged/cut.rm", "damaged"},
        {"damaged/noindex.rm", "index-missing"},
        {"folder.rm/inner.rm", "intact"},
        {"gone.rm", "unreadable", false, true, false},
        {"other/notes.rm", "not-realmedia", false, false, false},
        {"other/pipe.rm", "unreadable", false, false, false},
        {"other/readme.txt", "not-realmedia", true, false, false},
        {"sound/UPPER.RM", "intact"},
        {"sound/deep/Mixed.RMVB", "intact"},
        {"sound/linked.rm", "intact", false, true},
        {"sound/ok.rm", "intact"},
    };
    return files;
}

void MakeTree(const std::string& root) {
    namespace fs = std::filesystem;
    // create_directories makes missing parents too, so the root need not exist beforehand. One
    // folder has a name ending in .rm, which a walk must enter and not take for a file.
    for (const char* folder : {"damaged", "folder.rm", "other", "sound/deep"})
        fs::create_directories(root + "/" + folder);
    rmwriter::WriteFile(rmwriter::FileRecipe{}, root + "/caf\xE9.rm");
    WriteCut(root + "/damaged/cut.rm");
    WriteNoIndex(root + "/damaged/noindex.rm");
    rmwriter::WriteFile(rmwriter::FileRecipe{}, root + "/folder.rm/inner.rm");
    // The target does not exist. Without --follow the link is not reported; with it, it must show
    // up as unreadable.
    symlink("nowhere.rm", (root + "/gone.rm").c_str());
    rmwriter::WriteBytes("Notes, not media.\n", root + "/other/notes.rm");
    // Nothing ever writes to this pipe. A plain blocking open for reading would wait for a writer
    // forever, so a walk that gets past it at all shows that the checker does not open it that
    // way.
    mkfifo((root + "/other/pipe.rm").c_str(), 0644);
    rmwriter::WriteBytes("Read me.\n", root + "/other/readme.txt");
    // Together with Mixed.RMVB below, this shows that names are matched without regard to case:
    // both are expected without --all.
    rmwriter::WriteFile(rmwriter::FileRecipe{}, root + "/sound/UPPER.RM");
    rmwriter::WriteFile(rmwriter::FileRecipe{}, root + "/sound/deep/Mixed.RMVB");
    // The target is relative to the folder of the link, so it names sound/ok.rm, and with --follow
    // the same content is reported under both names.
    symlink("ok.rm", (root + "/sound/linked.rm").c_str());
    rmwriter::WriteFile(rmwriter::FileRecipe{}, root + "/sound/ok.rm");
}

// Filters the table without changing its order. The 12 entries come down to 9 with neither option,
// 10 with --all, 11 with --follow and 12 with both.
std::vector<TreeFile> Expected(bool all, bool follow) {
    std::vector<TreeFile> expected;
    for (const TreeFile& file : TreeFiles())
        if ((all || !file.onlyWithAll) && (follow || !file.onlyWithFollow)) expected.push_back(file);
    return expected;
}

// The path a record stands for, as bytes.
std::string PathOf(const json& record) {
    // A record without path_b64 has its path as plain text in "file"; otherwise the exact bytes
    // have to come from the encoded field.
    if (!record.contains("path_b64")) return record["file"];
    // Base64 by hand: the tests do not share the program's decoder.
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    // A window of bits that is never cleared: older bits move up and the mask below cuts them off.
    // T and W are 19 and 22, so after two characters bits is 19 * 64 + 22 = 1238 with count 12;
    // shifted right by 4 that gives 77, the letter M, and 4 bits stay for the next byte.
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : record["path_b64"].get<std::string>()) {
        const std::size_t value = alphabet.find(c);
        // Skips the '=' padding. The bits left over at the end are fewer than a byte and are
        // dropped with it.
        if (value == std::string::npos) continue;
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return bytes;
}

struct WalkCase {
    // Becomes the last part of the test's name, where GoogleTest accepts letters, digits and
    // underscores but no spaces or dashes.
    const char* name;
    std::vector<std::string> options;
    // This flag and the next repeat what `options` says, in the form Expected takes. They have to
    // agree with it, or the test compares the run with the wrong list.
    bool all;
    bool follow;
};

// GoogleTest finds this through the type of its argument and uses it when it prints a parameter.
// Without it a failure would show the struct as raw bytes.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class WalkTest : public testing::TestWithParam<WalkCase> {};

TEST_P(WalkTest, EveryFileOfTheTreeInSortedOrderWithItsStatus) {
    const WalkCase& c = GetParam();
    TempFolder folder;
    const std::string root = folder.Path("archive");
    MakeTree(root);

    // Three workers finish files in no fixed order, so the comparison by position further down
    // also checks that records are put back in walk order.
    std::vector<std::string> args = {"--format=jsonl", "--deep", "-j", "3"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(root);
    const auto run = RunChecker(args);
    // The tree holds damaged and unreadable files, which turns the exit status to 1. Runs over
    // sound files are expected to end with 0 elsewhere in these tests.
    EXPECT_EQ(run.status, 1) << run.err;
    const auto records = JsonLines(run.out);
    const auto expected = Expected(c.all, c.follow);
    // Has to be an ASSERT: the loop indexes both lists with the same number and would read past
    // the end of the shorter one.
    ASSERT_EQ(records.size(), expected.size()) << run.out;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const json& record = records[i];
        SCOPED_TRACE(expected[i].relative);
        EXPECT_EQ(PathOf(record), root + "/" + expected[i].relative);
        EXPECT_EQ(record["status"], expected[i].status) << record;
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // of macro arguments.
        EXPECT_EQ(record["tool"], (json{{"name", "vornix-check"}, {"version", VORNIX_VERSION}}));
        if (expected[i].realMedia)
            EXPECT_EQ(record["format"], (json{{"pronom", "x-fmt/190"},
                                              {"mime", "application/vnd.rn-realmedia"},
                                              {"family", "RealMedia"},
                                              {"version", 0},
                                              {"basis", "byte match at 0: .RMF"}}));
        else
            EXPECT_TRUE(record["format"].is_null()) << record;
        if (expected[i].status == "unreadable") {
            EXPECT_EQ(record["verdict"], "unreadable");
            EXPECT_FALSE(record["message"].get<std::string>().empty());
        }
        // The pipe cannot be read as media, but its size and time can still be looked up. The
        // dangling link has no file behind it to ask, so nothing is demanded of its record here.
        if (expected[i].status != "unreadable" || expected[i].relative == "other/pipe.rm") {
            EXPECT_TRUE(record["size"].is_number_unsigned()) << record;
            // Twenty characters is the length of a time written as YYYY-MM-DDTHH:MM:SSZ.
            EXPECT_EQ(record["mtime"].get<std::string>().size(), 20u) << record;
        }
    }
    // The summary goes to standard error, never into the records.
    EXPECT_NE(run.err.find(std::to_string(expected.size()) + " files, "), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Options, WalkTest,
                         testing::Values(WalkCase{"RealMediaNames", {}, false, false},
                                         WalkCase{"All", {"--all"}, true, false},
                                         WalkCase{"Follow", {"--follow"}, false, true},
                                         WalkCase{"AllAndFollow", {"--all", "--follow"}, true, true}),
                         [](const testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

TEST(Parallel, OutputIsTheSameForAnyNumberOfJobs) {
    TempFolder folder;
    const std::string root = folder.Path("many");
    std::filesystem::create_directories(root);
    for (int i = 0; i < 120; ++i) {
        const std::string path = root + "/" + std::to_string(1000 + i) + ".rm";
        // Mixes files of different sizes and outcomes so that workers get out of step: 17 are cut,
        // 9 are not media and 94 are sound. Where both conditions hold, as for 38, the cut wins.
        if (i % 7 == 3)
            WriteCut(path);
        else if (i % 11 == 5)
            rmwriter::WriteBytes("nothing", path);
        else
            rmwriter::WriteFile(rmwriter::FileRecipe{}, path);
    }
    const auto one = RunChecker({"--format=jsonl", "--deep", "-j", "1", root});
    // Without this count, runs that all failed with empty output would pass as equal.
    ASSERT_EQ(JsonLines(one.out).size(), 120u);
    for (const char* jobs : {"2", "5", "16"}) {
        const auto many = RunChecker({"--format=jsonl", "--deep", "-j", jobs, root});
        // Compares the bytes of the whole output, so a record that differs or moves fails the
        // test, with one worker as the reference.
        EXPECT_EQ(many.out, one.out) << jobs;
        EXPECT_EQ(many.status, one.status);
    }
}

// RFC 4180 read back: quoted fields may hold commas, quotes and line breaks.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    // Starts with one open row, and a row is closed by its CR LF, which opens the next. A text
    // that ends properly thus leaves one empty row over, and an empty text ends up with no rows at
    // all.
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Two quotes inside a quoted field stand for one, so this must be tried before a quote
            // is taken as the end. A field written as \"b\"\"c\" reads back as b\"c, and the extra
            // step skips the second quote of the pair.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(std::move(field));
            // The field was moved from and its content is unspecified after that, so it is cleared
            // before it is used again.
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.back().push_back(std::move(field));
            field.clear();
            rows.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    rows.pop_back();  // after the last CR LF
    return rows;
}

TEST(CsvReport, OneRowPerFileQuotedAsRfc4180Says) {
    TempFolder folder;
    const std::string root = folder.Path("archive");
    MakeTree(root);
    const auto run = RunChecker({"--format=csv", "--deep", root});
    const auto rows = ParseCsv(run.out);
    const auto expected = Expected(false, false);
    // The header row comes first, so file i is in row i + 1 from here on, and this default walk
    // must give 9 files.
    ASSERT_EQ(rows.size(), expected.size() + 1) << run.out;
    const std::vector<std::string> header = rows[0];
    for (const char* column : {"path", "path_b64", "size", "verdict", "status", "damaged_share", "first_error_offset",
                               "errors", "notes", "pronom"})
        EXPECT_NE(std::find(header.begin(), header.end(), column), header.end()) << column;
    // Finds a cell by the name of its column, so the test does not depend on the order of columns.
    // It takes for granted that the header has that column and that the row is as wide as the
    // header.
    auto at = [&](const std::vector<std::string>& row, const std::string& column) {
        return row[static_cast<std::size_t>(std::find(header.begin(), header.end(), column) - header.begin())];
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& row = rows[i + 1];
        ASSERT_EQ(row.size(), header.size()) << i;
        EXPECT_EQ(at(row, "status"), expected[i].status);
        EXPECT_EQ(at(row, "pronom"), expected[i].realMedia ? "x-fmt/190" : "");
        // Both sides are true for names that are valid text: the encoded path is filled in for the
        // one name that is not.
        EXPECT_EQ(at(row, "path_b64").empty(), expected[i].relative != "caf\xE9.rm");
        // A share of the recording only where there is one to judge.
        EXPECT_EQ(at(row, "damaged_share").empty(),
                  expected[i].status == "not-realmedia" || expected[i].status == "unreadable")
            << expected[i].relative;
    }
    // Row 0 is the header and row 1 the file with the odd byte in its name, so the second file of
    // the tree is in row 2.
    const auto& cut = rows[2];
    EXPECT_EQ(at(cut, "path"), root + "/damaged/cut.rm");
    EXPECT_GT(std::stod(at(cut, "damaged_share")), 0.0);
    EXPECT_GT(std::stoi(at(cut, "errors")), 0);
    EXPECT_FALSE(at(cut, "first_error_offset").empty());
    // The not-RealMedia message has a comma and is quoted.
    EXPECT_NE(run.out.find("\"This ain't no RM-File, buddy.\""), std::string::npos);
    // The summary line must not end up among the rows, where a spreadsheet would take it for data.
    EXPECT_EQ(run.out.find("files, "), std::string::npos);
}

// Names that a spreadsheet would take for formulas reach it as text: a
// leading apostrophe, the rest as it was.
TEST(CsvReport, CellsThatLookLikeFormulasStartWithAnApostrophe) {
    TempFolder folder;
    const std::vector<std::string> names = {"=SUM(1+1).rm", "+1.rm", "-x.rm", "@cmd.rm", "\tt.rm", "\rr.rm", "a=b.rm"};
    for (const std::string& name : names) rmwriter::WriteBytes("not media", folder.Path(name));
    RunOptions options;
    // The names are passed relative to this folder. With a full path in front, the cell would
    // start with a slash and there would be no leading sign to guard.
    options.workingFolder = folder.Path("");
    // Everything after the double dash is a path, without which \"-x.rm\" would be read as an
    // option.
    const auto run = RunChecker(
        {"--format=csv", "--", names[0], names[1], names[2], names[3], names[4], names[5], names[6]}, options);
    const auto rows = ParseCsv(run.out);
    ASSERT_EQ(rows.size(), names.size() + 1) << run.out << run.err;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // An equals sign further in does no harm, so \"a=b.rm\" must come through unchanged.
        const bool guarded = names[i] != "a=b.rm";
        EXPECT_EQ(rows[i + 1][0], (guarded ? "'" : "") + names[i]) << i;
    }
    EXPECT_NE(run.out.find("\r\n'=SUM(1+1).rm,"), std::string::npos) << run.out;
    // The carriage return calls for quoting as well as the apostrophe. The apostrophe goes inside
    // the quotes, so that it is part of the value a spreadsheet reads.
    EXPECT_NE(run.out.find("\r\n\"'\rr.rm\","), std::string::npos) << run.out;
}

// With --info the facts of the information report come as fields; a file
// whose headers were not read has none.
TEST(Metadata, InfoGivesTheHeadersAsFieldsInJsonLinesAndCsv) {
    TempFolder folder;
    rmwriter::FileRecipe recipe;
    recipe.content->author = "";
    // Starts with an equals sign to tell the two formats apart: JSON must give it unchanged, while
    // the CSV cell gets the apostrophe in front.
    recipe.content->copyright = "=(c) Us";
    recipe.streams = {rmwriter::StreamRecipe{}, rmwriter::StreamRecipe{}};
    // The streams differ in name, type and rate, so mixed-up entries would be noticed.
    recipe.streams[1].name = "Video";
    recipe.streams[1].mimeType = "video/x-test";
    recipe.streams[1].averageBitRate = 4000;
    const std::string clip = folder.Path("clip.rm");
    rmwriter::WriteFile(recipe, clip);
    const std::string notes = folder.Path("notes.rm");
    rmwriter::WriteBytes("not media", notes);

    const auto records = JsonLines(RunChecker({"--format=jsonl", "--info", clip, notes}).out);
    ASSERT_EQ(records.size(), 2u);
    const json& metadata = records[0].at("metadata");
    EXPECT_EQ(metadata.at("title"), "Sample");
    EXPECT_EQ(metadata.at("author"), "");  // left out of the file, not the report's placeholder
    EXPECT_EQ(metadata.at("copyright"), "=(c) Us");
    EXPECT_EQ(metadata.at("comment"), "Demo");
    EXPECT_EQ(metadata.at("duration_ms"), recipe.duration);
    EXPECT_EQ(metadata.at("max_bit_rate"), recipe.maxBitRate);
    EXPECT_EQ(metadata.at("average_bit_rate"), recipe.averageBitRate);
    const json streams = metadata.at("streams");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].at("number"), 0);
    EXPECT_EQ(streams[1].at("number"), 1);
    EXPECT_EQ(streams[1].at("mime_type"), "video/x-test");
    EXPECT_EQ(streams[1].at("name"), "Video");
    EXPECT_EQ(streams[1].at("average_bit_rate"), 4000);
    EXPECT_EQ(streams[1].at("duration_ms"), recipe.streams[1].duration);
    EXPECT_TRUE(metadata.at("rjmd").empty());
    EXPECT_TRUE(metadata.at("id3v1").is_null());
    // With --info a file whose headers were not read has the key with null as its value. Without
    // the option the key is missing altogether, which the next check tells apart.
    EXPECT_TRUE(records[1].at("metadata").is_null());
    EXPECT_FALSE(JsonLines(RunChecker({"--format=jsonl", clip}).out).at(0).contains("metadata"));

    for (const bool info : {true, false}) {
        std::vector<std::string> args = {"--format=csv", clip, notes};
        // Goes in right after the format. The columns must be there with and without the option,
        // and just their cells differ, so a table keeps its shape.
        if (info) args.insert(args.begin() + 1, "--info");
        const auto rows = ParseCsv(RunChecker(args).out);
        ASSERT_EQ(rows.size(), 3u);
        auto at = [&](std::size_t row, const std::string& column) {
            const auto place = std::find(rows[0].begin(), rows[0].end(), column);
            EXPECT_NE(place, rows[0].end()) << column;
            return rows[row].at(static_cast<std::size_t>(place - rows[0].begin()));
        };
        EXPECT_EQ(at(1, "title"), info ? "Sample" : "");
        EXPECT_EQ(at(1, "copyright"), info ? "'=(c) Us" : "");
        EXPECT_EQ(at(1, "average_bit_rate"), info ? std::to_string(recipe.averageBitRate) : "");
        if (info) {
            // The cell holds the list of streams as JSON text. Parsing it first makes the
            // comparison independent of spacing, and it must equal what the JSON record gave.
            EXPECT_EQ(json::parse(at(1, "streams")), streams);
        }
        for (const char* column : {"title", "duration_ms", "streams"}) EXPECT_EQ(at(2, column), "") << column;
    }
}

TEST(FilesFrom, ListsByLineOrByNulFromAFileOrStandardInput) {
    TempFolder folder;
    const std::string root = folder.Path("archive");
    MakeTree(root);
    // Deliberately not in sorted order: records must follow the list, and the folder is opened out
    // in its own place, so three entries give four files.
    const std::vector<std::string> listed = {root + "/sound/ok.rm", root + "/caf\xE9.rm", root + "/damaged"};
    std::string lines;
    std::string nul;
    for (const std::string& path : listed) {
        lines += path + "\n";
        // Adds the NUL as a character. As a string literal it would count as empty and add
        // nothing, and the paths would run together.
        nul += path + '\0';
    }
    rmwriter::WriteBytes(lines, folder.Path("list.txt"));
    const std::vector<std::string> wanted = {root + "/sound/ok.rm", root + "/caf\xE9.rm", root + "/damaged/cut.rm",
                                             root + "/damaged/noindex.rm"};

    struct Way {
        std::vector<std::string> args;
        std::string input;
    };
    // The same list comes from a file by lines, from standard input by lines and from standard
    // input with NULs. The three runs must give the same records.
    for (const Way& way : {Way{{"--files-from", folder.Path("list.txt")}, ""}, Way{{"--files-from", "-"}, lines},
                           Way{{"--files-from", "-", "-0"}, nul}}) {
        std::vector<std::string> args = {"--format=jsonl"};
        args.insert(args.end(), way.args.begin(), way.args.end());
        const auto run = clitest::RunCheckerWithInput(args, way.input);
        const auto records = JsonLines(run.out);
        ASSERT_EQ(records.size(), wanted.size()) << run.out << run.err;
        for (std::size_t i = 0; i < wanted.size(); ++i) EXPECT_EQ(PathOf(records[i]), wanted[i]);
    }
}

TEST(Hash, EachChecksumIsTheOneCoreutilsGives) {
    TempFolder folder;
    const std::string path = folder.Path("clip.rm");
    WriteCut(path);
    struct Sum {
        const char* name;
        const char* tool;
        std::size_t digits;
    };
    const Sum sums[] = {
        {"md5", "md5sum", 32}, {"sha1", "sha1sum", 40}, {"sha256", "sha256sum", 64}, {"sha512", "sha512sum", 128}};
    const std::string all = "md5,sha1,sha256,sha512";
    // The second path does not exist. It still gets a record, but one without checksums.
    const auto run = RunChecker({"--format=jsonl", "--hash", all, path, folder.Path("gone.rm")});
    const auto records = JsonLines(run.out);
    ASSERT_EQ(records.size(), 2u);
    // Names the checksums in another order than the first run. Columns are looked up by name
    // below, so the order they are written in is left open.
    const auto csv = ParseCsv(RunChecker({"--format=csv", "--hash", "sha512,sha256,md5,sha1", path}).out);
    ASSERT_EQ(csv.size(), 2u);
    // Every other report carries them too.
    const auto brief = JsonLines(RunChecker({"--json", "--hash", all, path}).out);
    ASSERT_EQ(brief.size(), 1u);
    const std::string text = RunChecker({"--hash", all, path}).out;
    RunChecker({"--hash", all, "--html", folder.Path("report.html"), path});
    const std::string html = ReadWhole(folder.Path("report.html"));
    for (const Sum& sum : sums) {
        const auto reference = RunProgram(sum.tool, {path});
        ASSERT_EQ(reference.status, 0) << sum.tool;
        // The tool prints the digest first and the file name after it, so the leading hex digits
        // are the whole sum: 64 for the 32 bytes of SHA-256.
        const std::string expected = reference.out.substr(0, sum.digits);
        EXPECT_EQ(records[0][sum.name], expected) << sum.name;
        EXPECT_FALSE(records[1].contains(sum.name)) << records[1];
        const auto column = std::find(csv[0].begin(), csv[0].end(), sum.name);
        ASSERT_NE(column, csv[0].end()) << sum.name;
        EXPECT_EQ(csv[1][static_cast<std::size_t>(column - csv[0].begin())], expected) << sum.name;
        EXPECT_EQ(brief[0][sum.name], expected) << sum.name;
        EXPECT_NE(text.find(std::string("    ") + sum.name + ": " + expected + "\n"), std::string::npos) << text;
        EXPECT_NE(html.find(std::string(sum.name) + " " + expected + "</span>"), std::string::npos) << sum.name;
    }
}

TEST(Hash, GivesOnlyTheChecksumsNamed) {
    TempFolder folder;
    const std::string path = folder.Path("clip.rm");
    WriteNoIndex(path);
    struct Case {
        std::string list;
        std::vector<std::string> keys;
    };
    // A name given twice counts once, and the order in the list does not matter. The loop checks
    // for missing keys as well as for surplus ones.
    for (const Case& one : {Case{"sha1", {"sha1"}}, Case{"md5,sha256", {"md5", "sha256"}}, Case{"md5,md5", {"md5"}},
                            Case{"sha512", {"sha512"}}}) {
        const auto records = JsonLines(RunChecker({"--format=jsonl", "--hash", one.list, path}).out);
        ASSERT_EQ(records.size(), 1u) << one.list;
        for (const char* key : {"md5", "sha1", "sha256", "sha512"})
            EXPECT_EQ(records[0].contains(key), std::find(one.keys.begin(), one.keys.end(), key) != one.keys.end())
                << one.list << " " << key;
    }
    // One unknown or empty name spoils the whole list, also next to a good one: \"md5,\" ends in
    // an empty name. The run must then stop with the usage status before it prints any result.
    for (const char* wrong : {"crc32", "md5,", "md5,sha384", ""}) {
        const auto run = RunChecker({"--hash", wrong, path});
        EXPECT_EQ(run.status, 2) << wrong;
        EXPECT_TRUE(run.out.empty()) << wrong;
    }
}

TEST(HtmlReport, OneSelfContainedPageWithAStripPerScannedFile) {
    TempFolder folder;
    const std::string root = folder.Path("archive");
    MakeTree(root);
    const std::string report = folder.Path("report.html");
    const auto run = RunChecker({"--deep", "--html", report, root});
    EXPECT_EQ(run.status, 1);
    const std::string page = ReadWhole(report);
    ASSERT_FALSE(page.empty());
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // test of how the page begins.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("</html>\n"), std::string::npos);
    // Nothing is fetched: no source or link attributes, no address but the
    // SVG namespace.
    for (const char* outside : {" src=", " href=", "@import", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    std::string rest = page;
    // Checks each occurrence in turn and then cuts the text off behind it. The 26 characters
    // compared are the full length of the namespace, the one address allowed, so anything else
    // that starts the same way fails.
    for (std::size_t at; (at = rest.find("http")) != std::string::npos; rest = rest.substr(at + 4))
        EXPECT_EQ(rest.compare(at, 26, "http://www.w3.org/2000/svg"), 0) << rest.substr(at, 60);
    const auto expected = Expected(false, false);
    std::size_t rows = 0;
    for (std::size_t at = 0; (at = page.find("<tr data-index=", at)) != std::string::npos; ++at) ++rows;
    EXPECT_EQ(rows, expected.size());
    // One strip per file that could be scanned, and the lost range of the cut file in red.
    std::size_t strips = 0;
    for (std::size_t at = 0; (at = page.find("<td><svg", at)) != std::string::npos; ++at) ++strips;
    // The default walk lists 9 files. The notes and the pipe cannot be scanned as media, which
    // leaves 7 strips.
    EXPECT_EQ(strips, static_cast<std::size_t>(std::count_if(expected.begin(), expected.end(),
                                                             [](const TreeFile& f) { return f.realMedia; })));
    // The single byte E9 of the name appears on the page as the two-byte UTF-8 form of the same
    // letter, since the page itself has to be valid text.
    EXPECT_NE(page.find("caf\xC3\xA9.rm"), std::string::npos);
    EXPECT_NE(page.find("stroke-dasharray"), std::string::npos);
    EXPECT_NE(page.find("<input id=\"filter\""), std::string::npos);
}

// The head of the page says when, by what, with which command and over
// which tree the report was written, before the table.
TEST(HtmlReport, HeadNamesDateToolCommandAndRoot) {
    TempFolder folder;
    // The space makes the command line need quoting, so the page must show the folder in quotes,
    // with the apostrophes escaped for HTML.
    const std::string root = folder.Path("my archive");
    MakeTree(root);
    RunOptions options;
    // The root is given relative to this folder, yet the page has to name it in full, so that a
    // report read later still tells which tree it covers.
    options.workingFolder = folder.Path("");
    // Taken around the run to bracket the time on the page. All three are whole seconds, so equal
    // values have to be allowed.
    const auto before = std::time(nullptr);
    const auto run = RunChecker({"--deep", "--html", "report.html", "my archive"}, options);
    const auto after = std::time(nullptr);
    const std::string page = ReadWhole(folder.Path("report.html"));
    ASSERT_FALSE(page.empty()) << run.err;
    const std::string tool = "vornix-check " VORNIX_VERSION;
    const std::size_t head = page.find("</head>");
    // A tag that is not found gives npos, the largest value there is, so the comparison fails for
    // a missing tag as well as for one after the head.
    EXPECT_LT(page.find("<meta name=\"generator\" content=\"" + tool + "\">"), head);
    const std::size_t runHead = page.find("<header id=\"run\">");
    ASSERT_NE(runHead, std::string::npos);
    EXPECT_LT(runHead, page.find("<table"));
    EXPECT_NE(page.find("<dt>Tool</dt><dd>" + tool + "</dd>"), std::string::npos);
    EXPECT_NE(page.find("<dt>Command</dt><dd><code>" VORNIX_CHECK_BINARY
                        " --deep --html report.html &#39;my archive&#39;</code></dd>"),
              std::string::npos)
        << page.substr(runHead, 600);
    EXPECT_NE(page.find("<dt>Root</dt><dd><code>" + root + "</code></dd>"), std::string::npos)
        << page.substr(runHead, 600);
    // The date is the run's, in UTC.
    const std::string dateHead = "<dt>Date</dt><dd><time datetime=\"";
    const std::size_t date = page.find(dateHead);
    ASSERT_NE(date, std::string::npos);
    std::tm parts{};
    const std::string stamp = page.substr(date + dateHead.size(), 20);
    ASSERT_NE(strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts), nullptr) << stamp;
    // Reads the fields as UTC. mktime would take them as local time and shift the result on
    // machines in another zone.
    const std::time_t written = timegm(&parts);
    EXPECT_GE(written, before);
    EXPECT_LE(written, after);
}

struct UnwritableCase {
    const char* name;
    std::vector<std::string> args;  // "BLOCK" stands for a plain file in the way
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class UnwritableTest : public testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableTest, IsAUsageErrorBeforeAnyFileIsChecked) {
    TempFolder folder;
    // A plain file where the arguments need a folder. Nothing can be opened or made below it, not
    // even by the superuser, whom missing write permission would not stop.
    const std::string block = folder.Path("block");
    rmwriter::WriteBytes("in the way", block);
    rmwriter::WriteFile(rmwriter::FileRecipe{}, folder.Path("clip.rm"));
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) {
        std::string replaced = arg;
        // Replaces the word inside the argument, so \"BLOCK/state.db\" becomes a path below the
        // plain file while the option names stay as they are.
        if (const std::size_t at = replaced.find("BLOCK"); at != std::string::npos) replaced.replace(at, 5, block);
        args.push_back(replaced);
    }
    args.push_back(folder.Path("clip.rm"));
    const auto run = RunChecker(args);
    EXPECT_EQ(run.status, 2) << run.err;
    // The sound file would have given a line of output, so empty output shows that the bad
    // argument was found before any checking began.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Usage: vornix-check"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(block), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Reports, UnwritableTest,
                         testing::Values(UnwritableCase{"Html", {"--html", "BLOCK/report.html"}},
                                         UnwritableCase{"State", {"--state", "BLOCK/state.db"}},
                                         UnwritableCase{"RepairFolder", {"--repair-dir", "BLOCK/copies"}},
                                         UnwritableCase{"List", {"--files-from", "BLOCK/list"}}),
                         [](const testing::TestParamInfo<UnwritableCase>& info) { return info.param.name; });

TEST(RepairFolder, CopiesOfDamagedFilesInTheMirroredTreeNeverOverwriting) {
    TempFolder folder;
    const std::string root = folder.Path("archive");
    MakeTree(root);
    const std::string cut = root + "/damaged/cut.rm";
    chmod(cut.c_str(), 0640);
    // The first entry is the access time and the second the modification time. The copy is
    // compared with the second, down to the 123 nanoseconds, so the temporary folder must be on a
    // file system that keeps them.
    const timespec old[2] = {{1000000000, 0}, {1100000000, 123}};
    utimensat(AT_FDCWD, cut.c_str(), old, 0);
    const std::string before = ReadWhole(cut);
    const std::string copies = folder.Path("copies");

    const auto first = RunChecker({"--format=jsonl", "--repair-dir", copies, root});
    const auto records = JsonLines(first.out);
    std::vector<std::string> written;
    for (const json& record : records) {
        // These two outcomes are the ones a repair can help. The other records must not have a
        // repair entry at all.
        const bool needs = record["status"] == "damaged" || record["status"] == "index-missing";
        EXPECT_EQ(record.contains("repair"), needs) << record;
        if (needs) {
            EXPECT_TRUE(record["repair"]["written"].get<bool>()) << record;
            written.push_back(record["repair"]["output"]);
        }
    }
    EXPECT_EQ(written,
              (std::vector<std::string>{copies + "/damaged/cut.repaired.rm", copies + "/damaged/noindex.repaired.rm"}));
    // The source must keep its bytes: the repair works on a copy.
    EXPECT_EQ(ReadWhole(cut), before);
    struct stat copy {};
    ASSERT_EQ(stat(written[0].c_str(), &copy), 0);
    // The mask drops the file type and leaves the permission bits.
    EXPECT_EQ(copy.st_mode & 07777, 0640u);
    EXPECT_EQ(copy.st_mtim.tv_sec, 1100000000);
    EXPECT_EQ(copy.st_mtim.tv_nsec, 123);

    // Each copy checks out; the next run numbers its copies.
    for (const std::string& path : written) {
        const auto check = RunChecker({"--format=jsonl", "--deep", path});
        EXPECT_EQ(JsonLines(check.out).at(0)["status"], "intact") << check.out;
    }
    // Here the damaged folder itself is the root, so its files have no folder in front and the
    // copies go straight into the target. That name is still free, and the number appears with the
    // third run, which finds it taken.
    const auto second = RunChecker({"--format=jsonl", "--repair-dir", copies, root + "/damaged"});
    const auto again = JsonLines(second.out);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0]["repair"]["output"], copies + "/cut.repaired.rm");
    const auto third = RunChecker({"--format=jsonl", "--repair-dir", copies, root + "/damaged"});
    EXPECT_EQ(JsonLines(third.out).at(0)["repair"]["output"], copies + "/cut.repaired.1.rm");
    // The number changes the name and nothing else: the same source gives the same bytes again.
    EXPECT_EQ(ReadWhole(written[0]), ReadWhole(copies + "/cut.repaired.1.rm"));
}

// The names below a folder, as paths relative to it, in sorted order.
std::vector<std::string> TreeNames(const std::string& root) {
    std::vector<std::string> names;
    // Lists folders as well as files, and in no fixed order, hence the sort below. Relative paths
    // make the result comparable with a written-out list.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        names.push_back(std::filesystem::relative(entry.path(), root).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A rerun with the state finds the copies of the run before it, also those
// the run put in place but was killed before it stored their records.
struct ResumedCopiesCase {
    const char* name;
    bool stateLost;  // as after a kill between the copies and their records
};

void PrintTo(const ResumedCopiesCase& c, std::ostream* os) { *os << c.name; }

class ResumedCopiesTest : public testing::TestWithParam<ResumedCopiesCase> {};

TEST_P(ResumedCopiesTest, EachCopyIsWrittenOnce) {
    TempFolder folder;
    const std::string root = folder.Path("archive");
    MakeTree(root);
    const std::string copies = folder.Path("copies");
    const std::string state = folder.Path("state.db");
    const std::vector<std::string> args = {"--format=jsonl", "--repair-dir", copies, "--state", state, root};
    const auto first = RunChecker(args);
    const std::vector<std::string> made = TreeNames(copies);
    ASSERT_EQ(made, (std::vector<std::string>{"damaged", "damaged/cut.repaired.rm", "damaged/noindex.repaired.rm"}));
    // Leaves the copies in place with nothing on record about them. The rerun then has to
    // recognise them by what is in the folder.
    if (GetParam().stateLost) std::filesystem::remove(state);

    const auto rerun = RunChecker(args);
    EXPECT_EQ(rerun.status, first.status);
    // The same names as before means that no numbered second copy was added.
    EXPECT_EQ(TreeNames(copies), made);
    const auto before = JsonLines(first.out);
    const auto after = JsonLines(rerun.out);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i].value("repair", json()), before[i].value("repair", json())) << i;
}

INSTANTIATE_TEST_SUITE_P(Runs, ResumedCopiesTest,
                         testing::Values(ResumedCopiesCase{"StateKept", false}, ResumedCopiesCase{"StateLost", true}),
                         [](const testing::TestParamInfo<ResumedCopiesCase>& info) { return info.param.name; });

// Starts vornix-check with its standard output in `out`, without waiting.
pid_t Start(const std::vector<std::string>& args, const std::string& out) {
    // The process is split so that the test can go on and kill the run halfway. The caller has to
    // collect the child with waitpid.
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened in the child, so the test's own standard output stays where it is.
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        // execv wants pointers to non-const characters but does not change them. The strings
        // belong to `args`, and the list must end in a null pointer.
        std::vector<char*> argv = {const_cast<char*>(VORNIX_CHECK_BINARY)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(VORNIX_CHECK_BINARY, argv.data());
        // Reached only when the program could not be started. _exit leaves out the exit handlers
        // and buffered output that the child inherited from the test program.
        _exit(127);
    }
    return pid;
}

std::size_t LineCount(const std::string& path) {
    const std::string text = ReadWhole(path);
    // Counts line feeds, so a last record that was cut off while being written does not count. A
    // file that does not exist yet reads as empty and gives 0.
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string IntegrityOf(const std::string& database) {
    sqlite3* db = nullptr;
    std::string answer = "cannot open";
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        // SQLite answers with a single row saying \"ok\" for a sound database, and otherwise with
        // descriptions of problems, of which the first is returned.
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
        if (sqlite3_step(statement) == SQLITE_ROW)
            answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // The answer has been copied into a string by now. The text belongs to the statement and
        // would be gone after this call.
        sqlite3_finalize(statement);
    }
    // Also needed after a failed open, since SQLite usually hands out a handle even then.
    sqlite3_close(db);
    return answer;
}

// A repair and a salvage killed at many moments of their work: after the
// next copy made in the folder, nothing of theirs is left there, and a copy
// that stands under its name is whole.
TEST(KilledRepairs, LeaveNothingAfterTheNextRun) {
    TempFolder folder;
    rmwriter::FileRecipe recipe;
    // Makes a file of about 1.9 MB (60000 packets of 32 bytes), so that a repair takes long enough
    // to be hit at different stages.
    recipe.packetCount = 60000;
    recipe.writeIndex = false;
    rmwriter::Layout layout;
    const std::string sound = rmwriter::Build(recipe, &layout);
    const std::string reference = folder.Path("reference.rm");
    rmwriter::WriteBytes(sound, reference);
    const std::string indexless = folder.Path("no-index.rm");
    rmwriter::WriteBytes(sound, indexless);
    std::string headerless = sound;
    // Wipes everything before the first data chunk and keeps the length, so the packets stay at
    // their offsets. What is lost has to come from the reference file.
    std::fill(headerless.begin(), headerless.begin() + static_cast<std::ptrdiff_t>(layout.dataOffset), '\0');
    const std::string headless = folder.Path("headless.rm");
    rmwriter::WriteBytes(headerless, headless);
    const std::string copies = folder.Path("copies");
    std::filesystem::create_directories(copies);

    for (int round = 0; round < 12; ++round) {
        // Even rounds salvage the file without headers, and odd rounds rebuild the missing index.
        const bool salvage = round % 2 == 0;
        const std::string copy = copies + "/copy" + std::to_string(round) + ".rm";
        std::vector<std::string> args = {"--repair", copy};
        if (salvage)
            args.insert(args.end(), {"--reference", reference, headless});
        else
            args.push_back(indexless);
        const pid_t pid = Start(args, folder.Path("out.txt"));
        // The delay grows from 5 ms in the first round to 104 ms in the last, to catch the work at
        // its beginning, middle and end.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 9 * round));
        // Harmless if the run is already over: its process number stays taken until waitpid
        // collects it, so no other process can be hit.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        // Having no copy is a fair outcome of a kill. A copy under its final name has to be
        // complete.
        if (std::filesystem::exists(copy)) {
            const auto checked = RunChecker({"--json", copy});
            EXPECT_EQ(JsonLines(checked.out).at(0).at("status"), "intact") << copy;
        }
    }
    const auto next = RunChecker({"--repair", copies + "/last.rm", indexless});
    EXPECT_EQ(next.status, 0) << next.out;
    for (const auto& entry : std::filesystem::directory_iterator(copies)) {
        const std::string name = entry.path().filename().string();
        // A leading dot marks a working file here. The finished run above must have cleared away
        // those the killed runs left in the folder.
        EXPECT_NE(name.front(), '.') << name << " was left behind";
    }
}

TEST(State, AKilledRunLosesOnlyTheFilesInFlightAndTheRerunFinishesIt) {
    TempFolder folder;
    const std::string root = folder.Path("many");
    std::filesystem::create_directories(root);
    constexpr int FileCount = 1500;
    for (int i = 0; i < FileCount; ++i) {
        rmwriter::FileRecipe recipe;
        recipe.packetCount = 40;
        // Numbers of equal width sort by bytes as they do by value, so 10000.rm is the first
        // record, which the end of the test relies on.
        const std::string path = root + "/" + std::to_string(10000 + i) + ".rm";
        if (i % 9 == 4)
            WriteCut(path);
        else
            rmwriter::WriteFile(recipe, path);
    }
    const std::string state = folder.Path("state.db");
    const std::vector<std::string> args = {"--format=jsonl", "--deep", "-j", "2", "--state", state, root};

    const std::string partial = folder.Path("partial.jsonl");
    const pid_t pid = Start(args, partial);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits until 100 records are out, so that the kill comes in the middle of the run. The
    // deadline keeps a run that prints nothing from holding up the tests for good.
    while (LineCount(partial) < 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // A run that had already finished would show an ordinary exit here, and the rest would then
    // prove nothing about resuming.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it could be killed";
    // Counted after the process is gone, when its output can no longer grow.
    const std::size_t reported = LineCount(partial);
    ASSERT_LT(reported, static_cast<std::size_t>(FileCount));
    EXPECT_EQ(IntegrityOf(state), "ok");

    const auto rerun = RunChecker(args);
    const auto records = JsonLines(rerun.out);
    ASSERT_EQ(records.size(), static_cast<std::size_t>(FileCount));
    // Every file reported before the kill was stored: only files in flight
    // (checked but not yet reported) are checked again.
    const std::string fromState = " from the state file";
    const std::size_t at = rerun.err.find(fromState);
    ASSERT_NE(at, std::string::npos) << rerun.err;
    // Cuts the number out of the summary: in \", 640 from the state file\" it starts two
    // characters after the nearest \", \" on the left and ends where the searched text begins.
    const std::size_t numberStart = rerun.err.rfind(", ", at) + 2;
    const std::size_t reused = std::stoul(rerun.err.substr(numberStart, at - numberStart));
    EXPECT_GE(reused, reported);
    // Were every file reused, the kill would have come too late to leave any work for the rerun.
    EXPECT_LT(reused, static_cast<std::size_t>(FileCount));

    // The records are those a fresh run gives, whichever run checked them.
    const auto fresh = RunChecker({"--format=jsonl", "--deep", "-j", "2", root});
    EXPECT_EQ(rerun.out, fresh.out);
    EXPECT_EQ(rerun.status, fresh.status);
    const auto third = RunChecker(args);
    EXPECT_EQ(third.out, fresh.out);
    EXPECT_NE(third.err.find(std::to_string(FileCount) + fromState), std::string::npos) << third.err;

    // A changed file is checked again.
    WriteCut(root + "/10000.rm");
    // 10000.rm was a sound file of 40 packets and has now been replaced by a shorter, cut one. Its
    // stored record must not be used, while the other 1499 still are.
    const auto changed = RunChecker(args);
    EXPECT_EQ(JsonLines(changed.out).at(0)["status"], "damaged");
    EXPECT_NE(changed.err.find(std::to_string(FileCount - 1) + fromState), std::string::npos) << changed.err;
}

TEST(GnuParallel, TheReadmeRecipeMergesToWhatOneRunGives) {
    TempFolder folder;
    const std::string root = folder.Path("archive");
    MakeTree(root);
    const std::string list = folder.Path("files.list");
    // The C locale makes find and sort treat names as plain bytes, which the name with the byte E9
    // needs and which gives the order of a walk. The word after the script becomes $0, so the root
    // is $1 and the list $2.
    const auto listed = RunProgram(
        "bash",
        {"-c",
         "LC_ALL=C find \"$1\" -type f \\( -iname '*.rm' -o -iname '*.rmvb' \\) -print0 | LC_ALL=C sort -z > \"$2\"",
         "list", root, list});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto single =
        clitest::RunCheckerWithInput({"--files-from", "-", "-0", "--format=jsonl", "--deep"}, ReadWhole(list));
    // One fewer than a default walk: -type f leaves out the pipe, and the links too.
    ASSERT_EQ(JsonLines(single.out).size(), 8u) << single.out;

    // The README's recipe with the machines of --sshlogin left out: the
    // list goes out in parts of 3 files, each to a run of its own, two runs
    // at a time, and -k puts the records back in the order of the list.
    const std::string merged = folder.Path("merged.jsonl");
    // Eight files in parts of three make three runs, of 3, 3 and 2 files. JSON lines have no
    // header, so the outputs can simply follow one another and must equal those of the single run
    // byte for byte.
    const auto run =
        RunProgram("bash", {"-c",
                            "parallel --will-cite -0 --pipe --recend '\\0' -N 3 -k -j 2 \"$1\" --files-from - -0 "
                            "--format=jsonl --deep < \"$2\" > \"$3\"",
                            "recipe", VORNIX_CHECK_BINARY, list, merged});
    // The shell gives 127 when it cannot find a command.
    if (run.status == 127) GTEST_SKIP() << "GNU parallel is not installed";
    EXPECT_EQ(ReadWhole(merged), single.out) << run.err;
}

// Removes the tree below the folder open as `fd` by names relative to it:
// no path to it need be short enough for the system.
void RemoveBelow(int fd) {
    // closedir also closes the descriptor it was given, so it gets a duplicate and `fd` stays
    // usable for the calls below.
    DIR* dir = fdopendir(dup(fd));
    if (dir == nullptr) return;
    // The names are read to the end before anything is removed, so the folder does not change
    // while it is being listed.
    std::vector<std::pair<std::string, bool>> names;
    while (const dirent* entry = readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.emplace_back(entry->d_name, entry->d_type == DT_DIR);
    closedir(dir);
    for (const auto& [name, folder] : names) {
        if (folder) {
            // O_NOFOLLOW refuses a symbolic link, so the removal cannot leave the tree through
            // one.
            const int below = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (below >= 0) {
                RemoveBelow(below);
                close(below);
            }
        }
        // Comes after the call for the subfolder, because a folder can be removed only once it is
        // empty.
        unlinkat(fd, name.c_str(), folder ? AT_REMOVEDIR : 0);
    }
}

// Folders below `root` deeper than the longest path the system takes, with
// RealMedia files at several depths; answers their paths in walk order.
struct DeepTree {
    explicit DeepTree(const std::string& root) {
        mkdir(root.c_str(), 0755);
        top = open(root.c_str(), O_RDONLY | O_DIRECTORY);
        // `at` moves down the tree and is closed at each step, so it starts as a duplicate. `top`
        // has to stay open for the destructor.
        int at = dup(top);
        std::string path = root;
        const std::string name(200, 'd');
        const std::string bytes = rmwriter::Build(rmwriter::FileRecipe{});
        // 25 levels of 201 characters each, slash included, make 5025, beyond the 4096 that Linux
        // allows for a path. Working relative to the folder above keeps the single calls short.
        for (int depth = 1; depth <= 25; ++depth) {
            mkdirat(at, name.c_str(), 0755);
            const int below = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY);
            close(at);
            at = below;
            path += "/" + name;
            // Files go into levels 6, 12, 18, 24 and 25, two in each, ten in all. Their names sort
            // before the folder of d's, so the order in which they are added is already that of a
            // walk.
            if (depth % 6 != 0 && depth != 25) continue;
            for (const char* file : {"a.rm", "b.rm"}) {
                const int out = openat(at, file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
                EXPECT_EQ(write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
                close(out);
                files.push_back(path + "/" + file);
            }
        }
        close(at);
    }
    ~DeepTree() {
        // Empties the tree while the temporary folder still exists: the test declares the tree
        // after the folder, and locals are destroyed in reverse order. The top folder itself is
        // left for TempFolder.
        RemoveBelow(top);
        close(top);
    }
    int top = -1;
    std::vector<std::string> files;
};

TEST(DeepFolders, EveryFileBelowTheLongestPathIsCheckedAndNamedInFull) {
    TempFolder folder;
    const std::string root = folder.Path("deep");
    const DeepTree tree(root);
    // Makes sure that the tree really goes past the limit on this system; otherwise the test would
    // pass without trying anything.
    ASSERT_GT(tree.files.back().size(), std::size_t{PATH_MAX});
    const std::string state = folder.Path("state.db");
    // Both passes use the same state file, so the second one meets stored records and must report
    // the same full paths.
    for (const char* pass : {"first", "rerun"}) {
        SCOPED_TRACE(pass);
        const auto run = RunChecker({"--format=jsonl", "--deep", "-j", "2", "--state", state, root});
        EXPECT_EQ(run.status, 0) << run.err;
        const auto records = JsonLines(run.out);
        ASSERT_EQ(records.size(), tree.files.size()) << run.out;
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(PathOf(records[i]), tree.files[i]);
            EXPECT_EQ(records[i]["status"], "intact") << records[i]["message"];
            EXPECT_TRUE(records[i]["size"].is_number_unsigned()) << records[i];
        }
    }
    // The rerun found every file's stored record by its facts.
    const auto again = RunChecker({"--format=jsonl", "--deep", "--state", state, root});
    EXPECT_NE(again.err.find(std::to_string(tree.files.size()) + " from the state file"), std::string::npos)
        << again.err;
}

// Entries of a walked folder that cannot be reached, each reported with the
// system's reason instead of passed over.
struct UnreachableCase {
    const char* name;
    std::function<void(const std::string& root)> make;
    std::vector<std::string> options;
    // Has to sort between a.rm and z.rm, because the test expects it as the second of three
    // records.
    std::string entry;
    std::string reason;
    bool needsPermissions = false;
};

void PrintTo(const UnreachableCase& c, std::ostream* os) { *os << c.name; }

class UnreachableTest : public testing::TestWithParam<UnreachableCase> {};

TEST_P(UnreachableTest, GetsARecordWithTheReason) {
    const UnreachableCase& c = GetParam();
    // The superuser may read a folder whatever its mode, so the closed folder would be walked like
    // any other.
    if (c.needsPermissions && geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    TempFolder folder;
    const std::string root = folder.Path("archive");
    std::filesystem::create_directories(root);
    rmwriter::WriteFile(rmwriter::FileRecipe{}, root + "/a.rm");
    rmwriter::WriteFile(rmwriter::FileRecipe{}, root + "/z.rm");
    c.make(root);
    std::vector<std::string> args = {"--format=jsonl"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(root);
    const auto run = RunChecker(args);
    // Opens the closed folder again so that it can be removed with the rest. It stands before the
    // checks because a failed ASSERT leaves the function at once. For the two links the call fails
    // without effect.
    chmod((root + "/" + c.entry).c_str(), 0755);
    EXPECT_EQ(run.status, 1) << run.err;
    const auto records = JsonLines(run.out);
    // The sound files on either side must still be reported: an entry that cannot be reached does
    // not end the walk.
    ASSERT_EQ(records.size(), 3u) << run.out;
    EXPECT_EQ(PathOf(records[0]), root + "/a.rm");
    EXPECT_EQ(PathOf(records[1]), root + "/" + c.entry);
    EXPECT_EQ(records[1]["verdict"], "unreadable");
    EXPECT_NE(records[1]["message"].get<std::string>().find(c.reason), std::string::npos) << records[1];
    EXPECT_EQ(PathOf(records[2]), root + "/z.rm");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, UnreachableTest,
    testing::Values(UnreachableCase{"LinkLoop",
                                    [](const std::string& root) { symlink("loop", (root + "/loop").c_str()); },
                                    {"--follow"},
                                    "loop",
                                    "Too many levels of symbolic links"},
                    UnreachableCase{"DanglingLink",
                                    [](const std::string& root) { symlink("nowhere", (root + "/media").c_str()); },
                                    {"--follow"},
                                    "media",
                                    "No such file or directory"},
                    UnreachableCase{"ClosedFolder",
                                    [](const std::string& root) {
                                        mkdir((root + "/closed").c_str(), 0755);
                                        rmwriter::WriteFile(rmwriter::FileRecipe{}, root + "/closed/in.rm");
                                        // Comes last, since no file could be put into the folder
                                        // once it is closed. That file must not get a record,
                                        // because the folder stands for it.
                                        chmod((root + "/closed").c_str(), 0);
                                    },
                                    {},
                                    "closed",
                                    "Permission denied",
                                    true}),
    [](const testing::TestParamInfo<UnreachableCase>& info) { return info.param.name; });

// What --files-from takes: a file or a pipe, read as it comes; anything else
// is a usage error before anything is checked.
TEST(FilesFrom, OnlyAFileOrAPipeIsAList) {
    TempFolder folder;
    const std::string clip = folder.Path("clip.rm");
    rmwriter::WriteFile(rmwriter::FileRecipe{}, clip);
    struct Refused {
        std::string list;
        std::string reason;
    };
    // Each is refused for a reason of its own. Reading the device would never come to an end, so
    // it must be turned down by its kind and not by its content.
    for (const Refused& refused : {Refused{folder.Path(""), "a folder"}, Refused{"/dev/zero", "a device"},
                                   Refused{folder.Path("missing"), "No such file"}}) {
        const auto run = RunChecker({"--files-from", refused.list});
        EXPECT_EQ(run.status, 2) << refused.list;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(refused.reason), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Usage: vornix-check"), std::string::npos) << run.err;
    }

    // A named pipe, written while it is read.
    const std::string fifo = folder.Path("list.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a named pipe for writing waits until someone opens it for reading. On the test's own
    // thread that would block before the checker had even been started.
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        out << clip << '\n' << clip << '\n';
    });
    const auto piped = RunChecker({"--format=jsonl", "--files-from", fifo});
    // Must come before the ASSERT below: leaving the function with the thread not yet joined would
    // end the whole test program.
    writer.join();
    EXPECT_EQ(piped.status, 0) << piped.err;
    const auto records = JsonLines(piped.out);
    // The list names the same file twice and gets two records, so repeated entries are not merged.
    ASSERT_EQ(records.size(), 2u) << piped.out;
    EXPECT_EQ(PathOf(records[1]), clip);
}

TEST(FilesFrom, AnEntryTooLongForAnyPathIsReportedAndTheListGoesOn) {
    TempFolder folder;
    const std::string clip = folder.Path("clip.rm");
    rmwriter::WriteFile(rmwriter::FileRecipe{}, clip);
    // One MiB without a separator, far longer than any path the system takes.
    const std::string endless(1 << 20, 'x');
    const auto run = clitest::RunCheckerWithInput({"--format=jsonl", "--files-from", "-", "-0"},
                                                  clip + '\0' + endless + '\0' + clip + '\0');
    EXPECT_EQ(run.status, 1) << run.err;
    const auto records = JsonLines(run.out);
    ASSERT_EQ(records.size(), 3u) << run.out;
    EXPECT_EQ(PathOf(records[0]), clip);
    EXPECT_EQ(records[1]["verdict"], "unreadable");
    EXPECT_NE(records[1]["message"].get<std::string>().find("entry 2 of the list is longer than"), std::string::npos)
        << records[1]["message"];
    // The record must not repeat the whole entry: whatever it gives as the path stays below 4096
    // bytes.
    EXPECT_LT(PathOf(records[1]).size(), 4096u);
    // Reading has to pick up again right after the separator that ends the overlong entry, or this
    // third one would be lost.
    EXPECT_EQ(PathOf(records[2]), clip);
}

}  // namespace

namespace {

TEST(Terminal, AFolderRunDrawsProgressAndEndsWithTheSummary) {
    TempFolder folder;
    const std::string root = folder.Path("archive");
    MakeTree(root);
    RunOptions onTerminal;
    // Asks for output without colour codes, which would otherwise sit in the middle of the text
    // searched for below.
    onTerminal.environment = {{"NO_COLOR", "1"}};
    onTerminal.terminalStderr = true;
    const auto run = RunChecker({"--deep", root}, onTerminal);
    // The records on standard output carry no progress.
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_NE(run.out.find(root + "/damaged/cut.rm: "), std::string::npos) << run.out;
    // The last drawing counts every file; the line is blanked before the
    // summary, which stands alone on the last line.
    const auto expected = Expected(false, false);
    const std::string total = std::to_string(expected.size());
    // It tells the files and bytes done, and the time left.
    const std::size_t last = run.err.find("\r[" + total + "/" + total + " files, ");
    ASSERT_NE(last, std::string::npos) << run.err;
    const std::string drawing = run.err.substr(last, run.err.find("] ", last) - last + 2);
    EXPECT_NE(drawing.find(" of "), std::string::npos) << drawing;
    EXPECT_NE(drawing.find(", 0:00 left] "), std::string::npos) << drawing;
    // The terminal turns the summary's line feed into CR LF.
    ASSERT_GE(run.err.size(), 2u);
    EXPECT_EQ(run.err.substr(run.err.size() - 2), "\r\n");
    // The line end has to go first, because it contains a carriage return itself and the search
    // below would stop at that one.
    const std::string shown = run.err.substr(0, run.err.size() - 2);
    const std::size_t lastReturn = shown.rfind('\r');
    ASSERT_NE(lastReturn, std::string::npos);
    // What follows the last return is what stays visible on the line. It must begin with the
    // summary, so no remains of a drawing may come before it.
    const std::string summary = shown.substr(lastReturn + 1);
    EXPECT_EQ(summary.rfind(total + " files, ", 0), 0u) << summary;
    EXPECT_NE(summary.find("damaged"), std::string::npos) << summary;
}

}  // namespace
