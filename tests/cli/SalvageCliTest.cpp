// Files FFmpeg wrote whose start was hit (header chunks zeroed or
// overwritten, the first part missing, a header size garbled): the packets
// that follow are found without the headers and the file is damaged, not
// "not RealMedia". Files of other kinds stay not-realmedia.

#include "CliRunner.h"
#include "testing/FFmpegFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

using clitest::RunChecker;
using clitest::TempFolder;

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
                    HeadlessCase{"Rv20Ac3MdprSizeGarbled", "ffmpeg-rv20-ac3.rm", MdprSizeGarbled, 34}),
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
    EXPECT_EQ(repair.at("reference"), reference);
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
    const struct {
        const char* name;
        std::string reference;
        const char* reason;
    } cases[] = {
        // The same stream numbers, other codecs: the decoders tell.
        {"OtherCodecs", std::string(VORNIX_FIXTURES_DIR) + "/ffmpeg-rv10-real144.rm", "FFmpeg's decoders reject"},
        {"NotRealMedia", file, "The reference file's header chunks cannot be read"},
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
    EXPECT_EQ(entries, 1u);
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
    const std::pair<const char*, std::string> files[] = {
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
    }
}

}  // namespace
