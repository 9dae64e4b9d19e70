#pragma once

#include "check/RMFile.h"

#include <cstdint>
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
    std::string text;
    // A stable name of the kind of finding, for scripts ("data-cut", ...).
    std::string code;
};

// "error" or "note".
const char* SeverityName(Severity severity);

// A whole packet as the scan found it.
struct ScannedPacket {
    std::uint64_t offset = 0;
    std::uint32_t timestamp = 0;
    std::uint16_t length = 0;
    std::uint16_t stream = 0;
    std::uint8_t flags = 0;
    bool announced = false;  // some media properties header describes its stream
    // Whole packets were found again inside the length this packet claims.
    bool lengthDamaged = false;

    static constexpr std::uint8_t KeyframeFlag = 0x02;
    bool IsKeyframe() const { return (flags & KeyframeFlag) != 0; }
    std::uint64_t End() const { return offset + length; }
};

struct PacketScan {
    // Every whole packet found, in file order, including those found again
    // after a damaged stretch and those of streams nobody announced.
    std::vector<ScannedPacket> packets;
    // packets[0, intactCount) lie before the first damage the walk could not
    // step over; a repaired copy keeps those among them that are announced
    // and of sound length. A packet right before damage is not among them
    // when the walk reached the damage by trusting its length.
    std::size_t intactCount = 0;
    std::vector<Finding> findings;

    std::uint64_t dataChunkOffset = 0;
    // Where the data chunk's size says the packets end (which may lie past
    // the end of the file).
    std::uint64_t declaredEnd = 0;

    std::uint64_t PacketsStart() const { return dataChunkOffset + DataHeader::Length; }

    // Whether a repaired copy keeps packets[i].
    bool Keeps(std::size_t i) const {
        return i < intactCount && packets[i].announced && !packets[i].lengthDamaged;
    }

    std::size_t ErrorCount() const;
};

// The streams the media properties headers announce, each once, in the
// order they announce them.
class AnnouncedStreams {
public:
    explicit AnnouncedStreams(const RMFile& checker);

    std::size_t Count() const { return m_inOrder.size(); }
    std::uint16_t Number(std::size_t i) const { return m_inOrder[i]; }
    // The place of a stream in that order, or -1 for one not announced.
    int Find(std::uint32_t number) const;

private:
    std::vector<std::uint16_t> m_inOrder;
    std::vector<std::pair<std::uint16_t, int>> m_byNumber;  // sorted
};

// Whether the walk of this checker reached a data chunk through a properties
// header: only then is there anything to scan.
bool CanScanPackets(const RMFile& checker);

// Scans the data chunk of a checker whose check has run (whatever its
// verdict), using the index records the check kept. Requires CanScanPackets.
PacketScan ScanPackets(const RMFile& checker);
