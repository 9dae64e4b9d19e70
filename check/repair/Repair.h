#pragma once

#include "check/header/CheckRun.h"
#include "check/header/RMFile.h"
#include "check/scan/Health.h"
#include "check/scan/PacketScan.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A repaired copy of a checked file: its header chunks as they are but for
// the fields that must state what the copy holds, one data chunk for each
// data chunk of the file's chain with every whole packet of an announced
// stream it holds (also those after damage the scan stepped over), a fresh
// index of their keyframes (one chained index chunk per stream that has
// packets), and the metadata that followed the data and the old index, byte
// for byte. The checked file is only read.

struct TimeRange {
    std::uint32_t first = 0;  // milliseconds
    std::uint32_t last = 0;
};

// Why a file gets no repaired copy.
enum class RepairRefusal {
    Unreadable,
    HeadersBroken,
    NoDataChunk,
    WalkReadsIntoData,
    DataChunksOutOfOrder,
    NothingToKeep,
    TooLarge,
    CopyFailedItsCheck,
    // Writing the copy failed; the system's reason is given beside.
    CannotWrite,
    DestinationRefused,
    // A file stands where the copy was to go, and it was not to be replaced.
    DestinationTaken,
};

// The refusal in words, ending in a full stop.
std::string RefusalText(RepairRefusal refusal);

// Where a copy of a file whose header walk failed took each header chunk.
enum class HeaderOrigin {
    File,       // the damaged file's own, as it stands
    Reference,  // the reference file's
    Rebuilt,    // written anew from the chunks kept and the packets found
    Emptied,    // an empty content description in place of another's
};

struct CopiedHeader {
    std::string tag;  // ".RMF", "PROP", "CONT", "MDPR"
    // The stream of a media properties chunk; -1 for the others.
    std::int32_t stream = -1;
    HeaderOrigin origin = HeaderOrigin::File;
    // The file's own chunk, whose garbled size its fields mended.
    bool sizeMended = false;
};

struct RepairSummary {
    std::size_t keptPackets = 0;
    // Kept packets whose media is broken (fill, frames that do not decode):
    // a player steps over them, and their time stays in place.
    std::size_t brokenKept = 0;
    std::uint64_t keptBytes = 0;
    TimeRange keptTime;
    // Whole packets the scan found that the copy leaves out: those of
    // unannounced streams and those with damaged lengths.
    std::size_t droppedPackets = 0;
    // Bytes of the data chunks, as far as the file holds them, not copied.
    std::uint64_t droppedBytes = 0;
    bool droppedTimeKnown = false;
    TimeRange droppedTime;
    // Each stretch of media data left out, and the share of the recording
    // they cover.
    std::vector<LostRange> droppedRanges;
    double lostShare = 0;
    // Bytes after the data chunks not copied: the old index, stray bytes.
    std::uint64_t bytesAfterData = 0;
    // Bytes after the data chunks copied as they are: metadata chunks, an
    // ID3v1 tag.
    std::uint64_t metadataBytes = 0;
    std::size_t dataChunks = 0;
    std::size_t indexChunks = 0;
    std::size_t indexRecords = 0;
    std::uint64_t copyLength = 0;
    // Work files a killed run left beside the copy, removed before it was
    // written.
    std::size_t leftoversRemoved = 0;
    // Only for a copy made from packets found without the header walk.
    std::vector<CopiedHeader> headers;
};

// ".RMF from the file, PROP rebuilt, MDPR of stream 0 from the file (its
// size mended), ...": where each header chunk of a salvaged copy came from.
std::string CopiedHeadersText(const std::vector<CopiedHeader>& headers);

using ByteSink = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

class RepairedCopy {
public:
    // Why the file of this check cannot be repaired, or nothing when it can.
    static std::optional<RepairRefusal> Refusal(const CheckOutcome& outcome, const RMFile& checker,
                                                const PacketScan* scan);

    // Whether the walk over a copy read the header chunks where the walk
    // over the file did. It does unless the walk read into the data chunk
    // in a way the up-front test cannot see.
    static bool WalkReadsAlike(const RMFile& file, const RMFile& copy);

    // Requires no Refusal; keeps references to `checker` and `scan`, which
    // must outlive it.
    RepairedCopy(const RMFile& checker, const PacketScan& scan);

    const RepairSummary& Summary() const { return m_summary; }
    // Hands the whole copy to `sink`, in order.
    void Write(const ByteSink& sink) const;

private:
    struct NewChunk {
        std::uint64_t oldOffset = 0;
        std::uint64_t newOffset = 0;
        // Places in scan.packets. A copy's offsets have 32 bits, so the
        // places of its packets do too: 4 bytes a packet, not 8.
        std::vector<std::uint32_t> kept;
        std::uint64_t bytes = 0;
    };
    struct IndexChunk {
        std::uint16_t stream = 0;
        // The kept packets it indexes: places in scan.packets, with their
        // new offsets and numbers.
        std::vector<std::uint32_t> keyframes;
    };
    struct Patch {
        std::uint64_t offset = 0;  // in the file and the copy alike
        std::uint32_t value = 0;
    };
    struct Span {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    void PlanChunks();
    void PlanIndex();
    void PlanHeaderFields();
    void PlanMetadata();
    void CopyBytes(const ByteSink& sink, std::uint64_t offset, std::uint64_t length) const;

    const RMFile& m_checker;
    const PacketScan& m_scan;
    std::uint64_t m_headersEnd = 0;  // the first data chunk starts here, in file and copy
    std::vector<NewChunk> m_chunks;
    // Per packet of the scan, kept ones only; a copy past 4 GiB is refused,
    // so its offsets have 32 bits.
    std::vector<std::uint32_t> m_newOffsets;
    std::vector<std::uint32_t> m_numbers;  // per packet of the scan: packets before it in the copy
    std::vector<IndexChunk> m_index;
    std::uint64_t m_indexOffset = 0;
    std::vector<Patch> m_patches;  // sorted by offset, all before m_headersEnd
    std::vector<Span> m_metadata;
    RepairSummary m_summary;
};
