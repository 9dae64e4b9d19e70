#pragma once

#include "check/CheckRun.h"
#include "check/scan/PacketScan.h"
#include "check/RMFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A repaired copy of a checked file: its header chunks as they are, a data
// chunk with every whole packet of an announced stream up to the first damage
// the scan could not step over, and a fresh index of their keyframes, one
// chained index chunk per stream. Sizes, counts and offsets are set to what
// is written. The checked file is only read.

struct TimeRange {
    std::uint32_t first = 0;  // milliseconds
    std::uint32_t last = 0;
};

struct RepairSummary {
    std::size_t keptPackets = 0;
    std::uint64_t keptBytes = 0;
    TimeRange keptTime;
    // Whole packets the scan found that the copy leaves out: those of
    // unannounced streams and those after the first damage.
    std::size_t droppedPackets = 0;
    // Bytes of the data chunk, as far as the file holds it, not copied.
    std::uint64_t droppedBytes = 0;
    bool droppedTimeKnown = false;
    TimeRange droppedTime;
    // Bytes after the data chunk (the old index, metadata) not copied.
    std::uint64_t bytesAfterData = 0;
    std::size_t indexChunks = 0;
    std::size_t indexRecords = 0;
    std::uint64_t copyLength = 0;
};

using ByteSink = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

class RepairedCopy {
public:
    // Why the file of this check cannot be repaired, or empty when it can.
    static std::string Refusal(const CheckOutcome& outcome, const RMFile& checker, const PacketScan* scan);

    // The refusal of a file whose header walk reads bytes a copy does not
    // keep as they are.
    static const char* const WalkReadsIntoData;
    // Whether the walk over a copy read the header chunks where the walk
    // over the file did. It does unless the walk read into the data chunk
    // in a way the up-front test cannot see.
    static bool WalkReadsAlike(const RMFile& file, const RMFile& copy);

    // Requires an empty Refusal; keeps pointers into `checker` and `scan`,
    // which must outlive it.
    RepairedCopy(const RMFile& checker, const PacketScan& scan);

    const RepairSummary& Summary() const { return m_summary; }
    // The packets kept, as the scan found them, and where each goes in the copy.
    const std::vector<const ScannedPacket*>& Kept() const { return m_kept; }
    const std::vector<std::uint64_t>& NewOffsets() const { return m_newOffsets; }
    // Hands the whole copy to `sink`, in order.
    void Write(const ByteSink& sink) const;

private:
    struct IndexChunk {
        std::uint16_t stream = 0;
        std::vector<std::size_t> keyframes;  // positions in m_kept
    };

    const RMFile& m_checker;
    std::vector<const ScannedPacket*> m_kept;
    std::vector<std::uint64_t> m_newOffsets;  // one per kept packet
    std::vector<IndexChunk> m_index;
    std::uint64_t m_dataOffset = 0;
    std::uint64_t m_propertiesStart = 0;
    RepairSummary m_summary;
};
