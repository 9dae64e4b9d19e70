#include "check/scan/ScanWindow.h"

#include <algorithm>
#include <cstring>
#include <new>

void ScanWindow::Load(std::uint64_t offset) {
    if (!m_buffer) {
        m_size = static_cast<std::size_t>(std::min<std::uint64_t>(Capacity, m_length));
        m_buffer = AllocateAligned(std::max<std::size_t>(m_size, 1));
        if (!m_buffer) throw std::bad_alloc();
    }
    // A walk goes forward: keep a stretch behind the new position and fill
    // the rest ahead of it. A look back past what is held starts afresh
    // there, which the walk's looks back are sized never to need.
    //
    // The stretch starts on a page of the file, and the buffer on a page of
    // memory: the system copies page-cache bytes to a place at the same
    // distance from a page start several times faster than elsewhere.
    std::uint64_t start = offset - std::min<std::uint64_t>(offset, KeptBehind);
    start -= start % BufferAlignment;
    if (start + m_size > m_length) start = m_length - std::min<std::uint64_t>(m_length, m_size);
    start = std::min(start, offset);
    // What is held from there on moves to the front rather than being read
    // again.
    std::size_t kept = 0;
    if (m_held > 0 && start >= m_start && start < m_start + m_held) {
        kept = static_cast<std::size_t>(m_start + m_held - start);
        std::memmove(m_buffer.get(), m_buffer.get() + (start - m_start), kept);
    }
    const std::size_t read = kept + m_stream.ReadAt(start + kept, m_buffer.get() + kept, m_size - kept);
    // A file that shrank since it was opened reads as zeros where it ended:
    // the scan stays within what it was told the file holds.
    std::fill(m_buffer.get() + read, m_buffer.get() + m_size, std::uint8_t{0});
    m_start = start;
    m_held = m_size;
}

std::uint64_t ScanWindow::RunOf(std::uint8_t value, std::uint64_t offset, std::uint64_t end) {
    std::uint64_t at = offset;
    while (at < end) {
        const std::uint8_t* bytes = nullptr;
        const std::size_t step = HeldFrom(at, end, bytes);
        std::size_t same = 0;
        while (same < step && bytes[same] == value) ++same;
        at += same;
        if (same < step) break;
    }
    return at - offset;
}

std::uint64_t ScanWindow::RunBackOf(std::uint8_t value, std::uint64_t offset, std::uint64_t floor) {
    std::uint64_t at = offset;
    while (at > floor) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(at - floor, KeptBehind));
        const std::uint8_t* bytes = At(at - step, step);
        std::size_t same = 0;
        while (same < step && bytes[step - 1 - same] == value) ++same;
        at -= same;
        if (same < step) break;
    }
    return offset - at;
}

std::uint64_t ScanWindow::Find(std::uint8_t value, std::uint64_t from, std::uint64_t end) {
    std::uint64_t at = from;
    while (at < end) {
        const std::uint8_t* bytes = nullptr;
        const std::size_t step = HeldFrom(at, end, bytes);
        if (const void* found = std::memchr(bytes, value, step))
            return at + static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(found) - bytes);
        at += step;
    }
    return end;
}
