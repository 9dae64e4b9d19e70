#pragma once

// A writer of RealAudio files (".ra" 0xFD, versions 3, 4 and 5) for the
// tests: the header laid out as the format's own producers laid it out,
// every size worked out from the frames given, then the frames as they are.

#include <cstdint>
#include <string>
#include <vector>

namespace rawriter {

struct Audio {
    std::uint16_t version = 4;
    // Versions 4 and 5.
    std::string fourcc = "dnet";
    std::string interleaver = "Int0";
    std::uint16_t flavor = 0;
    std::uint16_t subPacketHeight = 1;
    std::uint16_t subPacketSize = 0;
    std::uint16_t sampleRate = 0;
    std::uint16_t sampleSize = 16;
    std::uint16_t channels = 1;
    std::uint32_t bytesPerMinute = 0;
    std::string title;
    std::string author;
    std::string copyright;
    std::string comment;
    // Frames of one size (version 3: 14.4's 20 bytes), in file order; where
    // interleaved, already arranged in blocks.
    std::vector<std::string> frames;
    // Bytes after the last frame, which some producers leave.
    std::string trailing;
};

// The whole file.
std::string Write(const Audio& audio);

// Where the audio starts in a file Write makes of `audio`.
std::size_t AudioStart(const Audio& audio);

// The payloads of the packets of `stream` of a RealMedia file FFmpeg wrote
// (one frame each), in file order.
std::vector<std::string> FramesOf(const std::string& realMedia, std::uint32_t stream);

// 14.4 frames (from ffmpeg-real144-audio.rm) in a version 3 file, and AC-3
// frames (from ffmpeg-ac3-32k.rm) in a `dnet` file of version 4 or 5, with
// texts and rates as the producers wrote them.
Audio Version3Audio(const std::string& fixturesFolder);
Audio DnetAudio(const std::string& fixturesFolder, std::uint16_t version);

}  // namespace rawriter
