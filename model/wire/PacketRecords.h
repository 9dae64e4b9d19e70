#pragma once

#include "model/wire/Field.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The two structures without a tag or a size field that come by the
// thousand: media packet headers and index records. Their decoding is what a
// walk over a long recording does most, so it is inline.
namespace wire {

// Flags bits of a media packet (version 1 keeps them in its ASM flags).
inline constexpr std::uint8_t ReliableFlag = 0x01;
inline constexpr std::uint8_t KeyframeFlag = 0x02;

// A media packet header. Version 0 is 12 bytes; version 1 is 13, with a
// 2-byte ASM rule where version 0 has its 1-byte packet group. Both start
// with the same four fields and end with their flags.
struct PacketHeader {
    std::uint16_t objectVersion = 0;
    std::uint16_t length = 0;  // the whole packet, header included
    std::uint16_t streamNumber = 0;
    std::uint32_t timestamp = 0;   // milliseconds
    std::uint8_t packetGroup = 0;  // version 0 only
    std::uint16_t asmRule = 0;     // version 1 only
    std::uint8_t flags = 0;        // version 1: its ASM flags

    // The fields both versions share, at the same places.
    static constexpr U16 ObjectVersion{0};
    static constexpr U16 PacketLength{2};
    static constexpr U16 StreamNumber{4};
    static constexpr U32 Timestamp{6};
    static constexpr std::size_t SharedLength = 10;

    struct Version0 {
        static constexpr U8 PacketGroup{10};
        static constexpr U8 Flags{11};
        static constexpr std::size_t Length = 12;
    };
    struct Version1 {
        static constexpr U16 AsmRule{10};
        static constexpr U8 AsmFlags{12};
        static constexpr std::size_t Length = 13;
    };
    static constexpr std::size_t ShortestLength = Version0::Length;
    static constexpr std::size_t LongestLength = Version1::Length;

    // The header length of a version: any other than 1 is read as 0's.
    static constexpr std::size_t HeaderLength(std::uint32_t version) {
        return version == 1 ? Version1::Length : Version0::Length;
    }
    std::size_t HeaderLength() const { return HeaderLength(objectVersion); }
    bool IsKeyframe() const { return (flags & KeyframeFlag) != 0; }

    // A header of version 0 or 1 whose bytes are all available; nothing for
    // any other version.
    static std::optional<PacketHeader> Decode(const std::uint8_t* bytes, std::size_t available) {
        // Filled in place, never copied whole: the walk over a long recording
        // decodes a header per packet, and a copy of the record would go
        // through memory where the fields can stay in registers.
        std::optional<PacketHeader> header;
        if (available < SharedLength) return header;
        PacketHeader& fields = header.emplace();
        ReadShared(bytes, fields);
        if (fields.objectVersion > 1 || available < fields.HeaderLength()) {
            header.reset();
        } else if (fields.objectVersion == 1) {
            fields.asmRule = Version1::AsmRule.Get(bytes);
            fields.flags = Version1::AsmFlags.Get(bytes);
        } else {
            fields.packetGroup = Version0::PacketGroup.Get(bytes);
            fields.flags = Version0::Flags.Get(bytes);
        }
        return header;
    }
    // The fields both versions share, whatever the version says, from
    // SharedLength bytes: for telling whether bytes are a packet header at all.
    static PacketHeader DecodeShared(const std::uint8_t* bytes) {
        PacketHeader header;
        ReadShared(bytes, header);
        return header;
    }
    // HeaderLength() bytes, laid out as the version says.
    std::vector<std::uint8_t> Encode() const {
        std::vector<std::uint8_t> bytes(HeaderLength());
        std::uint8_t* b = bytes.data();
        ObjectVersion.Put(b, objectVersion);
        PacketLength.Put(b, length);
        StreamNumber.Put(b, streamNumber);
        Timestamp.Put(b, timestamp);
        if (objectVersion == 1) {
            Version1::AsmRule.Put(b, asmRule);
            Version1::AsmFlags.Put(b, flags);
        } else {
            Version0::PacketGroup.Put(b, packetGroup);
            Version0::Flags.Put(b, flags);
        }
        return bytes;
    }
    bool operator==(const PacketHeader&) const = default;

private:
    static void ReadShared(const std::uint8_t* bytes, PacketHeader& header) {
        header.objectVersion = ObjectVersion.Get(bytes);
        header.length = PacketLength.Get(bytes);
        header.streamNumber = StreamNumber.Get(bytes);
        header.timestamp = Timestamp.Get(bytes);
    }
};
static_assert(Tiles(PacketHeader::SharedLength, PacketHeader::ObjectVersion, PacketHeader::PacketLength,
                    PacketHeader::StreamNumber, PacketHeader::Timestamp));
static_assert(Tiles(PacketHeader::Version0::Length, Extent{0, PacketHeader::SharedLength},
                    PacketHeader::Version0::PacketGroup, PacketHeader::Version0::Flags));
static_assert(Tiles(PacketHeader::Version1::Length, Extent{0, PacketHeader::SharedLength},
                    PacketHeader::Version1::AsmRule, PacketHeader::Version1::AsmFlags));

// One index record: where a packet lies and when it plays.
struct IndexRecord {
    std::uint16_t objectVersion = 0;
    std::uint32_t timestamp = 0;     // milliseconds
    std::uint32_t packetOffset = 0;  // absolute
    std::uint32_t packetNumber = 0;  // packets before it

    static constexpr U16 ObjectVersion{0};
    static constexpr U32 Timestamp{2};
    static constexpr U32 PacketOffset{6};
    static constexpr U32 PacketNumber{10};
    static constexpr std::size_t Length = 14;

    static std::optional<IndexRecord> Decode(const std::uint8_t* bytes, std::size_t available) {
        if (available < Length) return std::nullopt;
        return IndexRecord{ObjectVersion.Get(bytes), Timestamp.Get(bytes), PacketOffset.Get(bytes),
                           PacketNumber.Get(bytes)};
    }
    std::array<std::uint8_t, Length> Encode() const {
        std::array<std::uint8_t, Length> bytes{};
        ObjectVersion.Put(bytes.data(), objectVersion);
        Timestamp.Put(bytes.data(), timestamp);
        PacketOffset.Put(bytes.data(), packetOffset);
        PacketNumber.Put(bytes.data(), packetNumber);
        return bytes;
    }
    bool operator==(const IndexRecord&) const = default;
};
static_assert(Tiles(IndexRecord::Length, IndexRecord::ObjectVersion, IndexRecord::Timestamp, IndexRecord::PacketOffset,
                    IndexRecord::PacketNumber));

}  // namespace wire
