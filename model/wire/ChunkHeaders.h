/*
 * Maps the fixed-size headers between file bytes and plain values. Each record pairs its values
 * with constant field places counted from the chunk's first byte, and Decode and Encode both go
 * through these places, so reading and writing share one layout. The larger records hold a
 * Preamble as their first member and leave the first ten bytes to it. Length is at once the least
 * input Decode accepts and the exact size Encode returns. A new field therefore needs a value, a
 * place, a new Length, an entry in both directions and one in the static_assert.
 */
#pragma once

#include "model/wire/Field.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// The fixed-size header chunks and chunk headers as records: plain fields,
// Decode from bytes (nothing when too few are available; the tag is taken as
// it is, callers that search for a chunk test it first) and Encode to bytes.
namespace wire {

// Every chunk but the media packets and index records starts with these.
struct Preamble {
    TagBytes tag{};
    std::uint32_t size = 0;  // the whole chunk, from its tag on
    std::uint16_t objectVersion = 0;

    // From here on the plain name Tag means this place within the struct, so the type has to be
    // written wire::Tag.
    static constexpr wire::Tag Tag{0};
    static constexpr U32 Size{4};
    static constexpr U16 ObjectVersion{8};
    static constexpr std::size_t Length = 10;
    // The preamble as a part of the records that begin with it.
    static constexpr Extent Whole{0, Length};

    // The length test comes before any Get, so short input gives nullopt and none of its bytes are
    // read. The braces fill the members in the order they are declared, which the arguments have
    // to follow.
    static std::optional<Preamble> Decode(const std::uint8_t* bytes, std::size_t available) {
        if (available < Length) return std::nullopt;
        return Preamble{Tag.Get(bytes), Size.Get(bytes), ObjectVersion.Get(bytes)};
    }
    std::array<std::uint8_t, Length> Encode() const {
        std::array<std::uint8_t, Length> bytes{};
        EncodeInto(bytes.data());
        return bytes;
    }
    // Writes the Length bytes at the start of a record's bytes.
    void EncodeInto(std::uint8_t* bytes) const {
        // Nothing here checks the room: the caller provides at least ten writable bytes. Whatever
        // lies behind them is left alone, so a larger record can add its own fields.
        Tag.Put(bytes, tag);
        Size.Put(bytes, size);
        ObjectVersion.Put(bytes, objectVersion);
    }
    // Compares the tag and the size too, so two preambles of different chunks are unequal even
    // when their versions match.
    bool operator==(const Preamble&) const = default;
};
// The places add up without a gap: the tag at 0 to 3, the size at 4 to 7, the version at 8 and 9,
// ten bytes in all.
static_assert(Tiles(Preamble::Length, Preamble::Tag, Preamble::Size, Preamble::ObjectVersion));

// The ".RMF" chunk in its usual 18 bytes.
struct FileHeader {
    // Length is this record's own 18, not the preamble's 10, and may be used ahead of its
    // declaration because member initializers see the complete class. A default record thus
    // encodes with its tag, size 18 and version 0.
    Preamble preamble{MakeTag(".RMF"), Length, 0};
    std::uint32_t fileVersion = 0;
    std::uint32_t headerCount = 0;

    // The first place after the preamble, whose ten bytes are 0 to 9.
    static constexpr U32 FileVersion{10};
    static constexpr U32 HeaderCount{14};
    static constexpr std::size_t Length = 18;

    static std::optional<FileHeader> Decode(const std::uint8_t* bytes, std::size_t available) {
        if (available < Length) return std::nullopt;
        // The inner optional is dereferenced untested because at least 18 bytes are available
        // here, more than the ten that Preamble::Decode asks for.
        return FileHeader{*Preamble::Decode(bytes, available), FileVersion.Get(bytes), HeaderCount.Get(bytes)};
    }
    std::array<std::uint8_t, Length> Encode() const {
        std::array<std::uint8_t, Length> bytes{};
        preamble.EncodeInto(bytes.data());
        FileVersion.Put(bytes.data(), fileVersion);
        HeaderCount.Put(bytes.data(), headerCount);
        return bytes;
    }
    bool operator==(const FileHeader&) const = default;
};
static_assert(Tiles(FileHeader::Length, Preamble::Whole, FileHeader::FileVersion, FileHeader::HeaderCount));

// The "PROP" chunk: file-wide properties.
struct Properties {
    // Size 50 by default, the full chunk, since nothing variable follows these fields.
    Preamble preamble{MakeTag("PROP"), Length, 0};
    std::uint32_t maxBitRate = 0;
    std::uint32_t averageBitRate = 0;
    std::uint32_t maxPacketSize = 0;
    std::uint32_t averagePacketSize = 0;
    std::uint32_t packetCount = 0;
    std::uint32_t duration = 0;
    std::uint32_t preroll = 0;
    std::uint32_t indexOffset = 0;  // 0: the file has no index
    std::uint32_t dataOffset = 0;
    std::uint16_t streamCount = 0;
    std::uint16_t flags = 0;

    // Nine 32-bit fields fill places 10 to 45; the two 16-bit ones at 46 and 48 bring the end to
    // 50.
    static constexpr U32 MaxBitRate{10};
    static constexpr U32 AverageBitRate{14};
    static constexpr U32 MaxPacketSize{18};
    static constexpr U32 AveragePacketSize{22};
    static constexpr U32 PacketCount{26};
    static constexpr U32 Duration{30};
    static constexpr U32 Preroll{34};
    static constexpr U32 IndexOffset{38};
    static constexpr U32 DataOffset{42};
    static constexpr U16 StreamCount{46};
    static constexpr U16 Flags{48};
    static constexpr std::size_t Length = 50;

    // Flags bits.
    static constexpr std::uint32_t LiveBroadcast = 0x04;

    static std::optional<Properties> Decode(const std::uint8_t* bytes, std::size_t available) {
        if (available < Length) return std::nullopt;
        // The order has to match the member declarations above: nine neighbouring values share one
        // type, so two of them swapped would still compile.
        return Properties{*Preamble::Decode(bytes, available),
                          MaxBitRate.Get(bytes),
                          AverageBitRate.Get(bytes),
                          MaxPacketSize.Get(bytes),
                          AveragePacketSize.Get(bytes),
                          PacketCount.Get(bytes),
                          Duration.Get(bytes),
                          Preroll.Get(bytes),
                          IndexOffset.Get(bytes),
                          DataOffset.Get(bytes),
                          StreamCount.Get(bytes),
                          Flags.Get(bytes)};
    }
    std::array<std::uint8_t, Length> Encode() const {
        std::array<std::uint8_t, Length> bytes{};
        std::uint8_t* b = bytes.data();
        // Each Put writes at its own place, so the order of these calls does not affect the bytes;
        // a forgotten field would stay zero from the array's initialization.
        preamble.EncodeInto(b);
        MaxBitRate.Put(b, maxBitRate);
        AverageBitRate.Put(b, averageBitRate);
        MaxPacketSize.Put(b, maxPacketSize);
        AveragePacketSize.Put(b, averagePacketSize);
        PacketCount.Put(b, packetCount);
        Duration.Put(b, duration);
        Preroll.Put(b, preroll);
        IndexOffset.Put(b, indexOffset);
        DataOffset.Put(b, dataOffset);
        StreamCount.Put(b, streamCount);
        Flags.Put(b, flags);
        return bytes;
    }
    bool operator==(const Properties&) const = default;
};
// The preamble enters as one extent of ten bytes, so its inner fields are not listed again here.
static_assert(Tiles(Properties::Length, Preamble::Whole, Properties::MaxBitRate, Properties::AverageBitRate,
                    Properties::MaxPacketSize, Properties::AveragePacketSize, Properties::PacketCount,
                    Properties::Duration, Properties::Preroll, Properties::IndexOffset, Properties::DataOffset,
                    Properties::StreamCount, Properties::Flags));

// The header of a "DATA" chunk; its media packets follow it.
struct Data {
    // The default size of 18 counts the header alone. As the size covers the whole chunk, code
    // that writes packets behind the header has to set it to include them.
    Preamble preamble{MakeTag("DATA"), Length, 0};
    std::uint32_t packetCount = 0;
    std::uint32_t nextDataHeader = 0;  // absolute; 0 for the last chunk of the chain

    static constexpr U32 PacketCount{10};
    static constexpr U32 NextDataHeader{14};
    static constexpr std::size_t Length = 18;

    // Reads the header only; the first packet starts Length bytes further on. The places equal
    // those of FileHeader, so only the tag tells the two apart, and it is not tested here.
    static std::optional<Data> Decode(const std::uint8_t* bytes, std::size_t available) {
        if (available < Length) return std::nullopt;
        return Data{*Preamble::Decode(bytes, available), PacketCount.Get(bytes), NextDataHeader.Get(bytes)};
    }
    std::array<std::uint8_t, Length> Encode() const {
        std::array<std::uint8_t, Length> bytes{};
        preamble.EncodeInto(bytes.data());
        PacketCount.Put(bytes.data(), packetCount);
        NextDataHeader.Put(bytes.data(), nextDataHeader);
        return bytes;
    }
    bool operator==(const Data&) const = default;
};
static_assert(Tiles(Data::Length, Preamble::Whole, Data::PacketCount, Data::NextDataHeader));

// The header of an "INDX" chunk; its index records follow it.
struct Index {
    // As with Data, the default size of 20 covers no records, so it fits an empty index only.
    Preamble preamble{MakeTag("INDX"), Length, 0};
    std::uint32_t recordCount = 0;
    std::uint16_t streamNumber = 0;
    std::uint32_t nextIndexHeader = 0;  // absolute; 0 for the last chunk of the chain

    static constexpr U32 RecordCount{10};
    static constexpr U16 StreamNumber{14};
    // Place 16 rather than 18, because the stream number before it takes just two bytes; four more
    // bytes end the header at 20.
    static constexpr U32 NextIndexHeader{16};
    static constexpr std::size_t Length = 20;

    static std::optional<Index> Decode(const std::uint8_t* bytes, std::size_t available) {
        if (available < Length) return std::nullopt;
        // The arguments follow the member order, with the 16-bit stream number between the two
        // 32-bit values.
        return Index{*Preamble::Decode(bytes, available), RecordCount.Get(bytes), StreamNumber.Get(bytes),
                     NextIndexHeader.Get(bytes)};
    }
    // Gives the 20 header bytes alone; recordCount is written as it stands and is not compared
    // with any records.
    std::array<std::uint8_t, Length> Encode() const {
        std::array<std::uint8_t, Length> bytes{};
        preamble.EncodeInto(bytes.data());
        RecordCount.Put(bytes.data(), recordCount);
        StreamNumber.Put(bytes.data(), streamNumber);
        NextIndexHeader.Put(bytes.data(), nextIndexHeader);
        return bytes;
    }
    bool operator==(const Index&) const = default;
};
static_assert(Tiles(Index::Length, Preamble::Whole, Index::RecordCount, Index::StreamNumber, Index::NextIndexHeader));

}  // namespace wire
