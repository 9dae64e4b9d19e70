// --decode over files FFmpeg wrote (tests/fixtures, with the commands that
// made them): sound ones give no decode finding, and a payload damaged in a
// video or an audio packet is found at that packet or within the next few of
// its stream, and makes the file damaged.

#include "CliRunner.h"
#include "testing/FFmpegFixtures.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using clitest::RunChecker;
using testfiles::TempFolder;

namespace {

using ffmpegfixtures::Packet;
using ffmpegfixtures::PacketsOf;

std::string ReadFixture(const std::string& name) {
    return ffmpegfixtures::ReadWhole(std::string(VORNIX_FIXTURES_DIR) + "/" + name);
}

// Cut: the file ends at 60 %, inside a packet.
enum class Damage { None, Zeros, Flipped, Cut };

struct DecodeCase {
    const char* name;
    const char* fixture;
    Damage damage;
    std::uint32_t stream;  // of the damaged packet
    std::size_t nth;       // the damaged packet's place among its stream's
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

// The offsets of the damaged packet and the three after it in its stream.
std::vector<std::size_t> NearDamage(const std::vector<Packet>& packets, const DecodeCase& c) {
    std::vector<std::size_t> near;
    std::size_t place = 0;
    for (const Packet& packet : packets) {
        if (packet.stream != c.stream) continue;
        if (place >= c.nth && place <= c.nth + 3) near.push_back(packet.offset);
        ++place;
    }
    return near;
}

std::string Damaged(std::string bytes, const DecodeCase& c) {
    if (c.damage == Damage::None) return bytes;
    if (c.damage == Damage::Cut) return bytes.substr(0, bytes.size() * 6 / 10);
    if (c.damage == Damage::Flipped) return ffmpegfixtures::FlipPayload(std::move(bytes), c.stream, c.nth);
    std::size_t place = 0;
    for (const Packet& packet : PacketsOf(bytes)) {
        if (packet.stream != c.stream || place++ != c.nth) continue;
        const std::size_t payload = packet.length - 12;
        bytes.replace(packet.offset + 12, payload, std::string(payload, '\0'));
    }
    return bytes;
}

nlohmann::json Record(const std::string& out) { return nlohmann::json::parse(out.substr(0, out.find('\n'))); }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, FindsDamagedFramesAndNoneInSoundFiles) {
    const DecodeCase& c = GetParam();
    const std::string original = ReadFixture(c.fixture);
    ASSERT_FALSE(original.empty());
    const std::string bytes = Damaged(original, c);
    TempFolder folder;
    const std::string file = folder.Path("file.rm");
    std::ofstream(file, std::ios::binary) << bytes;

    const auto run = RunChecker({"--decode", "--fail-on=damage", "--json", file});
    const nlohmann::json record = Record(run.out);
    std::vector<std::int64_t> errorsAt;
    std::size_t notDecoded = 0;
    for (const auto& finding : record.at("findings")) {
        if (finding.at("code") == "decode-error" || finding.at("code") == "payload-fill")
            errorsAt.push_back(finding.at("offset").get<std::int64_t>());
        if (finding.at("code") == "stream-not-decoded") ++notDecoded;
    }
    // FFmpeg's demuxer hands over every packet of a sound file. (A broken
    // frame may take a packet of another stream with it; a note says so.)
    if (c.damage == Damage::None) {
        EXPECT_EQ(notDecoded, 0u) << run.out;
    }
    std::size_t decodeErrors = 0;
    for (const auto& stream : record.at("decode")) {
        EXPECT_TRUE(stream.at("decoded").get<bool>()) << stream.dump();
        EXPECT_GT(stream.at("frames").get<std::size_t>(), 0u) << stream.dump();
        decodeErrors += stream.at("errors").get<std::size_t>();
    }

    if (c.damage == Damage::None) {
        EXPECT_TRUE(errorsAt.empty()) << run.out;
        EXPECT_EQ(decodeErrors, 0u);
        EXPECT_EQ(record.at("status"), "index-missing");
        EXPECT_EQ(run.status, 0) << run.out;
        return;
    }
    EXPECT_EQ(record.at("status"), "damaged");
    EXPECT_EQ(run.status, 1) << run.out;
    if (c.damage == Damage::Cut) return;
    const std::vector<std::size_t> near = NearDamage(PacketsOf(original), c);
    bool located = false;
    for (const std::int64_t at : errorsAt)
        located = located || std::find(near.begin(), near.end(), static_cast<std::size_t>(at)) != near.end();
    EXPECT_TRUE(located) << run.out;
    if (c.damage == Damage::Flipped) {
        EXPECT_GT(decodeErrors, 0u) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    DecodeCli, Decode,
    ::testing::Values(DecodeCase{"SoundRv20Ac3", "ffmpeg-rv20-ac3.rm", Damage::None, 0, 0},
                      DecodeCase{"SoundRv10Real144", "ffmpeg-rv10-real144.rm", Damage::None, 0, 0},
                      DecodeCase{"Rv20FlippedVideo", "ffmpeg-rv20-ac3.rm", Damage::Flipped, 0, 2},
                      DecodeCase{"Rv20ZeroedVideo", "ffmpeg-rv20-ac3.rm", Damage::Zeros, 0, 2},
                      DecodeCase{"Ac3FlippedAudio", "ffmpeg-rv20-ac3.rm", Damage::Flipped, 1, 2},
                      DecodeCase{"Ac3ZeroedAudio", "ffmpeg-rv20-ac3.rm", Damage::Zeros, 1, 2},
                      DecodeCase{"Rv10FlippedVideo", "ffmpeg-rv10-real144.rm", Damage::Flipped, 0, 2},
                      DecodeCase{"Rv10ZeroedVideo", "ffmpeg-rv10-real144.rm", Damage::Zeros, 0, 2},
                      // real_144 frames have no check of their own: a zeroed one is found
                      // for being fill alone.
                      DecodeCase{"Real144ZeroedAudio", "ffmpeg-rv10-real144.rm", Damage::Zeros, 1, 2},
                      DecodeCase{"Rv20Ac3Cut", "ffmpeg-rv20-ac3.rm", Damage::Cut, 0, 0},
                      DecodeCase{"Rv10Real144Cut", "ffmpeg-rv10-real144.rm", Damage::Cut, 0, 0}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// A file of FFmpeg's whose end a downloader filled with zeros is not cut:
// the lost stretch is the zeros, up to the end of the file, and not the
// bytes past it that FFmpeg's data chunk size always counts.
TEST(DecodeCli, AZeroFilledEndIsNoCut) {
    std::string bytes = ReadFixture("ffmpeg-rv20-ac3.rm");
    const std::size_t from = bytes.size() * 7 / 10;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), '\0');
    TempFolder folder;
    const std::string file = folder.Path("file.rm");
    std::ofstream(file, std::ios::binary) << bytes;
    const nlohmann::json record = Record(RunChecker({"--json", file}).out);
    ASSERT_EQ(record.at("status"), "damaged");
    const nlohmann::json& ranges = record.at("damage").at("ranges");
    ASSERT_EQ(ranges.size(), 1u) << record.dump();
    EXPECT_FALSE(ranges[0].at("missing").get<bool>()) << record.dump();
    EXPECT_EQ(ranges[0].at("offset").get<std::size_t>() + ranges[0].at("bytes").get<std::size_t>(), bytes.size());
}

// A player conceals a frame that does not decode: the repaired copy keeps
// its packet, and says so.
TEST(DecodeCli, RepairKeepsPacketsThatDoNotDecode) {
    const DecodeCase c{"", "ffmpeg-rv20-ac3.rm", Damage::Flipped, 1, 2};
    const std::string bytes = Damaged(ReadFixture(c.fixture), c);
    TempFolder folder;
    const std::string file = folder.Path("file.rm");
    std::ofstream(file, std::ios::binary) << bytes;

    const auto run = RunChecker({"--decode", "--json", "--repair", folder.Path("copy.rm"), file});
    const nlohmann::json record = Record(run.out);
    ASSERT_EQ(record.at("status"), "damaged") << run.out;
    const nlohmann::json& repair = record.at("repair");
    ASSERT_TRUE(repair.at("written").get<bool>()) << run.out;
    EXPECT_EQ(repair.at("kept").at("packets").get<std::size_t>(), PacketsOf(bytes).size());
    EXPECT_EQ(repair.at("broken_kept").get<std::size_t>(), 1u);
    EXPECT_EQ(repair.at("dropped").at("packets").get<std::size_t>(), 0u);

    const auto text = RunChecker({"--decode", "--repair", folder.Path("again.rm"), file});
    EXPECT_NE(text.out.find("kept 1 packet whose media is broken; a player steps over it"), std::string::npos)
        << text.out;
}

// Files decoded on several threads at once each keep their own findings:
// FFmpeg's messages reach the decode they belong to.
TEST(DecodeCli, FilesDecodedTogetherKeepTheirOwnFindings) {
    TempFolder folder;
    std::vector<std::string> files;
    std::vector<std::string> alone;
    for (std::size_t i = 0; i < 6; ++i) {
        const DecodeCase c = i % 2 == 0 ? DecodeCase{"", "ffmpeg-rv20-ac3.rm", Damage::Flipped, 1, 1 + i % 3}
                                        : DecodeCase{"", "ffmpeg-rv10-real144.rm", Damage::Flipped, 0, 1 + i % 3};
        files.push_back(folder.Path("file" + std::to_string(i) + ".rm"));
        std::ofstream(files.back(), std::ios::binary) << Damaged(ReadFixture(c.fixture), c);
        const auto run = RunChecker({"--decode", "--format", "jsonl", files.back()});
        alone.push_back(Record(run.out).at("findings").dump());
    }
    // The ac3 frames have checksums: their damage is always seen.
    ASSERT_NE(alone[0].find("decode-error"), std::string::npos) << alone[0];
    std::vector<std::string> args = {"--decode", "--format", "jsonl", "-j", "2"};
    args.insert(args.end(), files.begin(), files.end());
    const auto together = RunChecker(args);
    std::istringstream lines(together.out);
    std::string line;
    std::size_t i = 0;
    for (; std::getline(lines, line) && i < files.size(); ++i) {
        const nlohmann::json record = nlohmann::json::parse(line);
        ASSERT_EQ(record.at("file"), files[i]);
        EXPECT_EQ(record.at("findings").dump(), alone[i]) << files[i];
    }
    EXPECT_EQ(i, files.size());
}

// FFmpeg's demuxer, thrown off by a broken packet header, may find its way
// again only many packets later: the packets it passed over were never
// decoded, and a note must say so wherever their frames went missing.
TEST(DecodeCli, PacketsTheDemuxerPassedOverAreNamed) {
    TempFolder folder;
    const std::string sound = folder.Path("sound.rm");
    const auto made = clitest::RunProgram(
        "ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=5", "-f", "lavfi", "-i",
                   "sine=duration=5", "-c:v", "rv20", "-c:a", "ac3", "-b:a", "64k", sound});
    if (made.status != 0) GTEST_SKIP() << "ffmpeg cannot write the file: " << made.err;
    const std::string original = testfiles::ReadWhole(sound);
    const auto framesOf = [](const nlohmann::json& record) {
        std::vector<std::size_t> frames;
        for (const auto& stream : record.at("decode")) frames.push_back(stream.at("frames").get<std::size_t>());
        return frames;
    };
    const std::vector<std::size_t> whole = framesOf(Record(RunChecker({"--decode", "--json", sound}).out));

    bool anyPassedOver = false;
    for (std::size_t percent = 20; percent <= 80; percent += 3) {
        std::string bytes = original;
        const std::size_t from = bytes.size() * percent / 100;
        for (std::size_t i = from; i < from + 24; ++i) bytes[i] = static_cast<char>(~bytes[i]);
        const std::string file = folder.Path("damaged" + std::to_string(percent) + ".rm");
        std::ofstream(file, std::ios::binary) << bytes;
        const nlohmann::json record = Record(RunChecker({"--decode", "--json", file}).out);
        const std::vector<std::size_t> frames = framesOf(record);
        ASSERT_EQ(frames.size(), whole.size());
        std::string notes;
        for (const auto& finding : record.at("findings"))
            if (finding.at("code") == "stream-not-decoded") notes += finding.at("text").get<std::string>();
        for (std::size_t k = 0; k < frames.size(); ++k) {
            // The packet the walk left out takes a frame or two with it.
            if (frames[k] + 2 >= whole[k]) continue;
            anyPassedOver = true;
            EXPECT_NE(notes.find("packets of stream " + std::to_string(record.at("decode")[k].at("stream").get<int>())),
                      std::string::npos)
                << "damage at " << percent << "%: " << frames[k] << " of " << whole[k] << " frames\n"
                << record.dump();
        }
    }
    EXPECT_TRUE(anyPassedOver) << "no damage threw the demuxer off";
}

}  // namespace
