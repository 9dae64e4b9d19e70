#pragma once

#include "model/BigEndian.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <span>
#include <string>

// The byte source every chunk reader reads from.
//
// Its rules are deliberately unlike std::istream's: the end flag and the
// failure flag are sticky (nothing clears them, a seek included), a failed
// stream reports position -1 and ignores seeks, and any read with a flag set
// fails the stream. The completeness tests of the readers rest on exactly this.
//
// The bytes are served from memory: a read-only map of the file, or a buffer
// the caller owns. A read is then a bounds check and a load, with no system
// call, which matters when an index of a million records is verified by
// jumping between records and the packets they point to.
class InputStream {
public:
    static constexpr int EndOfFile = -1;
    static constexpr char LineFeed = '\n';

    // Maps the file read-only (a small file is read into memory instead).
    // Only regular files are accepted; anything else
    // (missing, unreadable, a directory, FIFO, socket or device) leaves the
    // stream not open and failed, with the system's reason in OpenError().
    static InputStream OpenFile(const std::string& path);
    // A stream over bytes the caller keeps alive for the stream's lifetime.
    static InputStream OverMemory(const void* data, std::size_t length);

    InputStream(InputStream&& other) noexcept;
    InputStream& operator=(InputStream&& other) noexcept;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    ~InputStream();

    bool IsOpen() const { return m_open; }
    const std::string& OpenError() const { return m_openError; }
    bool AtEnd() const { return m_end; }
    bool Failed() const { return m_failed; }

    // Single-byte read: the next byte (0 to 255), or EndOfFile. Reading at the
    // end sets both flags; reading with either flag set sets the failure flag.
    int Get() {
        if (m_end || m_failed) {
            m_failed = true;
            return EndOfFile;
        }
        if (m_position >= m_length) {
            m_end = true;
            m_failed = true;
            return EndOfFile;
        }
        return m_data[m_position++];
    }

    // The next `count` bytes exactly as `count` single-byte reads would give
    // them, each cut to its low 8 bits (so 0xFF at or past the end), with the
    // flags set as those reads would set them. Bytes that all lie before the
    // end are handed out in place; otherwise they are copied into `scratch`,
    // which must hold `count` bytes.
    const std::uint8_t* Read(std::size_t count, std::uint8_t* scratch) {
        if (!m_end && !m_failed && m_position <= m_length && m_length - m_position >= count) {
            const std::uint8_t* bytes = m_data + m_position;
            m_position += count;
            return bytes;
        }
        for (std::size_t i = 0; i < count; ++i) scratch[i] = static_cast<std::uint8_t>(Get() & 0xFF);
        return scratch;
    }

    // Takes up to maxCount bytes, stopping before a line feed (which stays
    // unread) or at the end of the file (which sets the end flag). Taking
    // nothing at all fails the stream.
    std::string ReadBounded(std::size_t maxCount);

    // Takes exactly count bytes. Fewer left before the end of the file yields
    // those that are there and fails the stream.
    std::string ReadExact(std::size_t count);

    // -1 once failed, else the offset from the start of the file.
    std::int64_t Tell() const { return m_failed ? -1 : static_cast<std::int64_t>(m_position); }

    // Seeks are ignored once failed, change neither flag, and may go past the
    // end (the next read then meets it). A target before the start of the file
    // fails the stream.
    void SeekFromStart(std::int64_t offset) { SeekTo(offset); }
    void SeekFromCurrent(std::int64_t offset) {
        if (!m_failed) SeekTo(static_cast<std::int64_t>(m_position) + offset);
    }
    void SeekFromEnd(std::int64_t offset) {
        if (!m_failed) SeekTo(static_cast<std::int64_t>(m_length) + offset);
    }

    std::uint64_t Length() const { return m_length; }

    // Copies up to `count` bytes from `offset` on into `into`, untouched by
    // the flags and the position: for scans that walk the media data as it
    // is rather than through the rules above. Answers how many bytes were
    // there (fewer at the end of the file, 0 past it or when not open).
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) const {
        if (offset >= m_length) return 0;
        const std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_length - offset));
        std::memcpy(into, m_data + offset, held);
        return held;
    }

    // Every byte of the file, untouched by the flags and the position: for
    // scans that walk the media data as it is rather than through the rules
    // above. Empty when the stream is not open.
    std::span<const std::uint8_t> Contents() const { return {m_data, static_cast<std::size_t>(m_length)}; }

    // Asks the processor to bring closer the bytes at the file offset that
    // is stored, as a 4-byte number, at `offsetField`: for a caller that will
    // read there soon. Changes nothing in the stream.
    void PrefetchStoredOffset(std::uint64_t offsetField) const {
        if (offsetField > m_length || m_length - offsetField < 4) return;
        const std::uint64_t target = BigEndian32(m_data + offsetField);
        if (target >= m_length) return;
        const std::uint8_t* bytes = m_data + target;
#if defined(__x86_64__) || defined(__i386__)
        // GCC 12 silently drops __builtin_prefetch of an address built from
        // a pointer held in memory.
        asm volatile("prefetcht0 (%0)" : : "r"(bytes));
#else
        __builtin_prefetch(bytes);
#endif
    }

private:
    InputStream() = default;
    void SeekTo(std::int64_t target) {
        if (m_failed) return;
        if (target < 0) {
            m_failed = true;
            return;
        }
        m_position = static_cast<std::uint64_t>(target);
    }
    void Release() noexcept;

    const std::uint8_t* m_data = nullptr;
    std::uint64_t m_length = 0;
    std::uint64_t m_position = 0;
    bool m_end = false;
    bool m_failed = false;
    bool m_open = false;
    // Files up to this length are read into memory instead of mapped.
    static constexpr std::uint64_t SmallFileLength = 1 << 20;
    void* m_mapping = nullptr;  // owned map of the file (or, with a length of 0, read copy), if any
    std::size_t m_mappingLength = 0;
    std::string m_openError;
};
