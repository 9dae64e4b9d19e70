// RealAudio files and metafiles beside RealMedia files, as the command line
// tells them: what each is comes first, the exit status follows the status,
// and every report names them alike.

#include "CliRunner.h"
#include "testing/FFmpegFixtures.h"
#include "testing/RAWriter.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using clitest::RunChecker;
using testfiles::TempFolder;

const std::string Fixtures = VORNIX_FIXTURES_DIR;

// Each test builds its own Mixed, so the four files live in a temporary folder no other test
// shares. The folder walk below counts on exactly these four being in it.
struct Mixed {
    TempFolder folder;
    std::string sound;
    std::string cut;
    std::string metafile;
    std::string realMedia;

    Mixed() {
        // One recording serves for both the sound and the cut file, so they differ only in the
        // missing second half. The header is at the front and survives the cut, which is why both
        // are described in the same words.
        const std::string whole = rawriter::Write(rawriter::DnetAudio(Fixtures, 4));
        sound = folder.Write("sound.ra", whole);
        // The extension is in capitals here, and the records are looked up under that exact
        // spelling.
        cut = folder.Write("cut.RA", whole.substr(0, whole.size() / 2));
        metafile = folder.Write("clip.ram", "rtsp://media.example/clip.rm\n");
        realMedia = folder.Write("clip.rm", ffmpegfixtures::ReadWhole(Fixtures + "/ffmpeg-rv20-ac3.rm"));
    }
};

TEST(RealAudioCli, TheTextReportLeadsWithTheStatusThenWhatTheFileIs) {
    const Mixed files;
    struct Case {
        std::string path;
        // The text that must follow the path directly. For the cut file it stops after the status
        // word, leaving the wording of the damage open.
        const char* status;
        const char* described;
        int exit;
    };
    // Exit status 1 covers two different outcomes here: a damaged file, and an undamaged metafile
    // that is no RealMedia.
    const Case cases[] = {
        {files.sound, ": intact: the header checks out", "RealAudio version 4 file (dnet, 32 kHz, mono)", 0},
        {files.cut, ": damaged: ", "RealAudio version 4 file (dnet, 32 kHz, mono)", 1},
        {files.metafile, ": not-realmedia", "a RealMedia metafile that points to rtsp://media.example/clip.rm", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const clitest::RunResult run = RunChecker({c.path});
        EXPECT_EQ(run.status, c.exit) << run.out;
        // A position of 0 means the report opens with the path and status. A match further on
        // fails just as a missing one does.
        EXPECT_EQ(run.out.find(c.path + c.status), 0u) << run.out;
        // What the file is comes next; the RealMedia check's words never
        // stand alone or unnamed.
        EXPECT_NE(run.out.find(std::string("\n    ") + c.described +
                               "\n    header-and-index check: File Problem. This ain't no RM-File, buddy. (at offset "
                               "0)\n"),
                  std::string::npos)
            << run.out;
    }
    // Damage is what --fail-on damage fails on: a sound RealAudio file passes it.
    EXPECT_EQ(RunChecker({"--fail-on", "damage", files.sound}).status, 0);
    // The counterpart of the check above: the same option must still fail a file that really is
    // damaged.
    EXPECT_EQ(RunChecker({"--fail-on", "damage", files.cut}).status, 1);
}

TEST(RealAudioCli, AFolderWalkGivesEveryFileARecordInEveryReport) {
    const Mixed files;
    // The HTML report goes to a second folder, so that it cannot turn up as a fifth file in the
    // walk.
    TempFolder out;
    const clitest::RunResult run =
        RunChecker({"--format", "jsonl", "--html", out.Path("r.html"), files.folder.Path("")});
    const std::vector<nlohmann::json> records = clitest::JsonLines(run.out);
    // This stops the test when a record is missing, before the lookups by name below would throw.
    ASSERT_EQ(records.size(), 4u) << run.out << run.err;
    std::map<std::string, nlohmann::json> byName;
    // Records are keyed by the path below the folder, as in "sound.ra". Cutting off the length of
    // Path("") works because the folder is given on the command line in that same form.
    for (const nlohmann::json& record : records)
        byName[record.at("file").get<std::string>().substr(files.folder.Path("").size())] = record;
    EXPECT_EQ(byName.at("sound.ra").at("format").at("family"), "RealAudio");
    EXPECT_EQ(byName.at("sound.ra").at("status"), "intact");
    // Verdict and status may disagree: the file is intact as RealAudio while the RealMedia check
    // still reports a file problem.
    EXPECT_EQ(byName.at("sound.ra").at("verdict"), "file-problem");
    EXPECT_EQ(byName.at("cut.RA").at("status"), "damaged");
    EXPECT_EQ(byName.at("clip.ram").at("format").at("family"), "RealMedia metafile");
    EXPECT_EQ(byName.at("clip.ram").at("status"), "not-realmedia");
    EXPECT_EQ(byName.at("clip.rm").at("format").at("family"), "RealMedia");
    EXPECT_EQ(byName.at("clip.rm").at("format").at("pronom"), "x-fmt/190");
    const std::string csv = RunChecker({"--format", "csv", files.sound}).out;
    // The description holds commas itself, so it has to be quoted. The commas outside the quotes
    // show that it fills one whole field.
    EXPECT_NE(csv.find(",\"RealAudio version 4 file (dnet, 32 kHz, mono)\","), std::string::npos) << csv;
    const std::string html = testfiles::ReadWhole(out.Path("r.html"));
    EXPECT_NE(html.find("RealAudio version 4 file (dnet, 32 kHz, mono). Status damaged: "), std::string::npos);
    EXPECT_NE(html.find("a RealMedia metafile that points to rtsp://media.example/clip.rm"), std::string::npos);
    // The apostrophe is searched for as a character reference, so this only matches the check's
    // words in their escaped form.
    EXPECT_EQ(html.find("ain&#39;t no RM-File"), std::string::npos);
}

TEST(RealAudioCli, ACutFileIsMendedAndTheCopyChecksIntact) {
    const Mixed files;
    TempFolder out;
    const std::string copy = out.Path("cut.repaired.ra");
    const clitest::RunResult run = RunChecker({"--repair", copy, files.cut});
    EXPECT_NE(run.out.find("mended copy written: " + copy), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("cut off by the end of the file"), std::string::npos) << run.out;
    // The copy is judged by a second, separate run. With --decode the expected sentence also
    // covers the decoding of every frame, which a plain check does not claim.
    const clitest::RunResult again = RunChecker({"--decode", copy});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find(": intact: the header checks out and all the audio it announces is there in "
                             "whole frames, and every frame decodes"),
              std::string::npos)
        << again.out;
}

// A file with nothing of the format in it has no header chunks to be broken.
TEST(RealAudioCli, AFileOfNoMediaHasNothingToRepair) {
    const Mixed files;
    TempFolder out;
    const std::string text = files.folder.Write("notes.txt", "shopping list\n");
    const std::pair<std::string, const char*> cases[] = {
        {text,
         "not repaired: This is no RealMedia file and no media packets were found in it, so there is "
         "nothing to repair. Nothing was written."},
        {files.metafile,
         "not repaired: A metafile holds the addresses of streams, no media, so there is nothing "
         "to repair. Nothing was written."},
    };
    // Both files are given the same target path, and neither run may create it.
    for (const auto& [file, words] : cases) {
        const clitest::RunResult run = RunChecker({"--repair", out.Path("copy.rm"), file});
        EXPECT_NE(run.out.find(words), std::string::npos) << run.out;
        EXPECT_FALSE(std::filesystem::exists(out.Path("copy.rm")));
    }
}

// Standard input as a FILE is checked as any file is, and named "-".
TEST(StandardInput, IsCheckedAsAFileNamedDash) {
    const Mixed files;
    // These are the bytes of sound.ra, so what is read from standard input can be compared with a
    // check of the file itself.
    const std::string bytes = ffmpegfixtures::ReadWhole(files.sound);
    const clitest::RunResult text = clitest::RunCheckerWithInput({"-"}, bytes);
    EXPECT_EQ(text.status, 0) << text.out << text.err;
    // Searching backwards from position 0 can only match at the very start, so the result is 0 or
    // npos.
    EXPECT_EQ(text.out.rfind("-: intact: ", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("\n    RealAudio version 4 file (dnet, 32 kHz, mono)\n"), std::string::npos) << text.out;
    // A named file comes before "-" to show that the two mix in one run. The records follow the
    // order of the arguments, which puts standard input at index 1.
    const auto records = clitest::JsonLines(
        clitest::RunCheckerWithInput({"--format", "jsonl", "--hash", "sha256", files.realMedia, "-"}, bytes).out);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].at("file"), "-");
    EXPECT_EQ(records[1].at("size"), bytes.size());
    EXPECT_EQ(
        records[1].at("sha256"),
        clitest::JsonLines(RunChecker({"--format", "jsonl", "--hash", "sha256", files.sound}).out).at(0).at("sha256"));
    // Once only: a second "-" would find nothing left to read.
    EXPECT_EQ(clitest::RunCheckerWithInput({"-", "-"}, bytes).status, 2);
    // Here the list of files already takes standard input, so it cannot be a FILE as well. Status
    // 2 sets this refusal apart from the 1 of a failed check.
    EXPECT_EQ(clitest::RunCheckerWithInput({"--files-from", "-", "-"}, bytes).status, 2);
}

// "-" as the HTML report is standard output, which then carries the page alone.
TEST(StandardOutput, TakesTheHtmlPageGivenAsDash) {
    const Mixed files;
    const clitest::RunResult run = RunChecker({"--html", "-", files.folder.Path("")});
    EXPECT_EQ(run.status, 1) << run.err;  // a cut file and a metafile are among them
    EXPECT_EQ(run.out.rfind("<!DOCTYPE html>", 0), 0u) << run.out.substr(0, 200);
    EXPECT_NE(run.out.find("RealAudio version 4 file (dnet, 32 kHz, mono)"), std::string::npos);
    EXPECT_EQ(run.out.find("not a RealMedia file (File Problem."), std::string::npos);
    EXPECT_NE(run.out.find("</html>"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(files.folder.Path("-")));
    // The page and the JSON lines would both go to standard output, so the combination is refused
    // with status 2, even for a sound file.
    EXPECT_EQ(RunChecker({"--html", "-", "--format", "jsonl", files.sound}).status, 2);
}

}  // namespace
