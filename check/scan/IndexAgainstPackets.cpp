#include "check/scan/IndexAgainstPackets.h"

#include "model/WireLayout.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace {

// How far from where it is said to start an index chunk is looked for: a
// writer that got an offset wrong gets it wrong by a field or two.
constexpr std::uint64_t ShiftSearched = 64;

// What a record is held against: the packet that holds its offset, and its
// place. Asked for each of millions of records, so it holds the few fields
// compared, each taken out of the packet at once: a whole packet passed
// along stays in memory, its bit fields stored and read back piece by piece.
struct Held {
    bool found = false;
    std::size_t place = 0;
    std::uint64_t offset = 0;
    std::uint32_t timestamp = 0;
    std::uint16_t stream = 0;
};
Held Holding(const PacketList& packets, PacketsInFileOrder& byOffset, std::uint64_t target) {
    const auto place = byOffset.StartingAtOrBefore(target);
    if (!place) return {};
    const ScannedPacket packet = packets[*place];
    if (target >= packet.End()) return {};
    return {true, *place, packet.offset, packet.timestamp, packet.stream};
}

// Where an index chunk said to start at `offset` really starts: there, or
// the nearest INDX tag close by; or nothing.
std::optional<std::uint64_t> FindIndexChunk(ScanWindow& window, std::uint64_t offset) {
    const std::uint64_t length = window.FileLength();
    const auto tagged = [&](std::uint64_t at) {
        return at < length && length - at >= wire::Index::Length && wire::TagIs(window.At(at, 4), "INDX");
    };
    if (tagged(offset)) return offset;
    for (std::uint64_t distance = 1; distance <= ShiftSearched; ++distance) {
        if (tagged(offset + distance)) return offset + distance;
        if (offset >= distance && tagged(offset - distance)) return offset - distance;
    }
    return std::nullopt;
}

// The chain of index chunks, followed from the properties header one chunk
// at a time.
class IndexChain {
public:
    struct Step {
        std::uint64_t said = 0;  // where the chunk before said this one starts
        std::string sayer;       // who said so
        // Where the chunk does start; none where none was found, which ends
        // the chain.
        std::optional<std::uint64_t> chunk;
        wire::Index header;
        std::uint64_t first = 0;  // its first record
        std::uint64_t count = 0;  // records to read
    };

    IndexChain(const RMFile& checker, ScanWindow& window)
        : m_window(window),
          m_length(window.FileLength()),
          m_budget(m_length / wire::IndexRecord::Length),
          m_said(checker.Properties()->IndexOffset()) {}

    std::optional<Step> Next() {
        if (m_ended || m_said == 0 || !m_visited.insert(m_said).second) return std::nullopt;
        Step step;
        step.said = m_said;
        step.sayer = m_sayer;
        step.chunk = FindIndexChunk(m_window, m_said);
        if (!step.chunk) {
            m_ended = true;
            return step;
        }
        const std::uint64_t chunk = *step.chunk;
        if (chunk != m_said) m_visited.insert(chunk);
        // FindIndexChunk found the whole header within the file.
        step.header = *wire::Index::Decode(m_window.At(chunk, wire::Index::Length), wire::Index::Length);
        step.first = chunk + wire::Index::Length;
        const std::uint64_t held = step.first < m_length ? (m_length - step.first) / wire::IndexRecord::Length : 0;
        // Records of sound chunks never overlap, so no more are read than
        // the file holds, whatever the counts claim.
        step.count = std::min({std::uint64_t{step.header.recordCount}, held, m_budget});
        m_budget -= step.count;
        m_sayer = "the index chunk at offset " + std::to_string(chunk);
        m_said = step.header.nextIndexHeader;
        return step;
    }

private:
    ScanWindow& m_window;
    std::uint64_t m_length;
    std::uint64_t m_budget;
    std::unordered_set<std::uint64_t> m_visited;
    std::uint64_t m_said;
    std::string m_sayer = "the properties header";
    bool m_ended = false;
};

}  // namespace

bool CheckIndexAgainstPackets(const RMFile& checker, const AnnouncedStreams& streams, ScanWindow& window,
                              PacketScan& scan, FindingList& findings, const ScanProgress& progress) {
    const PacketList& packets = scan.packets;
    PacketsInFileOrder byOffset(packets);
    std::vector<bool> indexed(packets.size(), false);
    std::vector<bool> hasIndex(streams.Count(), false);
    const std::uint64_t length = window.FileLength();

    // The damage map draws no more than MostIndexTargets of the targets:
    // every n-th from the first, n as small as keeps within that. The chain
    // is walked once ahead, its headers alone, to count the records.
    std::uint64_t records = 0;
    for (IndexChain ahead(checker, window); const auto step = ahead.Next();) records += step->count;
    const std::uint64_t targetStep = IndexTargetStep(records);
    std::uint64_t untilTarget = 0;  // records to pass over before the next target kept

    // Millions of records take a second or more: a cancel is heard between
    // them.
    constexpr std::uint64_t RecordsBetweenAsking = 1 << 16;
    std::uint64_t sinceAsked = 0;
    IndexChain chain(checker, window);
    while (const auto step = chain.Next()) {
        const std::uint64_t said = step->said;
        const std::string& sayer = step->sayer;
        if (!step->chunk) {
            findings.Add(FindingKind::IndexNotFound, said, Severity::Error,
                         said >= length ? "The index should start at offset " + std::to_string(said) + ", as " + sayer +
                                              " says, but the file ends at " + std::to_string(length) + "."
                                        : "No index chunk starts at offset " + std::to_string(said) + ", where " +
                                              sayer + " says one does, nor close by: its records cannot be read.");
            break;
        }
        const std::uint64_t chunk = *step->chunk;
        if (chunk != said) {
            const std::uint64_t distance = chunk > said ? chunk - said : said - chunk;
            findings.Add(FindingKind::IndexShifted, said, Severity::Error,
                         "No index chunk starts at offset " + std::to_string(said) + ", where " + sayer +
                             " says one does; one starts at offset " + std::to_string(chunk) + ", " + Bytes(distance) +
                             (chunk > said ? " later" : " earlier") +
                             ". Its records are held against the packets from there.");
        }
        const wire::Index& header = step->header;
        if (const int place = streams.Find(header.streamNumber); place >= 0)
            hasIndex[static_cast<std::size_t>(place)] = true;

        const std::uint64_t first = step->first;
        const std::uint64_t count = step->count;
        const std::string stream = std::to_string(header.streamNumber);
        for (std::uint64_t i = 0; i < count; ++i) {
            if (progress && ++sinceAsked == RecordsBetweenAsking) {
                sinceAsked = 0;
                if (!progress(length, length)) return false;
            }
            const std::uint64_t at = first + i * wire::IndexRecord::Length;
            const wire::IndexRecord record =
                *wire::IndexRecord::Decode(window.At(at, wire::IndexRecord::Length), wire::IndexRecord::Length);
            const std::uint32_t timestamp = record.timestamp;
            const std::uint32_t target = record.packetOffset;
            if (untilTarget-- == 0) {
                scan.indexTargets.push_back(target);
                untilTarget = targetStep - 1;
            }
            const Held packet = Holding(packets, byOffset, target);
            if (!packet.found) {
                findings.Add(FindingKind::RecordNowhere, at, Severity::Error,
                             "The index record of stream " + stream + " points at offset " + std::to_string(target) +
                                 ", where the scan found no packet.");
            } else if (packet.offset != target) {
                findings.Add(FindingKind::RecordInsidePacket, at, Severity::Error,
                             "The index record of stream " + stream + " points " + Bytes(target - packet.offset) +
                                 " into the packet at offset " + std::to_string(packet.offset) +
                                 "; a player seeking there lands mid-packet.");
            } else if (packet.stream != header.streamNumber) {
                findings.Add(FindingKind::RecordStream, at, Severity::Error,
                             "The index record of stream " + stream + " points at a packet of stream " +
                                 std::to_string(packet.stream) + " at offset " + std::to_string(target) + ".");
            } else if (packet.timestamp != timestamp) {
                findings.Add(FindingKind::RecordTimestamp, at, Severity::Error,
                             "The index record gives timestamp " + std::to_string(timestamp) +
                                 " ms; the packet it points at, at offset " + std::to_string(target) + ", has " +
                                 std::to_string(packet.timestamp) + " ms.");
            } else {
                indexed[packet.place] = true;
            }
        }
    }

    struct Tally {
        std::size_t keyframes = 0;
        std::size_t missing = 0;
        std::uint64_t firstMissing = 0;
    };
    std::vector<Tally> tallies(streams.Count());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const ScannedPacket packet = packets[i];
        if (!packet.IsKeyframe()) continue;
        const int place = streams.Find(packet.stream);
        if (place < 0) continue;
        Tally& tally = tallies[static_cast<std::size_t>(place)];
        ++tally.keyframes;
        if (indexed[i]) continue;
        if (tally.missing++ == 0) tally.firstMissing = packet.offset;
    }

    for (std::size_t place = 0; place < streams.Count(); ++place) {
        const Tally& tally = tallies[place];
        if (tally.missing == 0) continue;
        const std::string stream = std::to_string(streams.Number(place));
        findings.Add(FindingKind::KeyframesNotIndexed, tally.firstMissing, Severity::Note,
                     hasIndex[place]
                         ? std::to_string(tally.missing) + " of the " + std::to_string(tally.keyframes) +
                               " keyframes of stream " + stream +
                               " are not in its index, the first at this offset. Writers need not index every "
                               "keyframe."
                         : "No index chunk of stream " + stream +
                               " was found: a player cannot seek to any of its keyframes (" +
                               std::to_string(tally.keyframes) + (tally.keyframes == 1 ? " packet)." : " packets)."));
    }
    return true;
}
