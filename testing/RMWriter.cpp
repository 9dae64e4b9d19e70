#include "testing/RMWriter.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace rmwriter {

Bytes& Bytes::U8(std::uint32_t value) {
    m_bytes += static_cast<char>(value & 0xFF);
    return *this;
}

Bytes& Bytes::U16(std::uint32_t value) { return U8(value >> 8).U8(value); }

Bytes& Bytes::U32(std::uint32_t value) { return U16(value >> 16).U16(value); }

Bytes& Bytes::Text(const std::string& text) {
    m_bytes += text;
    return *this;
}

Bytes& Bytes::Zeros(std::size_t count) {
    m_bytes.append(count, '\0');
    return *this;
}

void PutU8(std::string& file, std::uint64_t offset, std::uint32_t value) {
    file.at(offset) = static_cast<char>(value & 0xFF);
}

void PutU16(std::string& file, std::uint64_t offset, std::uint32_t value) {
    PutU8(file, offset, value >> 8);
    PutU8(file, offset + 1, value);
}

void PutU32(std::string& file, std::uint64_t offset, std::uint32_t value) {
    PutU16(file, offset, value >> 16);
    PutU16(file, offset + 2, value);
}

void PutText(std::string& file, std::uint64_t offset, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) PutU8(file, offset + i, static_cast<std::uint8_t>(text[i]));
}

std::uint32_t GetU32(const std::string& file, std::uint64_t offset) {
    std::uint32_t value = 0;
    for (std::uint64_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(file.at(offset + i));
    return value;
}

namespace {

constexpr std::uint32_t FileHeaderSize = 18;
constexpr std::uint32_t PropSize = 50;
constexpr std::uint32_t DataHeaderSize = 18;
constexpr std::uint32_t IndexHeaderSize = 20;
constexpr std::uint32_t RecordSize = 14;

std::uint32_t MdprSize(const StreamSpec& stream) {
    return 46 + static_cast<std::uint32_t>(stream.name.size() + stream.mimeType.size() + stream.typeSpecific.size());
}

std::uint32_t ContSize(const ContentSpec& content) {
    return 18 + static_cast<std::uint32_t>(content.title.size() + content.author.size() + content.copyright.size() +
                                           content.comment.size());
}

std::uint32_t PacketHeaderSize(const FileSpec& spec) { return spec.packetObjectVersion == 1 ? 13 : 12; }

std::uint32_t StreamOf(const FileSpec& spec, std::uint32_t packet) {
    return spec.streams.empty() ? 0 : packet % static_cast<std::uint32_t>(spec.streams.size());
}

bool IsKeyframe(const FileSpec& spec, std::uint32_t packet) {
    return spec.keyframeEvery != 0 && packet % spec.keyframeEvery == 0;
}

std::size_t IndexChunkCount(const FileSpec& spec) {
    return spec.writeIndex ? std::max<std::size_t>(1, spec.streams.size()) : 0;
}

// The packets listed in the index chunk of one stream.
std::vector<std::uint32_t> IndexedPackets(const FileSpec& spec, std::size_t chunk) {
    std::vector<std::uint32_t> packets;
    for (std::uint32_t i = 0; i < spec.packetCount; ++i)
        if (StreamOf(spec, i) == chunk && IsKeyframe(spec, i)) packets.push_back(i);
    return packets;
}

std::string HeaderChunks(const FileSpec& spec, const Layout& layout) {
    Bytes out;
    out.Text(".RMF").U32(FileHeaderSize).U16(spec.fileObjectVersion).U32(0);
    out.U32(spec.headerCount != 0 ? spec.headerCount : 4 + static_cast<std::uint32_t>(spec.streams.size()));

    const std::uint32_t indexOffset = layout.indexOffsets.empty() ? 0 : static_cast<std::uint32_t>(layout.indexOffsets[0]);
    out.Text("PROP").U32(PropSize).U16(0);
    out.U32(static_cast<std::uint32_t>(spec.maxBitRate)).U32(static_cast<std::uint32_t>(spec.averageBitRate));
    out.U32(static_cast<std::uint32_t>(spec.maxPacketSize)).U32(static_cast<std::uint32_t>(spec.averagePacketSize));
    out.U32(static_cast<std::uint32_t>(spec.packetCountField.value_or(static_cast<std::int32_t>(spec.packetCount))));
    out.U32(static_cast<std::uint32_t>(spec.duration)).U32(static_cast<std::uint32_t>(spec.preroll));
    out.U32(indexOffset).U32(static_cast<std::uint32_t>(layout.dataOffset));
    out.U16(static_cast<std::uint32_t>(spec.streams.size())).U16(spec.flags);

    for (std::size_t i = 0; i < spec.streams.size(); ++i) {
        const StreamSpec& stream = spec.streams[i];
        out.Text("MDPR").U32(MdprSize(stream)).U16(0).U16(static_cast<std::uint32_t>(i));
        out.U32(static_cast<std::uint32_t>(stream.maxBitRate)).U32(static_cast<std::uint32_t>(stream.averageBitRate));
        out.U32(static_cast<std::uint32_t>(stream.maxPacketSize));
        out.U32(static_cast<std::uint32_t>(stream.averagePacketSize));
        out.U32(static_cast<std::uint32_t>(stream.startTime)).U32(static_cast<std::uint32_t>(stream.preroll));
        out.U32(static_cast<std::uint32_t>(stream.duration));
        out.U8(static_cast<std::uint32_t>(stream.name.size())).Text(stream.name);
        out.U8(static_cast<std::uint32_t>(stream.mimeType.size())).Text(stream.mimeType);
        out.U32(static_cast<std::uint32_t>(stream.typeSpecific.size())).Text(stream.typeSpecific);
    }

    if (spec.content) {
        const ContentSpec& content = *spec.content;
        out.Text("CONT").U32(ContSize(content)).U16(0);
        for (const std::string* text : {&content.title, &content.author, &content.copyright, &content.comment})
            out.U16(static_cast<std::uint32_t>(text->size())).Text(*text);
    }

    out.Text("DATA").U32(static_cast<std::uint32_t>(layout.packetsEnd - layout.dataOffset)).U16(0);
    out.U32(spec.packetCount).U32(0);
    return out.Str();
}

std::string PacketBytes(const FileSpec& spec, std::uint32_t packet) {
    Bytes out;
    const std::uint32_t headerSize = PacketHeaderSize(spec);
    out.U16(spec.packetObjectVersion).U16(headerSize + spec.packetPayload).U16(StreamOf(spec, packet));
    out.U32(packet * spec.packetInterval);
    if (spec.packetObjectVersion == 1)
        out.U16(0);  // ASM rule
    else
        out.U8(0);  // packet group
    out.U8(IsKeyframe(spec, packet) ? 0x02 : 0x00);
    std::string bytes = out.Str();
    bytes.append(spec.packetPayload, static_cast<char>(0x40 + packet % 16));
    return bytes;
}

std::string IndexChunk(const FileSpec& spec, const Layout& layout, std::size_t chunk) {
    const std::vector<std::uint32_t> packets = IndexedPackets(spec, chunk);
    const std::uint32_t next =
        chunk + 1 < layout.indexOffsets.size() ? static_cast<std::uint32_t>(layout.indexOffsets[chunk + 1]) : 0;
    Bytes out;
    out.Text("INDX").U32(IndexHeaderSize + RecordSize * static_cast<std::uint32_t>(packets.size())).U16(0);
    out.U32(static_cast<std::uint32_t>(packets.size())).U16(static_cast<std::uint32_t>(chunk)).U32(next);
    for (const std::uint32_t packet : packets) {
        out.U16(0).U32(packet * spec.packetInterval);
        out.U32(static_cast<std::uint32_t>(layout.packetOffsets[packet])).U32(packet);
    }
    return out.Str();
}

}  // namespace

Layout Plan(const FileSpec& spec) {
    Layout layout;
    std::uint64_t at = FileHeaderSize;
    layout.propOffset = at;
    at += PropSize;
    for (const StreamSpec& stream : spec.streams) {
        layout.mdprOffsets.push_back(at);
        at += MdprSize(stream);
    }
    if (spec.content) {
        layout.contOffset = at;
        at += ContSize(*spec.content);
    }
    layout.dataOffset = at;
    at += DataHeaderSize;
    layout.packetOffsets.reserve(spec.packetCount);
    for (std::uint32_t i = 0; i < spec.packetCount; ++i) {
        layout.packetOffsets.push_back(at);
        at += PacketHeaderSize(spec) + spec.packetPayload;
    }
    layout.packetsEnd = at;
    for (std::size_t chunk = 0; chunk < IndexChunkCount(spec); ++chunk) {
        layout.indexOffsets.push_back(at);
        std::vector<std::uint64_t> records;
        std::uint64_t record = at + IndexHeaderSize;
        for (std::size_t k = 0, n = IndexedPackets(spec, chunk).size(); k < n; ++k, record += RecordSize)
            records.push_back(record);
        layout.recordOffsets.push_back(std::move(records));
        at = record;
    }
    at += spec.trailer.size();
    layout.length = at;
    return layout;
}

void Emit(const FileSpec& spec, const std::function<void(const char*, std::size_t)>& sink) {
    const Layout layout = Plan(spec);
    const auto put = [&](const std::string& bytes) { sink(bytes.data(), bytes.size()); };
    put(HeaderChunks(spec, layout));
    std::string batch;
    for (std::uint32_t i = 0; i < spec.packetCount; ++i) {
        batch += PacketBytes(spec, i);
        if (batch.size() > (1u << 20)) {
            put(batch);
            batch.clear();
        }
    }
    put(batch);
    for (std::size_t chunk = 0; chunk < layout.indexOffsets.size(); ++chunk) put(IndexChunk(spec, layout, chunk));
    put(spec.trailer);
}

std::string Build(const FileSpec& spec, Layout* layout) {
    std::string file;
    Emit(spec, [&](const char* bytes, std::size_t count) { file.append(bytes, count); });
    if (layout != nullptr) *layout = Plan(spec);
    return file;
}

void WriteFile(const FileSpec& spec, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    Emit(spec, [&](const char* bytes, std::size_t count) { out.write(bytes, static_cast<std::streamsize>(count)); });
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

void WriteBytes(const std::string& bytes, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush())
        throw std::runtime_error("cannot write " + path);
}

}  // namespace rmwriter
