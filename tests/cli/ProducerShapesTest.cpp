// --decode over the arrangements the format's own producers wrote: video
// frames split over packets or several to a packet, AAC behind its frame
// lengths, cook interleaved over blocks, headers of object version 1, made
// from the frames of FFmpeg's files and of a real cook file; and the real
// files of other producers as they are. A sound file gives no error and no
// note that a packet went undecoded; a damaged frame is found at the first
// packet of the group it came from, and FFmpeg's own limits are no damage.

#include "CliRunner.h"
#include "ProducerShapes.h"
#include "RealFileShapes.h"
#include "testing/FFmpegFixtures.h"
#include "testing/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using clitest::RunChecker;
using testfiles::TempFolder;

namespace {

const std::string RealFiles = VORNIX_REALFILES_DIR;

std::string ReadFixture(const std::string& name) {
    return ffmpegfixtures::ReadWhole(std::string(VORNIX_FIXTURES_DIR) + "/" + name);
}

// What the checker made of a file, from its JSON record.
struct Decoded {
    nlohmann::json record;
    std::string text;  // the text report
    std::vector<std::int64_t> errorsAt;
    std::vector<std::string> notes;  // the texts of stream-not-decoded findings
    std::size_t frames = 0;
    std::size_t errors = 0;
};

Decoded DecodeFile(const std::string& bytes) {
    TempFolder folder;
    const std::string file = folder.Path("file.rm");
    std::ofstream(file, std::ios::binary) << bytes;
    Decoded decoded;
    const auto run = RunChecker({"--decode", "--json", file});
    decoded.record = nlohmann::json::parse(run.out.substr(0, run.out.find('\n')));
    decoded.text = RunChecker({"--decode", file}).out;
    if (decoded.record.at("findings").is_array())
        for (const auto& finding : decoded.record.at("findings")) {
            if (finding.at("code") == "decode-error") decoded.errorsAt.push_back(finding.at("offset"));
            if (finding.at("code") == "stream-not-decoded") decoded.notes.push_back(finding.at("text"));
        }
    if (decoded.record.at("decode").is_array())
        for (const auto& stream : decoded.record.at("decode")) {
            decoded.frames += stream.at("frames").get<std::size_t>();
            decoded.errors += stream.at("errors").get<std::size_t>();
        }
    return decoded;
}

std::string Written(const realshapes::RealFile& file) { return realshapes::Reshape(file, {}).bytes; }

// A sound file of the same source, written beside the archive, as the
// reference of the salvage.
std::string ReferenceBeside(const std::string& sound, const TempFolder& folder) {
    const std::string path = folder.Path("reference.rm");
    std::ofstream(path, std::ios::binary) << sound;
    return path;
}

// Inverts `length` bytes of a packet's payload from `from` on.
std::string Flipped(std::string bytes, const realshapes::Packet& packet, std::size_t from, std::size_t length) {
    const std::size_t start = packet.offset + (realshapes::GetU16(packet.bytes, 0) == 1 ? 13 : 12) + from;
    for (std::size_t i = start; i < start + length && i < packet.offset + packet.bytes.size(); ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
    return bytes;
}

std::vector<realshapes::Packet> PacketsOf(const std::string& bytes, std::uint16_t stream) {
    std::vector<realshapes::Packet> packets;
    for (const realshapes::Packet& packet : realshapes::Parse(bytes).Packets())
        if (packet.stream == stream) packets.push_back(packet);
    return packets;
}

struct SoundShape {
    const char* name;
    const char* fixture;
    std::function<realshapes::RealFile(realshapes::RealFile)> shape;
};

void PrintTo(const SoundShape& c, std::ostream* out) { *out << c.name; }

class SoundShapes : public ::testing::TestWithParam<SoundShape> {};

// Every frame of the file decodes as it did before it was rearranged, and
// nothing says a packet went undecoded.
TEST_P(SoundShapes, DecodeEveryFrameWithoutAWord) {
    const std::string original = ReadFixture(GetParam().fixture);
    ASSERT_FALSE(original.empty());
    const Decoded before = DecodeFile(original);
    const std::string bytes = Written(GetParam().shape(realshapes::Parse(original)));
    ASSERT_NE(bytes, original);
    const Decoded after = DecodeFile(bytes);
    EXPECT_EQ(after.record.at("status"), "index-missing") << after.text;
    EXPECT_TRUE(after.errorsAt.empty()) << after.text;
    EXPECT_TRUE(after.notes.empty()) << after.text;
    EXPECT_EQ(after.frames, before.frames) << after.text;
}

INSTANTIATE_TEST_SUITE_P(
    ProducerShapes, SoundShapes,
    ::testing::Values(
        SoundShape{"Rv20SplitFrames", "ffmpeg-rv20-ac3.rm",
                   [](realshapes::RealFile f) { return producershapes::SplitVideoFrames(std::move(f), 0); }},
        SoundShape{"Rv10SplitFrames", "ffmpeg-rv10-real144.rm",
                   [](realshapes::RealFile f) { return producershapes::SplitVideoFrames(std::move(f), 0, 0.3); }},
        SoundShape{"Rv20SeveralFramesToAPacket", "ffmpeg-rv20-ac3.rm",
                   [](realshapes::RealFile f) { return producershapes::PackVideoFrames(std::move(f), 0, 2); }},
        SoundShape{"Rv10SeveralFramesToAPacket", "ffmpeg-rv10-real144.rm",
                   [](realshapes::RealFile f) { return producershapes::PackVideoFrames(std::move(f), 0, 3); }}),
    [](const ::testing::TestParamInfo<SoundShape>& info) { return std::string(info.param.name); });

// A frame split over two packets whose second part is damaged: the error
// names the frame's first packet and both its packets are marked.
TEST(ProducerShapes, DamageInTheSecondPartOfAFrameIsFoundAtTheFrame) {
    const std::string bytes =
        Written(producershapes::SplitVideoFrames(realshapes::Parse(ReadFixture("ffmpeg-rv20-ac3.rm")), 0));
    const std::vector<realshapes::Packet> video = PacketsOf(bytes, 0);
    ASSERT_GE(video.size(), 8u);
    // The parts of the third frame: packets 4 and 5; the second part's own
    // header (7 bytes) stays whole.
    const realshapes::Packet& second = video[5];
    const Decoded damaged = DecodeFile(Flipped(bytes, second, 10, (second.bytes.size() - 24) / 2));
    ASSERT_FALSE(damaged.errorsAt.empty()) << damaged.text;
    EXPECT_EQ(damaged.errorsAt.front(), static_cast<std::int64_t>(video[4].offset)) << damaged.text;
    EXPECT_EQ(damaged.record.at("status"), "damaged");
    const auto& undecoded = damaged.record.at("damage").at("undecoded");
    ASSERT_FALSE(undecoded.empty());
    EXPECT_EQ(undecoded[0].at("offset"), video[4].offset);
    EXPECT_EQ(undecoded[0].at("last_offset"), video[5].offset);
    EXPECT_EQ(undecoded[0].at("packets"), 2);
    EXPECT_NE(damaged.text.find("the 2 packets that hold the frame's parts from here to offset " +
                                std::to_string(video[5].offset)),
              std::string::npos)
        << damaged.text;
    EXPECT_NE(damaged.text.find(": damaged: frames do not decode in stream 0 at "), std::string::npos) << damaged.text;
}

// FFmpeg's demuxer does not read headers of object version 1: the scan
// does, so the status is the scan's, and the decode says why it did not
// decode, with no error anywhere.
TEST(ProducerShapes, Version1PacketsAreNotDecodedAndNoDamage) {
    for (const char* fixture : {"ffmpeg-rv20-ac3.rm", "ffmpeg-rv10-real144.rm"}) {
        const std::string bytes = Written(producershapes::Version1Packets(realshapes::Parse(ReadFixture(fixture))));
        const Decoded decoded = DecodeFile(bytes);
        EXPECT_EQ(decoded.record.at("status"), "index-missing") << decoded.text;
        EXPECT_TRUE(decoded.errorsAt.empty()) << decoded.text;
        EXPECT_EQ(decoded.errors, 0u);
        ASSERT_EQ(decoded.notes.size(), 2u) << decoded.text;
        for (const std::string& note : decoded.notes)
            EXPECT_NE(note.find("object version 1, which FFmpeg's demuxer does not read"), std::string::npos) << note;
        EXPECT_EQ(decoded.text.find("error at offset"), std::string::npos) << decoded.text;
    }
}

// AAC in packets of several frames behind their lengths, as producers wrote
// it for vbrs: every frame decodes, and a damaged frame names its packet.
TEST(ProducerShapes, AacSeveralFramesToAPacket) {
    TempFolder folder;
    const std::string made = folder.Path("aac.rm");
    const auto run = clitest::RunProgram("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=duration=2", "-c:a",
                                                    "aac", "-ac", "1", "-b:a", "64k", made});
    if (run.status != 0) GTEST_SKIP() << "ffmpeg cannot write the file: " << run.err;
    const std::string original = testfiles::ReadWhole(made);
    const Decoded before = DecodeFile(original);
    const std::string bytes = Written(producershapes::VbrsAudio(realshapes::Parse(original), 0, 3));
    const Decoded after = DecodeFile(bytes);
    EXPECT_TRUE(after.errorsAt.empty()) << after.text;
    EXPECT_TRUE(after.notes.empty()) << after.text;
    EXPECT_EQ(after.frames, before.frames) << after.text;
    const std::vector<realshapes::Packet> packets = PacketsOf(bytes, 0);
    EXPECT_LT(packets.size() * 2, PacketsOf(original, 0).size());

    // The frames of one packet damaged past their lengths: the error is at
    // that packet, whichever of its frames the decoder rejects.
    const realshapes::Packet& hit = packets[10];
    const Decoded damaged = DecodeFile(Flipped(bytes, hit, 8, (hit.bytes.size() - 20) / 2));
    ASSERT_FALSE(damaged.errorsAt.empty()) << damaged.text;
    for (const std::int64_t at : damaged.errorsAt) EXPECT_EQ(at, static_cast<std::int64_t>(hit.offset)) << damaged.text;
}

// The real files of other producers, where the folder that holds them is
// there (it lies beside the project, never in it).
class RealProducerFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(RealFiles + "/realnetworks-2000-cook.rm"))
            GTEST_SKIP() << "the real files are not at " << RealFiles << "; these tests need them";
    }
    static std::string Cook() { return ffmpegfixtures::ReadWhole(RealFiles + "/realnetworks-2000-cook.rm"); }
};

TEST_F(RealProducerFiles, SoundCookFileIsIntactWithEveryFrameDecoded) {
    const Decoded decoded = DecodeFile(Cook());
    EXPECT_EQ(decoded.record.at("status"), "intact") << decoded.text;
    EXPECT_TRUE(decoded.errorsAt.empty()) << decoded.text;
    EXPECT_EQ(decoded.record.at("decode").at(0).at("frames"), 782) << decoded.text;
    // The event stream has no codec FFmpeg knows; nothing else goes undecoded.
    ASSERT_EQ(decoded.notes.size(), 2u) << decoded.text;
    for (const std::string& note : decoded.notes) EXPECT_EQ(note.find("did not hand over"), std::string::npos) << note;
}

// A payload damaged in the middle of an interleave block: the error stands at
// the block's first packet, and the block's 14 packets are what is broken.
TEST_F(RealProducerFiles, FlippedCookPayloadIsFoundAtItsBlock) {
    const std::string cook = Cook();
    const std::vector<realshapes::Packet> audio = PacketsOf(cook, 0);
    ASSERT_EQ(audio.size(), 112u);
    // The packet at 60646 is the seventh of the block that starts at 56668.
    ASSERT_EQ(audio[84].offset, 56668u);
    ASSERT_EQ(audio[90].offset, 60646u);
    const Decoded damaged = DecodeFile(Flipped(cook, audio[90], 31, 80));
    ASSERT_EQ(damaged.errorsAt.size(), 1u) << damaged.text;
    EXPECT_EQ(damaged.errorsAt[0], 56668) << damaged.text;
    EXPECT_EQ(damaged.record.at("status"), "damaged");
    EXPECT_EQ(damaged.record.at("damage").at("broken_packets"), 14);
    EXPECT_NE(damaged.text.find("the 14 packets of its interleave block from here to offset 65287"), std::string::npos)
        << damaged.text;
    EXPECT_NE(damaged.text.find(": damaged: frames do not decode in stream 0 at 00:00:00:13.653 (the 14 "
                                "packets from offset 56668 to 65287)"),
              std::string::npos)
        << damaged.text;
    EXPECT_EQ(damaged.text.find("could not follow"), std::string::npos) << damaged.text;
}

// The same cook frames in blocks of another height: the groups follow the
// stream header, not the file FFmpeg or anyone else happened to write.
TEST_F(RealProducerFiles, CookInterleavedAgainDecodesAndLocatesDamage) {
    const std::string bytes = Written(producershapes::Reinterleaved(realshapes::Parse(Cook()), 0, 7));
    const Decoded sound = DecodeFile(bytes);
    EXPECT_TRUE(sound.errorsAt.empty()) << sound.text;
    EXPECT_EQ(sound.record.at("decode").at(0).at("frames"), 782) << sound.text;
    for (const std::string& note : sound.notes) EXPECT_EQ(note.find("did not hand over"), std::string::npos) << note;

    const std::vector<realshapes::Packet> audio = PacketsOf(bytes, 0);
    ASSERT_EQ(audio.size(), 112u);
    bool found = false;
    // Damage in the fourth packet of each of a few blocks.
    for (std::size_t block : {2u, 5u, 9u}) {
        const Decoded damaged = DecodeFile(Flipped(bytes, audio[block * 7 + 3], 31, 80));
        for (const std::int64_t at : damaged.errorsAt) {
            EXPECT_EQ(at, static_cast<std::int64_t>(audio[block * 7].offset)) << damaged.text;
            found = true;
        }
    }
    EXPECT_TRUE(found) << "no flip made the cook decoder complain";
}

// A cut cook file: the packets past the cut are lost, and no error or note
// speaks of offset 0.
TEST_F(RealProducerFiles, CutCookFileIsDamagedWithoutFalseErrors) {
    const std::string cook = Cook();
    const Decoded cut = DecodeFile(cook.substr(0, cook.size() * 6 / 10));
    EXPECT_EQ(cut.record.at("status"), "damaged");
    EXPECT_TRUE(cut.errorsAt.empty()) << cut.text;
    EXPECT_EQ(cut.text.find("at offset 0:"), std::string::npos) << cut.text;
}

// The Helix file whose data chunk was cut out: its headers are whole, and
// all it announces is lost.
TEST_F(RealProducerFiles, StrippedDataChunkLosesEverythingItsHeadersAnnounce) {
    const std::string path = RealFiles + "/helix-data-stripped.rm";
    const auto run = RunChecker({"--json", path});
    const nlohmann::json record = nlohmann::json::parse(run.out.substr(0, run.out.find('\n')));
    EXPECT_EQ(record.at("verdict"), "data-problem");
    EXPECT_EQ(record.at("status"), "damaged");
    const nlohmann::json& damage = record.at("damage");
    EXPECT_FALSE(damage.at("headers_broken").get<bool>());
    EXPECT_TRUE(damage.at("data_chunk_missing").get<bool>());
    EXPECT_TRUE(damage.at("metadata_survives").get<bool>());
    EXPECT_EQ(damage.at("packets"), 16);
    EXPECT_EQ(damage.at("share"), 1.0);
    EXPECT_EQ(damage.at("lost_ms"), 95);
    TempFolder folder;
    const auto csv = RunChecker({"--format", "csv", "--html", folder.Path("report.html"), path});
    EXPECT_NE(csv.out.find(",damaged,1.0000,"), std::string::npos) << csv.out;
    EXPECT_NE(
        testfiles::ReadWhole(folder.Path("report.html")).find("Status damaged: the data chunk is missing: the 16 "),
        std::string::npos);
    const std::string text = RunChecker({path}).out;
    EXPECT_NE(text.find(": damaged: the data chunk is missing: the 16 media packets and the 00:00:00:00.095 of "
                        "recording the header chunks announce are lost; the header chunks and the metadata after the "
                        "data survive"),
              std::string::npos)
        << text;
}

// Every kind of record, in every format, twice through the state: the rerun
// reports the stored records byte for byte.
TEST(StateRerun, GivesEveryKindOfRecordAgainByteForByte) {
    TempFolder folder;
    const std::string archive = folder.Path("archive");
    std::filesystem::create_directories(archive);
    const std::string sound = ReadFixture("ffmpeg-rv20-ac3.rm");
    const auto put = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(archive + "/" + name, std::ios::binary) << bytes;
    };
    put("a-index-missing.rm", sound);
    put("b-cut.rm", sound.substr(0, sound.size() / 2));
    put("c-flipped.rm", ffmpegfixtures::FlipPayload(sound, 1, 2));
    put("d-text.rm", "plain text\n");
    std::string headless = sound;
    std::fill(headless.begin(), headless.begin() + static_cast<std::ptrdiff_t>(headless.find("DATA")), '\0');
    put("e-headless.rm", headless);
    put("f-version1.rm", Written(producershapes::Version1Packets(realshapes::Parse(sound))));
    if (std::filesystem::exists(RealFiles + "/helix-data-stripped.rm"))
        put("g-data-missing.rm", ffmpegfixtures::ReadWhole(RealFiles + "/helix-data-stripped.rm"));
    const std::string repaired = folder.Path("copies");
    for (const char* format : {"jsonl", "text", "csv"}) {
        SCOPED_TRACE(format);
        const std::string state = folder.Path(std::string("state-") + format + ".db");
        const std::vector<std::string> args = {"--format",
                                               format,
                                               "--decode",
                                               "--hash",
                                               "md5,sha256",
                                               "--state",
                                               state,
                                               "--repair-dir",
                                               repaired + "-" + format,
                                               "--reference",
                                               ReferenceBeside(sound, folder),
                                               archive};
        const auto first = RunChecker(args);
        const auto again = RunChecker(args);
        EXPECT_NE(first.out.find("decode"), std::string::npos);
        EXPECT_EQ(again.out, first.out);
    }
}

}  // namespace
