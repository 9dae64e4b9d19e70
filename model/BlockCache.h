#pragma once

#include "model/AlignedBuffer.h"
#include "model/SharedFile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// A few blocks of one open file, read with pread into buffers that are
// reused, so that the bytes a reader looks at stay in the processor's cache.
//
// Mapping the file would save the copy, but on virtual machines the first
// touch of each mapped page costs far more than reading the same bytes into
// a small buffer, and a check touches every page of the packets once.
//
// How much a miss reads depends on where it lands. Right after a block held
// (a walk going on in file order) it reads a run block; anywhere else (an
// index that jumps far between packets, or one in no order at all) it reads
// only the pages holding the bytes asked for, so that a check of a long
// recording on a cold disk reads little more than it looks at. The least
// recently used buffer is the one refilled; with a walk through the index
// and one through the packets it points to, each holds on to its own block.
class BlockCache {
public:
    static constexpr std::size_t Page = 4 << 10;
    static constexpr std::size_t RunBlock = 128 << 10;
    static constexpr std::size_t BlockCount = 4;

    // Some bytes of the file, held in memory until a later miss refills their
    // buffer. `length` is 0 when nothing could be read.
    struct Block {
        std::uint64_t start = 0;
        const std::uint8_t* bytes = nullptr;
        std::size_t length = 0;
    };

    // Takes the descriptor over; `fileLength` bounds every read. A read the
    // system refuses is noted in `shared`.
    BlockCache(int descriptor, std::uint64_t fileLength,
               std::shared_ptr<SharedFile> shared = std::make_shared<SharedFile>());
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;
    ~BlockCache();

    // A block holding the byte at `offset`, which must lie before the end of
    // the file, and as many of the `wanted` bytes from there as one block
    // holds; a block of length 0 when the file could not be read there (it
    // was cut shorter since it was opened, or the disk failed). A miss
    // refills neither of the blocks whose bytes are at `keep` and
    // `alsoKeep`: blocks returned before that the caller still reads from.
    Block Holding(std::uint64_t offset, std::size_t wanted, const std::uint8_t* keep = nullptr,
                  const std::uint8_t* alsoKeep = nullptr);

    // Whether a miss at `offset` would be cheap: the byte is held, or lies
    // right after a block held, where a walk in file order goes on.
    bool Near(std::uint64_t offset) const;

    // Copies straight into `into` past the blocks, for reads as large as a
    // block. Answers how many bytes were read: fewer than `count` only where
    // the file ends early (it was cut shorter since it was opened) or the
    // system refused a read, which is then noted.
    std::size_t ReadDirect(std::uint64_t offset, std::uint8_t* into, std::size_t count) const;

    // Asks the system to start reading the page at `offset` from the disk,
    // without waiting for it; nothing when the page cache held the whole
    // file the first time this was asked.
    void Advise(std::uint64_t offset) const;
    // Whether Advise does anything: false when the page cache held the whole
    // file the first time this was asked.
    bool AdviceHelps() const;

    // Bytes read by misses that went on no walk: once they add up to the
    // file's length, scattered reads have cost what a map would have.
    std::uint64_t ScatteredBytes() const { return m_scatteredBytes; }
    // Bytes read into the blocks so far.
    std::uint64_t BytesRead() const { return m_bytesRead; }

    int Descriptor() const { return m_descriptor; }

private:
    struct Slot {
        AlignedBytes buffer;
        std::uint64_t start = 0;
        std::size_t length = 0;
        std::uint64_t lastUse = 0;

        bool Holds(std::uint64_t offset) const { return offset - start < length; }
    };

    int m_descriptor;
    std::shared_ptr<SharedFile> m_shared;
    enum Answer : std::uint8_t { Unknown, Yes, No };
    mutable Answer m_wholeInCache = Unknown;
    std::uint64_t m_fileLength;
    std::array<Slot, BlockCount> m_slots;
    std::uint64_t m_uses = 0;
    std::uint64_t m_scatteredBytes = 0;
    std::uint64_t m_bytesRead = 0;
};
