#include "model/BlockCache.h"

#include <algorithm>
#include <new>
#include <utility>
#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The two blocks a caller still reads from, and one to read into.
static_assert(BlockCache::BlockCount >= 3);

constexpr std::uint64_t PageStart(std::uint64_t offset) { return offset & ~std::uint64_t{BlockCache::Page - 1}; }

}  // namespace

BlockCache::BlockCache(int descriptor, std::uint64_t fileLength, std::shared_ptr<SharedFile> shared)
    : m_descriptor(descriptor), m_shared(std::move(shared)), m_fileLength(fileLength) {}

BlockCache::~BlockCache() { ::close(m_descriptor); }

BlockCache::Block BlockCache::Holding(std::uint64_t offset, std::size_t wanted, const std::uint8_t* keep,
                                      const std::uint8_t* alsoKeep) {
    for (Slot& slot : m_slots) {
        if (slot.Holds(offset)) {
            slot.lastUse = ++m_uses;
            return Block{slot.start, slot.buffer.get(), slot.length};
        }
    }

    std::uint64_t start = PageStart(offset);
    std::uint64_t end = 0;
    if (m_fileLength <= RunBlock) {
        // A small file is read whole by its first miss.
        start = 0;
        end = m_fileLength;
    } else if (Near(offset)) {
        end = start + RunBlock;
    } else {
        const std::uint64_t last = offset + std::max<std::size_t>(wanted, 1) - 1;
        end = std::min(PageStart(last) + Page, start + RunBlock);
        m_scatteredBytes += end - start;
    }
    end = std::min(end, m_fileLength);

    Slot* victim = nullptr;
    for (Slot& slot : m_slots) {
        const bool kept = slot.buffer != nullptr && (slot.buffer.get() == keep || slot.buffer.get() == alsoKeep);
        if (!kept && (victim == nullptr || slot.lastUse < victim->lastUse)) victim = &slot;
    }
    if (!victim->buffer) {
        victim->buffer = AllocateAligned(RunBlock);
        if (!victim->buffer) throw std::bad_alloc();
    }

    victim->length = 0;
    const std::size_t read = ReadDirect(start, victim->buffer.get(), static_cast<std::size_t>(end - start));
    m_bytesRead += read;
    if (read <= offset - start) return Block{};
    victim->start = start;
    victim->length = read;
    victim->lastUse = ++m_uses;
    return Block{victim->start, victim->buffer.get(), victim->length};
}

bool BlockCache::Near(std::uint64_t offset) const {
    for (const Slot& slot : m_slots) {
        if (slot.length == 0) continue;
        // Within the block, or at most a page past its end.
        if (offset - slot.start < slot.length + Page) return true;
    }
    return false;
}

std::size_t BlockCache::ReadDirect(std::uint64_t offset, std::uint8_t* into, std::size_t count) const {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(m_descriptor, into + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) m_shared->NoteFailure(offset + done, errno);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

namespace {

// Whether the page cache holds every page of the open file, as far as the
// system can tell (cachestat, Linux 6.5 and later); false where it cannot.
bool WhollyCached(int descriptor, std::uint64_t fileLength) {
#if defined(__linux__)
    constexpr long CachestatCall = 451;  // the same number on every architecture
    struct Range {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;  // 0: to the end of the file
    } range;
    struct Counts {
        std::uint64_t cached = 0, dirty = 0, writeback = 0, evicted = 0, recentlyEvicted = 0;
    } counts;
    if (::syscall(CachestatCall, descriptor, &range, &counts, 0) != 0) return false;
    // The kernel counts its own pages, which are 16 or 64 KiB on some
    // machines, not the blocks this cache reads.
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::uint64_t kernelPage = pageSize > 0 ? static_cast<std::uint64_t>(pageSize) : 4096;
    const std::uint64_t pages = (fileLength + kernelPage - 1) / kernelPage;
    return counts.cached >= pages;
#else
    (void)descriptor;
    (void)fileLength;
    return false;
#endif
}

}  // namespace

bool BlockCache::AdviceHelps() const {
    // Advice on a file the page cache holds whole costs a system call each
    // time and brings nothing; whether it does is asked once.
    if (m_wholeInCache == Unknown) m_wholeInCache = WhollyCached(m_descriptor, m_fileLength) ? Yes : No;
    return m_wholeInCache == No;
}

void BlockCache::Advise(std::uint64_t offset) const {
    if (!AdviceHelps()) return;
    ::posix_fadvise(m_descriptor, static_cast<off_t>(PageStart(offset)), static_cast<off_t>(Page), POSIX_FADV_WILLNEED);
}
