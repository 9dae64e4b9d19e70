#pragma once

#include "check/file/Metadata.h"
#include "check/scan/Health.h"
#include "check/scan/PacketScan.h"
#include "check/scan/ScanProgress.h"
#include "model/wire/RealAudioHeader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class InputStream;

// A RealAudio file (".ra" 0xFD, versions 3 to 5) as the check finds it: a
// header, then a run of codec frames, in blocks where they are interleaved.
// It has no packet headers and no index, so its audio is judged by its
// length against what the header announces and by what its frames hold.
struct RealAudioFile {
    // None where the file ends before the header's fields do.
    std::optional<wire::RealAudioHeader> header;
    std::uint64_t fileLength = 0;
    // The header's fields disagree or make no sense: how much audio there
    // should be cannot be told.
    bool headerBroken = false;
    // Where the audio starts, and how many bytes of it the header announces.
    std::uint64_t audioStart = 0;
    std::uint64_t announced = 0;
    // The unit the audio is whole in: a codec frame, or an interleave block
    // of subPacketHeight frames.
    std::uint64_t unit = 0;
    bool blocks = false;
    // Whole units there are of those announced, and the bytes after the
    // last of them to the end of the file.
    std::uint64_t wholeUnits = 0;
    std::uint64_t trailing = 0;
    // The file ends before the audio the header announces does.
    bool cut = false;
    // Bytes per minute of the audio, from the header or, for 14.4, the
    // codec's rate; 0 where no time can be given.
    std::uint32_t bytesPerMinute = 0;
    // Whole units whose every byte is zero or 0xFF (a downloader's fill),
    // and those whose audio a decoder rejects, as stretches of the file.
    std::uint64_t filledUnits = 0;
    std::vector<LostRange> filled;
    std::vector<LostRange> undecodable;
    // What the decoder made of the frames, once decoded: 0 before.
    std::uint32_t decodedRate = 0;
    std::uint32_t decodedChannels = 0;
    std::vector<Finding> findings;
    Health health;
    DamageMap map;
    bool cancelled = false;

    // The bytes of audio in whole units, as there are.
    std::uint64_t WholeBytes() const { return wholeUnits * unit; }
    bool TimeKnown() const { return bytesPerMinute > 0; }
    // The time at `bytes` into the audio.
    std::uint32_t TimeAt(std::uint64_t bytes) const;
    std::uint32_t AnnouncedMs() const { return TimeAt(announced); }
    std::uint32_t MeasuredMs() const { return TimeAt(WholeBytes()); }
    // The header's codec: its fourcc, or 14.4's for version 3.
    std::string Codec() const;
    std::uint32_t SampleRate() const;
    std::uint32_t Channels() const;
    // Of a file cut short: the announced audio from the first unit the end
    // cut through on.
    LostRange MissingRange() const;
    // "RealAudio version 4 file (dnet, 16 kHz, 2 channels)".
    std::string Described() const;
    // The header's facts for the information report and the records, the
    // texts as they are in the file.
    MediaMetadata Metadata() const;
    // The information report; each text from the file through `shown`.
    std::string InfoText(std::string (*shown)(const std::string&)) const;
};

// Reads the header and measures the audio against it. With `lookAtFrames`
// every whole unit is read too, for fill where frames should be; `progress`
// is told how far that has come and stops it by answering false
// (`cancelled`).
RealAudioFile CheckRealAudio(const InputStream& stream, bool lookAtFrames, const ScanProgress& progress = {});

// Sets the file's health and map from what the check (and a decode) found.
void JudgeRealAudio(RealAudioFile& file);
