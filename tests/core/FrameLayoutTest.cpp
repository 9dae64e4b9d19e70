// The structures producers put in front of their media: the RealAudio header
// of an audio stream (and of a RealAudio file), and the header at the start of
// every RealVideo payload that says how frames are split over packets.

#include "check/decode/FrameGroups.h"
#include "model/wire/RealAudioHeader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> bytes, const std::string& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

// The stream header Debian's ffmpeg writes for AAC (version 4, no
// interleaving), up to its fourcc.
const std::vector<std::uint8_t> FFmpegVersion4 = FromHex(
    "2e7261fd000400002e72613401b535300004000000390002000000000005154000075300000753000001000000000000ac44000000100001"
    "04496e743004726161");
// RealNetworks' producer of 2000, cook interleaved over blocks of 14 packets
// (version 5), up to its fourcc.
const std::vector<std::uint8_t> ProducerVersion5 = FromHex(
    "2e7261fd000500002e7261358174f09400050000004600040000028b00011cd00003ace60003ace6000e028b005d00000000ac440000ac44"
    "0000001000016765"
    "6e72636f6f6b");

TEST(RealAudioHeader, DecodesTheFieldsOfEachVersion) {
    const std::vector<std::uint8_t> version4 = Concat(FFmpegVersion4, std::string("c\0\0\0\x05Title\x06"
                                                                                  "Author\0\x07"
                                                                                  "Comment",
                                                                                  26));
    const auto ffmpeg = wire::RealAudioHeader::Decode(version4.data(), version4.size());
    ASSERT_TRUE(ffmpeg.has_value());
    EXPECT_EQ(ffmpeg->version, 4);
    EXPECT_EQ(ffmpeg->interleaver, "Int0");
    EXPECT_EQ(ffmpeg->fourcc, "raac");
    EXPECT_EQ(ffmpeg->sampleRate, 44100);
    EXPECT_EQ(ffmpeg->channels, 1);
    EXPECT_EQ(ffmpeg->subPacketHeight, 1);
    EXPECT_EQ(ffmpeg->audioStart, 0x39u + 16);
    EXPECT_EQ(ffmpeg->title, "Title");
    EXPECT_EQ(ffmpeg->author, "Author");
    EXPECT_EQ(ffmpeg->copyright, "");
    EXPECT_EQ(ffmpeg->comment, "Comment");
    EXPECT_FALSE(ffmpeg->InterleavesBlocks());

    const auto cook = wire::RealAudioHeader::Decode(ProducerVersion5.data(), ProducerVersion5.size());
    ASSERT_TRUE(cook.has_value());
    EXPECT_EQ(cook->version, 5);
    EXPECT_EQ(cook->interleaver, "genr");
    EXPECT_EQ(cook->fourcc, "cook");
    EXPECT_EQ(cook->subPacketHeight, 14);
    EXPECT_EQ(cook->frameSize, 651);
    EXPECT_EQ(cook->subPacketSize, 93);
    EXPECT_EQ(cook->codedFrameSize, 651u);
    EXPECT_EQ(cook->audioBytes, 112u * 651u);
    EXPECT_EQ(cook->bytesPerMinute, 240870u);
    EXPECT_EQ(cook->sampleRate, 44100);
    EXPECT_EQ(cook->channels, 1);
    EXPECT_TRUE(cook->InterleavesBlocks());
}

// Headers cut short, of other versions, or with an interleaver id longer
// than the bytes: nothing, and nothing read past the end.
TEST(RealAudioHeader, RefusesWhatIsNotOne) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> version6 = ProducerVersion5;
    version6[5] = 6;
    std::vector<std::uint8_t> longId = FFmpegVersion4;
    longId[56] = 200;
    const Case cases[] = {
        {"empty", {}},
        {"magic only", FromHex("2e7261fd")},
        {"version 6", version6},
        {"version 5 cut before its fourcc",
         std::vector<std::uint8_t>(ProducerVersion5.begin(), ProducerVersion5.end() - 1)},
        {"version 4 cut in its fields", std::vector<std::uint8_t>(FFmpegVersion4.begin(), FFmpegVersion4.begin() + 50)},
        {"interleaver id past the end", longId},
        {"RealMedia", FromHex("2e524d4600000012000100000000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(wire::RealAudioHeader::Decode(c.bytes.data(), c.bytes.size()).has_value());
    }
}

TEST(VideoPayloadHeader, TellsWholeFramesPartsAndSeveral) {
    struct Case {
        const char* name;
        std::string hex;
        std::optional<VideoPayloadHeader::Kind> kind;
        std::uint8_t sequence;
        std::uint32_t frameLength;
        std::uint32_t place;
        std::uint8_t picture;
        std::size_t length;
    };
    const Case cases[] = {
        // FFmpeg's muxer: every frame the last part of itself, keyframe bit set.
        {"ffmpeg", "818143e743e700ff", VideoPayloadHeader::LastPart, 1, 999, 999, 0, 7},
        {"whole", "4002ffff", VideoPayloadHeader::Whole, 2, 0, 0, 0, 2},
        {"part with long numbers", "0101000100000000000005", VideoPayloadHeader::Part, 1, 0x10000, 0, 5, 11},
        {"several", "c04003406407aabbcc", VideoPayloadHeader::Several, 0, 3, 100, 7, 6},
        {"cut in its numbers", "818143e743", std::nullopt, 0, 0, 0, 0, 0},
        {"nothing", "", std::nullopt, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = FromHex(c.hex);
        const auto header = VideoPayloadHeader::Decode(bytes.data(), bytes.size());
        ASSERT_EQ(header.has_value(), c.kind.has_value());
        if (!header) continue;
        EXPECT_EQ(header->kind, *c.kind);
        EXPECT_EQ(header->sequence, c.sequence);
        EXPECT_EQ(header->frameLength, c.frameLength);
        EXPECT_EQ(header->place, c.place);
        EXPECT_EQ(header->picture, c.picture);
        EXPECT_EQ(header->length, c.length);
    }
}

TEST(VideoPayloadHeader, CountsTheWholeFramesOfAPacketOfSeveral) {
    const std::vector<std::uint8_t> two = FromHex(
        "c04003406407aabbcc"
        "c04002406808ddee");
    EXPECT_EQ(CountSeveralFrames(two.data(), two.size()), 2u);
    // A third whose length runs past the packet is no frame.
    const std::vector<std::uint8_t> cut = FromHex(
        "c04003406407aabbcc"
        "c04002406808ddee"
        "c04009406c09ff");
    EXPECT_EQ(CountSeveralFrames(cut.data(), cut.size()), 2u);
    const std::vector<std::uint8_t> none = FromHex("818143e743e700ff");
    EXPECT_EQ(CountSeveralFrames(none.data(), none.size()), 0u);
}

}  // namespace
