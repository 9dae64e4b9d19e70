#pragma once

#include "model/wire/ChunkHeaders.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The header chunks whose texts make them as long as they are. Each text
// follows its length field, and the fields after a text lie at offsets
// counted from its end: the records name those offsets relative, and give
// the absolute place for the texts at hand.
namespace wire {

// An "MDPR" chunk up to its type-specific data, which follows the type-specific
// length and is not held (the chunk's size counts it all the same).
struct MediaProperties {
    Preamble preamble{MakeTag("MDPR"), 0, 0};
    std::uint16_t streamNumber = 0;
    std::uint32_t maxBitRate = 0;
    std::uint32_t averageBitRate = 0;
    std::uint32_t maxPacketSize = 0;
    std::uint32_t averagePacketSize = 0;
    std::uint32_t startTime = 0;
    std::uint32_t preroll = 0;
    std::uint32_t duration = 0;
    std::string streamName;  // the bytes stored, at most 255
    std::string mimeType;    // the bytes stored, at most 255
    std::uint32_t typeSpecificLength = 0;

    static constexpr U16 StreamNumber{10};
    static constexpr U32 MaxBitRate{12};
    static constexpr U32 AverageBitRate{16};
    static constexpr U32 MaxPacketSize{20};
    static constexpr U32 AveragePacketSize{24};
    static constexpr U32 StartTime{28};
    static constexpr U32 Preroll{32};
    static constexpr U32 Duration{36};
    static constexpr U8 StreamNameLength{40};
    static constexpr std::size_t FixedLength = 41;
    // Counted from the end of the stream name.
    static constexpr U8 MimeTypeLength{0};
    // Counted from the end of the mime type.
    static constexpr U32 TypeSpecificLength{0};
    // The bytes of a chunk with empty texts and no type-specific data.
    static constexpr std::size_t LengthWithoutTexts = FixedLength + MimeTypeLength.width + TypeSpecificLength.width;

    // Where the fields after the texts lie, for a stream name and mime type of
    // the lengths given.
    static constexpr std::size_t MimeTypeLengthAt(std::size_t nameLength) {
        return FixedLength + nameLength + MimeTypeLength;
    }
    static constexpr std::size_t TypeSpecificLengthAt(std::size_t nameLength, std::size_t mimeLength) {
        return MimeTypeLengthAt(nameLength) + MimeTypeLength.width + mimeLength + TypeSpecificLength;
    }
    static constexpr std::size_t TypeSpecificAt(std::size_t nameLength, std::size_t mimeLength) {
        return TypeSpecificLengthAt(nameLength, mimeLength) + TypeSpecificLength.width;
    }
    std::size_t TypeSpecificAt() const { return TypeSpecificAt(streamName.size(), mimeType.size()); }

    static std::optional<MediaProperties> Decode(const std::uint8_t* bytes, std::size_t available);
    // The chunk up to its type-specific data.
    std::vector<std::uint8_t> Encode() const;
    bool operator==(const MediaProperties&) const = default;
};
static_assert(Tiles(MediaProperties::FixedLength, Preamble::Whole, MediaProperties::StreamNumber,
                    MediaProperties::MaxBitRate, MediaProperties::AverageBitRate, MediaProperties::MaxPacketSize,
                    MediaProperties::AveragePacketSize, MediaProperties::StartTime, MediaProperties::Preroll,
                    MediaProperties::Duration, MediaProperties::StreamNameLength));
static_assert(Tiles(1, MediaProperties::MimeTypeLength) && Tiles(4, MediaProperties::TypeSpecificLength));
static_assert(MediaProperties::LengthWithoutTexts == 46);

// The "CONT" chunk: four texts, each after its 2-byte length.
struct Content {
    Preamble preamble{MakeTag("CONT"), 0, 0};
    std::string title;
    std::string author;
    std::string copyright;
    std::string comment;

    static constexpr U16 TitleLength{10};
    static constexpr std::size_t FixedLength = 12;
    // The length of each later text, counted from the end of the text before.
    static constexpr U16 TextLength{0};
    static constexpr std::size_t LengthWithoutTexts = FixedLength + 3 * TextLength.width;

    static std::optional<Content> Decode(const std::uint8_t* bytes, std::size_t available);
    std::vector<std::uint8_t> Encode() const;
    bool operator==(const Content&) const = default;
};
static_assert(Tiles(Content::FixedLength, Preamble::Whole, Content::TitleLength));
static_assert(Tiles(2, Content::TextLength));
static_assert(Content::LengthWithoutTexts == 18);

}  // namespace wire
