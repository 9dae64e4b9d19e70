/*
 * Checks the information report, from its smallest parts up to the whole text. Durations and
 * padding are tested alone first; then files are built from a recipe and walked, and the text made
 * from the headers found is compared in full. The last tests cover how texts of unknown encoding
 * are turned into UTF-8 for display, both through the report and directly.
 */
#include "TestSupport.h"
#include "model/Words.h"
#include "check/header/CheckRun.h"
#include "check/file/DisplayText.h"
#include "testing/RMWriter.h"

#include <gtest/gtest.h>

using testsupport::Checker;
using testsupport::Walk;

namespace {

// The text reads days, hours, minutes, seconds and milliseconds: 86400000 ms is exactly one day.
struct DurationCase {
    std::int32_t milliseconds;
    const char* text;
};

void PrintTo(const DurationCase& c, std::ostream* out) { *out << c.milliseconds; }

class DurationTextTest : public testing::TestWithParam<DurationCase> {};

TEST_P(DurationTextTest, ShowsAClock) { EXPECT_EQ(DurationText(GetParam().milliseconds), GetParam().text); }

// 3723004 is 1 h (3600000) + 2 min (120000) + 3 s (3000) + 4 ms. The lowest value is written as a
// subtraction because 2147483648 does not fit an int; for the same reason it cannot be negated, so
// the parts have to be divided out with their sign.
INSTANTIATE_TEST_SUITE_P(Durations, DurationTextTest,
                         testing::Values(DurationCase{0, "00:00:00:00.000"}, DurationCase{5, "00:00:00:00.005"},
                                         DurationCase{1000, "00:00:00:01.000"},
                                         DurationCase{3723004, "00:01:02:03.004"},
                                         DurationCase{86400000, "01:00:00:00.000"},
                                         DurationCase{2147483647, "24:20:31:23.647"},
                                         // Each part keeps its sign, zeros go in front of it.
                                         DurationCase{-1, "00:00:00:00.0-1"}, DurationCase{-3723004, "00:-1:-2:-3.0-4"},
                                         DurationCase{-2147483647 - 1, "-24:-20:-31:-23.-648"}));

// A sign counts as a character, so "-1" gets one zero to reach three, and that zero goes before
// the sign. Text already wider than asked for is returned whole, never cut.
TEST(ZeroPad, FillsOnTheLeftUpToTheWidth) {
    EXPECT_EQ(ZeroPad("7", 2), "07");
    EXPECT_EQ(ZeroPad("5", 3), "005");
    EXPECT_EQ(ZeroPad("123", 2), "123");
    EXPECT_EQ(ZeroPad("-1", 3), "0-1");
}

rmwriter::FileRecipe ReportExample() {
    rmwriter::FileRecipe recipe;
    recipe.averageBitRate = 20000;
    recipe.averagePacketSize = 640;
    // The packet count stated in the header is set apart from the number of packets written, and
    // the report shows the stated one.
    recipe.packetCountField = 1500;
    recipe.duration = 3723004;
    recipe.content = rmwriter::ContentRecipe{"Sample", "", "", "Demo"};
    rmwriter::StreamRecipe audio;
    audio.averageBitRate = 16000;
    audio.duration = 3723004;
    audio.name = "Audio";
    audio.mimeType = "audio/x-test";
    rmwriter::StreamRecipe video;
    video.averageBitRate = 4000;
    video.duration = 3720000;
    video.name = "";
    video.mimeType = "video/x-test";
    recipe.streams = {audio, video};
    return recipe;
}

TEST(InfoReport, ShowsContentPropertiesAndEveryStream) {
    const std::string bytes = rmwriter::Build(ReportExample());
    Checker checker(bytes);
    Walk(checker.file);

    // Sections come as content, properties, then one for each stream in file order, each closed by
    // two blank lines. An empty text keeps its line and gets a filler.
    const std::string expected =
        "Content Header:\n"
        "\n"
        "Title: Sample\n"
        "Author: No Need for an Author.\n"
        "Copyright: No Need for a Copyright.\n"
        "Comment: Demo\n"
        "\n"
        "\n"
        "Properties Header: \n"
        "\n"
        "Average Bitrate: 20000\n"
        "Average Packetsize: 640\n"
        "Nr Of Packets: 1500\n"
        "Duration: 00:01:02:03.004\n"
        "\n"
        "\n"
        "Media Properties Header: \n"
        "\n"
        "Average Bitrate: 16000\n"
        "Duration: 00:01:02:03.004\n"
        "Stream Name: Audio\n"
        "Mime Type: audio/x-test\n"
        "\n"
        "\n"
        "Media Properties Header: \n"
        "\n"
        "Average Bitrate: 4000\n"
        "Duration: 00:01:02:00.000\n"
        "Stream Name: No need for a StreamName.\n"
        "Mime Type: video/x-test\n"
        "\n"
        "\n";
    EXPECT_EQ(checker.file.InfoText(), expected);
    EXPECT_EQ(checker.file.InfoText(), expected);  // built anew, same each time
}

TEST(InfoReport, LeavesOutWhatTheFileDoesNotHave) {
    rmwriter::FileRecipe recipe = ReportExample();
    // No content chunk at all drops the whole section, unlike a chunk with empty texts, which is
    // shown with fillers.
    recipe.content.reset();
    recipe.streams.clear();
    // The field is shown as a signed number, so all bits set reads -1.
    recipe.packetCountField = -1;
    const std::string bytes = rmwriter::Build(recipe);
    Checker checker(bytes);
    Walk(checker.file);
    EXPECT_EQ(checker.file.InfoText(),
              "Properties Header: \n\nAverage Bitrate: 20000\nAverage Packetsize: 640\nNr Of Packets: -1\n"
              "Duration: 00:01:02:03.004\n\n\n");
}

TEST(InfoReport, ShowsEachTextByItsOwnEncoding) {
    rmwriter::FileRecipe recipe;
    // The title is valid UTF-8, the author has the single Latin-1 byte E9. Judged as one text,
    // that byte would make the report invalid UTF-8 and the title would be converted a second
    // time, so each text has to be converted on its own.
    recipe.content = rmwriter::ContentRecipe{"Caf\xC3\xA9", "Jos\xE9", "", ""};
    const std::string bytes = rmwriter::Build(recipe);
    Checker checker(bytes);
    Walk(checker.file);
    const std::string report = checker.file.InfoText(DisplayUtf8);
    EXPECT_NE(report.find("Title: Caf\xC3\xA9\nAuthor: Jos\xC3\xA9\n"), std::string::npos);
    // Without a converter the bytes of the file go into the report unchanged.
    EXPECT_NE(checker.file.InfoText().find("Author: Jos\xE9\n"), std::string::npos);
}

TEST(DisplayText, KeepsUtf8AndTakesAnythingElseAsLatin1) {
    EXPECT_EQ(DisplayUtf8("plain"), "plain");
    EXPECT_EQ(DisplayUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");
    // A Latin-1 byte from 80 up becomes two: E9 gives C3 (C0 plus its top two bits) and A9 (80
    // plus its low six bits).
    EXPECT_EQ(DisplayUtf8("Caf\xE9"), "Caf\xC3\xA9");
    // Overlong forms and surrogates are not UTF-8.
    EXPECT_EQ(DisplayUtf8("\xC0\xAF"), "\xC3\x80\xC2\xAF");
    // These three bytes would encode the surrogate D800. They are refused as a group, so each one
    // is converted by itself.
    EXPECT_EQ(DisplayUtf8("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xC2\x80");
    // A cut sequence at the end is not UTF-8 either.
    EXPECT_EQ(DisplayUtf8("\xE2\x82"), "\xC3\xA2\xC2\x82");
}

}  // namespace
