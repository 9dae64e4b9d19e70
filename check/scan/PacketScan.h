#pragma once

#include "check/header/RMFile.h"
#include "model/WireLayout.h"
#include "check/scan/PacketList.h"
#include "check/scan/ScanProgress.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The deep scan: every media packet of the data chunk, walked one after the
// other from the first, and the index held against the packets found. It sees
// what the header check cannot: a file without an index cut off in its data,
// a damaged packet length, a download whose end is zeros.

enum class Severity { Error, Note };

// One thing the scan found, in plain words, at the file offset it concerns.
struct Finding {
    std::int64_t offset = -1;
    Severity severity = Severity::Error;
    // A stable name of the kind of finding ("data-cut", "zero-fill", ...) for
    // scripts; the text may change, the code does not.
    std::string code;
    std::string text;
};

// "error" or "note".
const char* SeverityName(Severity severity);

// The streams the media properties headers announce, each once, in the
// order they announce them.
class AnnouncedStreams {
public:
    AnnouncedStreams() = default;
    explicit AnnouncedStreams(const RMFile& checker);

    std::size_t Count() const { return m_inOrder.size(); }
    std::uint16_t Number(std::size_t i) const { return m_inOrder[i]; }
    // The place of a stream in that order, or -1 for one not announced.
    int Find(std::uint32_t number) const;

private:
    std::vector<std::uint16_t> m_inOrder;
    std::vector<std::pair<std::uint16_t, int>> m_byNumber;  // sorted
};

// One data chunk of the chain, as the scan found it.
struct DataChunkScan {
    std::uint64_t offset = 0;  // the chunk's first byte
    std::uint32_t recordedSize = 0;
    std::uint32_t recordedCount = 0;
    // False for a chunk of a live capture, whose size and packet count were
    // never filled in (0): the packets run to the next chunk or the end of
    // the file.
    bool sizeRecorded = true;
    // Where the chunk's size says its packets end (which may lie past the
    // end of the file); for a chunk without a recorded size, where the walk
    // found them to end.
    std::uint64_t declaredEnd = 0;
    // The bytes of FFmpeg's zero tail at the end of the chunk (see the
    // size quirk finding), which hold no packet and lose nothing.
    std::uint64_t quirkTail = 0;
    // Its packets: packets[firstPacket, firstPacket + packetCount).
    std::size_t firstPacket = 0;
    std::size_t packetCount = 0;
    std::uint32_t nextOffset = 0;  // next_data_header as recorded

    std::uint64_t PacketsStart() const { return offset + DataHeader::Length; }
};

// A picture of the file has no room for more index ticks than this; a
// million records would only weigh down every report that carries the map.
constexpr std::size_t MostIndexTargets = 2000;
// Of `records` index targets, the map draws every n-th from the first: n as
// small as keeps within MostIndexTargets.
constexpr std::uint64_t IndexTargetStep(std::uint64_t records) {
    return records > MostIndexTargets ? (records + MostIndexTargets - 1) / MostIndexTargets : 1;
}

struct PacketScan {
    // Every whole packet found, in the order of the data chunk chain and in
    // file order within a chunk, including those found again after a damaged
    // stretch and those of streams nobody announced.
    PacketList packets;
    // The data chunks, in the order of their chain.
    std::vector<DataChunkScan> chunks;
    std::vector<Finding> findings;
    // The packet offsets the index records give, in the order read, for the
    // damage map: every one, or of more than MostIndexTargets, every n-th
    // from the first, n as small as keeps within that.
    std::vector<std::uint32_t> indexTargets;
    std::uint64_t fileLength = 0;
    // The streams the packets may belong to, worked out once for the scan
    // and the repair.
    AnnouncedStreams streams;
    // The properties header marks the file as a live capture: its sizes and
    // counts may never have been filled in.
    bool live = false;
    // The chain of data chunks ended at an offset that leads to no data chunk:
    // what followed, if anything, was not walked.
    bool chainBroken = false;
    // Where the chain led past the end of the file, the stretch the lost
    // chunks took at least: from the offset the chain gave to where the
    // index starts, when that lies further on (else empty).
    std::uint64_t chainLostFrom = 0;
    std::uint64_t chainLostTo = 0;
    // The progress callback asked the scan to stop; what it holds is partial.
    bool cancelled = false;

    // Whether a repaired copy keeps packets[i]: a whole packet of an
    // announced stream, with a length nothing contradicts and more than fill
    // inside.
    bool Keeps(std::size_t i) const { return Keeps(packets[i]); }
    static bool Keeps(const ScannedPacket& p) { return p.announced && !p.lengthDamaged && !p.suspect && !p.filled; }

    std::size_t ErrorCount() const;
};

// Whether the walk of this checker reached a data chunk through a properties
// header: only then is there anything to scan.
bool CanScanPackets(const RMFile& checker);

// Scans the data chunks of a checker whose check has run (whatever its
// verdict), following their chain from the one the properties header names,
// and holds the index chain against the packets. Requires CanScanPackets.
PacketScan ScanPackets(const RMFile& checker, const ScanProgress& progress = {});
// The same, reading the file through `stream` (a Duplicate of the checker's)
// and nothing else of the checker but the headers the walk read: it may run
// on a thread of its own while the checker verifies the index.
//
// `beside`, where given, runs on a thread of its own while the index is held
// against the packets (or on this one, where no thread is to be had), with
// the scan as the walk left it: its packets, chunks and chain change no more,
// only its findings and index targets, which `beside` must not read. It is
// done before the scan is answered; what it raises is raised here.
PacketScan ScanPackets(const RMFile& checker, const InputStream& stream, const ScanProgress& progress = {},
                       const std::function<void(const PacketScan&)>& beside = {});
