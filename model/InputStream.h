#pragma once

#include "model/wire/BigEndian.h"
#include "model/BlockCache.h"
#include "model/SharedFile.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// The byte source every chunk reader reads from.
//
// Its rules are deliberately unlike std::istream's: the end flag and the
// failure flag are sticky (nothing clears them, a seek included), a failed
// stream reports position -1 and ignores seeks, and any read with a flag set
// fails the stream. The completeness tests of the readers rest on exactly this.
//
// A file is read through a few blocks read with pread (BlockCache), a buffer
// the caller owns is read in place. Either way the reads are served from a
// window of bytes in memory: a read inside it is a bounds check and a load,
// and only a read outside it goes to the blocks. When scattered reads have
// read as many bytes as the file holds (an index in no order at all), a file
// of at most WholeCopyLimit bytes is read into memory whole instead, once
// for the stream and its duplicates: from then on every visit is free.
//
// The file is never mapped: a file cut shorter while it is read would turn
// the next access to a mapped page past its new end into SIGBUS, which ends
// the process and every other check it runs.
//
// A read the system refuses (a failing disk) ends the stream as the end of
// the file would, so that the readers stop, and is kept: ReadFailed() then
// tells it, for this stream and every duplicate of it, and the check must
// report the file as unreadable rather than judge bytes it never saw.
//
// A stream is used by one thread at a time: even its const reads move the
// window and refill the blocks.
class InputStream {
public:
    static constexpr int EndOfFile = -1;
    static constexpr char LineFeed = '\n';

    // Opens the file for reading. Only regular files are accepted; anything
    // else (missing, unreadable, a directory, FIFO, socket or device) leaves
    // the stream not open and failed, with the system's reason in OpenError().
    // A file cut shorter since it was opened reads as if it ended there; a
    // read the system refuses also ends it, and is kept (ReadFailed).
    static InputStream OpenFile(const std::string& path);
    // A stream over bytes the caller keeps alive for the stream's lifetime.
    static InputStream OverMemory(const void* data, std::size_t length);

    // Another stream over the same bytes, at the start and with no flag set,
    // with blocks of its own: for a second thread that reads the same file
    // while this stream goes on. A stream that is not open gives another
    // that is not.
    InputStream Duplicate() const;

    InputStream(InputStream&& other) noexcept;
    InputStream& operator=(InputStream&& other) noexcept;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    ~InputStream();

    bool IsOpen() const { return m_open; }
    const std::string& OpenError() const { return m_openError; }

    // What the system says of a file (stat or fstat).
    struct FileStatus {
        std::uint64_t size = 0;
        std::int64_t mtimeSeconds = 0;  // since 1970, UTC
        std::int64_t mtimeNanoseconds = 0;
        std::uint64_t inode = 0;
        std::uint64_t device = 0;
        std::uint32_t mode = 0;  // permission bits
    };
    // Of a file opened with OpenFile, as it was when opened; none for a
    // stream over memory or one that is not open.
    const std::optional<FileStatus>& Status() const { return m_status; }
    // Of the file at `path`, following links; none where it cannot be asked.
    static std::optional<FileStatus> StatusOf(const std::string& path);
    bool AtEnd() const { return m_end; }
    // The first read the system refused, at the lowest offset, on this
    // stream or any duplicate of it; none while every read worked.
    std::optional<ReadFailure> ReadFailed() const {
        if (!m_shared || !m_shared->AnyFailure()) return std::nullopt;
        return m_shared->FirstFailure();
    }
    // Files up to this long are read into memory whole once reads in no
    // order have cost as much; longer ones are read a page at a time.
    static constexpr std::uint64_t WholeCopyLimit = std::uint64_t{512} << 20;
    bool Failed() const { return m_failed; }

    // Single-byte read: the next byte (0 to 255), or EndOfFile. Reading at the
    // end sets both flags; reading with either flag set sets the failure flag.
    int Get() {
        if (m_end || m_failed) {
            m_failed = true;
            return EndOfFile;
        }
        const std::uint64_t at = m_position - m_windowStart;
        if (at < m_windowLength) {
            ++m_position;
            return m_window[at];
        }
        return GetOutsideWindow();
    }

    // The next `count` bytes exactly as `count` single-byte reads would give
    // them, each cut to its low 8 bits (so 0xFF at or past the end), with the
    // flags set as those reads would set them. Bytes that lie in one block
    // before the end are handed out in place, valid until the next call on
    // the stream; otherwise they are copied into `scratch`, which must hold
    // `count` bytes.
    const std::uint8_t* Read(std::size_t count, std::uint8_t* scratch) {
        if (!m_end && !m_failed) {
            if (const std::uint64_t at = m_position - m_windowStart;
                at < m_windowLength && m_windowLength - at >= count) {
                m_position += count;
                return m_window + at;
            }
            // The turn from a packet back to the index, or the other way.
            if (const std::uint64_t at = m_position - m_otherStart; at < m_otherLength && m_otherLength - at >= count) {
                std::swap(m_window, m_other);
                std::swap(m_windowStart, m_otherStart);
                std::swap(m_windowLength, m_otherLength);
                m_position += count;
                return m_window + at;
            }
        }
        return ReadOutsideWindow(count, scratch);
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
    // Reads of a block or more go straight from the file into `into`.
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) const;

    // Tells the stream that the bytes at the file offset stored, as a 4-byte
    // number, at `offsetField` will be read soon. Where they lie far from the
    // blocks held, the system is asked to start reading them from the disk;
    // in memory the processor is asked to bring them closer. Changes nothing
    // in the stream.
    void PrefetchStoredOffset(std::uint64_t offsetField) const;
    // Whether PrefetchStoredOffset can do anything at all: not for a file
    // the page cache holds whole.
    bool PrefetchHelps() const { return m_whole != nullptr || !m_blocks || m_blocks->AdviceHelps(); }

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
    int GetOutsideWindow();
    const std::uint8_t* ReadOutsideWindow(std::size_t count, std::uint8_t* scratch);
    // Moves the window onto the byte at `offset` (before the end of the
    // file), holding as many of the `wanted` bytes from there as it can.
    // False when the file could not be read there.
    bool Reach(std::uint64_t offset, std::size_t wanted) const;
    // Copies `count` bytes, all before the end of the file; answers how many
    // could be read.
    std::size_t CopyOut(std::uint64_t offset, std::uint8_t* into, std::size_t count) const;
    // Whether `offset` lies in either view or at most a page past its end,
    // where reading it costs nothing or goes on a walk in file order.
    bool NearViews(std::uint64_t offset) const;
    // Serves every later read from the one copy of the whole file, made by
    // this call where no duplicate has made it; false where it cannot be had.
    bool UseWholeCopy() const;
    void Release() noexcept;

    // The bytes reads are served from: file offsets m_windowStart on, of
    // which m_windowLength lie in memory at m_window.
    mutable const std::uint8_t* m_window = nullptr;
    mutable std::uint64_t m_windowStart = 0;
    mutable std::uint64_t m_windowLength = 0;
    // The block the window showed before: a check goes back and forth
    // between an index record and the packet it points to, and each turn
    // is then a swap rather than a look through the blocks.
    mutable const std::uint8_t* m_other = nullptr;
    mutable std::uint64_t m_otherStart = 0;
    mutable std::uint64_t m_otherLength = 0;
    std::uint64_t m_position = 0;
    std::uint64_t m_length = 0;
    bool m_end = false;
    bool m_failed = false;
    bool m_open = false;
    // Every byte in memory, when it is: the caller's buffer or the copy
    // in m_shared.
    mutable const std::uint8_t* m_whole = nullptr;
    std::unique_ptr<BlockCache> m_blocks;  // for a file
    std::shared_ptr<SharedFile> m_shared;  // for a file
    std::string m_openError;
    std::optional<FileStatus> m_status;
};
