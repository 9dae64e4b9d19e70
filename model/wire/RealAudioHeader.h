#pragma once

#include "model/wire/Field.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace wire {

// The header RealAudio writers put before their audio: the whole start of a
// RealAudio file (".ra" 0xFD), and the type-specific data of a RealMedia
// audio stream's media properties. Versions 3 (RealAudio 1.0), 4 and 5.
// Only what says how the audio is laid out and named is held.
struct RealAudioHeader {
    std::uint16_t version = 0;
    // Where the audio starts, from the header's first byte.
    std::uint32_t audioStart = 0;
    // The data size field: in version 4 files written whole, the file's
    // length minus 40; in version 3 the audio's length.
    std::uint32_t dataSize = 0;
    // Versions 4 and 5 only, as far as the fields below.
    std::uint16_t flavor = 0;
    std::uint32_t codedFrameSize = 0;
    std::uint32_t audioBytes = 0;
    std::uint32_t bytesPerMinute = 0;
    // Interleaving: a block of `subPacketHeight` frames of `frameSize`
    // bytes, shuffled in pieces of `subPacketSize`.
    std::uint16_t subPacketHeight = 0;
    std::uint16_t frameSize = 0;
    std::uint16_t subPacketSize = 0;
    std::uint16_t sampleRate = 0;
    std::uint16_t sampleSize = 0;
    std::uint16_t channels = 0;
    std::string interleaver;  // "Int0", "Int4", "genr", "sipr", "vbrs", "vbrf"; version 3: none
    std::string fourcc;       // "lpcJ", "28_8", "dnet", "sipr", "cook", "atrc", "raac", ...
    // The texts versions 3 and 4 carry; empty where the header has none.
    std::string title;
    std::string author;
    std::string copyright;
    std::string comment;
    // Every field and text the version has could be read.
    bool whole = true;
    // The interleaver and codec names could be read.
    bool namesRead = true;

    static constexpr std::size_t MagicLength = 4;  // ".ra" 0xFD
    static constexpr U16 Version{4};

    // Version 3.
    struct Version3 {
        static constexpr U16 HeaderSize{6};  // counted from the field after it
        static constexpr U16 BytesPerMinute{16};
        static constexpr U32 DataSize{18};
        static constexpr std::size_t TextsAt = 22;
    };
    // Versions 4 and 5 share their fields up to the sample rate.
    struct Version4 {
        static constexpr Tag SecondTag{8};  // ".ra4" / ".ra5"
        static constexpr U32 DataSize{12};
        static constexpr U16 SecondVersion{16};
        static constexpr U32 HeaderSize{18};  // the audio starts 16 bytes past it
        static constexpr U16 Flavor{22};
        static constexpr U32 CodedFrameSize{24};
        static constexpr U32 AudioBytes{28};
        static constexpr U32 BytesPerMinute{32};
        static constexpr U16 SubPacketHeight{40};
        static constexpr U16 FrameSize{42};
        static constexpr U16 SubPacketSize{44};
        static constexpr U16 SampleRate{48};
        static constexpr U16 SampleSize{52};
        static constexpr U16 Channels{54};
        static constexpr std::size_t InterleaverAt = 56;  // u8 length, then the id; then the fourcc the same way
        static constexpr std::size_t AudioStartSurplus = 16;
    };
    struct Version5 {
        static constexpr U16 SampleRate{54};
        static constexpr U16 SampleSize{58};
        static constexpr U16 Channels{60};
        static constexpr Tag Interleaver{62};
        static constexpr Tag FourCC{66};
        static constexpr std::size_t Length = 70;
        static constexpr std::size_t TextsAt = Length + 3;
    };

    // Whether the bytes start as a RealAudio header does: the magic and a
    // version of 3, 4 or 5.
    static bool Recognise(const std::uint8_t* bytes, std::size_t available);
    // Nothing where the bytes are no RealAudio header or end before its
    // fields; the texts are taken as far as the bytes reach.
    static std::optional<RealAudioHeader> Decode(const std::uint8_t* bytes, std::size_t available);
    // The same, where the bytes end after the numeric fields but before
    // the names and texts that follow them: `whole` says which.
    static std::optional<RealAudioHeader> DecodeFields(const std::uint8_t* bytes, std::size_t available);
    // A version 5 header at the start of a RealAudio file carries the four
    // texts after its fields and three more bytes (where it describes a
    // stream of a RealMedia file it does not): reads them. False where they
    // run past the bytes.
    bool ReadFileTexts(const std::uint8_t* bytes, std::size_t available);
    // The bytes the numeric fields of `version` take.
    static std::size_t FieldsLength(std::uint16_t version);

    // Interleaving that spreads each block of subPacketHeight packets' frames
    // over all of them.
    bool InterleavesBlocks() const { return interleaver == "Int4" || interleaver == "genr" || interleaver == "sipr"; }
    // AAC's arrangement: each packet a count of frames, their lengths, the frames.
    bool SeveralFramesPerPacket() const { return interleaver == "vbrs" || interleaver == "vbrf"; }
};

}  // namespace wire
