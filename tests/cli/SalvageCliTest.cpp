// Files FFmpeg wrote whose start was hit (header chunks zeroed or
// overwritten, the first part missing, a header size garbled): the packets
// that follow are found without the headers and the file is damaged, not
// "not RealMedia". Files of other kinds stay not-realmedia.

#include "CliRunner.h"
#include "RealFileShapes.h"
#include "testing/FFmpegFixtures.h"
#include "testing/RMWriter.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>

using clitest::RunChecker;
using testfiles::TempFolder;

namespace {

std::string ReadFixture(const std::string& name) {
    return ffmpegfixtures::ReadWhole(std::string(VORNIX_FIXTURES_DIR) + "/" + name);
}

std::string RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
    return bytes;
}

nlohmann::json Record(const std::string& file) {
    const auto run = RunChecker({"--format", "jsonl", file});
    return nlohmann::json::parse(run.out.substr(0, run.out.find('\n')));
}

struct HeadlessCase {
    const char* name;
    const char* fixture;
    std::function<std::string(std::string)> damage;
    // Packets that must be found: all of them where only the headers were hit.
    std::size_t packets;
};

void PrintTo(const HeadlessCase& c, std::ostream* out) { *out << c.name; }

std::string ZeroHeaders(std::string bytes) {
    const std::size_t data = bytes.find("DATA");
    std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(data + 18), '\0');
    return bytes;
}

std::string RandomStart(std::string bytes) { return bytes.replace(0, 1500, RandomBytes(1500, 7)); }
std::string FirstFifthMissing(std::string bytes) { return bytes.substr(bytes.size() / 5); }
std::string MdprSizeGarbled(std::string bytes) {
    bytes.replace(bytes.find("MDPR") + 4, 4, std::string("\x7f\0\0\0", 4));
    return bytes;
}
// Every field of the properties after its preamble random.
std::string PropGarbled(std::string bytes) { return bytes.replace(bytes.find("PROP") + 10, 40, RandomBytes(40, 11)); }
// The properties' data offset names the start of the file: the walk reads
// every header, but the data chunk it is sent to holds no packet.
std::string DataOffsetGarbled(std::string bytes) {
    bytes.replace(bytes.find("PROP") + 10 + 32, 4, std::string(4, '\0'));
    return bytes;
}
std::string PropSizeGarbled(std::string bytes) {
    bytes.replace(bytes.find("PROP") + 4, 4, std::string("\0\0\x7f\0", 4));
    return bytes;
}
// The last media properties chunk before the data says it is 3 bytes long:
// the walk reaches the data through the properties and never sees it.
std::string LastMdprSizeGarbled(std::string bytes) {
    bytes.replace(bytes.rfind("MDPR", bytes.find("DATA")) + 4, 4, std::string("\0\0\0\x03", 4));
    return bytes;
}
// ... or that it reaches far past the data, to the end of the file and on.
std::string LastMdprSizePastTheData(std::string bytes) {
    bytes.replace(bytes.rfind("MDPR", bytes.find("DATA")) + 4, 4, std::string("\x7f\0\0\0", 4));
    return bytes;
}

class Headless : public testing::TestWithParam<HeadlessCase> {};

TEST_P(Headless, PacketsAreFoundWithoutTheHeaders) {
    const HeadlessCase& c = GetParam();
    TempFolder folder;
    const std::string file = folder.Path("file.rm");
    std::ofstream(file, std::ios::binary) << c.damage(ReadFixture(c.fixture));

    const nlohmann::json record = Record(file);
    EXPECT_EQ(record.at("status"), "damaged") << record.dump();
    EXPECT_GE(record.at("packets").get<std::size_t>(), c.packets) << record.dump();
    const nlohmann::json& findings = record.at("findings");
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings[0].at("code"), "headers-lost");
    EXPECT_EQ(findings[0].at("severity"), "error");
    EXPECT_EQ(findings.back().at("code"), "packets-found");
}

INSTANTIATE_TEST_SUITE_P(
    FFmpeg, Headless,
    testing::Values(HeadlessCase{"Rv20Ac3HeadersZeroed", "ffmpeg-rv20-ac3.rm", ZeroHeaders, 34},
                    HeadlessCase{"Rv10Real144HeadersZeroed", "ffmpeg-rv10-real144.rm", ZeroHeaders, 56},
                    HeadlessCase{"Rv20Ac3RandomStart", "ffmpeg-rv20-ac3.rm", RandomStart, 28},
                    HeadlessCase{"Rv10Real144RandomStart", "ffmpeg-rv10-real144.rm", RandomStart, 50},
                    HeadlessCase{"Rv20Ac3FirstFifthMissing", "ffmpeg-rv20-ac3.rm", FirstFifthMissing, 25},
                    HeadlessCase{"Rv10Real144FirstFifthMissing", "ffmpeg-rv10-real144.rm", FirstFifthMissing, 45},
                    HeadlessCase{"Rv20Ac3MdprSizeGarbled", "ffmpeg-rv20-ac3.rm", MdprSizeGarbled, 34},
                    // Audio alone whose every packet FFmpeg stamps with time 0.
                    HeadlessCase{"Real144AudioHeadersZeroed", "ffmpeg-real144-audio.rm", ZeroHeaders, 201},
                    HeadlessCase{"Real144AudioRandomStart", "ffmpeg-real144-audio.rm", RandomStart, 162},
                    HeadlessCase{"Real144AudioFirstFifthMissing", "ffmpeg-real144-audio.rm", FirstFifthMissing, 167}),
    [](const testing::TestParamInfo<HeadlessCase>& info) { return std::string(info.param.name); });

// With a sound file of the same source as reference, a repaired copy keeps
// every packet found and checks intact; FFmpeg reads it cleanly.
TEST_P(Headless, ReferenceGivesTheHeadersOfACopyThatChecksIntact) {
    const HeadlessCase& c = GetParam();
    TempFolder folder;
    const std::string file = folder.Path("file.rm");
    std::ofstream(file, std::ios::binary) << c.damage(ReadFixture(c.fixture));
    const std::string copy = folder.Path("copy.rm");
    const std::string reference = std::string(VORNIX_FIXTURES_DIR) + "/" + c.fixture;

    const auto run = RunChecker({"--json", "--repair", copy, "--reference", reference, file});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const nlohmann::json record = nlohmann::json::parse(run.out.substr(0, run.out.find('\n')));
    const nlohmann::json& repair = record.at("repair");
    ASSERT_TRUE(repair.at("written").get<bool>()) << run.out;
    // The reference is named where the copy took something from it: where
    // the file's own media properties survive, it needs nothing of it.
    bool fromReference = false;
    for (const nlohmann::json& chunk : repair.at("header_chunks")) fromReference |= chunk.at("from") == "reference";
    EXPECT_EQ(fromReference, std::string(c.name).find("MdprSizeGarbled") == std::string::npos) << run.out;
    EXPECT_EQ(repair.value("reference", ""), fromReference ? reference : "");
    EXPECT_EQ(repair.at("kept").at("packets"), record.at("packets"));

    const nlohmann::json checked = Record(copy);
    EXPECT_EQ(checked.at("verdict"), "ok") << checked.dump();
    EXPECT_EQ(checked.at("status"), "intact") << checked.dump();

    // FFmpeg reads the copy without a word; its decoders may only miss what
    // the lost start held (the first frames need the keyframe before them).
    const auto probe = clitest::RunProgram("ffprobe", {"-v", "error", copy});
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.err, "") << probe.err;
    const auto decoded = clitest::RunProgram("ffmpeg", {"-v", "error", "-i", copy, "-f", "null", "-"});
    EXPECT_EQ(decoded.status, 0);
    std::istringstream said(decoded.err);
    for (std::string line; std::getline(said, line);)
        EXPECT_NE(line.find("first frame is no keyframe"), std::string::npos) << decoded.err;
}

TEST(Headless, AReferenceOfAnotherSourceIsRefused) {
    TempFolder folder;
    const std::string file = folder.Path("file.rm");
    std::ofstream(file, std::ios::binary) << ZeroHeaders(ReadFixture("ffmpeg-rv20-ac3.rm"));
    const std::string copy = folder.Path("copy.rm");
    // Header chunks no writer makes: 17 MB of codec data.
    rmwriter::FileRecipe huge;
    huge.streams[0].typeSpecific = std::string(17 << 20, '\x01');
    const std::string hugeReference = folder.Path("huge.rm");
    rmwriter::WriteFile(huge, hugeReference);
    const struct {
        const char* name;
        std::string reference;
        const char* reason;
    } cases[] = {
        // The same stream numbers, other codecs: the decoders tell.
        {"OtherCodecs", std::string(VORNIX_FIXTURES_DIR) + "/ffmpeg-rv10-real144.rm", "FFmpeg's decoders reject"},
        {"NotRealMedia", file, "The reference file's header chunks cannot be read"},
        {"HeadersLargerThanAnyRealFile", hugeReference, "more than any real file's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = RunChecker({"--repair", copy, "--reference", c.reference, file});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find(c.reason), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Nothing was written."), std::string::npos) << run.out;
        EXPECT_FALSE(std::filesystem::exists(copy));
    }
    // Nothing of the work is left beside the copy either.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path(""))) ++entries;
    EXPECT_EQ(entries, 2u);
}

// Audio whose packets FFmpeg's demuxer cannot hand over with another codec's
// header chunks: no frame reaches a decoder to be rejected, and the copy is
// refused all the same. With the right reference it is made.
TEST(Headless, AReferenceWhoseCodecFFmpegCannotHandOverIsRefused) {
    TempFolder folder;
    const std::string file = folder.Path("file.rm");
    std::ofstream(file, std::ios::binary) << ZeroHeaders(ReadFixture("ffmpeg-real144-audio.rm"));
    const std::string copy = folder.Path("copy.rm");
    for (const char* other : {"ffmpeg-rv20-ac3.rm", "ffmpeg-rv10-real144.rm"}) {
        SCOPED_TRACE(other);
        const auto run =
            RunChecker({"--repair", copy, "--reference", std::string(VORNIX_FIXTURES_DIR) + "/" + other, file});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("The reference's codec does not fit the packets: with them FFmpeg's demuxer does not "
                               "hand its decoders 201 of the 201 packets found."),
                  std::string::npos)
            << run.out;
        EXPECT_FALSE(std::filesystem::exists(copy));
    }
    const auto run = RunChecker(
        {"--repair", copy, "--reference", std::string(VORNIX_FIXTURES_DIR) + "/ffmpeg-real144-audio.rm", file});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Record(copy).at("status"), "intact");
}

// A reference with streams the packets found do not use (its own logical
// stream, stream numbers repeated): the copy takes only the streams the
// packets use, each once.
TEST(Headless, TheCopyTakesOnlyTheStreamsThePacketsUse) {
    TempFolder folder;
    const std::string sound = ReadFixture("ffmpeg-rv20-ac3.rm");
    const std::string file = folder.Path("file.rm");
    std::ofstream(file, std::ios::binary) << ZeroHeaders(sound);
    realshapes::RealFile shape = realshapes::Parse(sound);
    const auto mdpr = std::find_if(shape.headers.begin(), shape.headers.end(),
                                   [](const std::string& h) { return h.compare(0, 4, "MDPR") == 0; });
    shape.headers.insert(mdpr, *mdpr);  // stream 0 twice
    realshapes::Shape logical;
    logical.logicalFileInfo = true;
    const std::string reference = folder.Path("reference.rm");
    std::ofstream(reference, std::ios::binary) << realshapes::Reshape(shape, logical).bytes;
    const std::string copy = folder.Path("copy.rm");
    const auto run = RunChecker({"--repair", copy, "--reference", reference, file});
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string copied = testfiles::ReadWhole(copy);
    std::size_t streams = 0;
    for (std::size_t at = copied.find("MDPR"); at < copied.find("DATA"); at = copied.find("MDPR", at + 4)) ++streams;
    EXPECT_EQ(streams, 2u);
    EXPECT_EQ(copied.find("logical-fileinfo"), std::string::npos);
}

// Work files a killed run left beside its copies (where the file system
// has no files without a name) go with the next run's copy there; those a
// running process still holds stay, and so does every other file.
TEST(Headless, LeftoversOfAKilledRunGoWithTheNextCopy) {
    TempFolder folder;
    const std::string file = folder.Path("file.rm");
    std::ofstream(file, std::ios::binary) << ZeroHeaders(ReadFixture("ffmpeg-rv20-ac3.rm"));
    const std::vector<std::string> leftovers = {".copy.rm.salvage-a1B2c3", ".vornix-repair-Zz9Zz9",
                                                ".other name.rm.salvage-XXXXXX"};
    const std::vector<std::string> kept = {".vornix-repair-notes.txt", "copy.rm.salvage-a1B2c3",
                                           ".held.rm.salvage-q1w2e3"};
    for (const std::string& name : leftovers) std::ofstream(folder.Path(name)) << "half a copy";
    for (const std::string& name : kept) std::ofstream(folder.Path(name)) << "not ours to remove";
    // A run still at work holds its file locked.
    const int held = ::open(folder.Path(".held.rm.salvage-q1w2e3").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    const auto run = RunChecker({"--repair", folder.Path("copy.rm"), "--reference",
                                 std::string(VORNIX_FIXTURES_DIR) + "/ffmpeg-rv20-ac3.rm", file});
    ::close(held);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("removed 3 work files a killed run left beside the copy"), std::string::npos) << run.out;
    for (const std::string& name : leftovers) EXPECT_FALSE(std::filesystem::exists(folder.Path(name))) << name;
    for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(folder.Path(name))) << name;
}

// A rerun from the state gives the records of a salvage byte for byte:
// the reference and where each header chunk came from included.
TEST(Headless, ARerunFromTheStateGivesTheSameRecords) {
    TempFolder folder;
    const std::string archive = folder.Path("archive");
    std::filesystem::create_directories(archive);
    std::ofstream(archive + "/headless.rm", std::ios::binary) << ZeroHeaders(ReadFixture("ffmpeg-rv20-ac3.rm"));
    std::ofstream(archive + "/no-index.rm", std::ios::binary) << ReadFixture("ffmpeg-rv20-ac3.rm");
    const std::string reference = std::string(VORNIX_FIXTURES_DIR) + "/ffmpeg-rv20-ac3.rm";
    for (const char* format : {"jsonl", "text"}) {
        SCOPED_TRACE(format);
        const std::string state = folder.Path(std::string("state-") + format + ".db");
        const std::string out = folder.Path(std::string("out-") + format);
        const std::vector<std::string> args = {"--format", format,        "--state", state,  "--repair-dir",
                                               out,        "--reference", reference, archive};
        const auto first = RunChecker(args);
        const auto again = RunChecker(args);
        ASSERT_NE(first.out.find("reference"), std::string::npos) << first.out;
        EXPECT_EQ(again.out, first.out);
    }
}

// Bytes crafted to chain as packets in ten thousand short stretches: the
// record stays small (the notes and the lost ranges capped and counted),
// and a rerun from the state gives it again byte for byte.
TEST(Headless, ManyShortStretchesKeepTheRecordSmall) {
    std::size_t stretches = 0;
    const std::string bytes = rmwriter::ChainedStretches(2u << 20, &stretches);
    TempFolder folder;
    const std::string file = folder.Path("crafted.rm");
    std::ofstream(file, std::ios::binary) << bytes;

    const std::vector<std::string> args = {"--format=jsonl", "--state", folder.Path("state.db"), file};
    const auto first = RunChecker(args);
    ASSERT_LT(first.out.size(), 200u * 1024) << first.out.size();
    const nlohmann::json record = nlohmann::json::parse(first.out);
    EXPECT_EQ(record.at("status"), "damaged");
    EXPECT_EQ(record.at("findings").size(), 12u);  // the error, ten stretches, the count of the rest
    const nlohmann::json& damage = record.at("damage");
    EXPECT_EQ(damage.at("packets_found"), stretches * 12);
    EXPECT_EQ(damage.at("ranges").size(), 1000u);
    EXPECT_EQ(damage.at("ranges_not_listed"), stretches - 1000);  // before the first and between
    if (record.contains("map")) {
        EXPECT_LE(record.at("map").at("lost").size(), 2000u);
    }
    EXPECT_EQ(RunChecker(args).out, first.out);
    const auto text = RunChecker({file});
    EXPECT_LT(std::count(text.out.begin(), text.out.end(), '\n'), 20) << text.out;
}

// A batch repair takes the reference for every file whose headers are
// broken, and repairs the others as always.
TEST(Headless, RepairDirTakesTheReferenceForFilesWithoutHeaders) {
    TempFolder folder;
    const std::string archive = folder.Path("archive");
    std::filesystem::create_directories(archive + "/a");
    std::ofstream(archive + "/a/headless.rm", std::ios::binary) << ZeroHeaders(ReadFixture("ffmpeg-rv20-ac3.rm"));
    std::ofstream(archive + "/a/no-index.rm", std::ios::binary) << ReadFixture("ffmpeg-rv20-ac3.rm");
    const std::string reference = std::string(VORNIX_FIXTURES_DIR) + "/ffmpeg-rv20-ac3.rm";
    const std::string out = folder.Path("out");

    const auto run = RunChecker({"--format", "jsonl", "--repair-dir", out, "--reference", reference, archive});
    std::istringstream lines(run.out);
    std::size_t written = 0;
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json record = nlohmann::json::parse(line);
        ASSERT_TRUE(record.at("repair").at("written").get<bool>()) << line;
        const bool headless = record.at("file").get<std::string>().find("headless") != std::string::npos;
        EXPECT_EQ(record.at("repair").contains("reference"), headless) << line;
        ++written;
    }
    EXPECT_EQ(written, 2u);
    for (const char* copy : {"/a/headless.repaired.rm", "/a/no-index.repaired.rm"}) {
        SCOPED_TRACE(copy);
        EXPECT_EQ(Record(out + copy).at("status"), "intact");
    }

    const auto alone = RunChecker({"--reference", reference, archive});
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("--reference needs --repair or --repair-dir"), std::string::npos) << alone.err;
}

// The reference is an input, often the only good copy: no output replaces
// it, whatever --force says, for a salvage, a repair or a report.
TEST(Headless, NoOutputReplacesTheReference) {
    TempFolder folder;
    const std::string headless = folder.Path("headless.rm");
    std::ofstream(headless, std::ios::binary) << ZeroHeaders(ReadFixture("ffmpeg-rv20-ac3.rm"));
    const std::string indexless = folder.Path("no-index.rm");
    std::ofstream(indexless, std::ios::binary) << ReadFixture("ffmpeg-rv20-ac3.rm");
    const std::string reference = folder.Path("reference.rm");
    const std::string sound = ReadFixture("ffmpeg-rv20-ac3.rm");
    std::ofstream(reference, std::ios::binary) << sound;
    const std::string linked = folder.Path("linked.rm");
    std::filesystem::create_symlink(reference, linked);
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* said;
    } cases[] = {
        {"SalvageOverIt",
         {"--repair", reference, "--force", "--reference", reference, headless},
         1,
         "is the reference file; the copy must go elsewhere."},
        {"SalvageOverALinkToIt",
         {"--repair", linked, "--force", "--reference", reference, headless},
         1,
         "is the reference file; the copy must go elsewhere."},
        {"RepairOverIt",
         {"--repair", reference, "--force", "--reference", reference, indexless},
         1,
         "is the reference file; the copy must go elsewhere."},
        {"ReportOverIt",
         {"--html", reference, "--repair-dir", folder.Path("out"), "--reference", reference, headless},
         2,
         "it is one of the files being checked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = RunChecker(c.args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
        EXPECT_EQ(testfiles::ReadWhole(reference), sound);
    }
}

void ExpectFFmpegReadsCleanly(const std::string& copy) {
    const auto probe = clitest::RunProgram("ffprobe", {"-v", "error", copy});
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.err, "") << probe.err;
    const auto decoded = clitest::RunProgram("ffmpeg", {"-v", "error", "-i", copy, "-f", "null", "-"});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.err, "") << decoded.err;
}

// Where the walk fails on a garbled field or size but the media properties
// still stand, the copy is rebuilt from what survives, without a reference:
// every packet kept, FFmpeg reads it as it read the file before the damage.
TEST(Headless, HeadersThatSurviveAreRebuiltWithoutAReference) {
    const struct {
        const char* name;
        std::function<std::string(std::string)> damage;
        bool mdprSizeMended;
    } damages[] = {
        {"PropGarbled", PropGarbled, false},
        {"PropSizeGarbled", PropSizeGarbled, false},
        {"MdprSizeGarbled", MdprSizeGarbled, true},
        {"DataOffsetGarbled", DataOffsetGarbled, false},
    };
    for (const char* fixture : {"ffmpeg-rv20-ac3.rm", "ffmpeg-rv10-real144.rm"}) {
        for (const auto& d : damages) {
            SCOPED_TRACE(std::string(fixture) + " " + d.name);
            TempFolder folder;
            const std::string file = folder.Path("file.rm");
            std::ofstream(file, std::ios::binary) << d.damage(ReadFixture(fixture));
            const std::string copy = folder.Path("copy.rm");

            const auto run = RunChecker({"--json", "--repair", copy, file});
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            const nlohmann::json record = nlohmann::json::parse(run.out.substr(0, run.out.find('\n')));
            EXPECT_NE(record.at("findings")[0].at("text").get<std::string>().find("a repair can rebuild them"),
                      std::string::npos)
                << record.dump();
            const nlohmann::json& repair = record.at("repair");
            ASSERT_TRUE(repair.at("written").get<bool>()) << run.out;
            EXPECT_FALSE(repair.contains("reference"));
            EXPECT_EQ(repair.at("kept").at("packets"), record.at("packets"));
            EXPECT_EQ(repair.at("dropped").at("packets"), 0);
            for (const nlohmann::json& chunk : repair.at("header_chunks")) {
                const std::string tag = chunk.at("chunk");
                EXPECT_EQ(chunk.at("from"), tag == "PROP" ? "rebuilt" : "file") << chunk.dump();
                const bool mended = tag == "MDPR" && chunk.at("stream") == 0 && d.mdprSizeMended;
                EXPECT_EQ(chunk.contains("size_mended"), mended) << chunk.dump();
            }
            EXPECT_EQ(Record(copy).at("status"), "intact");
            ExpectFFmpegReadsCleanly(copy);
        }
    }
}

// With the media properties gone, nothing in the file tells how its
// packets are coded: the copy is refused and says what it needs.
TEST(Headless, WithoutMediaPropertiesTheCopyNeedsAReference) {
    TempFolder folder;
    const std::string file = folder.Path("file.rm");
    std::ofstream(file, std::ios::binary) << ZeroHeaders(ReadFixture("ffmpeg-rv20-ac3.rm"));
    const std::string copy = folder.Path("copy.rm");
    const auto run = RunChecker({"--repair", copy, file});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("not repaired: The media properties of streams 0, 1 are gone, so the copy needs them from "
                           "a reference: a sound file of the same source. Nothing was written."),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("a repair needs them from a sound file of the same source"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(copy));
}

// What survives in the damaged file stays its own: its title, where only
// the media properties were lost and came from the reference.
TEST(Headless, TheFilesOwnContentDescriptionIsKept) {
    rmwriter::FileRecipe recipe;
    recipe.streams = {rmwriter::StreamRecipe{}, rmwriter::StreamRecipe{}};
    recipe.packetCount = 60;
    recipe.content = rmwriter::ContentRecipe{"The Damaged Recording", "Its Author", "", ""};
    rmwriter::Layout layout;
    std::string damaged = rmwriter::Build(recipe, &layout);
    const std::uint64_t mdprEnd = layout.contOffset > layout.mdprOffsets.back() ? layout.contOffset : layout.dataOffset;
    std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(layout.mdprOffsets.front()),
              damaged.begin() + static_cast<std::ptrdiff_t>(mdprEnd), '\0');
    rmwriter::FileRecipe other = recipe;
    other.content = rmwriter::ContentRecipe{"Another Recording", "Another Author", "", ""};

    TempFolder folder;
    const std::string file = folder.Path("file.rm");
    const std::string reference = folder.Path("reference.rm");
    const std::string copy = folder.Path("copy.rm");
    rmwriter::WriteBytes(damaged, file);
    rmwriter::WriteFile(other, reference);

    const auto run = RunChecker({"--json", "--repair", copy, "--reference", reference, file});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const nlohmann::json record = nlohmann::json::parse(run.out.substr(0, run.out.find('\n')));
    const nlohmann::json& chunks = record.at("repair").at("header_chunks");
    std::map<std::string, std::string> from;
    for (const nlohmann::json& chunk : chunks)
        from[chunk.at("chunk").get<std::string>() + (chunk.contains("stream") ? chunk.at("stream").dump() : "")] =
            chunk.at("from");
    EXPECT_EQ(
        from,
        (std::map<std::string, std::string>{
            {".RMF", "file"}, {"PROP", "rebuilt"}, {"CONT", "file"}, {"MDPR0", "reference"}, {"MDPR1", "reference"}}))
        << chunks.dump();

    const std::string written = ffmpegfixtures::ReadWhole(copy);
    EXPECT_NE(written.find("The Damaged Recording"), std::string::npos);
    EXPECT_NE(written.find("Its Author"), std::string::npos);
    EXPECT_EQ(written.find("Another"), std::string::npos);
    EXPECT_EQ(Record(copy).at("status"), "intact");
}

// A wrong size on the last header chunk before the data escapes the walk,
// which reaches the data through the properties; FFmpeg's reader does not.
// The scan says so, and the copy mends it.
struct LastSizeCase {
    const char* name;
    std::function<std::string(std::string)> damage;
};

void PrintTo(const LastSizeCase& c, std::ostream* out) { *out << c.name; }

class WrongLastSize : public testing::TestWithParam<LastSizeCase> {};

TEST_P(WrongLastSize, IsFoundAndMended) {
    TempFolder folder;
    const std::string file = folder.Path("file.rm");
    std::ofstream(file, std::ios::binary) << GetParam().damage(ReadFixture("ffmpeg-rv20-ac3.rm"));
    const nlohmann::json record = Record(file);
    EXPECT_EQ(record.at("status"), "index-missing") << record.dump();
    bool found = false;
    for (const nlohmann::json& finding : record.at("findings"))
        if (finding.at("code") == "header-size") {
            found = true;
            EXPECT_EQ(finding.at("severity"), "error");
            EXPECT_EQ(finding.at("offset"), 202);
        }
    EXPECT_TRUE(found) << record.dump();

    const std::string copy = folder.Path("copy.rm");
    const auto run = RunChecker({"--repair", copy, file});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Record(copy).at("status"), "intact");
    ExpectFFmpegReadsCleanly(copy);
}

INSTANTIATE_TEST_SUITE_P(Headless, WrongLastSize,
                         testing::Values(LastSizeCase{"TooShort", LastMdprSizeGarbled},
                                         LastSizeCase{"PastTheData", LastMdprSizePastTheData}),
                         [](const auto& info) { return std::string(info.param.name); });

// Other files hold stretches that look like a few packets; none of them is
// taken for RealMedia.
TEST(Headless, OtherFilesStayNotRealMedia) {
    TempFolder folder;
    // A table of 256-byte records whose first bytes read like packet
    // headers with moving times, as programs hold them, inside other bytes.
    std::string table;
    for (std::uint32_t i = 0; i < 40; ++i) {
        std::string record(256, '\0');
        record[2] = 1;                                // "length" 256
        record[9] = static_cast<char>(i * 8 & 0xff);  // "time"
        table += record;
    }
    // Records of a table that chain the same way, with moving "times",
    // over a third of a cache file, but stop in its middle.
    std::string cache = RandomBytes(20000, 4);
    for (std::uint32_t i = 0; i < 200; ++i) {
        std::string record(256, '\0');
        record[2] = 1;
        record[9] = static_cast<char>(i & 0xff);
        cache += record;
    }
    cache += RandomBytes(60000, 5);
    // Records whose "times" stand still as FFmpeg's audio times do, all of
    // the file: with the keyframe flag clear, or with the same bytes at
    // either end of every payload.
    const auto stillRecords = [](std::uint8_t flags, bool repeating) {
        std::string file;
        for (unsigned i = 0; i < 300; ++i) {
            std::string record = RandomBytes(256, 100 + i);
            record.replace(0, 12, std::string("\0\0\x01\0\0\0\0\0\0\0\0", 11) + static_cast<char>(flags));
            if (repeating) record.replace(12, 8, std::string(8, 'x'));
            file += record;
        }
        return file;
    };
    const std::pair<const char*, std::string> files[] = {
        {"cache-table.bin", cache},
        {"still-records-no-keyframes.bin", stillRecords(0, false)},
        {"still-records-repeating.bin", stillRecords(2, true)},
        {"random.bin", RandomBytes(300000, 1)},
        {"text.txt", std::string(50000, 'a') + "\nplain text, no movie\n"},
        {"zeros.bin", std::string(100000, '\0')},
        {"table-in-program.bin", RandomBytes(200000, 2) + table + RandomBytes(200000, 3)},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string file = folder.Path(name);
        std::ofstream(file, std::ios::binary) << bytes;
        const nlohmann::json record = Record(file);
        EXPECT_EQ(record.at("status"), "not-realmedia") << record.dump();
        // Nor for a RealAudio file or a metafile.
        EXPECT_TRUE(record.at("format").is_null()) << record.dump();
    }
}

}  // namespace
