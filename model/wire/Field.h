#pragma once

#include "model/wire/BigEndian.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// The building blocks of the records in model/wire/: where a field lies in
// its structure, how wide it is, and how it is read and written. Numbers are
// big-endian throughout the format.
namespace wire {

// The four characters that name a chunk.
using TagBytes = std::array<char, 4>;

// One field of a record: its offset from the record's first byte and, by its
// type, its width. It converts to its offset, so that code which patches a
// field inside bytes it copies can write `chunkStart + Properties::Duration`.
template <typename Value>
struct Field {
    static_assert(std::is_same_v<Value, std::uint8_t> || std::is_same_v<Value, std::uint16_t> ||
                      std::is_same_v<Value, std::uint32_t> || std::is_same_v<Value, TagBytes>,
                  "fields are 1-, 2- or 4-byte numbers, or a tag");

    std::size_t offset;
    static constexpr std::size_t width = sizeof(Value);

    constexpr operator std::size_t() const { return offset; }
    constexpr std::size_t End() const { return offset + width; }

    // Spelled out per width, in the shape the compiler turns into a single
    // load and byte swap: the scan decodes a million of these in a row.
    Value Get(const std::uint8_t* record) const {
        const std::uint8_t* bytes = record + offset;
        if constexpr (std::is_same_v<Value, TagBytes>) {
            return {static_cast<char>(bytes[0]), static_cast<char>(bytes[1]), static_cast<char>(bytes[2]),
                    static_cast<char>(bytes[3])};
        } else if constexpr (width == 4) {
            return BigEndian32(bytes);
        } else if constexpr (width == 2) {
            return static_cast<Value>(BigEndian16(bytes));
        } else {
            return bytes[0];
        }
    }

    void Put(std::uint8_t* record, Value value) const {
        std::uint8_t* bytes = record + offset;
        if constexpr (std::is_same_v<Value, TagBytes>) {
            for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(value[i]);
        } else if constexpr (width == 4) {
            bytes[0] = static_cast<std::uint8_t>(value >> 24);
            bytes[1] = static_cast<std::uint8_t>(value >> 16);
            bytes[2] = static_cast<std::uint8_t>(value >> 8);
            bytes[3] = static_cast<std::uint8_t>(value);
        } else if constexpr (width == 2) {
            bytes[0] = static_cast<std::uint8_t>(value >> 8);
            bytes[1] = static_cast<std::uint8_t>(value);
        } else {
            bytes[0] = value;
        }
    }
};

using U8 = Field<std::uint8_t>;
using U16 = Field<std::uint16_t>;
using U32 = Field<std::uint32_t>;
using Tag = Field<TagBytes>;

// A stretch of a record that another record describes, for the layout checks.
struct Extent {
    std::size_t offset;
    std::size_t width;
};

// Whether `parts` (fields or extents), in the order given, follow one another
// from the first byte without a gap or an overlap and end at `length`: the
// layout check every record makes of its field positions.
template <typename... Parts>
constexpr bool Tiles(std::size_t length, const Parts&... parts) {
    std::size_t at = 0;
    bool adjoining = true;
    ((adjoining = adjoining && parts.offset == at, at += parts.width), ...);
    return adjoining && at == length;
}

// Whether the four bytes at `bytes` are `tag`.
inline bool TagIs(const std::uint8_t* bytes, const char* tag) {
    for (std::size_t i = 0; i < 4; ++i)
        if (bytes[i] != static_cast<std::uint8_t>(tag[i])) return false;
    return true;
}

constexpr TagBytes MakeTag(const char (&text)[5]) { return {text[0], text[1], text[2], text[3]}; }

inline void PutBigEndian32(std::uint8_t* bytes, std::uint32_t value) { U32{0}.Put(bytes, value); }

}  // namespace wire
