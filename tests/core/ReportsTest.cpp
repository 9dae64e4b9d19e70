// The small pieces the batch reports are made of: the CSV cell, the command
// line in the HTML report's head and the counts of the progress line.

#include "check/batch/CsvReport.h"
#include "check/batch/HtmlReport.h"
#include "check/batch/RecordJson.h"
#include "check/batch/RunSummary.h"
#include "check/file/VerdictAndStatus.h"

#include <gtest/gtest.h>

namespace {

// The guard looks only at the first character: a cell that starts with =, +, -, @, tab or carriage
// return gets an apostrophe in front, while "a=b+c" stays bare. Quoting comes after the guard, so
// the apostrophe ends up inside the quotes: =A1,B1 is written "'=A1,B1". A leading tab needs just
// the guard, a leading carriage return both.
TEST(CsvField, GuardsFormulasAndQuotesAsRfc4180Says) {
    struct Case {
        std::string cell;
        std::string written;
    };
    const Case cases[] = {
        {"", ""},
        {"clip.rm", "clip.rm"},
        {"a=b+c", "a=b+c"},
        {"=SUM(1+1)", "'=SUM(1+1)"},
        {"+1", "'+1"},
        {"-2", "'-2"},
        {"@cmd", "'@cmd"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"=A1,B1", "\"'=A1,B1\""},
        {"=\"quoted\"", "\"'=\"\"quoted\"\"\""},
        {"'=already", "'=already"},
        {"line\nbreak", "\"line\nbreak\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(CsvField(c.cell), c.written) << c.cell;
}

// Words are joined by one space, and a word goes into single quotes only when the shell would not
// read it back as it stands. An apostrophe can't stand inside single quotes, so it closes them,
// adds \' and opens them again. An empty word must be written as '' or it would vanish from the
// command line.
TEST(ShellQuoted, ReadsBackIntoTheSameWords) {
    EXPECT_EQ(ShellQuoted({"vornix-check", "--deep", "-j", "2", "/a/b.rm"}), "vornix-check --deep -j 2 /a/b.rm");
    EXPECT_EQ(ShellQuoted({"x", "my archive", "it's", ""}), "x 'my archive' 'it'\\''s' ''");
    EXPECT_EQ(ShellQuoted({"$HOME", "a;b", "*"}), "'$HOME' 'a;b' '*'");
}

// The time left follows the bytes, not the files: elapsed seconds times bytes left over bytes
// done. In the "hours" case that is 1 s * 3,999,000 / 1,000 = 3999 s, or 1:06:39.
TEST(ProgressText, TellsFilesBytesAndTimeLeft) {
    struct Case {
        const char* name;
        std::size_t done;
        std::uint64_t bytesDone;
        BatchProgress progress;
        double elapsed;
        std::string text;
    };
    // While `all` is false the totals are lower bounds: they are shown with a "+" and no time left
    // is given.
    auto found = [](std::size_t files, std::uint64_t bytes, bool all) {
        BatchProgress progress;
        progress.found = files;
        progress.foundBytes = bytes;
        progress.inputDone = all;
        return progress;
    };
    // With a byte total of 0 there is nothing to measure against, so both the "of" part and the
    // time are left out. The last case has 0.5 s * 100 / 900, about 0.06 s, to go and still shows
    // 0:01.
    const Case cases[] = {
        {"half the bytes in 10 s", 1, 500'000, found(4, 1'000'000, true), 10.0,
         "[1/4 files, 488.3 KiB of 976.6 KiB, 0:10 left]"},
        {"still walking", 3, 2'000, found(40, 9'000, false), 1.0, "[3/40+ files, 2.0 KiB of 8.8+ KiB]"},
        {"sizes not asked", 2, 300, found(5, 0, true), 1.0, "[2/5 files, 300 bytes]"},
        {"every file done", 4, 1'000'000, found(4, 1'000'000, true), 3.0,
         "[4/4 files, 976.6 KiB of 976.6 KiB, 0:00 left]"},
        {"empty files go by files", 1, 0, found(3, 0, true), 2.0, "[1/3 files, 0 bytes]"},
        {"hours", 1, 1'000, found(2, 4'000'000, true), 1.0, "[1/2 files, 1000 bytes of 3.8 MiB, 1:06:39 left]"},
        {"a fraction of a second rounds up", 9, 900, found(10, 1'000, true), 0.5,
         "[9/10 files, 900 bytes of 1000 bytes, 0:01 left]"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgressText(c.done, c.bytesDone, c.progress, c.elapsed), c.text) << c.name;
}

// Paths that are no UTF-8 are kept as base64 (RFC 4648, with padding):
// every byte value and every length of the last group come back as given,
// and a text that is no base64 is refused, not half read.
TEST(Base64, KeepsEveryByteOfAPath) {
    std::string all;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // Six bytes remain from 250 on, so length 6 is the longest these slices can get; 0 to 6 meets
    // each remainder of a division by three at least twice.
    for (std::size_t length = 0; length <= 6; ++length) {
        const std::string bytes = all.substr(250, length);
        EXPECT_EQ(FromBase64(Base64(bytes)), bytes) << length;
    }
    EXPECT_EQ(FromBase64(Base64(all)), all);
    // Seven bytes leave one in the last group, hence the two padding signs.
    EXPECT_EQ(Base64("caf\xE9.rm"), "Y2Fm6S5ybQ==");
    EXPECT_EQ(FromBase64("Y2Fm6S5ybQ=="), "caf\xE9.rm");
    // Nine characters are no whole number of groups of four; the next text has the right length
    // but a character outside the alphabet.
    EXPECT_ANY_THROW(FromBase64("Y2Fm6S5yb"));
    EXPECT_ANY_THROW(FromBase64("Y2F*"));
}

// The header-and-index check's verdict beside the status: named as that
// check's, and where the two seem to disagree, why.
TEST(VerdictAndStatus, NamesTheVerdictAndSaysWhyWhereTheyDiffer) {
    struct Case {
        const char* name;
        Verdict verdict;
        HealthStatus status;
        bool why;
    };
    // An index problem agrees with IndexMissing and lost data with Damaged; crossing the two pairs
    // calls for a reason, as does OK beside anything but Intact.
    const Case cases[] = {
        {"both sound", Verdict::Ok, HealthStatus::Intact, false},
        {"no index, nothing lost", Verdict::IndexProblem, HealthStatus::IndexMissing, false},
        {"OK beside damage", Verdict::Ok, HealthStatus::Damaged, true},
        {"OK beside wrong counts", Verdict::Ok, HealthStatus::IndexMissing, true},
        {"data lost beside nothing lost", Verdict::DataProblem, HealthStatus::IndexMissing, true},
        {"broken header beside nothing lost", Verdict::HeaderProblem, HealthStatus::IndexMissing, true},
        {"index problem beside damage", Verdict::IndexProblem, HealthStatus::Damaged, true},
        {"data lost beside damage", Verdict::DataProblem, HealthStatus::Damaged, false},
        {"not RealMedia twice", Verdict::FileProblem, HealthStatus::NotRealMedia, false},
        {"unreadable twice", Verdict::Unreadable, HealthStatus::Unreadable, false},
        {"read, then refused", Verdict::Ok, HealthStatus::Unreadable, true},
    };
    for (const Case& c : cases) {
        FileResult result;
        result.verdict = c.verdict;
        EXPECT_EQ(WhyVerdictAndStatusDiffer(result), "") << c.name << ": no status, nothing to differ from";
        // The health has to be filled in before its status can be set through the arrow.
        result.health = Health{};
        result.health->status = c.status;
        // Only whether a reason is given is compared, not its wording.
        EXPECT_EQ(!WhyVerdictAndStatusDiffer(result).empty(), c.why) << c.name;
    }

    // The line break in the message becomes a space so that the text stays on one line, and the
    // offset is added only when one is set.
    FileResult result;
    result.verdict = Verdict::IndexProblem;
    result.message = "No Index found.\nYou'll need to rebuild the index.";
    EXPECT_EQ(HeaderCheckLine(result),
              "header-and-index check: Index Problem. No Index found. You'll need to rebuild the index.");
    result.verdict = Verdict::Unreadable;
    result.message = "cannot be read: Input/output error";
    result.offset = 4878;
    EXPECT_EQ(HeaderCheckLine(result),
              "header-and-index check: WTF? cannot be read: Input/output error (at offset 4878)");
    EXPECT_EQ(HeaderCheckLine(FileResult{}), "header-and-index check: OK");
}

}  // namespace
