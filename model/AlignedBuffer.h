#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// Memory that starts on a page boundary, for reads from the file.
//
// The system copies a file's bytes into memory about three times slower when
// the destination is not aligned to the processor's cache lines (measured on
// AMD EPYC: 128 KiB preads into a malloc'd buffer, 16 bytes past a page),
// and large allocations from malloc are exactly that. Every buffer the file
// is read into is one of these.
struct AlignedDelete {
    void operator()(std::uint8_t* bytes) const noexcept;
};
using AlignedBytes = std::unique_ptr<std::uint8_t[], AlignedDelete>;

inline constexpr std::size_t BufferAlignment = 4096;

// `count` bytes, left as they are; null where the system has not the room.
AlignedBytes AllocateAligned(std::size_t count) noexcept;

// A buffer of a fixed size for reads from the file, aligned as above; throws
// std::bad_alloc where the system has not the room, as a vector would.
class ReadBuffer {
public:
    explicit ReadBuffer(std::size_t count) : m_bytes(AllocateAligned(count)), m_size(count) {
        if (!m_bytes) throw std::bad_alloc();
    }
    std::uint8_t* data() { return m_bytes.get(); }
    const std::uint8_t* data() const { return m_bytes.get(); }
    std::size_t size() const { return m_size; }
    std::uint8_t& operator[](std::size_t at) { return m_bytes[at]; }

private:
    AlignedBytes m_bytes;
    std::size_t m_size;
};
