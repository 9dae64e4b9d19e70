#include "check/scan/ChunkWalker.h"

#include "model/WireLayout.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t SmallestHeader = wire::PacketHeader::ShortestLength;
// How many bytes more than its packets take FFmpeg counts in a data chunk's
// size.
constexpr std::uint64_t FFmpegSizeSurplus = 18;
// How often, in bytes walked, the walk reports its progress.
constexpr std::uint64_t ProgressStep = std::uint64_t{4} << 20;

}  // namespace

ChunkWalker::ChunkWalker(ScanWindow& window, const AnnouncedStreams& streams, PacketScan& scan, FindingList& findings,
                         std::size_t chunk, const ScanProgress& progress)
    : m_window(window),
      m_streams(streams),
      m_scan(scan),
      m_findings(findings),
      m_chunk(chunk),
      m_progress(progress),
      m_fileLength(window.FileLength()),
      // A packet's offset is kept in fewer bits than a file's: past them
      // it would wrap to the file's start, so the walk goes no further.
      m_limit(std::min({scan.chunks[chunk].declaredEnd, window.FileLength(), ScannedPacket::OffsetRange})),
      m_sizeRecorded(scan.chunks[chunk].sizeRecorded) {}

std::optional<ScannedPacket> ChunkWalker::LastPacket() const {
    if (m_scan.packets.size() <= m_scan.chunks[m_chunk].firstPacket) return std::nullopt;
    return m_scan.packets.back();
}

bool ChunkWalker::Walk() {
    std::uint64_t position = Chunk().PacketsStart();
    std::uint64_t nextReport = position + ProgressStep;
    while (position < m_limit) {
        if (position >= nextReport && m_progress) {
            if (!m_progress(position, m_fileLength)) return false;
            nextReport = position + ProgressStep;
        }
        const std::uint64_t rest = m_limit - position;
        if (const std::uint64_t end = SoundPacketEnd(position, rest)) {
            position = end;
            continue;
        }
        if (EndsHere(position)) break;
        const std::optional<std::uint64_t> next = LookClosely(position, rest);
        if (!next) break;
        position = *next;
    }
    Finish(position);
    return true;
}

bool ChunkWalker::EndsHere(std::uint64_t position) {
    if (const std::uint64_t tail = FFmpegTail(position)) {
        m_findings.Add(FindingKind::SizeQuirk, position, Severity::Note,
                       "The data chunk's size counts 18 bytes more than its packets take, and the " + Bytes(tail) +
                           " after the last packet are zeros. FFmpeg writes every file this way; it is harmless.");
        Chunk().quirkTail = Chunk().declaredEnd - position;
        return true;
    }
    const char* tag = ChunkTagAt(position);
    if (tag == nullptr) return false;
    // Where no size was recorded, the next chunk is where the packets end.
    if (!m_sizeRecorded) {
        m_limit = position;
        return true;
    }
    m_findings.Add(FindingKind::SizeTooLarge, position, Severity::Error,
                   std::string("The data chunk's size counts ") + Bytes(Chunk().declaredEnd - position) +
                       " more than its packets take: a chunk tagged " + tag +
                       " starts here, right after the last packet.");
    Chunk().quirkTail = Chunk().declaredEnd - position;
    return true;
}

std::optional<std::uint64_t> ChunkWalker::LookClosely(std::uint64_t position, std::uint64_t rest) {
    const std::uint64_t fill = FillRun(position);
    if (fill >= SmallestHeader || fill == rest) return OverFill(position, fill, rest);
    if (rest < SmallestHeader) {
        TooFewBytes(position);
        return std::nullopt;
    }
    return AtPacket(position, rest);
}

std::uint64_t ChunkWalker::OverFill(std::uint64_t position, std::uint64_t fill, std::uint64_t rest) {
    if (const auto resumed = LengthOverrun(position)) return *resumed;
    const bool zeros = m_window.Byte(position) == 0x00;
    // The gap seldom starts where a packet does: it usually cuts into the
    // packet before.
    const std::uint64_t start = FillStart(position);
    const std::uint64_t length = position + fill - start;
    const std::string where = start < position
                                  ? ", inside the packet at offset " + std::to_string(LastPacket()->offset) + ","
                                  : std::string();
    m_findings.Add(
        zeros ? FindingKind::ZeroFill : FindingKind::FFFill, start, Severity::Error,
        Bytes(length) + " of " + (zeros ? "zeros" : "0xFF") + " from here" + where + " where packets should go on" +
            (fill == rest ? (m_sizeRecorded ? ", up to the end of the data chunk" : ", up to the end of the file")
                          : "") +
            ". A download that stopped early leaves such a gap.");
    // A gap that starts right where the packet before ends bears out that
    // packet's length; one that starts inside it took its end.
    if (start < position) m_scan.packets.Mark(LastPlace(), PacketMark::Suspect);
    // Zeros to the end of a file that ends where FFmpeg's would, its data
    // chunk's size 18 bytes over its packets and 8 zeros after them: the
    // bytes the size counts past the end were never there to lose.
    constexpr std::uint64_t FFmpegZeros = 8;
    if (zeros && m_sizeRecorded && position + fill == m_fileLength &&
        Chunk().declaredEnd == m_fileLength + (FFmpegSizeSurplus - FFmpegZeros))
        Chunk().quirkTail = FFmpegSizeSurplus - FFmpegZeros;
    return Damage(position, position + fill - std::min<std::uint64_t>(fill, SmallestHeader - 1), true);
}

std::optional<std::uint64_t> ChunkWalker::AtPacket(std::uint64_t position, std::uint64_t rest) {
    const wire::PacketHeader header = Fields(position);
    const bool announced = Announced(header.streamNumber);
    if (header.objectVersion > 1 || header.length < header.HeaderLength() || !announced) {
        if (const auto resumed = LengthOverrun(position)) return *resumed;
    }
    if (header.objectVersion > 1) {
        m_findings.Add(FindingKind::BadVersion, position, Severity::Error,
                       "A packet should start here, but its object version is " + std::to_string(header.objectVersion) +
                           " (only 0 and 1 exist): this packet or the length of the one before it is damaged.");
        return Damage(position, position + 1);
    }
    if (rest < header.HeaderLength()) {
        TooFewBytes(position);
        return std::nullopt;
    }
    if (header.length < header.HeaderLength()) {
        m_findings.Add(FindingKind::ShortLength, position, Severity::Error,
                       "The packet's length is " + std::to_string(header.length) + ", less than its own " +
                           std::to_string(header.HeaderLength()) + "-byte header: the length is damaged.");
        return Damage(position, position + 1);
    }
    const std::uint64_t end = position + header.length;
    if (end > m_fileLength) {
        m_findings.Add(FindingKind::PastFileEnd, position, Severity::Error,
                       "The packet is " + Bytes(header.length) + " long and would end at offset " +
                           std::to_string(end) + ", past the end of the file at " + std::to_string(m_fileLength) +
                           ": the file is cut short, or the packet's length is damaged.");
        return Damage(position, position + 1);
    }
    if (end > m_limit) {
        m_findings.Add(FindingKind::PastDataEnd, position, Severity::Error,
                       "The packet is " + Bytes(header.length) + " long and would end at offset " +
                           std::to_string(end) + ", past the end of the data chunk at " + std::to_string(m_limit) +
                           ": the packet's length or the data chunk's size is damaged.");
        return Damage(position, position + 1);
    }

    ScannedPacket packet;
    packet.offset = position & (ScannedPacket::OffsetRange - 1);  // below m_limit
    packet.timestamp = header.timestamp;
    packet.length = header.length;
    packet.stream = header.streamNumber;
    packet.flags = header.flags;
    packet.version1 = header.objectVersion == 1;
    packet.announced = announced;
    if (!packet.announced)
        m_findings.Add(FindingKind::UnknownStream, position, Severity::Error,
                       "The packet belongs to stream " + std::to_string(header.streamNumber) +
                           ", which no media properties header announces.");
    m_scan.packets.push_back(packet);
    CheckPayload(packet, header.HeaderLength());
    return end;
}

void ChunkWalker::Finish(std::uint64_t position) {
    Chunk().packetCount = m_scan.packets.size() - Chunk().firstPacket;
    if (!m_sizeRecorded) Chunk().declaredEnd = m_limit;

    // Only a walk that went packet by packet up to the end of the file has
    // not said yet that the file ends early.
    const std::optional<ScannedPacket> last = LastPacket();
    const std::uint64_t lastEnd = !last ? Chunk().PacketsStart() : last->End();
    if (position == m_fileLength && lastEnd == position && Chunk().declaredEnd > m_fileLength)
        m_findings.Add(FindingKind::DataCut, m_fileLength, Severity::Error,
                       "The file ends here, " + Bytes(Chunk().declaredEnd - m_fileLength) +
                           " before the end of its data chunk: it is cut short.");
}

// The common case, decided from the header's bytes alone: a whole packet of
// an announced stream starts at `position`, where neither the end of the
// chunk nor a run of fill is near, so that every test of the walk below
// would pass it. Appends it and answers where it ends; answers 0 for
// anything else, which the walk then looks at closely.
std::uint64_t ChunkWalker::SoundPacketEnd(std::uint64_t position, std::uint64_t rest) {
    constexpr std::size_t Longest = wire::PacketHeader::LongestLength;
    if (rest < Longest || (m_sizeRecorded && Chunk().declaredEnd - position == FFmpegSizeSurplus)) return 0;
    // Only versions 0 and 1 decode: their zero first byte is no chunk tag.
    const auto header = wire::PacketHeader::Decode(m_window.At(position, Longest), Longest);
    if (!header) return 0;
    const std::size_t headerLength = header->HeaderLength();
    // A length of 12 or more also rules out a run of zeros (fill).
    if (header->length < headerLength || header->length > rest || !Announced(header->streamNumber)) return 0;
    ScannedPacket packet;
    packet.offset = position & (ScannedPacket::OffsetRange - 1);  // below m_limit
    packet.timestamp = header->timestamp;
    packet.length = header->length;
    packet.stream = header->streamNumber;
    packet.flags = header->flags;
    packet.version1 = header->objectVersion == 1;
    packet.announced = true;
    m_scan.packets.push_back(packet);
    CheckPayload(packet, headerLength);
    return position + header->length;
}

// A payload that is one fill byte from end to end is what a downloader
// leaves, or a disk that lost a sector: no encoder writes such a packet. Its
// header is sound, so the walk went on, but its media is gone, and a
// repaired copy is better off without it. A payload of
// fewer than MinFilledPayload bytes is let be: a codec's empty or skipped
// frame can be that short and zero (the shortest frames FFmpeg's encoders
// wrote here, rv10 and rv20 skipped frames of 11 bytes and real_144 frames
// of silence, all start with nonzero bits).
void ChunkWalker::CheckPayload(const ScannedPacket& packet, std::size_t headerLength) {
    if (packet.length < headerLength + MinFilledPayload) return;
    const std::uint64_t from = packet.offset + headerLength;
    // Nearly every payload differs from both fills within its first 8 bytes:
    // one word settles it.
    std::uint64_t head = 0;
    std::memcpy(&head, m_window.At(from, sizeof head), sizeof head);
    if (head != 0 && head != ~std::uint64_t{0}) return;
    const auto fill = static_cast<std::uint8_t>(head);
    const std::uint64_t payload = packet.End() - from;
    if (m_window.RunOf(fill, from, packet.End()) != payload) return;
    // Where the fill runs on past the packet, the walk reports the gap from
    // where it starts, inside this packet, and leaves the packet out.
    const std::uint64_t after = std::min<std::uint64_t>(SmallestHeader, m_limit - std::min(m_limit, packet.End()));
    if (after > 0 && m_window.RunOf(fill, packet.End(), packet.End() + after) == after && !FFmpegTail(packet.End()))
        return;
    m_scan.packets.Mark(LastPlace(), PacketMark::Filled);
    m_findings.Add(FindingKind::PayloadFill, packet.offset, Severity::Error,
                   "The packet's " + Bytes(payload) + " of media data are all " + (fill == 0 ? "zeros" : "0xFF") +
                       ": no encoder writes such a packet, its media is lost, and it is left out of a repaired copy.");
}

// The header at `position` as far as the file holds it. Callers make sure of
// the bytes of the shorter header only, and look at the shared fields of any
// version: the flags are there only where the whole header of version 0 or 1
// is.
wire::PacketHeader ChunkWalker::Fields(std::uint64_t position) {
    const std::size_t held = static_cast<std::size_t>(
        std::min<std::uint64_t>(wire::PacketHeader::LongestLength, m_fileLength - std::min(position, m_fileLength)));
    const std::uint8_t* bytes = m_window.At(position, held);
    if (const auto whole = wire::PacketHeader::Decode(bytes, held)) return *whole;
    return wire::PacketHeader::DecodeShared(bytes);
}

// How many bytes from `position` on, up to where the packets must end, repeat
// the byte there when that byte is 0x00 or 0xFF: what a downloader writes for
// the part it never got.
std::uint64_t ChunkWalker::FillRun(std::uint64_t position) {
    // Every packet starts with a zero byte, and most runs of zeros end
    // within its header: count those here, without a walk over the window.
    const std::size_t near = static_cast<std::size_t>(std::min<std::uint64_t>(SmallestHeader, m_limit - position));
    const std::uint8_t* bytes = m_window.At(position, near);
    const std::uint8_t fill = bytes[0];
    if (fill != 0x00 && fill != 0xFF) return 0;
    std::size_t same = 1;
    while (same < near && bytes[same] == fill) ++same;
    if (same < near) return same;
    return m_window.RunOf(fill, position, m_limit);
}

// The tag of a chunk that follows the data chunk in real files, when one
// starts at `position`: a data chunk size that overshoots its packets leads
// there, and where no size was recorded, that is where the packets end. An
// ID3v1 tag takes the last 128 bytes of a file.
const char* ChunkWalker::ChunkTagAt(std::uint64_t position) {
    if (m_fileLength - position < 4) return nullptr;
    const std::uint8_t* bytes = m_window.At(position, 4);
    // A packet starts with the high byte of its object version, 0; the tags
    // with 'I', 'R', 'D' or 'T'.
    if (bytes[0] != 'I' && bytes[0] != 'R' && bytes[0] != 'D' && bytes[0] != 'T') return nullptr;
    if (const char* tag = wire::TagAfterData(bytes)) return tag;
    if (m_fileLength - position == wire::Id3v1::Length && wire::Id3v1::At(bytes)) return "TAG";
    return nullptr;
}

// Where the fill that reaches `position` begins, looking back no further than
// the length field of the packet that ends there.
std::uint64_t ChunkWalker::FillStart(std::uint64_t position) {
    const std::optional<ScannedPacket> last = LastPacket();
    if (!last || last->End() != position) return position;
    // The object version and the length are what the walk went by; from the
    // stream number on, zeros belong to the gap.
    const std::uint64_t floor = last->offset + wire::PacketHeader::StreamNumber;
    return position - m_window.RunBackOf(m_window.Byte(position), position, floor);
}

// FFmpeg counts 18 bytes more in the data chunk's size than its packets take
// and writes 8 zero bytes after the last packet. Answers how many of those
// zeros the file holds when that is what lies at `position`, else 0.
std::uint64_t ChunkWalker::FFmpegTail(std::uint64_t position) {
    constexpr std::uint64_t Zeros = 8;
    if (!m_sizeRecorded || Chunk().declaredEnd - position != FFmpegSizeSurplus) return 0;
    const std::uint64_t held = std::min(Zeros, m_fileLength - position);
    if (held == 0) return 0;
    return m_window.RunOf(0, position, position + held) == held ? held : 0;
}

// Records damage at `position`. A packet whose length led straight to bytes
// that are no packet is not kept in a repaired copy: its length may be what
// is damaged.
void ChunkWalker::MarkDamage(std::uint64_t position) {
    const std::optional<ScannedPacket> last = LastPacket();
    if (last && last->End() == position && !HeaderLooksRight(position))
        m_scan.packets.Mark(LastPlace(), PacketMark::Suspect);
}

// When whole packets start again inside `packet`, its length is what is
// damaged: answers where they start.
//
// Packets that chain up to exactly the packet's end say nothing: they may be
// its payload. Only a chain that steps over the end, and goes on as packets
// after it, contradicts the length.
std::optional<std::uint64_t> ChunkWalker::RunInside(const ScannedPacket& packet) {
    // A chain that failed fails again from any packet on it, so each byte
    // starts a chain at most once.
    std::vector<bool> walked(packet.length, false);
    for (std::uint64_t candidate = m_window.Find(0, packet.offset + SmallestHeader, packet.End());
         candidate < packet.End(); candidate = m_window.Find(0, candidate + 1, packet.End())) {
        std::uint64_t position = candidate;
        while (position < packet.End() && !walked[position - packet.offset] && Plausible(position)) {
            walked[position - packet.offset] = true;
            position += Fields(position).length;
        }
        if (position > packet.End() && (position == m_limit || StartsRun(position))) return candidate;
    }
    return std::nullopt;
}

// At `position` the walk found no packet, right after the packet before it
// ended: when whole packets start again inside that packet, the walk steps
// over it and goes on there.
std::optional<std::uint64_t> ChunkWalker::LengthOverrun(std::uint64_t position) {
    const std::optional<ScannedPacket> previous = LastPacket();
    if (!previous || previous->End() != position || previous->lengthDamaged) return std::nullopt;
    const auto runStart = RunInside(*previous);
    if (runStart) {
        m_scan.packets.Mark(LastPlace(), PacketMark::LengthDamaged);
        m_findings.Add(FindingKind::LengthOverrun, previous->offset, Severity::Error,
                       "The packet says it is " + Bytes(previous->length) +
                           " long, but whole packets start again at offset " + std::to_string(*runStart) +
                           ", inside it: its length is damaged, and the packet is left out of a repaired copy.");
    }
    return runStart;
}

// Records damage at `position` and looks for packets again from `from`.
// Answers where the walk goes on: the first packet found, or the end.
std::uint64_t ChunkWalker::Damage(std::uint64_t position, std::uint64_t from, bool lengthBorneOut) {
    if (!lengthBorneOut) MarkDamage(position);
    from = std::max(from, position + 1);
    for (std::uint64_t candidate = m_window.Find(0, from, m_limit); candidate < m_limit;
         candidate = m_window.Find(0, candidate + 1, m_limit)) {
        if (StartsRun(candidate)) {
            // A damaged header whose length still leads to where packets go
            // on was a packet: the one before it ended where it said.
            const std::optional<ScannedPacket> last = LastPacket();
            if (last && last->suspect && last->End() == position && m_fileLength - position >= SmallestHeader) {
                const wire::PacketHeader header = Fields(position);
                if (Announced(header.streamNumber) && position + header.length == candidate)
                    m_scan.packets.Mark(LastPlace(), PacketMark::Suspect, false);
            }
            m_findings.Add(FindingKind::Resumed, candidate, Severity::Note,
                           "Packets go on here, " + Bytes(candidate - position) + " after the damage at offset " +
                               std::to_string(position) + ".");
            return candidate;
        }
    }
    // Where the damage already reaches the end, there is nothing to add.
    if (m_limit - from >= SmallestHeader)
        m_findings.Add(FindingKind::NothingAfter, position, Severity::Note,
                       "No packet could be found in the " + Bytes(m_limit - position) +
                           " from here to the end of the " +
                           (m_limit < Chunk().declaredEnd || !m_sizeRecorded ? "file." : "data chunk."));
    return m_limit;
}

// The walk met the end of the data chunk, or of the file, with too few bytes
// left for a packet header.
void ChunkWalker::TooFewBytes(std::uint64_t position) {
    const std::uint64_t rest = m_limit - position;
    if (m_limit < Chunk().declaredEnd || (!m_sizeRecorded && m_limit == m_fileLength)) {
        m_findings.Add(FindingKind::DataCut, position, Severity::Error,
                       "The file ends " + Bytes(rest) + " into a packet header: it is cut short.");
    } else {
        m_findings.Add(FindingKind::TooFewBytes, position, Severity::Error,
                       "The last " + Bytes(rest) + " of the data chunk are too few for a packet header.");
    }
    MarkDamage(position);
}

// A header whose object version and stream are right, whatever its length
// says: the packet before it ended where a packet starts. (Media data that
// holds 0 or 1 and then an announced stream number right there by chance is
// rare.) A header cut off by the end of a file whose data chunk goes on past
// it is taken as right: the file was cut short there.
bool ChunkWalker::HeaderLooksRight(std::uint64_t position) {
    if (position > m_fileLength || m_fileLength - position < SmallestHeader)
        return Chunk().declaredEnd > m_fileLength || !m_sizeRecorded;
    const wire::PacketHeader header = Fields(position);
    return header.objectVersion <= 1 && Announced(header.streamNumber);
}

bool ChunkWalker::Plausible(std::uint64_t position) {
    if (m_limit - position < SmallestHeader) return false;
    // Most bytes of media data fail on the object version's first byte: test
    // that before decoding anything.
    const std::uint8_t* version = m_window.At(position, 2);
    if (version[0] != 0 || version[1] > 1) return false;
    const wire::PacketHeader header = Fields(position);
    if (header.objectVersion > 1 || header.length < header.HeaderLength() || m_limit - position < header.HeaderLength())
        return false;
    return position + header.length <= m_limit && Announced(header.streamNumber);
}

// Three whole packets in a row, or fewer that end exactly at the end of the
// data chunk, are taken as the packets going on: a single header that looks
// right is too easily found in media data by chance.
bool ChunkWalker::StartsRun(std::uint64_t position) {
    constexpr int Needed = 3;
    for (int found = 0; found < Needed; ++found) {
        if (position == m_limit) return found > 0;
        if (!Plausible(position)) return false;
        position += Fields(position).length;
    }
    return true;
}
