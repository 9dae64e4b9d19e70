#pragma once

#include "model/InputStream.h"

#include <cstdint>
#include <string>
#include <vector>

// What FFmpeg's demuxer and decoders tell of one stream: the facts MediaInfo
// and ffprobe give, in FFmpeg's names. A number FFmpeg does not know is 0, a
// name it does not know empty.
struct StreamTechnical {
    std::int32_t number = 0;  // the stream number in the file (RealAudio's one stream: 0)
    std::string type;         // "audio", "video", "data"
    std::string codec;        // "cook", "rv20", "ac3", "ra_144"
    std::string profile;      // "LC", "HE-AAC"
    std::string codecTag;     // the fourcc as stored: "cook", "RV20", "dnet"
    std::int64_t bitRate = 0;
    // Audio.
    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    std::string channelLayout;  // "mono", "stereo", "5.1"
    std::string sampleFormat;   // what the decoder gives: "fltp", "s16"
    std::int32_t bitDepth = 0;  // where the codec has one (PCM, lossless)
    // Video.
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string pixelFormat;  // "yuv420p"
    std::int32_t frameRateNumerator = 0;
    std::int32_t frameRateDenominator = 0;
};

struct TechnicalMetadata {
    std::vector<StreamTechnical> streams;
    // Why FFmpeg told nothing (its libraries are missing, it cannot read the
    // file); empty when it told.
    std::string notRead;
};

// Asks FFmpeg's demuxer, and its decoders where the header does not tell,
// for the technical facts of every stream. What it reads is bounded
// (ProbeBytes, ProbeSeconds), however long or hostile the file; streams
// beyond MostStreams are left out.
TechnicalMetadata ReadTechnicalMetadata(const InputStream& stream);

inline constexpr std::int64_t ProbeBytes = std::int64_t{1} << 20;
inline constexpr std::int64_t ProbeSeconds = 5;
inline constexpr std::size_t MostStreams = 64;
