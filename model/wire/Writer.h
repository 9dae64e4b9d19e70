/*
 * Collects bytes through chained appends; wider numbers are split into halves, high half first,
 * until U8 stores each byte.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wire {

// Big-endian appends, for writing bytes that no record describes.
class Writer {
public:
    Writer& U8(std::uint32_t value) {
        m_bytes.push_back(static_cast<char>(value & 0xFF));
        return *this;
    }
    Writer& U16(std::uint32_t value) { return U8(value >> 8).U8(value); }
    Writer& U32(std::uint32_t value) { return U16(value >> 16).U16(value); }
    // Four characters are read whatever the text's length, so `tag` must have them.
    Writer& Tag(const char* tag) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(tag);
        return U8(bytes[0]).U8(bytes[1]).U8(bytes[2]).U8(bytes[3]);
    }
    // Good until the next append, which may move the bytes.
    const std::uint8_t* Data() const { return reinterpret_cast<const std::uint8_t*>(m_bytes.data()); }
    std::size_t Size() const { return m_bytes.size(); }

private:
    std::string m_bytes;
};

}  // namespace wire
