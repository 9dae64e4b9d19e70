#pragma once

#include "model/AlignedBuffer.h"
#include "model/InputStream.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>

// A stretch of the file held in memory for a scan that walks the file from
// front to back. It reads through the stream's positional reads, a large
// block at a time and in file order, so a walk reads each byte once however
// it peeks around its position; and it keeps a stretch behind the position
// too, for the looks back a scan makes (into the packet before, to see where
// a gap began).
class ScanWindow {
public:
    // Sized for packets of up to 64 KiB: a look three packets ahead stays
    // within the bytes held, and so does a look one packet back from where
    // the walk is. Each load moves what it keeps behind to the front, so
    // that is no more than one packet: a look back from further on (the
    // walk's looks ahead into damage come before it) loads afresh, seldom.
    static constexpr std::size_t Capacity = std::size_t{1} << 20;
    static constexpr std::size_t KeptBehind = std::size_t{64} << 10;
    // The most a single call may ask for.
    static constexpr std::size_t LongestRequest = Capacity - KeptBehind;

    explicit ScanWindow(const InputStream& stream) : m_stream(stream), m_length(stream.Length()) {}

    std::uint64_t FileLength() const { return m_length; }

    // The bytes [offset, offset + count), which must lie within the file
    // and count no more than LongestRequest. Valid until the next call.
    const std::uint8_t* At(std::uint64_t offset, std::size_t count) {
        if (offset < m_start || offset + count > m_start + m_held) Load(offset);
        return m_buffer.get() + (offset - m_start);
    }

    std::uint8_t Byte(std::uint64_t offset) { return *At(offset, 1); }

    // The bytes held from `offset` on, up to `end`: at least one when
    // `offset` < `end`, which must lie within the file. Sets `bytes` to them.
    std::size_t HeldFrom(std::uint64_t offset, std::uint64_t end, const std::uint8_t*& bytes) {
        if (offset < m_start || offset >= m_start + m_held) Load(offset);
        bytes = m_buffer.get() + (offset - m_start);
        return static_cast<std::size_t>(std::min<std::uint64_t>(end, m_start + m_held) - offset);
    }

    // How many bytes from `offset` on, up to `end`, equal `value`.
    std::uint64_t RunOf(std::uint8_t value, std::uint64_t offset, std::uint64_t end);
    // How many bytes before `offset`, down to `floor`, equal `value`.
    std::uint64_t RunBackOf(std::uint8_t value, std::uint64_t offset, std::uint64_t floor);
    // The first offset in [from, end) that holds `value`, or `end`.
    std::uint64_t Find(std::uint8_t value, std::uint64_t from, std::uint64_t end);

private:
    void Load(std::uint64_t offset);

    const InputStream& m_stream;
    std::uint64_t m_length;
    // As large as the file where that is smaller than Capacity; left
    // unfilled until read into.
    AlignedBytes m_buffer;
    std::size_t m_size = 0;
    std::uint64_t m_start = 0;
    std::size_t m_held = 0;
};
