#include "check/repair/Repair.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

constexpr std::uint64_t DataHeaderLength = DataHeader::Length;
constexpr std::uint64_t IndexHeaderLength = IndexHeader::Length;
constexpr std::uint64_t IndexRecordLength = IndexRecord::Length;
constexpr std::uint64_t PropertiesLength = PropertiesHeader::Length;
// Fields of the properties header that the copy sets, from the chunk's first byte.
constexpr std::size_t PacketCountField = 26;
constexpr std::size_t IndexOffsetField = 38;
constexpr std::size_t DataOffsetField = 42;

// RealMedia offsets and sizes are unsigned 32-bit.
constexpr std::uint64_t LargestOffset = std::numeric_limits<std::uint32_t>::max();

template <std::size_t N>
struct Chunk {
    std::array<std::uint8_t, N> bytes{};
    std::size_t used = 0;

    Chunk& U8(std::uint32_t value) {
        bytes[used++] = static_cast<std::uint8_t>(value);
        return *this;
    }
    Chunk& U16(std::uint32_t value) { return U8(value >> 8).U8(value); }
    Chunk& U32(std::uint32_t value) { return U16(value >> 16).U16(value); }
    Chunk& Tag(const char* tag) { return U8(tag[0]).U8(tag[1]).U8(tag[2]).U8(tag[3]); }
};

void PutU32(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

std::uint64_t HeldDataEnd(const RMFile& checker, const PacketScan& scan) {
    return std::min<std::uint64_t>(scan.declaredEnd, checker.Stream().Length());
}

// The copy keeps the bytes before the data chunk as they are and nothing
// after it, so every header chunk must lie before it.
bool HeadersBeforeData(const RMFile& checker, std::uint64_t dataOffset) {
    const auto before = [&](const VBHeader& header, std::uint64_t least) {
        const auto start = static_cast<std::uint64_t>(header.StartPosition() - 4);
        return start + std::max<std::uint64_t>(static_cast<std::uint32_t>(header.Size()), least) <= dataOffset;
    };
    if (!before(*checker.Properties(), PropertiesLength)) return false;
    for (const auto& media : checker.MediaProperties())
        if (!before(*media, 0)) return false;
    return checker.Content() == nullptr || before(*checker.Content(), 0);
}

}  // namespace

bool RepairedCopy::WalkReadsAlike(const RMFile& file, const RMFile& copy) {
    const auto at = [](const VBHeader* header) { return header == nullptr ? -1 : header->StartPosition(); };
    if (at(file.Properties()) != at(copy.Properties()) || at(file.Content()) != at(copy.Content()) ||
        at(file.Data()) != at(copy.Data()) || file.MediaProperties().size() != copy.MediaProperties().size())
        return false;
    for (std::size_t i = 0; i < file.MediaProperties().size(); ++i)
        if (at(file.MediaProperties()[i].get()) != at(copy.MediaProperties()[i].get())) return false;
    return true;
}

const char* const RepairedCopy::WalkReadsIntoData =
    "The walk over the header chunks reads past the start of the data chunk, so this file cannot be repaired.";

std::string RepairedCopy::Refusal(const CheckOutcome& outcome, const RMFile& checker, const PacketScan* scan) {
    switch (outcome.verdict) {
        case Verdict::Unreadable: return "The file cannot be read, so it cannot be repaired.";
        case Verdict::FileProblem:
        case Verdict::HeaderProblem:
            return "The header chunks themselves are broken, so this file cannot be repaired.";
        case Verdict::Ok:
        case Verdict::DataProblem:
        case Verdict::IndexProblem: break;
    }
    if (!CanScanPackets(checker) || scan == nullptr)
        return "The walk over the header chunks found no data chunk, so this file cannot be repaired.";
    if (!HeadersBeforeData(checker, scan->dataChunkOffset)) return WalkReadsIntoData;
    bool anyKept = false;
    std::uint64_t length = scan->dataChunkOffset + DataHeaderLength;
    for (std::size_t i = 0; i < scan->intactCount; ++i) {
        if (!scan->Keeps(i)) continue;
        anyKept = true;
        length += scan->packets[i].length;
        if (scan->packets[i].IsKeyframe()) length += IndexRecordLength;
    }
    // The offset of the last index chunk must fit too.
    length += AnnouncedStreams(checker).Count() * IndexHeaderLength;
    if (!anyKept) return "No whole packet lies before the first damage, so there is nothing to keep.";
    if (length > LargestOffset)
        return "The repaired copy would pass 4 GiB, further than RealMedia offsets reach.";
    return {};
}

RepairedCopy::RepairedCopy(const RMFile& checker, const PacketScan& scan) : m_checker(checker) {
    m_dataOffset = scan.dataChunkOffset;
    m_propertiesStart = static_cast<std::uint64_t>(checker.Properties()->StartPosition() - 4);

    std::uint64_t offset = m_dataOffset + DataHeaderLength;
    bool anyDropped = false;
    for (std::size_t i = 0; i < scan.packets.size(); ++i) {
        const ScannedPacket& packet = scan.packets[i];
        if (scan.Keeps(i)) {
            m_kept.push_back(&packet);
            m_newOffsets.push_back(offset);
            offset += packet.length;
            m_summary.keptBytes += packet.length;
            TimeRange& time = m_summary.keptTime;
            time.first = m_kept.size() == 1 ? packet.timestamp : std::min(time.first, packet.timestamp);
            time.last = std::max(time.last, packet.timestamp);
        } else {
            ++m_summary.droppedPackets;
            TimeRange& time = m_summary.droppedTime;
            time.first = anyDropped ? std::min(time.first, packet.timestamp) : packet.timestamp;
            time.last = anyDropped ? std::max(time.last, packet.timestamp) : packet.timestamp;
            anyDropped = true;
        }
    }
    m_summary.droppedTimeKnown = anyDropped;
    m_summary.keptPackets = m_kept.size();
    const std::uint64_t held = HeldDataEnd(checker, scan);
    m_summary.droppedBytes = held - std::min(held, scan.PacketsStart()) - m_summary.keptBytes;
    m_summary.bytesAfterData = checker.Stream().Length() - held;

    // One index chunk per announced stream, in the order the media
    // properties headers announce them.
    const AnnouncedStreams streams(checker);
    for (std::size_t place = 0; place < streams.Count(); ++place) m_index.push_back(IndexChunk{streams.Number(place), {}});
    for (std::size_t i = 0; i < m_kept.size(); ++i) {
        if (!m_kept[i]->IsKeyframe()) continue;
        // A kept packet belongs to an announced stream.
        IndexChunk& chunk = m_index[static_cast<std::size_t>(streams.Find(m_kept[i]->stream))];
        chunk.keyframes.push_back(i);
        ++m_summary.indexRecords;
    }
    m_summary.indexChunks = m_index.size();
    m_summary.copyLength = offset + m_index.size() * IndexHeaderLength + m_summary.indexRecords * IndexRecordLength;
}

void RepairedCopy::Write(const ByteSink& sink) const {
    const std::uint8_t* file = m_checker.Stream().Contents().data();
    const std::uint64_t dataEnd = m_dataOffset + DataHeaderLength + m_summary.keptBytes;
    const std::uint64_t indexOffset = m_index.empty() ? 0 : dataEnd;

    // The header chunks as they are, but for the three fields of the
    // properties header that must match what follows.
    std::array<std::uint8_t, PropertiesLength> properties{};
    std::memcpy(properties.data(), file + m_propertiesStart, PropertiesLength);
    PutU32(properties.data() + PacketCountField, static_cast<std::uint32_t>(m_kept.size()));
    PutU32(properties.data() + IndexOffsetField, static_cast<std::uint32_t>(indexOffset));
    PutU32(properties.data() + DataOffsetField, static_cast<std::uint32_t>(m_dataOffset));
    sink(file, m_propertiesStart);
    sink(properties.data(), properties.size());
    sink(file + m_propertiesStart + PropertiesLength, m_dataOffset - m_propertiesStart - PropertiesLength);

    Chunk<DataHeaderLength> data;
    data.Tag("DATA")
        .U32(static_cast<std::uint32_t>(DataHeaderLength + m_summary.keptBytes))
        .U16(0)
        .U32(static_cast<std::uint32_t>(m_kept.size()))
        .U32(0);
    sink(data.bytes.data(), data.used);

    // Packets that lie side by side in the file go out in one piece.
    for (std::size_t i = 0; i < m_kept.size();) {
        std::size_t j = i + 1;
        while (j < m_kept.size() && m_kept[j]->offset == m_kept[j - 1]->End()) ++j;
        sink(file + m_kept[i]->offset, m_kept[j - 1]->End() - m_kept[i]->offset);
        i = j;
    }

    std::uint64_t chunkOffset = indexOffset;
    for (std::size_t c = 0; c < m_index.size(); ++c) {
        const IndexChunk& chunk = m_index[c];
        const std::uint64_t chunkLength = IndexHeaderLength + chunk.keyframes.size() * IndexRecordLength;
        const std::uint64_t next = c + 1 < m_index.size() ? chunkOffset + chunkLength : 0;
        Chunk<IndexHeaderLength> header;
        header.Tag("INDX")
            .U32(static_cast<std::uint32_t>(chunkLength))
            .U16(0)
            .U32(static_cast<std::uint32_t>(chunk.keyframes.size()))
            .U16(chunk.stream)
            .U32(static_cast<std::uint32_t>(next));
        sink(header.bytes.data(), header.used);
        for (const std::size_t kept : chunk.keyframes) {
            // A packet's number in the copy is the number of packets before it.
            Chunk<IndexRecordLength> record;
            record.U16(0)
                .U32(m_kept[kept]->timestamp)
                .U32(static_cast<std::uint32_t>(m_newOffsets[kept]))
                .U32(static_cast<std::uint32_t>(kept));
            sink(record.bytes.data(), record.used);
        }
        chunkOffset += chunkLength;
    }
}

