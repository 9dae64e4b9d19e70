#pragma once

#include "check/scan/FindingList.h"
#include "check/scan/PacketScan.h"
#include "check/scan/ScanWindow.h"
#include "model/WireLayout.h"

#include <cstdint>
#include <optional>

// Walks the packets of one data chunk, one after the other from the first,
// and steps over damage to where packets go on. Every whole packet it finds
// is appended to the scan.
class ChunkWalker {
public:
    // The packets must end where the chunk's `declaredEnd` says: its recorded
    // end, or for a chunk whose size was not recorded, the next chunk or the
    // end of the file.
    ChunkWalker(ScanWindow& window, const AnnouncedStreams& streams, PacketScan& scan, FindingList& findings,
                std::size_t chunk, const ScanProgress& progress);

    // Answers false when the progress callback asked to stop.
    bool Walk();

    // The shortest payload the walk calls broken for being fill alone.
    static constexpr std::uint32_t MinFilledPayload = 8;

private:
    DataChunkScan& Chunk() { return m_scan.chunks[m_chunk]; }
    const DataChunkScan& Chunk() const { return m_scan.chunks[m_chunk]; }
    bool Announced(std::uint32_t stream) const { return m_streams.Find(stream) >= 0; }
    // The last packet found in this chunk, or nullptr.
    // The last packet this walk listed, if any, and its place in the list.
    std::optional<ScannedPacket> LastPacket() const;
    std::size_t LastPlace() const { return m_scan.packets.size() - 1; }

    std::uint64_t SoundPacketEnd(std::uint64_t position, std::uint64_t rest);
    // The steps of the walk past the common case.
    // Whether the data chunk ends at `position`: FFmpeg's zeros after the
    // last packet, or the next chunk.
    bool EndsHere(std::uint64_t position);
    // Fill, or a packet looked at field by field: where the walk goes on,
    // or none where it ends.
    std::optional<std::uint64_t> LookClosely(std::uint64_t position, std::uint64_t rest);
    std::uint64_t OverFill(std::uint64_t position, std::uint64_t fill, std::uint64_t rest);
    std::optional<std::uint64_t> AtPacket(std::uint64_t position, std::uint64_t rest);
    // What the walk says at its end: the chunk's counts, and a file cut short.
    void Finish(std::uint64_t position);
    // Looks at the payload of `packet`, just listed last.
    void CheckPayload(const ScannedPacket& packet, std::size_t headerLength);
    wire::PacketHeader Fields(std::uint64_t position);
    std::uint64_t FillRun(std::uint64_t position);
    const char* ChunkTagAt(std::uint64_t position);
    std::uint64_t FillStart(std::uint64_t position);
    std::uint64_t FFmpegTail(std::uint64_t position);
    void MarkDamage(std::uint64_t position);
    std::optional<std::uint64_t> RunInside(const ScannedPacket& packet);
    std::optional<std::uint64_t> LengthOverrun(std::uint64_t position);
    std::uint64_t Damage(std::uint64_t position, std::uint64_t from, bool lengthBorneOut = false);
    void TooFewBytes(std::uint64_t position);
    bool HeaderLooksRight(std::uint64_t position);
    bool Plausible(std::uint64_t position);
    bool StartsRun(std::uint64_t position);

    ScanWindow& m_window;
    const AnnouncedStreams& m_streams;
    PacketScan& m_scan;
    FindingList& m_findings;
    std::size_t m_chunk;
    const ScanProgress& m_progress;
    std::uint64_t m_fileLength = 0;
    // Where the walk stops: the chunk's end as far as the file holds it, or
    // a chunk that follows a chunk whose size was not recorded.
    std::uint64_t m_limit = 0;
    bool m_sizeRecorded = true;  // the chunk's, kept at hand
};
