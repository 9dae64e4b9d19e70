#pragma once

#include "model/wire/Field.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace wire {

// The chunks real files have after a data chunk: the index, another data
// chunk, and the metadata later producers append (RMMD, and an RJMD block
// with its RMJE footer). An ID3v1 tag, the file's last 128 bytes, may end it.
inline constexpr std::array<const char*, 5> TagsAfterData{"INDX", "DATA", "RMMD", "RJMD", "RMJE"};

// The tag of TagsAfterData the four bytes at `bytes` are, or nullptr.
inline const char* TagAfterData(const std::uint8_t* bytes) {
    for (const char* tag : TagsAfterData)
        if (TagIs(bytes, tag)) return tag;
    return nullptr;
}

// The start of an RJMD block: its tag and a version (0); nested properties
// follow. It has no size of its own: its footer gives it.
struct MetadataBlock {
    static constexpr Tag BlockTag{0};
    static constexpr U32 Version{4};
    static constexpr std::size_t HeaderLength = 8;
};
static_assert(Tiles(MetadataBlock::HeaderLength, MetadataBlock::BlockTag, MetadataBlock::Version));

// One property of an RJMD block: its fixed fields, then its name; its value
// (a length, then the bytes) and its members lie where the offsets say,
// counted from the property's first byte. Members are found through a table
// of (offset, count) entries where one fits, else follow one another.
struct MetadataProperty {
    static constexpr U32 Size{0};  // the whole property, its members included
    static constexpr U32 Type{4};
    static constexpr U32 Flags{8};
    static constexpr U32 ValueOffset{12};
    static constexpr U32 MembersOffset{16};
    static constexpr U32 MemberCount{20};
    static constexpr U32 NameLength{24};
    static constexpr std::size_t FixedLength = 28;
    // At the value offset.
    static constexpr U32 ValueLength{0};
    // One entry of the member table.
    static constexpr U32 MemberOffset{0};
    static constexpr U32 MemberEntryCount{4};
    static constexpr std::size_t MemberEntryLength = 8;

    // Type values.
    static constexpr std::uint32_t Flag = 3;
    static constexpr std::uint32_t Number = 4;
    static constexpr std::uint32_t Binary = 5;
    static constexpr std::uint32_t Grouping = 9;
    static constexpr std::uint32_t Reference = 10;
};
static_assert(Tiles(MetadataProperty::FixedLength, MetadataProperty::Size, MetadataProperty::Type,
                    MetadataProperty::Flags, MetadataProperty::ValueOffset, MetadataProperty::MembersOffset,
                    MetadataProperty::MemberCount, MetadataProperty::NameLength));
static_assert(Tiles(MetadataProperty::MemberEntryLength, MetadataProperty::MemberOffset,
                    MetadataProperty::MemberEntryCount));

// The 12-byte RMJE footer right after an RJMD block (before any ID3v1 tag):
// the size of the block, counted from its RJMD tag.
struct MetadataFooter {
    std::uint32_t version = 0;
    std::uint32_t blockSize = 0;

    static constexpr Tag FooterTag{0};
    static constexpr U32 Version{4};
    static constexpr U32 BlockSize{8};
    static constexpr std::size_t Length = 12;

    // The footer, where the bytes are one.
    static std::optional<MetadataFooter> Decode(const std::uint8_t* bytes, std::size_t available) {
        if (available < Length || !TagIs(bytes, "RMJE")) return std::nullopt;
        return MetadataFooter{Version.Get(bytes), BlockSize.Get(bytes)};
    }
};
static_assert(Tiles(MetadataFooter::Length, MetadataFooter::FooterTag, MetadataFooter::Version,
                    MetadataFooter::BlockSize));

// An ID3v1 tag: "TAG", then texts of fixed widths padded with zeros or
// spaces; in ID3v1.1 the comment's last two bytes are a zero and the track.
struct Id3v1 {
    static constexpr Extent Marker{0, 3};
    static constexpr Extent Title{3, 30};
    static constexpr Extent Artist{33, 30};
    static constexpr Extent Album{63, 30};
    static constexpr Extent Year{93, 4};
    static constexpr Extent Comment{97, 30};
    static constexpr std::size_t TrackZero = 125;  // 0 in ID3v1.1
    static constexpr std::size_t Track = 126;
    static constexpr U8 Genre{127};
    static constexpr std::size_t Length = 128;

    // Whether the three bytes at `bytes` start one.
    static bool At(const std::uint8_t* bytes) { return bytes[0] == 'T' && bytes[1] == 'A' && bytes[2] == 'G'; }
};
static_assert(Tiles(Id3v1::Length, Id3v1::Marker, Id3v1::Title, Id3v1::Artist, Id3v1::Album, Id3v1::Year,
                    Id3v1::Comment, Id3v1::Genre));

}  // namespace wire
