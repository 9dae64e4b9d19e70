#include "check/scan/PacketScan.h"

#include "check/scan/ChunkWalker.h"
#include "check/scan/FindingList.h"
#include "check/scan/IndexAgainstPackets.h"
#include "check/scan/ScanWindow.h"
#include "check/scan/SurvivingHeaders.h"
#include "model/WireLayout.h"
#include "model/Work.h"

#include <algorithm>
#include <exception>
#include <map>
#include <new>
#include <unordered_set>

const char* SeverityName(Severity severity) { return severity == Severity::Error ? "error" : "note"; }

std::size_t PacketScan::ErrorCount() const {
    return static_cast<std::size_t>(std::count_if(findings.begin(), findings.end(),
                                                  [](const Finding& f) { return f.severity == Severity::Error; }));
}

AnnouncedStreams::AnnouncedStreams(const RMFile& checker) {
    std::unordered_set<std::uint32_t> seen;
    for (const auto& media : checker.MediaProperties()) {
        const auto number = static_cast<std::uint32_t>(media->StreamNumber());
        // The first header to announce a number describes its stream.
        if (number > 0xFFFF || !seen.insert(number).second) continue;
        m_byNumber.emplace_back(static_cast<std::uint16_t>(number), static_cast<int>(m_inOrder.size()));
        m_inOrder.push_back(static_cast<std::uint16_t>(number));
    }
    std::sort(m_byNumber.begin(), m_byNumber.end());
}

int AnnouncedStreams::Find(std::uint32_t number) const {
    // Most files have a stream or two, and the scan asks for each packet.
    if (m_inOrder.size() <= 8) {
        for (std::size_t i = 0; i < m_inOrder.size(); ++i)
            if (m_inOrder[i] == number) return static_cast<int>(i);
        return -1;
    }
    const auto found = std::lower_bound(m_byNumber.begin(), m_byNumber.end(), number,
                                        [](const auto& entry, std::uint32_t n) { return entry.first < n; });
    return found != m_byNumber.end() && found->first == number ? found->second : -1;
}

bool CanScanPackets(const RMFile& checker) {
    return checker.Properties() != nullptr && checker.Data() != nullptr && checker.Stream().IsOpen();
}

namespace {

// The data chunks that were walked, by where they start and end, so that a
// chain pointing back into one of them is seen at once, however long it is.
class WalkedChunks {
public:
    void Add(std::uint64_t offset, std::uint64_t end) { m_spans[offset] = std::max(end, offset + 1); }
    bool Holds(std::uint64_t offset) const {
        const auto after = m_spans.upper_bound(offset);
        return after != m_spans.begin() && offset < std::prev(after)->second;
    }

private:
    std::map<std::uint64_t, std::uint64_t> m_spans;
};

std::optional<DataChunkScan> DataChunkAt(ScanWindow& window, std::uint64_t offset) {
    const std::uint64_t length = window.FileLength();
    if (offset >= length || length - offset < wire::Data::Length) return std::nullopt;
    const std::uint8_t* bytes = window.At(offset, wire::Data::Length);
    if (!wire::TagIs(bytes, "DATA")) return std::nullopt;
    const wire::Data header = *wire::Data::Decode(bytes, wire::Data::Length);
    DataChunkScan chunk;
    chunk.offset = offset;
    chunk.recordedSize = header.preamble.size;
    chunk.recordedCount = header.packetCount;
    chunk.nextOffset = header.nextDataHeader;
    return chunk;
}

// Follows `next_data_header` from the chunk just walked: answers the next
// chunk, or nothing where the chain ends, with a finding where it ends badly.
// A damaged offset where a data chunk starts right after this one leads
// there all the same: writers put the chunks of a chain side by side.
std::optional<DataChunkScan> NextChunk(ScanWindow& window, PacketScan& scan, const WalkedChunks& walked,
                                       FindingList& findings) {
    const DataChunkScan& current = scan.chunks.back();
    const std::uint64_t next = current.nextOffset;
    if (next == 0) return std::nullopt;
    const std::uint64_t length = window.FileLength();
    const std::string from = "The data chunk at offset " + std::to_string(current.offset) + " names offset " +
                             std::to_string(next) + " as the next data chunk";
    const bool loops = next < length && walked.Holds(next);
    if (!loops)
        if (auto chunk = DataChunkAt(window, next)) return chunk;

    const std::uint64_t adjacent =
        std::max(current.declaredEnd - std::min(current.quirkTail, current.declaredEnd), current.PacketsStart());
    std::optional<DataChunkScan> beside;
    if (adjacent != next && !walked.Holds(adjacent)) beside = DataChunkAt(window, adjacent);
    const std::string instead = beside ? " A data chunk starts right after this one, at offset " +
                                             std::to_string(adjacent) + ": the walk goes on there."
                                       : std::string(" The chain is followed no further.");
    if (loops) {
        findings.Add(FindingKind::ChainLoop, current.offset, Severity::Error,
                     from + ", which lies in a data chunk already walked: the chain loops." + instead);
        return beside;
    }
    if (next >= length || length - next < wire::Data::Length) {
        findings.Add(FindingKind::ChainOutside, current.offset, Severity::Error,
                     from + ", but the file ends at " + std::to_string(length) +
                         ": the file is cut short, or the offset is damaged." + instead);
    } else {
        findings.Add(FindingKind::ChainNotData, current.offset, Severity::Error,
                     from + ", but no data chunk starts there: the offset is damaged." + instead);
    }
    // The offset says more media data follows, and none was found.
    if (!beside) scan.chainBroken = true;
    return beside;
}

// Where the packets of `chunk` must end, as its size says; a chunk whose size
// was never recorded (0) runs to the next chunk of the chain or the end of the
// file.
void SetEnd(DataChunkScan& chunk, std::uint64_t fileLength, FindingList& findings) {
    if (chunk.recordedSize == 0) {
        chunk.sizeRecorded = false;
        chunk.declaredEnd =
            chunk.nextOffset > chunk.offset && chunk.nextOffset < fileLength ? chunk.nextOffset : fileLength;
        return;
    }
    chunk.declaredEnd = chunk.offset + chunk.recordedSize;
    if (chunk.declaredEnd < chunk.PacketsStart()) {
        findings.Add(FindingKind::TooFewBytes, chunk.offset, Severity::Error,
                     "The data chunk's size is " + std::to_string(chunk.recordedSize) + ", less than its own " +
                         std::to_string(wire::Data::Length) + "-byte header.");
        chunk.declaredEnd = chunk.PacketsStart();
    }
}

// A count that differs from the packets found is an error, unless the count
// was never filled in: a live capture's counts are often 0 or stale.
void CheckCounts(const RMFile& checker, PacketScan& scan, FindingList& findings) {
    const auto severity = [&](std::uint32_t counted) {
        return scan.live || counted == 0 ? Severity::Note : Severity::Error;
    };
    const char* const unknown = " The counts of a live capture are often never filled in.";
    for (const DataChunkScan& chunk : scan.chunks) {
        if (chunk.recordedCount == chunk.packetCount) continue;
        const Severity how = severity(chunk.recordedCount);
        findings.Add(FindingKind::DataCount, chunk.offset, how,
                     "The data chunk header counts " + std::to_string(chunk.recordedCount) +
                         " packets; the scan found " + std::to_string(chunk.packetCount) + "." +
                         (how == Severity::Note ? unknown : ""));
    }
    const std::uint64_t found = scan.packets.size();
    const auto propertiesCount = static_cast<std::uint32_t>(checker.Properties()->PacketCount());
    if (propertiesCount != found) {
        const Severity how = severity(propertiesCount);
        findings.Add(FindingKind::PropertiesCount, static_cast<std::uint64_t>(checker.Properties()->ChunkStart()), how,
                     "The properties header counts " + std::to_string(propertiesCount) + " packets; the scan found " +
                         std::to_string(found) + "." + (how == Severity::Note ? unknown : ""));
    }
}

// The walk cannot see a wrong size on the last header chunk before the data
// chunk: it finds the data chunk through the properties. Readers that
// follow the sizes can.
void CheckHeaderSizes(const RMFile& checker, const InputStream& stream, const PacketScan& scan, FindingList& findings) {
    if (scan.chunks.empty()) return;
    for (const MisSizedHeader& chunk : MisSizedHeaders(checker, stream, scan.chunks.front().offset)) {
        const std::string name = chunk.tag == "PROP" ? "properties chunk"
                                 : chunk.tag == "CONT"
                                     ? "content description"
                                     : "media properties chunk of stream " + std::to_string(chunk.stream);
        findings.Add(FindingKind::HeaderSize, chunk.offset, Severity::Error,
                     "The " + name + " says it is " + Bytes(chunk.recordedSize) + " long, but its fields take " +
                         Bytes(chunk.fieldsLength) + " and the next chunk starts " + Bytes(chunk.room) +
                         " after it: a reader that follows the sizes loses its way here.");
    }
}

void NoteSizesNotRecorded(const DataChunkScan& chunk, std::uint64_t fileLength, FindingList& findings) {
    findings.Add(
        FindingKind::SizesNotRecorded, chunk.offset, Severity::Note,
        "The data chunk's size was not recorded (0), as a live capture leaves it: its packets were walked "
        "up to " +
            (chunk.declaredEnd >= fileLength ? std::string("the end of the file")
                                             : "the next chunk, at offset " + std::to_string(chunk.declaredEnd)) +
            ".");
}

}  // namespace

PacketScan ScanPackets(const RMFile& checker, const ScanProgress& progress) {
    return ScanPackets(checker, checker.Stream(), progress);
}

PacketScan ScanPackets(const RMFile& checker, const InputStream& stream, const ScanProgress& progress,
                       const std::function<void(const PacketScan&)>& beside) {
    PacketScan scan;
    scan.fileLength = stream.Length();
    scan.live = (static_cast<std::uint32_t>(checker.Properties()->Flags()) & wire::Properties::LiveBroadcast) != 0;

    FindingList findings(scan.findings);
    ScanWindow window(stream);
    scan.streams = AnnouncedStreams(checker);
    const AnnouncedStreams& streams = scan.streams;

    DataChunkScan first;
    first.offset = checker.Properties()->DataOffset();
    first.recordedSize = static_cast<std::uint32_t>(checker.Data()->Size());
    first.recordedCount = static_cast<std::uint32_t>(checker.Data()->PacketCount());
    first.nextOffset = checker.Data()->NextDataHeaderOffset();

    // Room for the packets the headers count, so that the list of a sound
    // file need not grow (a list that doubles holds its old and its new
    // storage at once); but no more than the file can hold, whatever a
    // hostile count claims. Room reserved and never filled costs address
    // space, not memory; where even that is refused, a million up front.
    constexpr std::uint64_t MostReservedUpFront = 1 << 20;
    const std::uint64_t room = scan.fileLength / wire::PacketHeader::ShortestLength;
    const std::uint64_t counted =
        std::min(std::uint64_t{static_cast<std::uint32_t>(checker.Properties()->PacketCount())}, room);
    try {
        scan.packets.reserve(static_cast<std::size_t>(counted));
    } catch (const std::bad_alloc&) {
        scan.packets.reserve(static_cast<std::size_t>(std::min(counted, MostReservedUpFront)));
    }

    WalkedChunks walked;
    std::optional<DataChunkScan> next = first;
    // Each chunk walked takes bytes no other does, so the chain ends.
    while (next) {
        scan.chunks.push_back(*next);
        DataChunkScan& chunk = scan.chunks.back();
        chunk.firstPacket = scan.packets.size();
        SetEnd(chunk, scan.fileLength, findings);
        if (!ChunkWalker(window, streams, scan, findings, scan.chunks.size() - 1, progress).Walk()) {
            scan.cancelled = true;
            findings.Close();
            return scan;
        }
        const DataChunkScan& done = scan.chunks.back();
        if (!done.sizeRecorded) NoteSizesNotRecorded(done, scan.fileLength, findings);
        walked.Add(done.offset, std::max(done.declaredEnd, done.PacketsStart()));
        next = NextChunk(window, scan, walked, findings);
    }
    const std::uint64_t pointedAt = scan.chunks.back().nextOffset;
    const std::uint64_t indexOffset = checker.Properties()->IndexOffset();
    if (scan.chainBroken && pointedAt >= scan.fileLength && indexOffset > pointedAt) {
        scan.chainLostFrom = pointedAt;
        scan.chainLostTo = indexOffset;
    }
    CheckCounts(checker, scan, findings);
    CheckHeaderSizes(checker, stream, scan, findings);
    // Declared before the helper, whose thread may set it until joined.
    std::exception_ptr besideFailed;
    Workers helper;
    if (beside && !helper.Start([&] {
            try {
                beside(scan);
            } catch (...) {
                besideFailed = std::current_exception();
            }
        }))
        beside(scan);
    const bool indexHeld = CheckIndexAgainstPackets(checker, streams, window, scan, findings, progress);
    helper.Join();
    if (besideFailed) std::rethrow_exception(besideFailed);
    if (!indexHeld) {
        scan.cancelled = true;
        findings.Close();
        return scan;
    }
    findings.Close();
    if (progress) progress(scan.fileLength, scan.fileLength);
    return scan;
}
