#include "check/repair/Repair.h"

#include "check/scan/PacketSearch.h"
#include "check/scan/SurvivingHeaders.h"
#include "model/AlignedBuffer.h"
#include "model/WireLayout.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// RealMedia offsets and sizes are unsigned 32-bit.
constexpr std::uint64_t LargestOffset = std::numeric_limits<std::uint32_t>::max();
// A duration this close to the last packet kept is taken as right.
constexpr std::uint64_t DurationSlackMs = 1000;

std::uint64_t ChunkStart(const VBHeader& header) { return static_cast<std::uint64_t>(header.ChunkStart()); }

// The copy keeps the bytes before the first data chunk as they are, so every
// header chunk must lie before it: with the size the copy gives it where its
// own leads a reader astray.
bool HeadersBeforeData(const RMFile& checker, std::uint64_t dataOffset) {
    const std::vector<MisSizedHeader> mended = MisSizedHeaders(checker, checker.Stream(), dataOffset);
    const auto before = [&](const VBHeader& header, std::uint64_t least) {
        const std::uint64_t start = ChunkStart(header);
        std::uint64_t size = static_cast<std::uint32_t>(header.Size());
        for (const MisSizedHeader& chunk : mended)
            if (chunk.offset == start) size = chunk.room;
        return start + std::max(size, least) <= dataOffset;
    };
    if (!before(*checker.Properties(), wire::Properties::Length)) return false;
    for (const auto& media : checker.MediaProperties())
        if (!before(*media, 0)) return false;
    return checker.Content() == nullptr || before(*checker.Content(), 0);
}

// Each data chunk of the chain after the one before it in the file, and
// none inside another: the copy writes them in that order.
bool ChunksInFileOrder(const PacketScan& scan) {
    for (std::size_t i = 1; i < scan.chunks.size(); ++i) {
        const DataChunkScan& before = scan.chunks[i - 1];
        if (scan.chunks[i].offset <
            std::max(before.declaredEnd - std::min(before.quirkTail, before.declaredEnd), before.PacketsStart()))
            return false;
    }
    return true;
}

std::uint32_t Narrow(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, LargestOffset));
}

// What a duration field says of a copy whose last packet kept has
// `lastMs`: the recorded one where it is close, else the last packet's time.
std::uint32_t KeptDuration(std::int32_t recorded, std::uint64_t lastMs) {
    const auto original = static_cast<std::uint64_t>(std::max(0, recorded));
    if (original >= lastMs && original <= lastMs + DurationSlackMs) return static_cast<std::uint32_t>(original);
    return Narrow(lastMs);
}

std::uint32_t BitRate(std::uint64_t bytes, std::uint64_t durationMs) {
    return durationMs == 0 ? 0 : Narrow(bytes * 8 * 1000 / durationMs);
}

// The logical-stream table at the start of the `length` bytes of type-specific
// data at `at`, or nothing where it does not fit in them or cannot be read.
std::optional<wire::LogicalStreams> ReadLogicalStreams(const InputStream& stream, std::uint64_t at,
                                                       std::uint32_t length) {
    using Table = wire::LogicalStreams;
    std::vector<std::uint8_t> bytes(Table::FixedLength);
    if (length < bytes.size() || stream.ReadAt(at, bytes.data(), bytes.size()) != bytes.size()) return std::nullopt;
    const std::size_t tableLength = Table::LengthFor(Table::PhysicalCount.Get(bytes.data()));
    if (tableLength > length) return std::nullopt;
    bytes.resize(tableLength);
    if (stream.ReadAt(at, bytes.data(), bytes.size()) != bytes.size()) return std::nullopt;
    return Table::Decode(bytes.data(), bytes.size());
}

}  // namespace

std::string CopiedHeadersText(const std::vector<CopiedHeader>& headers) {
    std::string text;
    for (const CopiedHeader& header : headers) {
        text += (text.empty() ? "" : ", ") + header.tag;
        if (header.stream >= 0) text += " of stream " + std::to_string(header.stream);
        switch (header.origin) {
            case HeaderOrigin::File: text += " from the file"; break;
            case HeaderOrigin::Reference: text += " from the reference"; break;
            case HeaderOrigin::Rebuilt: text += " rebuilt"; break;
            case HeaderOrigin::Emptied: text += " left empty"; break;
        }
        if (header.sizeMended) text += " (its size mended)";
    }
    return text;
}

std::string RefusalText(RepairRefusal refusal) {
    switch (refusal) {
        case RepairRefusal::Unreadable: return "The file cannot be read, so it cannot be repaired.";
        case RepairRefusal::HeadersBroken:
            return "The header chunks themselves are broken, so this file cannot be repaired.";
        case RepairRefusal::NoDataChunk:
            return "The walk over the header chunks found no data chunk, so this file cannot be repaired.";
        case RepairRefusal::WalkReadsIntoData:
            return "The walk over the header chunks reads past the start of the data chunk, so this file cannot be "
                   "repaired.";
        case RepairRefusal::DataChunksOutOfOrder:
            return "The data chunks do not follow one another in the file, so this file cannot be repaired.";
        case RepairRefusal::NothingToKeep: return "No whole packet was found, so there is nothing to keep.";
        case RepairRefusal::TooLarge:
            return "The repaired copy would pass 4 GiB, further than RealMedia offsets reach.";
        case RepairRefusal::CopyFailedItsCheck:
            return "The repaired copy did not pass its own check, so it was not kept.";
        case RepairRefusal::CannotWrite: return "The repaired copy could not be written.";
        case RepairRefusal::DestinationRefused: return "The repaired copy may not be written there.";
        case RepairRefusal::DestinationTaken: return "A file stands where the repaired copy was to go.";
    }
    return "This file cannot be repaired.";
}

bool RepairedCopy::WalkReadsAlike(const RMFile& file, const RMFile& copy) {
    const auto at = [](const VBHeader* header) { return header == nullptr ? -1 : header->StartPosition(); };
    if (at(file.Properties()) != at(copy.Properties()) || at(file.Content()) != at(copy.Content()) ||
        at(file.Data()) != at(copy.Data()) || file.MediaProperties().size() != copy.MediaProperties().size())
        return false;
    for (std::size_t i = 0; i < file.MediaProperties().size(); ++i)
        if (at(file.MediaProperties()[i].get()) != at(copy.MediaProperties()[i].get())) return false;
    return true;
}

std::optional<RepairRefusal> RepairedCopy::Refusal(const CheckOutcome& outcome, const RMFile& checker,
                                                   const PacketScan* scan) {
    switch (outcome.verdict) {
        case Verdict::Unreadable: return RepairRefusal::Unreadable;
        case Verdict::FileProblem:
        case Verdict::HeaderProblem: return RepairRefusal::HeadersBroken;
        case Verdict::Ok:
        case Verdict::DataProblem:
        case Verdict::IndexProblem: break;
    }
    if (!CanScanPackets(checker) || scan == nullptr || scan->cancelled || scan->chunks.empty())
        return RepairRefusal::NoDataChunk;
    if (!HeadersBeforeData(checker, scan->chunks.front().offset)) return RepairRefusal::WalkReadsIntoData;
    if (!ChunksInFileOrder(*scan)) return RepairRefusal::DataChunksOutOfOrder;
    bool anyKept = false;
    for (std::size_t i = 0; i < scan->packets.size() && !anyKept; ++i) anyKept = scan->Keeps(i);
    if (!anyKept) return RepairRefusal::NothingToKeep;
    // More packets than a copy's 32-bit places and offsets can hold is more
    // than 4 GiB of them.
    if (scan->packets.size() > LargestOffset) return RepairRefusal::TooLarge;
    // A copy holds no more of the file than the file does, and a new index
    // of at most a record for each packet: where that fits, the copy does,
    // and no plan of a copy (8 bytes a packet) need be made to know it.
    constexpr std::uint64_t IndexHeaders = 1 << 20;  // a header for each of 65,536 streams, and to spare
    if (scan->fileLength + scan->packets.size() * wire::IndexRecord::Length + IndexHeaders <= LargestOffset)
        return std::nullopt;
    if (RepairedCopy(checker, *scan).Summary().copyLength > LargestOffset) return RepairRefusal::TooLarge;
    return std::nullopt;
}

RepairedCopy::RepairedCopy(const RMFile& checker, const PacketScan& scan) : m_checker(checker), m_scan(scan) {
    m_headersEnd = scan.chunks.empty() ? 0 : scan.chunks.front().offset;
    PlanChunks();
    PlanIndex();
    PlanMetadata();
    PlanHeaderFields();
}

void RepairedCopy::PlanChunks() {
    m_newOffsets.assign(m_scan.packets.size(), 0);
    m_numbers.assign(m_scan.packets.size(), 0);
    RepairSummary& summary = m_summary;
    std::uint64_t offset = m_headersEnd;
    std::uint32_t number = 0;
    bool anyDropped = false;
    for (const DataChunkScan& chunk : m_scan.chunks) {
        NewChunk& copy = m_chunks.emplace_back();
        copy.oldOffset = chunk.offset;
        copy.newOffset = offset;
        std::uint64_t at = offset + wire::Data::Length;
        // Room for every packet of the chunk, so that the list never grows by
        // doubling; what a chunk drops is reserved, never touched.
        copy.kept.reserve(chunk.packetCount);
        for (std::size_t i = chunk.firstPacket; i < chunk.firstPacket + chunk.packetCount; ++i) {
            const ScannedPacket packet = m_scan.packets[i];
            if (!PacketScan::Keeps(packet)) {
                ++summary.droppedPackets;
                TimeRange& time = summary.droppedTime;
                time.first = anyDropped ? std::min(time.first, packet.timestamp) : packet.timestamp;
                time.last = anyDropped ? std::max(time.last, packet.timestamp) : packet.timestamp;
                anyDropped = true;
                continue;
            }
            copy.kept.push_back(static_cast<std::uint32_t>(i));
            copy.bytes += packet.length;
            m_newOffsets[i] = Narrow(at);
            m_numbers[i] = number++;
            at += packet.length;
            TimeRange& time = summary.keptTime;
            time.first = summary.keptPackets == 0 ? packet.timestamp : std::min(time.first, packet.timestamp);
            time.last = std::max(time.last, packet.timestamp);
            ++summary.keptPackets;
            if (packet.payloadBroken) ++summary.brokenKept;
            summary.keptBytes += packet.length;
        }
        offset = at;
    }
    summary.droppedTimeKnown = anyDropped;
    summary.dataChunks = m_chunks.size();
    m_indexOffset = offset;

    const Damage damage = MeasureDamage(m_checker, m_scan, false);
    summary.droppedRanges = damage.ranges;
    summary.lostShare = damage.share;
    const std::uint64_t fileLength = m_checker.Stream().Length();
    for (const LostRange& range : damage.ranges)
        summary.droppedBytes +=
            std::min(range.offset + range.length, std::max(fileLength, range.offset)) - range.offset;
}

// One index chunk per announced stream that has packets in the copy, in the
// order the media properties headers announce them, with a record for each
// of its keyframes. Streams without packets (logical streams) get none:
// players take an index chunk of theirs for a broken one.
void RepairedCopy::PlanIndex() {
    const AnnouncedStreams& streams = m_scan.streams;
    std::vector<IndexChunk> byPlace(streams.Count());
    std::vector<bool> hasPackets(streams.Count(), false);
    for (std::size_t place = 0; place < streams.Count(); ++place) byPlace[place].stream = streams.Number(place);
    // Counted first, so that no list grows by doubling.
    std::vector<std::size_t> keyframes(streams.Count(), 0);
    for (const NewChunk& chunk : m_chunks)
        for (const std::uint32_t i : chunk.kept)
            if (m_scan.packets[i].IsKeyframe())
                ++keyframes[static_cast<std::size_t>(streams.Find(m_scan.packets[i].stream))];
    for (std::size_t place = 0; place < streams.Count(); ++place) byPlace[place].keyframes.reserve(keyframes[place]);
    for (const NewChunk& chunk : m_chunks) {
        for (const std::uint32_t i : chunk.kept) {
            const ScannedPacket& packet = m_scan.packets[i];
            // A kept packet belongs to an announced stream.
            const auto place = static_cast<std::size_t>(streams.Find(packet.stream));
            hasPackets[place] = true;
            if (packet.IsKeyframe()) byPlace[place].keyframes.push_back(static_cast<std::uint32_t>(i));
        }
    }
    for (std::size_t place = 0; place < streams.Count(); ++place) {
        if (!hasPackets[place]) continue;
        m_summary.indexRecords += byPlace[place].keyframes.size();
        m_index.push_back(std::move(byPlace[place]));
    }
    m_summary.indexChunks = m_index.size();
}

// The chunks that follow the data and the old index and are not the index:
// metadata (RMMD, RJMD, the RMJE footer) and an ID3v1 tag at the very end.
void RepairedCopy::PlanMetadata() {
    const InputStream& stream = m_checker.Stream();
    const std::uint64_t length = stream.Length();
    std::uint64_t start = 0;
    for (const DataChunkScan& chunk : m_scan.chunks)
        start = std::max(start, chunk.declaredEnd - std::min(chunk.quirkTail, chunk.declaredEnd));
    start = std::min(start, length);

    std::uint64_t id3 = length;
    std::array<std::uint8_t, 8> bytes{};
    if (length >= wire::Id3v1::Length && length - wire::Id3v1::Length >= start &&
        stream.ReadAt(length - wire::Id3v1::Length, bytes.data(), 3) == 3 && wire::Id3v1::At(bytes.data()))
        id3 = length - wire::Id3v1::Length;

    // An RJMD block has no size of its own (a version follows its tag): the
    // RMJE footer right before the ID3v1 tag, or at the very end, gives its
    // length, counted from its tag.
    std::uint64_t rjmd = id3;
    std::array<std::uint8_t, wire::MetadataFooter::Length> footerBytes{};
    std::optional<wire::MetadataFooter> footer;
    if (id3 >= start + footerBytes.size() &&
        stream.ReadAt(id3 - footerBytes.size(), footerBytes.data(), footerBytes.size()) == footerBytes.size())
        footer = wire::MetadataFooter::Decode(footerBytes.data(), footerBytes.size());
    if (footer) {
        const std::uint64_t footerAt = id3 - footerBytes.size();
        const std::uint64_t size = footer->blockSize;
        if (size >= 8 && size <= footerAt - start && stream.ReadAt(footerAt - size, bytes.data(), 4) == 4 &&
            wire::TagIs(bytes.data(), "RJMD"))
            rjmd = footerAt - size;
    }

    std::uint64_t at = start;
    for (std::uint64_t zeros = 0; zeros < MostZerosAfterPackets && at < rjmd; ++zeros, ++at)
        if (stream.ReadAt(at, bytes.data(), 1) != 1 || bytes[0] != 0) break;
    while (at < rjmd && rjmd - at >= 8 && stream.ReadAt(at, bytes.data(), 8) == 8) {
        const std::uint64_t size = wire::Preamble::Size.Get(bytes.data());
        const bool fits = size >= 8 && size <= rjmd - at;
        if (wire::TagIs(bytes.data(), "RMJE") || wire::TagIs(bytes.data(), "RJMD")) {
            // Metadata whose footer does not lead back to it: everything up
            // to the tag, as it is.
            m_metadata.push_back({at, rjmd - at});
            at = rjmd;
            break;
        }
        if (!fits) break;
        if (wire::TagIs(bytes.data(), "RMMD"))
            m_metadata.push_back({at, size});
        else if (!wire::TagIs(bytes.data(), "INDX") && !wire::TagIs(bytes.data(), "DATA"))
            break;
        at += size;
    }
    // The RJMD block and its footer, whatever came before them.
    if (rjmd < id3) m_metadata.push_back({rjmd, id3 - rjmd});
    if (id3 < length) m_metadata.push_back({id3, length - id3});

    for (const Span& span : m_metadata) m_summary.metadataBytes += span.length;
    m_summary.bytesAfterData = length - start - m_summary.metadataBytes;
}

void RepairedCopy::PlanHeaderFields() {
    std::uint64_t indexLength = 0;
    for (const IndexChunk& chunk : m_index)
        indexLength += wire::Index::Length + chunk.keyframes.size() * wire::IndexRecord::Length;
    m_summary.copyLength = m_indexOffset + indexLength + m_summary.metadataBytes;

    const bool lossless = m_summary.droppedPackets == 0 && m_summary.droppedRanges.empty() && !m_scan.chainBroken;
    const auto patch = [&](std::uint64_t offset, std::uint32_t value) { m_patches.push_back({offset, value}); };

    // The whole file.
    const PropertiesHeader& properties = *m_checker.Properties();
    const std::uint64_t prop = ChunkStart(properties);
    std::uint64_t lastMs = 0;
    std::uint32_t largest = 0;
    for (const NewChunk& chunk : m_chunks)
        for (const std::uint32_t i : chunk.kept) {
            lastMs = std::max<std::uint64_t>(lastMs, m_scan.packets[i].timestamp);
            largest = std::max<std::uint32_t>(largest, m_scan.packets[i].length);
        }
    // A copy that loses nothing keeps the durations and rates it was given:
    // only its writer knew them (some stamp every audio packet with 0).
    // A live capture may never have recorded its duration (0).
    const bool keepDurations = lossless && properties.Duration() > 0;
    const std::uint32_t duration =
        keepDurations ? static_cast<std::uint32_t>(properties.Duration()) : KeptDuration(properties.Duration(), lastMs);
    patch(prop + wire::Properties::PacketCount, Narrow(m_summary.keptPackets));
    if (!keepDurations) patch(prop + wire::Properties::Duration, duration);
    patch(prop + wire::Properties::IndexOffset, m_index.empty() ? 0 : Narrow(m_indexOffset));
    patch(prop + wire::Properties::DataOffset, Narrow(m_headersEnd));
    if (!lossless && m_summary.keptPackets > 0) {
        if (duration > 0) patch(prop + wire::Properties::AverageBitRate, BitRate(m_summary.keptBytes, duration));
        patch(prop + wire::Properties::MaxPacketSize, largest);
        patch(prop + wire::Properties::AveragePacketSize, Narrow(m_summary.keptBytes / m_summary.keptPackets));
    }

    // Each stream, as the first header to announce its number describes it.
    struct StreamTally {
        std::size_t found = 0;
        std::size_t kept = 0;
        std::uint64_t bytes = 0;
        std::uint64_t lastMs = 0;
        std::uint32_t largest = 0;
    };
    const AnnouncedStreams& streams = m_scan.streams;
    std::vector<StreamTally> tallies(streams.Count());
    for (std::size_t i = 0; i < m_scan.packets.size(); ++i) {
        const ScannedPacket packet = m_scan.packets[i];
        const int place = streams.Find(packet.stream);
        if (place < 0) continue;
        StreamTally& tally = tallies[static_cast<std::size_t>(place)];
        ++tally.found;
        if (!PacketScan::Keeps(packet)) continue;
        ++tally.kept;
        tally.bytes += packet.length;
        tally.lastMs = std::max<std::uint64_t>(tally.lastMs, packet.timestamp);
        tally.largest = std::max<std::uint32_t>(tally.largest, packet.length);
    }
    std::vector<bool> described(streams.Count(), false);
    for (const auto& media : m_checker.MediaProperties()) {
        const int place = streams.Find(static_cast<std::uint32_t>(media->StreamNumber()));
        if (place < 0 || described[static_cast<std::size_t>(place)]) continue;
        described[static_cast<std::size_t>(place)] = true;
        const StreamTally& tally = tallies[static_cast<std::size_t>(place)];
        const std::size_t found = tally.found;
        const std::size_t kept = tally.kept;
        const std::uint64_t bytes = tally.bytes;
        const std::uint64_t streamLastMs = tally.lastMs;
        const std::uint32_t streamLargest = tally.largest;
        const std::uint64_t mdpr = ChunkStart(*media);
        std::uint32_t streamDuration = static_cast<std::uint32_t>(media->Duration());
        const bool keepStreamDuration = lossless && media->Duration() > 0;
        if (keepStreamDuration) {
            // As it was.
        } else if (kept > 0 && streamLastMs > 0) {
            streamDuration = KeptDuration(media->Duration(), streamLastMs);
        } else if (kept > 0 && kept < found) {
            // Packets without times (FFmpeg stamps some audio with 0): the
            // share of the packets kept stands for the share of the time.
            streamDuration = Narrow(std::uint64_t{streamDuration} * kept / found);
        } else if (found == 0) {
            // A stream without packets of its own lasts no longer than the file.
            streamDuration = std::min(streamDuration, duration);
        }
        if (!keepStreamDuration) patch(mdpr + wire::MediaProperties::Duration, streamDuration);
        if (!lossless && kept > 0) {
            // Packets without times give no rate; the recorded one stays.
            if (streamDuration > 0) patch(mdpr + wire::MediaProperties::AverageBitRate, BitRate(bytes, streamDuration));
            patch(mdpr + wire::MediaProperties::MaxPacketSize, streamLargest);
            patch(mdpr + wire::MediaProperties::AveragePacketSize, Narrow(bytes / kept));
        }

        // A logical stream of a multi-rate file names, for each physical
        // stream, the data chunk that holds it: those now start elsewhere.
        if (media->MimeType().rfind("logical-", 0) != 0 || media->MimeType() == "logical-fileinfo") continue;
        // The reader keeps the texts but not their lengths, which say where
        // the type-specific data starts.
        using Media = wire::MediaProperties;
        const InputStream& stream = m_checker.Stream();
        std::uint8_t nameLength = 0;
        std::uint8_t mimeLength = 0;
        if (stream.ReadAt(mdpr + Media::StreamNameLength, &nameLength, 1) != 1 ||
            stream.ReadAt(mdpr + Media::MimeTypeLengthAt(nameLength), &mimeLength, 1) != 1)
            continue;
        const std::uint64_t typeSpecific = mdpr + Media::TypeSpecificAt(nameLength, mimeLength);
        if (typeSpecific + media->TypeSpecificLength() > m_headersEnd) continue;
        const auto table = ReadLogicalStreams(stream, typeSpecific, media->TypeSpecificLength());
        if (!table) continue;
        const std::size_t physical = table->dataOffsets.size();
        for (std::size_t k = 0; k < physical; ++k)
            for (const NewChunk& chunk : m_chunks)
                if (chunk.oldOffset == table->dataOffsets[k])
                    patch(typeSpecific + wire::LogicalStreams::DataOffset(physical, k), Narrow(chunk.newOffset));
    }
    // A header chunk whose size leads a reader astray gets the room it has.
    for (const MisSizedHeader& chunk : MisSizedHeaders(m_checker, m_checker.Stream(), m_headersEnd))
        patch(chunk.offset + wire::Preamble::Size, chunk.room);
    std::sort(m_patches.begin(), m_patches.end(), [](const Patch& a, const Patch& b) { return a.offset < b.offset; });
}

void RepairedCopy::CopyBytes(const ByteSink& sink, std::uint64_t offset, std::uint64_t length) const {
    constexpr std::size_t Piece = std::size_t{1} << 20;
    ReadBuffer buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, Piece)));
    const std::uint64_t end = offset + length;
    while (offset < end) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, Piece));
        const std::size_t got = m_checker.Stream().ReadAt(offset, buffer.data(), want);
        // Header fields that state what the copy holds.
        for (const Patch& patch : m_patches) {
            if (patch.offset + 4 <= offset || patch.offset >= offset + got) continue;
            std::array<std::uint8_t, 4> value{};
            wire::PutBigEndian32(value.data(), patch.value);
            for (std::size_t b = 0; b < 4; ++b)
                if (patch.offset + b >= offset && patch.offset + b < offset + got)
                    buffer[static_cast<std::size_t>(patch.offset + b - offset)] = value[b];
        }
        sink(buffer.data(), got);
        // A file that shrank underneath the copy leaves it short; its own
        // check then fails it.
        if (got < want) return;
        offset += got;
    }
}

void RepairedCopy::Write(const ByteSink& sink) const {
    CopyBytes(sink, 0, m_headersEnd);

    for (std::size_t c = 0; c < m_chunks.size(); ++c) {
        const NewChunk& chunk = m_chunks[c];
        const std::uint64_t next = c + 1 < m_chunks.size() ? m_chunks[c + 1].newOffset : 0;
        wire::Data header;
        header.preamble.size = Narrow(wire::Data::Length + chunk.bytes);
        header.packetCount = Narrow(chunk.kept.size());
        header.nextDataHeader = Narrow(next);
        const auto headerBytes = header.Encode();
        sink(headerBytes.data(), headerBytes.size());
        // Packets that lie side by side in the file go out in one piece.
        for (std::size_t k = 0; k < chunk.kept.size();) {
            std::size_t j = k + 1;
            while (j < chunk.kept.size() &&
                   m_scan.packets[chunk.kept[j]].offset == m_scan.packets[chunk.kept[j - 1]].End())
                ++j;
            const std::uint64_t from = m_scan.packets[chunk.kept[k]].offset;
            CopyBytes(sink, from, m_scan.packets[chunk.kept[j - 1]].End() - from);
            k = j;
        }
    }

    std::uint64_t chunkOffset = m_indexOffset;
    for (std::size_t c = 0; c < m_index.size(); ++c) {
        const IndexChunk& chunk = m_index[c];
        const std::uint64_t chunkLength = wire::Index::Length + chunk.keyframes.size() * wire::IndexRecord::Length;
        const std::uint64_t next = c + 1 < m_index.size() ? chunkOffset + chunkLength : 0;
        wire::Index header;
        header.preamble.size = Narrow(chunkLength);
        header.recordCount = Narrow(chunk.keyframes.size());
        header.streamNumber = chunk.stream;
        header.nextIndexHeader = Narrow(next);
        const auto headerBytes = header.Encode();
        sink(headerBytes.data(), headerBytes.size());
        std::string records;
        records.reserve(chunk.keyframes.size() * wire::IndexRecord::Length);
        for (const std::uint32_t i : chunk.keyframes) {
            wire::IndexRecord record;
            record.timestamp = m_scan.packets[i].timestamp;
            record.packetOffset = Narrow(m_newOffsets[i]);
            record.packetNumber = m_numbers[i];
            const auto recordBytes = record.Encode();
            records.append(recordBytes.begin(), recordBytes.end());
        }
        sink(reinterpret_cast<const std::uint8_t*>(records.data()), records.size());
        chunkOffset += chunkLength;
    }

    for (const Span& span : m_metadata) CopyBytes(sink, span.offset, span.length);
}
