#include "check/scan/PacketScan.h"

#include "model/BigEndian.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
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
    const auto found = std::lower_bound(m_byNumber.begin(), m_byNumber.end(), number,
                                        [](const auto& entry, std::uint32_t n) { return entry.first < n; });
    return found != m_byNumber.end() && found->first == number ? found->second : -1;
}

bool CanScanPackets(const RMFile& checker) {
    return checker.Properties() != nullptr && checker.Data() != nullptr && checker.Stream().IsOpen();
}

namespace {

// The kinds of finding. A damaged file can repeat one kind thousands of
// times (every record of a shifted index, say); the first few of each kind
// say where, and one more line says how many were left out.
enum class Kind {
    BadVersion,
    ShortLength,
    PastFileEnd,
    PastDataEnd,
    UnknownStream,
    Fill,
    TooFewBytes,
    Resumed,
    NothingAfter,
    CutShort,
    SizeQuirk,
    DataCount,
    PropertiesCount,
    RecordStream,
    RecordTimestamp,
    RecordInsidePacket,
    RecordNowhere,
    KeyframesNotIndexed,
    LengthOverrun,
    SizeTooLarge,
    KindCount
};

constexpr std::size_t ListedPerKind = 10;

class FindingList {
public:
    explicit FindingList(std::vector<Finding>& findings) : m_findings(findings) {}

    void Add(Kind kind, std::int64_t offset, Severity severity, std::string text) {
        Tally& tally = m_tallies[static_cast<std::size_t>(kind)];
        if (tally.count++ < ListedPerKind) {
            tally.lastListed = m_findings.size();
            m_findings.push_back({offset, severity, std::move(text), {}});
        } else if (tally.firstUnlisted < 0) {
            tally.firstUnlisted = offset;
            tally.severity = severity;
        }
    }

    // For each kind that had more than could be listed, one line right
    // after the last one listed.
    void Close() {
        std::vector<const Tally*> over;
        for (const Tally& tally : m_tallies)
            if (tally.count > ListedPerKind) over.push_back(&tally);
        // From the back, so that each insertion leaves the places of the
        // others as they were.
        std::sort(over.begin(), over.end(), [](const Tally* a, const Tally* b) { return a->lastListed > b->lastListed; });
        for (const Tally* tally : over)
            m_findings.insert(m_findings.begin() + static_cast<std::ptrdiff_t>(tally->lastListed + 1),
                              {tally->firstUnlisted, tally->severity,
                               std::to_string(tally->count - ListedPerKind) +
                                   " more findings like the one before are not listed; the first of them is at "
                                   "this offset.",
                               {}});
    }

private:
    struct Tally {
        std::size_t count = 0;
        std::size_t lastListed = 0;  // place in the list of the last one listed
        std::int64_t firstUnlisted = -1;
        Severity severity = Severity::Error;
    };
    std::vector<Finding>& m_findings;
    std::array<Tally, static_cast<std::size_t>(Kind::KindCount)> m_tallies{};
};

std::string Bytes(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// A packet header as it stands in the file, complete or not.
struct HeaderFields {
    std::uint32_t version = 0;
    std::uint32_t length = 0;
    std::uint32_t stream = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t flags = 0;

    std::uint32_t HeaderLength() const { return version == 1 ? 13 : 12; }
};

constexpr std::uint64_t SmallestHeader = 12;

class PacketWalker {
public:
    PacketWalker(const RMFile& checker, const AnnouncedStreams& streams, PacketScan& scan, FindingList& findings)
        : m_bytes(checker.Stream().Contents()), m_streams(streams), m_scan(scan), m_findings(findings) {
        m_fileLength = m_bytes.size();
        m_limit = std::min(scan.declaredEnd, m_fileLength);
    }

    void Walk() {
        std::uint64_t position = m_scan.PacketsStart();
        while (position < m_limit) {
            const std::uint64_t rest = m_limit - position;
            if (const std::uint64_t tail = FFmpegTail(position)) {
                m_findings.Add(Kind::SizeQuirk, Offset(position), Severity::Note,
                               "The data chunk's size counts 18 bytes more than its packets take, and the " +
                                   Bytes(tail) +
                                   " after the last packet are zeros. FFmpeg writes every file this way; it is "
                                   "harmless.");
                break;
            }
            const std::uint64_t fill = FillRun(position);
            if (const char* tag = ChunkTagAt(position)) {
                m_findings.Add(Kind::SizeTooLarge, Offset(position), Severity::Error,
                               std::string("The data chunk's size counts ") + Bytes(m_scan.declaredEnd - position) +
                                   " more than its packets take: a chunk tagged " + tag +
                                   " starts here, right after the last packet.");
                break;
            }
            if (fill >= SmallestHeader || fill == rest) {
                if (const auto resumed = LengthOverrun(position)) {
                    position = *resumed;
                    continue;
                }
                const bool zeros = m_bytes[position] == 0x00;
                // The gap seldom starts where a packet does: it usually cuts
                // into the packet before.
                const std::uint64_t start = FillStart(position);
                const std::uint64_t length = position + fill - start;
                std::string where = start < position ? ", inside the packet at offset " +
                                                          std::to_string(m_scan.packets.back().offset) + ","
                                                    : std::string();
                m_findings.Add(Kind::Fill, Offset(start), Severity::Error,
                               Bytes(length) + " of " + (zeros ? "zeros" : "0xFF") + " from here" + where +
                                   " where packets should go on" +
                                   (fill == rest ? ", up to the end of the data chunk" : "") +
                                   ". A download that stopped early leaves such a gap.");
                position = Damage(position, position + fill - std::min<std::uint64_t>(fill, SmallestHeader - 1));
                continue;
            }
            if (rest < SmallestHeader) {
                TooFewBytes(position);
                break;
            }

            const HeaderFields header = Fields(position);
            if (header.version > 1 || header.length < header.HeaderLength() || !Announced(header.stream)) {
                if (const auto resumed = LengthOverrun(position)) {
                    position = *resumed;
                    continue;
                }
            }
            if (header.version > 1) {
                m_findings.Add(Kind::BadVersion, Offset(position), Severity::Error,
                               "A packet should start here, but its object version is " +
                                   std::to_string(header.version) +
                                   " (only 0 and 1 exist): this packet or the length of the one before it is "
                                   "damaged.");
                position = Damage(position, position + 1);
                continue;
            }
            if (rest < header.HeaderLength()) {
                TooFewBytes(position);
                break;
            }
            if (header.length < header.HeaderLength()) {
                m_findings.Add(Kind::ShortLength, Offset(position), Severity::Error,
                               "The packet's length is " + std::to_string(header.length) + ", less than its own " +
                                   std::to_string(header.HeaderLength()) + "-byte header: the length is damaged.");
                position = Damage(position, position + 1);
                continue;
            }
            const std::uint64_t end = position + header.length;
            if (end > m_fileLength) {
                m_findings.Add(Kind::PastFileEnd, Offset(position), Severity::Error,
                               "The packet is " + Bytes(header.length) + " long and would end at offset " +
                                   std::to_string(end) + ", past the end of the file at " +
                                   std::to_string(m_fileLength) +
                                   ": the file is cut short, or the packet's length is damaged.");
                position = Damage(position, position + 1);
                continue;
            }
            if (end > m_limit) {
                m_findings.Add(Kind::PastDataEnd, Offset(position), Severity::Error,
                               "The packet is " + Bytes(header.length) + " long and would end at offset " +
                                   std::to_string(end) + ", past the end of the data chunk at " +
                                   std::to_string(m_limit) +
                                   ": the packet's length or the data chunk's size is damaged.");
                position = Damage(position, position + 1);
                continue;
            }

            ScannedPacket packet;
            packet.offset = position;
            packet.timestamp = header.timestamp;
            packet.length = static_cast<std::uint16_t>(header.length);
            packet.stream = static_cast<std::uint16_t>(header.stream);
            packet.flags = static_cast<std::uint8_t>(header.flags);
            packet.announced = Announced(header.stream);
            if (!packet.announced)
                m_findings.Add(Kind::UnknownStream, Offset(position), Severity::Error,
                               "The packet belongs to stream " + std::to_string(header.stream) +
                                   ", which no media properties header announces.");
            m_scan.packets.push_back(packet);
            position = end;
        }
        if (!m_damaged) m_scan.intactCount = m_scan.packets.size();

        // Only a walk that went packet by packet up to the end of the file
        // has not said yet that the file ends early.
        const std::uint64_t lastEnd = m_scan.packets.empty() ? m_scan.PacketsStart() : m_scan.packets.back().End();
        if (position == m_fileLength && lastEnd == position && m_scan.declaredEnd > m_fileLength)
            m_findings.Add(Kind::CutShort, Offset(m_fileLength), Severity::Error,
                           "The file ends here, " + Bytes(m_scan.declaredEnd - m_fileLength) +
                               " before the end of its data chunk: it is cut short.");
    }

private:
    static std::int64_t Offset(std::uint64_t position) { return static_cast<std::int64_t>(position); }
    bool Announced(std::uint32_t stream) const { return m_streams.Find(stream) >= 0; }

    HeaderFields Fields(std::uint64_t position) const {
        const std::uint8_t* bytes = m_bytes.data() + position;
        HeaderFields fields;
        fields.version = BigEndian16(bytes);
        fields.length = BigEndian16(bytes + 2);
        fields.stream = BigEndian16(bytes + 4);
        fields.timestamp = BigEndian32(bytes + 6);
        // Version 1 has a 2-byte rule where version 0 has its 1-byte group,
        // so the flags are the last byte of either header. Callers make sure
        // of the 12 bytes of the shorter header only.
        if (m_fileLength - position >= fields.HeaderLength()) fields.flags = bytes[fields.HeaderLength() - 1];
        return fields;
    }

    // How many bytes from `position` on, up to the data chunk's end, repeat
    // the byte there when that byte is 0x00 or 0xFF: what a downloader writes
    // for the part it never got.
    std::uint64_t FillRun(std::uint64_t position) const {
        const std::uint8_t fill = m_bytes[position];
        if (fill != 0x00 && fill != 0xFF) return 0;
        std::uint64_t end = position;
        while (end < m_limit && m_bytes[end] == fill) ++end;
        return end - position;
    }

    // The tag of a chunk that follows the data chunk in real files, when one
    // starts at `position`: a data chunk size that overshoots its packets
    // leads there.
    const char* ChunkTagAt(std::uint64_t position) const {
        static const char* const tags[] = {"INDX", "RMMD", "RMJE", "DATA"};
        if (m_fileLength - position < 4) return nullptr;
        for (const char* tag : tags)
            if (std::equal(tag, tag + 4, m_bytes.data() + position,
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
                return tag;
        return nullptr;
    }

    // Where the fill that reaches `position` begins, looking back no further
    // than the payload of the packet that ends there.
    std::uint64_t FillStart(std::uint64_t position) const {
        if (m_scan.packets.empty() || m_scan.packets.back().End() != position) return position;
        const std::uint64_t floor = m_scan.packets.back().offset + SmallestHeader;
        const std::uint8_t fill = m_bytes[position];
        std::uint64_t start = position;
        while (start > floor && m_bytes[start - 1] == fill) --start;
        return start;
    }

    // FFmpeg counts 18 bytes more in the data chunk's size than its packets
    // take and writes 8 zero bytes after the last packet. Answers how many of
    // those zeros the file holds when that is what lies at `position`, else 0.
    std::uint64_t FFmpegTail(std::uint64_t position) const {
        constexpr std::uint64_t Zeros = 8;
        if (m_scan.declaredEnd - position != 18) return 0;
        const std::uint64_t held = std::min(Zeros, m_fileLength - position);
        if (held == 0) return 0;
        for (std::uint64_t i = 0; i < held; ++i)
            if (m_bytes[position + i] != 0) return 0;
        return held;
    }

    // Records damage at `position`: a repaired copy keeps the packets before
    // the first. A packet whose length led straight to bytes that are no
    // packet is not kept either: its length may be what is damaged.
    void MarkDamage(std::uint64_t position) {
        if (m_damaged) return;
        m_damaged = true;
        m_scan.intactCount = m_scan.packets.size();
        if (!m_scan.packets.empty() && m_scan.packets.back().End() == position && !HeaderLooksRight(position))
            --m_scan.intactCount;
    }

    // When whole packets start again inside `packet`, its length is what is
    // damaged: answers where they start.
    //
    // Packets that chain up to exactly the packet's end say nothing: they
    // may be its payload. Only a chain that steps over the end, and goes on
    // as packets after it, contradicts the length.
    std::optional<std::uint64_t> RunInside(const ScannedPacket& packet) const {
        // A chain that failed fails again from any packet on it, so each
        // byte starts a chain at most once.
        std::vector<bool> walked(packet.length, false);
        for (std::uint64_t candidate = NextZero(packet.offset + SmallestHeader, packet.End()); candidate < packet.End();
             candidate = NextZero(candidate + 1, packet.End())) {
            std::uint64_t position = candidate;
            while (position < packet.End() && !walked[position - packet.offset] && Plausible(position)) {
                walked[position - packet.offset] = true;
                position += Fields(position).length;
            }
            if (position > packet.End() && (position == m_limit || StartsRun(position))) return candidate;
        }
        return std::nullopt;
    }

    void ReportLengthDamaged(ScannedPacket& packet, std::uint64_t runStart) {
        packet.lengthDamaged = true;
        m_findings.Add(Kind::LengthOverrun, Offset(packet.offset), Severity::Error,
                       "The packet says it is " + Bytes(packet.length) +
                           " long, but whole packets start again at offset " + std::to_string(runStart) +
                           ", inside it: its length is damaged, and the packet is left out of a repaired copy.");
    }

    // At `position` the walk found no packet, right after the packet before
    // it ended: when whole packets start again inside that packet, the walk
    // steps over it and goes on there.
    std::optional<std::uint64_t> LengthOverrun(std::uint64_t position) {
        if (m_scan.packets.empty()) return std::nullopt;
        ScannedPacket& previous = m_scan.packets.back();
        if (previous.End() != position || previous.lengthDamaged) return std::nullopt;
        const auto runStart = RunInside(previous);
        if (runStart) ReportLengthDamaged(previous, *runStart);
        return runStart;
    }

    // Records damage at `position` and looks for packets again from `from`.
    // Answers where the walk goes on: the first packet found, or the end.
    std::uint64_t Damage(std::uint64_t position, std::uint64_t from) {
        MarkDamage(position);
        from = std::max(from, position + 1);
        for (std::uint64_t candidate = NextZero(from, m_limit); candidate < m_limit;
             candidate = NextZero(candidate + 1, m_limit)) {
            if (StartsRun(candidate)) {
                m_findings.Add(Kind::Resumed, Offset(candidate), Severity::Note,
                               "Packets go on here, " + Bytes(candidate - position) + " after the damage at offset " +
                                   std::to_string(position) + ".");
                return candidate;
            }
        }
        // Where the damage already reaches the end, there is nothing to add.
        if (m_limit - from >= SmallestHeader)
            m_findings.Add(Kind::NothingAfter, Offset(position), Severity::Note,
                           "No packet could be found in the " + Bytes(m_limit - position) + " from here to the end of the " +
                               (m_limit < m_scan.declaredEnd ? "file." : "data chunk."));
        return m_limit;
    }

    // The walk met the end of the data chunk, or of the file, with too few
    // bytes left for a packet header.
    void TooFewBytes(std::uint64_t position) {
        const std::uint64_t rest = m_limit - position;
        if (m_limit < m_scan.declaredEnd) {
            m_findings.Add(Kind::TooFewBytes, Offset(position), Severity::Error,
                           "The file ends " + Bytes(rest) + " into a packet header: it is cut short.");
        } else {
            m_findings.Add(Kind::TooFewBytes, Offset(position), Severity::Error,
                           "The last " + Bytes(rest) + " of the data chunk are too few for a packet header.");
        }
        MarkDamage(position);
    }

    // A header that would be fine but for where its packet ends.
    // A header cut off by the end of a file whose data chunk goes on past it
    // is taken as right: the file was cut short there.
    bool HeaderLooksRight(std::uint64_t position) const {
        if (position > m_fileLength || m_fileLength - position < SmallestHeader)
            return m_scan.declaredEnd > m_fileLength;
        const HeaderFields header = Fields(position);
        return header.version <= 1 && header.length >= header.HeaderLength() && Announced(header.stream);
    }

    // The first zero byte in [from, end), or `end`: a packet header starts
    // with one (its object version is 0 or 1), so a search for packets can
    // skip everything else at the speed of memchr.
    std::uint64_t NextZero(std::uint64_t from, std::uint64_t end) const {
        if (from >= end) return end;
        const void* zero = std::memchr(m_bytes.data() + from, 0, end - from);
        return zero == nullptr ? end : static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(zero) - m_bytes.data());
    }

    bool Plausible(std::uint64_t position) const {
        if (m_limit - position < SmallestHeader) return false;
        // Most bytes of media data fail on the object version's first byte:
        // test that before decoding anything.
        if (m_bytes[position] != 0 || m_bytes[position + 1] > 1) return false;
        const HeaderFields header = Fields(position);
        if (header.version > 1 || header.length < header.HeaderLength() || m_limit - position < header.HeaderLength())
            return false;
        return position + header.length <= m_limit && Announced(header.stream);
    }

    // Three whole packets in a row, or fewer that end exactly at the end of
    // the data chunk, are taken as the packets going on: a single header that
    // looks right is too easily found in media data by chance.
    bool StartsRun(std::uint64_t position) const {
        constexpr int Needed = 3;
        for (int found = 0; found < Needed; ++found) {
            if (position == m_limit) return found > 0;
            if (!Plausible(position)) return false;
            position += Fields(position).length;
        }
        return true;
    }

    std::span<const std::uint8_t> m_bytes;
    const AnnouncedStreams& m_streams;
    PacketScan& m_scan;
    FindingList& m_findings;
    std::uint64_t m_fileLength = 0;
    std::uint64_t m_limit = 0;
    bool m_damaged = false;
};

void CheckCounts(const RMFile& checker, const PacketScan& scan, FindingList& findings) {
    const std::uint64_t found = scan.packets.size();
    const auto dataCount = static_cast<std::uint32_t>(checker.Data()->PacketCount());
    if (dataCount != found)
        findings.Add(Kind::DataCount, static_cast<std::int64_t>(scan.dataChunkOffset), Severity::Error,
                     "The data chunk header counts " + std::to_string(dataCount) + " packets; the scan found " +
                         std::to_string(found) + ".");
    const auto propertiesCount = static_cast<std::uint32_t>(checker.Properties()->PacketCount());
    if (propertiesCount != found)
        findings.Add(Kind::PropertiesCount, checker.Properties()->StartPosition() - 4, Severity::Error,
                     "The properties header counts " + std::to_string(propertiesCount) +
                         " packets; the scan found " + std::to_string(found) + ".");
}

// Holds every index record the check kept against the packets found, and
// every keyframe against the index of its stream.
// The packet that holds `target`, or nullptr. Index records mostly come in
// file order, so the search starts at the packet found for the record before.
const ScannedPacket* PacketHolding(const std::vector<ScannedPacket>& packets, std::uint64_t target,
                                   std::size_t& hint) {
    if (packets.empty()) return nullptr;
    std::size_t at = hint;
    if (at + 1 < packets.size() && packets[at + 1].offset <= target &&
        (at + 2 == packets.size() || packets[at + 2].offset > target)) {
        ++at;
    } else if (!(packets[at].offset <= target && (at + 1 == packets.size() || packets[at + 1].offset > target))) {
        const auto after = std::upper_bound(packets.begin(), packets.end(), target,
                                            [](std::uint64_t offset, const ScannedPacket& p) { return offset < p.offset; });
        if (after == packets.begin()) return nullptr;
        at = static_cast<std::size_t>(after - packets.begin()) - 1;
    }
    hint = at;
    return target < packets[at].End() ? &packets[at] : nullptr;
}

// Holds every index record the check kept against the packets found, and
// every keyframe against the index of its stream.
void CheckIndexAgainstPackets(const RMFile& checker, const AnnouncedStreams& streams, const PacketScan& scan,
                              FindingList& findings) {
    const std::vector<ScannedPacket>& packets = scan.packets;
    std::vector<bool> indexed(packets.size(), false);
    std::vector<bool> hasIndex(streams.Count(), false);

    // Every record of each index chunk the check reached is read here as it
    // stands, also those after a record the check stopped at. Records of
    // sound chunks never overlap, so no more than the file holds are read.
    const std::span<const std::uint8_t> bytes = checker.Stream().Contents();
    std::uint64_t budget = bytes.size() / IndexRecord::Length;
    std::size_t hint = 0;
    for (const auto& header : checker.IndexHeaders()) {
        const auto stream = static_cast<std::uint32_t>(header->StreamNumber());
        if (const int place = streams.Find(stream); place >= 0) hasIndex[static_cast<std::size_t>(place)] = true;
        const auto first = static_cast<std::uint64_t>(header->StartPosition() - 4 + IndexHeader::Length);
        const std::uint64_t held = first < bytes.size() ? (bytes.size() - first) / IndexRecord::Length : 0;
        const std::uint64_t count =
            std::min({static_cast<std::uint64_t>(static_cast<std::uint32_t>(header->IndexCount())), held, budget});
        budget -= count;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = first + i * IndexRecord::Length;
            const auto recordOffset = static_cast<std::int64_t>(at);
            const std::uint32_t timestamp = BigEndian32(bytes.data() + at + 2);
            const std::uint64_t target = BigEndian32(bytes.data() + at + IndexRecord::PacketOffsetField);
            const ScannedPacket* packet = PacketHolding(packets, target, hint);
            if (packet == nullptr) {
                findings.Add(Kind::RecordNowhere, recordOffset, Severity::Error,
                             "The index record of stream " + std::to_string(stream) + " points at offset " +
                                 std::to_string(target) + ", where the scan found no packet.");
            } else if (packet->offset != target) {
                findings.Add(Kind::RecordInsidePacket, recordOffset, Severity::Error,
                             "The index record of stream " + std::to_string(stream) + " points " +
                                 Bytes(target - packet->offset) + " into the packet at offset " +
                                 std::to_string(packet->offset) + "; a player seeking there lands mid-packet.");
            } else if (packet->stream != stream) {
                findings.Add(Kind::RecordStream, recordOffset, Severity::Error,
                             "The index record of stream " + std::to_string(stream) + " points at a packet of stream " +
                                 std::to_string(packet->stream) + " at offset " + std::to_string(target) + ".");
            } else if (packet->timestamp != timestamp) {
                findings.Add(Kind::RecordTimestamp, recordOffset, Severity::Error,
                             "The index record gives timestamp " + std::to_string(timestamp) +
                                 " ms; the packet it points at, at offset " + std::to_string(target) + ", has " +
                                 std::to_string(packet->timestamp) + " ms.");
            } else {
                indexed[static_cast<std::size_t>(packet - packets.data())] = true;
            }
        }
    }

    struct Tally {
        std::size_t keyframes = 0;
        std::size_t missing = 0;
        std::int64_t firstMissing = -1;
    };
    std::vector<Tally> tallies(streams.Count());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (!packets[i].IsKeyframe()) continue;
        const int place = streams.Find(packets[i].stream);
        if (place < 0) continue;
        Tally& tally = tallies[static_cast<std::size_t>(place)];
        ++tally.keyframes;
        if (indexed[i]) continue;
        if (tally.missing++ == 0) tally.firstMissing = static_cast<std::int64_t>(packets[i].offset);
    }

    for (std::size_t place = 0; place < streams.Count(); ++place) {
        const Tally& tally = tallies[place];
        if (tally.missing == 0) continue;
        const std::string stream = std::to_string(streams.Number(place));
        findings.Add(Kind::KeyframesNotIndexed, tally.firstMissing, Severity::Note,
                     hasIndex[place]
                         ? std::to_string(tally.missing) + " of the " + std::to_string(tally.keyframes) +
                               " keyframes of stream " + stream +
                               " are not in its index, the first at this offset. Writers need not index every "
                               "keyframe."
                         : "No index chunk of stream " + stream +
                               " was found: a player cannot seek to any of its keyframes (" +
                               std::to_string(tally.keyframes) + (tally.keyframes == 1 ? " packet)." : " packets)."));
    }
}

}  // namespace

PacketScan ScanPackets(const RMFile& checker) {
    PacketScan scan;
    scan.dataChunkOffset = checker.Properties()->DataOffset();
    scan.declaredEnd = scan.dataChunkOffset + static_cast<std::uint32_t>(checker.Data()->Size());

    FindingList findings(scan.findings);
    if (scan.declaredEnd < scan.PacketsStart()) {
        findings.Add(Kind::TooFewBytes, static_cast<std::int64_t>(scan.dataChunkOffset), Severity::Error,
                     "The data chunk's size is " + std::to_string(scan.declaredEnd - scan.dataChunkOffset) +
                         ", less than its own " + std::to_string(DataHeader::Length) + "-byte header.");
        scan.declaredEnd = scan.PacketsStart();
    }
    const AnnouncedStreams streams(checker);
    // Room for the packets the headers count, so that the list of a sound
    // file need not grow; but no more than the data chunk can hold, and no
    // more than a million up front, whatever a hostile count claims.
    constexpr std::uint64_t MostReservedUpFront = 1 << 20;
    const std::uint64_t held = std::min<std::uint64_t>(scan.declaredEnd, checker.Stream().Length());
    const std::uint64_t room = held > scan.PacketsStart() ? (held - scan.PacketsStart()) / SmallestHeader : 0;
    scan.packets.reserve(static_cast<std::size_t>(std::min(
        {std::uint64_t{static_cast<std::uint32_t>(checker.Data()->PacketCount())}, room, MostReservedUpFront})));
    PacketWalker(checker, streams, scan, findings).Walk();
    CheckCounts(checker, scan, findings);
    CheckIndexAgainstPackets(checker, streams, scan, findings);
    findings.Close();
    return scan;
}
