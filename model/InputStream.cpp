/*
 * Serves bytes from a file or a caller's buffer through a window in memory, with a second view
 * kept on the block used before. Reach moves the window by swapping the two views, by turning to a
 * copy of the whole file, or by fetching a block from BlockCache. The sequential reads move the
 * position and set the sticky flags, while ReadAt and PrefetchStoredOffset touch neither.
 * Duplicates have their own blocks and window but share one SharedFile, so a whole copy made
 * through one serves the others.
 */
#include "model/InputStream.h"

#include "model/LargePages.h"

#include <cerrno>
#include <cstdint>
#include <utility>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string SystemReason(int error) { return std::strerror(error); }

// The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes
// 0644.
InputStream::FileStatus StatusFrom(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_size),
            info.st_mtim.tv_sec,
            info.st_mtim.tv_nsec,
            static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_dev),
            static_cast<std::uint32_t>(info.st_mode & 07777)};
}

}  // namespace

InputStream InputStream::OpenFile(const std::string& path) {
    InputStream stream;
    // Set before anything can go wrong, so each early return hands back a failed stream; only the
    // end of the function clears it.
    stream.m_failed = true;

    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; such a
    // file is then turned away by the regular-file test below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        stream.m_openError = SystemReason(errno);
        return stream;
    }

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // errno is turned into text before close, which may overwrite it.
        stream.m_openError = SystemReason(errno);
        ::close(fd);
        return stream;
    }
    // Opening a directory read-only succeeds, so the reason is supplied here rather than taken
    // from errno.
    if (S_ISDIR(info.st_mode)) {
        stream.m_openError = SystemReason(EISDIR);
        ::close(fd);
        return stream;
    }
    if (!S_ISREG(info.st_mode)) {
        stream.m_openError = "Not a regular file";
        ::close(fd);
        return stream;
    }

    stream.m_length = static_cast<std::uint64_t>(info.st_size);
    stream.m_shared = std::make_shared<SharedFile>();
    // The descriptor goes to the BlockCache here; the returns above close it themselves. The
    // length is fixed from now on, even if the file grows.
    stream.m_blocks = std::make_unique<BlockCache>(fd, stream.m_length, stream.m_shared);
    stream.m_open = true;
    stream.m_failed = false;
    stream.m_status = StatusFrom(info);
    return stream;
}

std::optional<InputStream::FileStatus> InputStream::StatusOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return StatusFrom(info);
}

// The window covers the whole buffer from offset 0 and m_blocks stays null. A read that misses the
// window therefore lies at or past the end.
InputStream InputStream::OverMemory(const void* data, std::size_t length) {
    InputStream stream;
    stream.m_whole = static_cast<const std::uint8_t*>(data);
    stream.m_window = stream.m_whole;
    stream.m_windowLength = length;
    stream.m_length = length;
    stream.m_open = true;
    return stream;
}

InputStream InputStream::Duplicate() const {
    if (!m_open) {
        InputStream closed;
        closed.m_failed = true;
        closed.m_openError = m_openError;
        return closed;
    }
    if (!m_blocks) return OverMemory(m_whole, static_cast<std::size_t>(m_length));
    // The same open file, so the copy reads what this stream reads even if
    // the path has since been given to another file; pread leaves the shared
    // file offset alone.
    InputStream stream;
    const int fd = ::fcntl(m_blocks->Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        stream.m_failed = true;
        stream.m_openError = SystemReason(errno);
        return stream;
    }
    stream.m_length = m_length;
    // Sharing this object lets the duplicate find a whole copy already made, and lets each stream
    // see read failures of the other.
    stream.m_shared = m_shared;
    stream.m_blocks = std::make_unique<BlockCache>(fd, m_length, m_shared);
    stream.m_open = true;
    return stream;
}

// The members hold their defaults by now, so the assignment has nothing to release.
InputStream::InputStream(InputStream&& other) noexcept { *this = std::move(other); }

// Leaves `other` closed, failed and of length 0 with no window, so its reads give EndOfFile and
// cannot reach bytes this stream now owns. The self test matters because Release would drop the
// stream's own blocks.
InputStream& InputStream::operator=(InputStream&& other) noexcept {
    if (this != &other) {
        Release();
        // The window points into the caller's buffer, the map or a block's
        // buffer, none of which moves with the stream.
        m_window = std::exchange(other.m_window, nullptr);
        m_windowStart = std::exchange(other.m_windowStart, 0);
        m_windowLength = std::exchange(other.m_windowLength, 0);
        m_other = std::exchange(other.m_other, nullptr);
        m_otherStart = std::exchange(other.m_otherStart, 0);
        m_otherLength = std::exchange(other.m_otherLength, 0);
        m_position = other.m_position;
        m_length = std::exchange(other.m_length, 0);
        m_end = other.m_end;
        m_failed = std::exchange(other.m_failed, true);
        m_open = std::exchange(other.m_open, false);
        m_whole = std::exchange(other.m_whole, nullptr);
        m_blocks = std::move(other.m_blocks);
        m_shared = std::move(other.m_shared);
        m_openError = std::move(other.m_openError);
        // Moving an optional leaves the source holding a value, so it is emptied explicitly.
        m_status = std::exchange(other.m_status, std::nullopt);
    }
    return *this;
}

InputStream::~InputStream() { Release(); }

void InputStream::Release() noexcept {
    m_blocks.reset();
    m_shared.reset();
}

// Once m_whole is set, the window spans the file for good and the second view is dropped. On false
// the views are unchanged and the caller goes on with blocks.
bool InputStream::UseWholeCopy() const {
    if (m_whole != nullptr) return true;
    if (!m_blocks || m_length > WholeCopyLimit) return false;
    const std::uint8_t* whole = m_shared->Whole();
    if (whole == nullptr) {
        // A copy cut short (the file shrank, a read was refused) is not
        // made; the blocks then go on reading what can be read.
        whole = m_shared->ReadWhole(m_length, [this](std::uint8_t* into, std::size_t count) {
            AskForLargePages(into, count);
            return m_blocks->ReadDirect(0, into, count);
        });
        if (whole == nullptr) return false;
    }
    m_whole = whole;
    m_window = m_whole;
    m_windowStart = 0;
    m_windowLength = m_length;
    m_other = nullptr;
    m_otherLength = 0;
    return true;
}

bool InputStream::Reach(std::uint64_t offset, std::size_t wanted) const {
    // Unsigned subtraction makes this one test check both ends: with a window starting at 4096,
    // offset 100 wraps to a huge number and misses. An empty window, of length 0, never matches.
    if (offset - m_windowStart < m_windowLength) return true;
    // The window already spans all the bytes, so no other place could hold this one.
    if (m_whole != nullptr) return false;
    if (offset - m_otherStart < m_otherLength) {
        std::swap(m_window, m_other);
        std::swap(m_windowStart, m_otherStart);
        std::swap(m_windowLength, m_otherLength);
        return true;
    }
    // Scattered reads have read as much as the file holds: reading it whole
    // costs no more than one more such pass, and every later visit is free.
    // A duplicate that has read it whole has done so for all.
    if ((m_blocks->ScatteredBytes() >= m_length || m_shared->Whole() != nullptr) && UseWholeCopy())
        return offset - m_windowStart < m_windowLength;
    const BlockCache::Block block = m_blocks->Holding(offset, wanted, m_window, m_other);
    if (block.length == 0) return false;
    // The old window becomes the second view, pushing out the one before it, so a turn back to it
    // is a swap.
    m_other = m_window;
    m_otherStart = m_windowStart;
    m_otherLength = m_windowLength;
    m_window = block.bytes;
    m_windowStart = block.start;
    m_windowLength = block.length;
    // A block may end before `offset`, for instance when the file has shrunk, so having a block is
    // not enough.
    return offset - m_windowStart < m_windowLength;
}

bool InputStream::NearViews(std::uint64_t offset) const {
    return offset - m_windowStart < m_windowLength + BlockCache::Page ||
           offset - m_otherStart < m_otherLength + BlockCache::Page;
}

std::size_t InputStream::CopyOut(std::uint64_t offset, std::uint8_t* into, std::size_t count) const {
    // Large reads bypass the blocks and leave both views where they are.
    if (m_whole == nullptr && count >= BlockCache::RunBlock) return m_blocks->ReadDirect(offset, into, count);
    std::size_t done = 0;
    while (done < count) {
        // Reach promises only the first byte, so the copy goes piece by piece. For 10 bytes with 4
        // left in the window, it copies 4, then reaches for the other 6. A failed Reach ends it
        // with the count so far.
        if (!Reach(offset + done, count - done)) break;
        const std::uint64_t at = offset + done - m_windowStart;
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, m_windowLength - at));
        std::memcpy(into + done, m_window + at, piece);
        done += piece;
    }
    return done;
}

int InputStream::GetOutsideWindow() {
    // The length is tested first: Reach needs an offset before the end, and a closed stream has no
    // blocks to ask.
    if (m_position >= m_length || !Reach(m_position, 1)) {
        m_end = true;
        m_failed = true;
        return EndOfFile;
    }
    return m_window[m_position++ - m_windowStart];
}

// Gives a pointer into the window where all the bytes lie together, else fills `scratch` one Get
// at a time. With 2 bytes left and `count` 4, the result is those two, then 0xFF twice, and both
// flags are set.
const std::uint8_t* InputStream::ReadOutsideWindow(std::size_t count, std::uint8_t* scratch) {
    // The turn from a packet back to the index, or the other way: a swap.
    if (const std::uint64_t at = m_position - m_otherStart;
        !m_end && !m_failed && at < m_otherLength && m_otherLength - at >= count) {
        std::swap(m_window, m_other);
        std::swap(m_windowStart, m_otherStart);
        std::swap(m_windowLength, m_otherLength);
        m_position += count;
        return m_window + at;
    }
    if (!m_end && !m_failed && m_position < m_length && m_length - m_position >= count && Reach(m_position, count)) {
        const std::uint64_t at = m_position - m_windowStart;
        // The block may hold the first byte but not all `count`; the position has not moved yet,
        // so the byte loop below can start afresh.
        if (m_windowLength - at >= count) {
            m_position += count;
            return m_window + at;
        }
    }
    // Bytes across two blocks, past the end or after a flag was set.
    for (std::size_t i = 0; i < count; ++i) scratch[i] = static_cast<std::uint8_t>(Get() & 0xFF);
    return scratch;
}

// On "ab\ncd" with maxCount 8 the first call gives "ab" and stops at the line feed. A second call
// takes nothing and fails, so the caller must step over the line feed itself.
std::string InputStream::ReadBounded(std::size_t maxCount) {
    if (m_end || m_failed) {
        m_failed = true;
        return {};
    }
    std::string taken;
    while (taken.size() < maxCount) {
        // Tested only while more bytes are wanted: taking exactly the last 3 bytes with maxCount 3
        // leaves the end flag clear.
        if (m_position >= m_length) {
            m_end = true;
            break;
        }
        if (!Reach(m_position, maxCount - taken.size())) {
            m_end = true;
            m_failed = true;
            return taken;
        }
        const std::uint64_t at = m_position - m_windowStart;
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(maxCount - taken.size(), m_windowLength - at));
        const auto* bytes = reinterpret_cast<const char*>(m_window + at);
        const auto* lineFeed = static_cast<const char*>(std::memchr(bytes, LineFeed, piece));
        const std::size_t kept = lineFeed != nullptr ? static_cast<std::size_t>(lineFeed - bytes) : piece;
        taken.append(bytes, kept);
        m_position += kept;
        if (lineFeed != nullptr) break;
    }
    if (taken.empty()) m_failed = true;
    return taken;
}

std::string InputStream::ReadExact(std::size_t count) {
    if (m_end || m_failed) {
        m_failed = true;
        return {};
    }
    const std::uint64_t available = m_position < m_length ? m_length - m_position : 0;
    // Cut to what is left before the string is allocated, so a huge count read from a damaged file
    // cannot ask for more memory than the file's remaining length.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(available, count));
    std::string taken(wanted, '\0');
    const std::size_t copied =
        wanted > 0 ? CopyOut(m_position, reinterpret_cast<std::uint8_t*>(taken.data()), wanted) : 0;
    m_position += copied;
    // A count of 0 passes here without setting a flag, even at the end of the file.
    if (copied < count) {
        taken.resize(copied);
        m_end = true;
        m_failed = true;
    }
    return taken;
}

std::size_t InputStream::ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) const {
    // Also answers for a stream that is not open: its length is 0, so CopyOut is never reached
    // without blocks.
    if (offset >= m_length) return 0;
    const auto held = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_length - offset));
    return CopyOut(offset, into, held);
}

void InputStream::PrefetchStoredOffset(std::uint64_t offsetField) const {
    // Written as a subtraction so that a huge offset cannot overflow. In a file of 100 bytes, a
    // field at 96 passes and one at 97 does not.
    if (offsetField > m_length || m_length - offsetField < 4) return;
    if (m_whole != nullptr) {
        const std::uint64_t target = BigEndian32(m_whole + offsetField);
        if (target >= m_length) return;
        const std::uint8_t* bytes = m_whole + target;
#if defined(__x86_64__) || defined(__i386__)
        // GCC 12 silently drops __builtin_prefetch of an address built from
        // a pointer held in memory.
        asm volatile("prefetcht0 (%0)" : : "r"(bytes));
#else
        __builtin_prefetch(bytes);
#endif
        return;
    }
    if (!m_blocks->AdviceHelps()) return;
    // A field far from the blocks is left alone: reading it in for no more
    // than a hint would cost a read of its own.
    std::uint8_t copy[4];
    const std::uint8_t* field = copy;
    if (const std::uint64_t at = offsetField - m_windowStart; at < m_windowLength && m_windowLength - at >= 4) {
        field = m_window + at;
    } else if (const std::uint64_t there = offsetField - m_otherStart;
               there < m_otherLength && m_otherLength - there >= 4) {
        field = m_other + there;
    } else if ((!NearViews(offsetField) && !m_blocks->Near(offsetField)) || CopyOut(offsetField, copy, 4) != 4) {
        return;
    }
    const std::uint64_t target = BigEndian32(field);
    // A target past the end gets no hint, nor does one close to bytes already held.
    if (target < m_length && !NearViews(target) && !m_blocks->Near(target)) m_blocks->Advise(target);
}
