#pragma once

#include "model/Words.h"

#include "check/scan/PacketScan.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The kinds of finding, each with its stable code. A damaged file can repeat
// one kind thousands of times (every record of a shifted index, say); the
// first few of each kind say where, and one more line says how many were
// left out.
enum class FindingKind {
    BadVersion,
    ShortLength,
    PastFileEnd,
    PastDataEnd,
    UnknownStream,
    ZeroFill,
    FFFill,
    TooFewBytes,
    DataCut,
    Resumed,
    NothingAfter,
    SizeQuirk,
    SizesNotRecorded,
    DataCount,
    PropertiesCount,
    ChainLoop,
    ChainOutside,
    ChainNotData,
    RecordStream,
    RecordTimestamp,
    RecordInsidePacket,
    RecordNowhere,
    IndexShifted,
    IndexNotFound,
    KeyframesNotIndexed,
    LengthOverrun,
    SizeTooLarge,
    PayloadFill,
    DecodeError,
    NotDecoded,
    HeadersLost,
    PacketsFound,
    HeaderSize,
    RealAudioHeader,
    BytesAfterFrames,
    Count
};

// "packet-version", "zero-fill", ...
const char* FindingCode(FindingKind kind);
// The code of the line that stands for the findings of a kind not listed.
extern const char* const MoreFindingsCode;

class FindingList {
public:
    static constexpr std::size_t ListedPerKind = 10;

    explicit FindingList(std::vector<Finding>& findings) : m_findings(findings) {}

    void Add(FindingKind kind, std::uint64_t offset, Severity severity, std::string text);
    // For each kind that had more than could be listed, one line right
    // after the last one listed.
    void Close();

private:
    struct Tally {
        std::size_t count = 0;
        std::size_t lastListed = 0;  // place in the list of the last one listed
        std::int64_t firstUnlisted = -1;
        Severity severity = Severity::Error;
    };
    std::vector<Finding>& m_findings;
    std::array<Tally, static_cast<std::size_t>(FindingKind::Count)> m_tallies{};
};
