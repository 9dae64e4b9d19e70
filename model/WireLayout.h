#pragma once

#include "model/BigEndian.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Where the fields of each structure lie, counted from its first byte (the
// tag, for chunks), and how numbers are written back. The chunk readers read
// field after field; the deep scan and the repair reach into structures they
// have not built a reader for, and all of them take the places from here.
namespace wire {

// Every chunk but the media packets and index records starts with these.
struct Preamble {
    static constexpr std::size_t Tag = 0;
    static constexpr std::size_t Size = 4;
    static constexpr std::size_t ObjectVersion = 8;
    static constexpr std::size_t Length = 10;
};

struct Properties {
    static constexpr std::size_t MaxBitRate = 10;
    static constexpr std::size_t AverageBitRate = 14;
    static constexpr std::size_t MaxPacketSize = 18;
    static constexpr std::size_t AveragePacketSize = 22;
    static constexpr std::size_t PacketCount = 26;
    static constexpr std::size_t Duration = 30;
    static constexpr std::size_t Preroll = 34;
    static constexpr std::size_t IndexOffset = 38;
    static constexpr std::size_t DataOffset = 42;
    static constexpr std::size_t StreamCount = 46;
    static constexpr std::size_t Flags = 48;
    static constexpr std::size_t Length = 50;

    // Flags bits.
    static constexpr std::uint32_t LiveBroadcast = 0x04;
};

// The fixed part of a media properties chunk; the stream name, the mime type
// and the type-specific data follow, each after its length.
struct MediaProperties {
    static constexpr std::size_t StreamNumber = 10;
    static constexpr std::size_t MaxBitRate = 12;
    static constexpr std::size_t AverageBitRate = 16;
    static constexpr std::size_t MaxPacketSize = 20;
    static constexpr std::size_t AveragePacketSize = 24;
    static constexpr std::size_t StartTime = 28;
    static constexpr std::size_t Preroll = 32;
    static constexpr std::size_t Duration = 36;
    static constexpr std::size_t StreamNameLength = 40;
    static constexpr std::size_t StreamName = 41;
};

struct Data {
    static constexpr std::size_t PacketCount = 10;
    static constexpr std::size_t NextDataHeader = 14;
    static constexpr std::size_t Length = 18;
};

struct Index {
    static constexpr std::size_t RecordCount = 10;
    static constexpr std::size_t StreamNumber = 14;
    static constexpr std::size_t NextIndexHeader = 16;
    static constexpr std::size_t Length = 20;
};

struct IndexRecord {
    static constexpr std::size_t ObjectVersion = 0;
    static constexpr std::size_t Timestamp = 2;
    static constexpr std::size_t PacketOffset = 6;
    static constexpr std::size_t PacketNumber = 10;
    static constexpr std::size_t Length = 14;
};

// A media packet header: 12 bytes for object version 0, 13 for version 1,
// whose 2-byte ASM rule stands where version 0 has its 1-byte packet group.
// The flags are the last byte of either.
struct Packet {
    static constexpr std::size_t ObjectVersion = 0;
    static constexpr std::size_t Length = 2;
    static constexpr std::size_t StreamNumber = 4;
    static constexpr std::size_t Timestamp = 6;
    static constexpr std::size_t Version0Length = 12;
    static constexpr std::size_t Version1Length = 13;

    static constexpr std::uint8_t KeyframeFlag = 0x02;
    static constexpr std::size_t HeaderLength(std::uint32_t version) {
        return version == 1 ? Version1Length : Version0Length;
    }
};

inline void PutBigEndian16(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value >> 8);
    bytes[1] = static_cast<std::uint8_t>(value);
}

inline void PutBigEndian32(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

// Whether the four bytes at `bytes` are `tag`.
inline bool TagIs(const std::uint8_t* bytes, const char* tag) {
    for (std::size_t i = 0; i < 4; ++i)
        if (bytes[i] != static_cast<std::uint8_t>(tag[i])) return false;
    return true;
}

// Big-endian appends, for writing chunks.
class Writer {
public:
    Writer& U8(std::uint32_t value) {
        m_bytes.push_back(static_cast<char>(value & 0xFF));
        return *this;
    }
    Writer& U16(std::uint32_t value) { return U8(value >> 8).U8(value); }
    Writer& U32(std::uint32_t value) { return U16(value >> 16).U16(value); }
    Writer& Tag(const char* tag) { return U8(tag[0]).U8(tag[1]).U8(tag[2]).U8(tag[3]); }
    const std::uint8_t* Data() const { return reinterpret_cast<const std::uint8_t*>(m_bytes.data()); }
    std::size_t Size() const { return m_bytes.size(); }

private:
    std::string m_bytes;
};

}  // namespace wire
