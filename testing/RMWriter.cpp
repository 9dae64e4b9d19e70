/*
 * Turns a FileRecipe into the bytes of a RealMedia file in two steps. Plan walks the recipe and
 * adds up sizes, giving a Layout with the offsets of the chunks, packets and index records; Emit
 * then serialises the chunks in that same order and copies those offsets into the headers and the
 * index. The two steps share no cursor, so they agree only while the size constants and size
 * helpers match what the serialisers append. Build and WriteFile are sinks for Emit, and the Put
 * helpers patch a finished file in place.
 */
#include "testing/RMWriter.h"

#include "testing/TestFiles.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace rmwriter {

Bytes& Bytes::U8(std::uint32_t value) {
    // Bits above the lowest eight are dropped, which lets U16 and U32 pass their value on
    // unmasked: U16(0x1234) hands over 0x12, then 0x1234, and the bytes 0x12 0x34 are appended.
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
    // at() throws std::out_of_range past the end, so a patch never grows the file. The wider
    // helpers go byte by byte: one that runs over the end has already changed the bytes that fit.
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
    // Without the cast a byte above 0x7F would be sign-extended where char is signed, and set the
    // upper bits. The bytes 00 00 01 2C come out as 300.
    for (std::uint64_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(file.at(offset + i));
    return value;
}

namespace {

std::string TypeSpecific(const FileRecipe& recipe, const StreamRecipe& stream, const Layout* layout);

// Must equal what HeaderChunks appends: tag 4, size 4, version 2, a zero field of 4 and the header
// count of 4 make 18. The short form ends in 2 zero bytes instead of the count, hence 16.
constexpr std::uint32_t FileHeaderSize = 18;
constexpr std::uint32_t ShortFileHeaderSize = 16;
// Tag, size and version take 10 bytes, nine 32-bit fields 36 and two 16-bit fields 4.
constexpr std::uint32_t PropSize = 50;
constexpr std::uint32_t DataHeaderSize = 18;
constexpr std::uint32_t IndexHeaderSize = 20;
constexpr std::uint32_t RecordSize = 14;

std::uint32_t MdprSize(const FileRecipe& recipe, const StreamRecipe& stream) {
    // The type-specific data is measured without a layout, because the layout is still being
    // worked out when Plan asks for this size. That works since its length does not depend on the
    // offsets in it. A default stream takes 46 + 5 + 12 + 4 = 67 bytes.
    return 46 + static_cast<std::uint32_t>(stream.name.size() + stream.mimeType.size() +
                                           TypeSpecific(recipe, stream, nullptr).size());
}

std::uint32_t ContSize(const ContentRecipe& content) {
    return 18 + static_cast<std::uint32_t>(content.title.size() + content.author.size() + content.copyright.size() +
                                           content.comment.size());
}

// Version 1 has a 2-byte rule where the other form has a 1-byte group.
std::uint32_t PacketHeaderSize(const FileRecipe& recipe) { return recipe.packetObjectVersion == 1 ? 13 : 12; }

// The streams that carry packets, in order.
std::vector<std::uint32_t> Carriers(const FileRecipe& recipe) {
    std::vector<std::uint32_t> carriers;
    for (std::size_t i = 0; i < recipe.streams.size(); ++i)
        if (!recipe.streams[i].logical) carriers.push_back(static_cast<std::uint32_t>(i));
    return carriers;
}

std::uint32_t StreamOf(const FileRecipe& recipe, std::uint32_t packet) {
    // The turn goes over the carriers, not over all streams: with stream 0 logical and streams 1
    // and 2 carrying, packet 3 gets carriers[1], which is stream 2. With no carrier at all,
    // packets fall to stream 0.
    const std::vector<std::uint32_t> carriers = Carriers(recipe);
    return carriers.empty() ? 0 : carriers[packet % carriers.size()];
}

std::uint32_t ChunkCount(const FileRecipe& recipe) { return std::max<std::uint32_t>(1, recipe.dataChunks); }

std::uint32_t ChunkOf(const FileRecipe& recipe, std::uint32_t packet) {
    const std::uint32_t chunks = ChunkCount(recipe);
    if (recipe.chunkPerStream) return StreamOf(recipe, packet) % chunks;
    // Widened to 64 bits so that the product cannot overflow. Ten packets in 3 chunks split as
    // 0-3, 4-6 and 7-9: packet 4 gives 12 / 10 = 1.
    return static_cast<std::uint32_t>(std::uint64_t{packet} * chunks / std::max<std::uint32_t>(1, recipe.packetCount));
}

// The type-specific data of a logical stream that lists the data chunks.
std::string LogicalStreamData(const FileRecipe& recipe, const Layout* layout) {
    const std::vector<std::uint32_t> carriers = Carriers(recipe);
    Bytes body;
    body.U16(0).U16(static_cast<std::uint32_t>(carriers.size()));
    for (const std::uint32_t stream : carriers) body.U16(stream);
    for (const std::uint32_t stream : carriers) {
        // The chunk of the stream's first packet.
        std::uint32_t chunk = 0;
        // A stream that has no packet keeps chunk 0, which exists because ChunkCount is at least
        // 1.
        for (std::uint32_t i = 0; i < recipe.packetCount; ++i)
            if (StreamOf(recipe, i) == stream) {
                chunk = ChunkOf(recipe, i);
                break;
            }
        // The placeholder 0 takes the same four bytes as a real offset, so measuring and writing
        // give equal lengths.
        body.U32(layout == nullptr ? 0 : static_cast<std::uint32_t>(layout->dataOffsets.at(chunk)));
    }
    body.U16(0).U16(0);  // no rules, no properties
    Bytes out;
    // The length field counts its own four bytes. Two carriers make a body of 4 + 4 + 8 + 4 = 20
    // bytes and a field of 24.
    out.U32(static_cast<std::uint32_t>(body.Size() + 4)).Text(body.Str());
    return out.Str();
}

std::string TypeSpecific(const FileRecipe& recipe, const StreamRecipe& stream, const Layout* layout) {
    return stream.listsDataChunks ? LogicalStreamData(recipe, layout) : stream.typeSpecific;
}

bool IsKeyframe(const FileRecipe& recipe, std::uint32_t packet) {
    return recipe.keyframeEvery != 0 && packet % recipe.keyframeEvery == 0;
}

std::size_t IndexChunkCount(const FileRecipe& recipe) {
    // Without carriers one index chunk is still written, for stream 0.
    return recipe.writeIndex ? std::max<std::size_t>(1, Carriers(recipe).size()) : 0;
}

// The stream of one index chunk.
std::uint32_t IndexedStream(const FileRecipe& recipe, std::size_t chunk) {
    const std::vector<std::uint32_t> carriers = Carriers(recipe);
    return carriers.empty() ? static_cast<std::uint32_t>(chunk) : carriers.at(chunk);
}

// The packets listed in the index chunk of one stream.
std::vector<std::uint32_t> IndexedPackets(const FileRecipe& recipe, std::size_t chunk) {
    // Keyframes are chosen by the file-wide packet number. With two streams and keyframeEvery 2,
    // stream 1 gets the odd packets and so no keyframe, and its index chunk is a bare 20-byte
    // header.
    const std::uint32_t stream = IndexedStream(recipe, chunk);
    std::vector<std::uint32_t> packets;
    for (std::uint32_t i = 0; i < recipe.packetCount; ++i)
        if (StreamOf(recipe, i) == stream && IsKeyframe(recipe, i)) packets.push_back(i);
    return packets;
}

std::string HeaderChunks(const FileRecipe& recipe, const Layout& layout) {
    Bytes out;
    out.Text(".RMF").U32(recipe.shortFileHeader ? ShortFileHeaderSize : FileHeaderSize);
    out.U16(recipe.fileObjectVersion).U32(0);
    if (recipe.shortFileHeader)
        out.U16(0);
    else
        out.U32(recipe.headerCount != 0 ? recipe.headerCount : 4 + static_cast<std::uint32_t>(recipe.streams.size()));

    const std::uint32_t indexOffset =
        layout.indexOffsets.empty() ? 0 : static_cast<std::uint32_t>(layout.indexOffsets[0]);
    out.Text("PROP").U32(PropSize).U16(0);
    out.U32(static_cast<std::uint32_t>(recipe.maxBitRate)).U32(static_cast<std::uint32_t>(recipe.averageBitRate));
    out.U32(static_cast<std::uint32_t>(recipe.maxPacketSize)).U32(static_cast<std::uint32_t>(recipe.averagePacketSize));
    const std::int32_t packetCount = recipe.sizesUnrecorded ? 0 : static_cast<std::int32_t>(recipe.packetCount);
    // An explicit packetCountField wins over sizesUnrecorded too.
    out.U32(static_cast<std::uint32_t>(recipe.packetCountField.value_or(packetCount)));
    out.U32(recipe.sizesUnrecorded ? 0 : static_cast<std::uint32_t>(recipe.duration));
    out.U32(static_cast<std::uint32_t>(recipe.preroll));
    out.U32(indexOffset).U32(static_cast<std::uint32_t>(layout.dataOffset));
    out.U16(static_cast<std::uint32_t>(recipe.streams.size())).U16(recipe.flags);

    for (std::size_t i = 0; i < recipe.streams.size(); ++i) {
        const StreamRecipe& stream = recipe.streams[i];
        out.Text("MDPR").U32(MdprSize(recipe, stream)).U16(0).U16(static_cast<std::uint32_t>(i));
        out.U32(static_cast<std::uint32_t>(stream.maxBitRate)).U32(static_cast<std::uint32_t>(stream.averageBitRate));
        out.U32(static_cast<std::uint32_t>(stream.maxPacketSize));
        out.U32(static_cast<std::uint32_t>(stream.averagePacketSize));
        out.U32(static_cast<std::uint32_t>(stream.startTime)).U32(static_cast<std::uint32_t>(stream.preroll));
        out.U32(static_cast<std::uint32_t>(stream.duration));
        // The length is a single byte, so the name and the mime type must stay within 255 bytes
        // for the chunk to be readable.
        out.U8(static_cast<std::uint32_t>(stream.name.size())).Text(stream.name);
        out.U8(static_cast<std::uint32_t>(stream.mimeType.size())).Text(stream.mimeType);
        const std::string typeSpecific = TypeSpecific(recipe, stream, &layout);
        out.U32(static_cast<std::uint32_t>(typeSpecific.size())).Text(typeSpecific);
    }

    if (recipe.content) {
        const ContentRecipe& content = *recipe.content;
        out.Text("CONT").U32(ContSize(content)).U16(0);
        for (const std::string* text : {&content.title, &content.author, &content.copyright, &content.comment})
            out.U16(static_cast<std::uint32_t>(text->size())).Text(*text);
    }

    return out.Str();
}

std::string DataHeader(const FileRecipe& recipe, const Layout& layout, std::uint32_t chunk) {
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < recipe.packetCount; ++i) count += layout.packetChunk[i] == chunk ? 1 : 0;
    // A next offset of 0 ends the chain. It is written even with sizesUnrecorded, which blanks
    // just the size and the packet count.
    const std::uint64_t next = chunk + 1 < layout.dataOffsets.size() ? layout.dataOffsets[chunk + 1] : 0;
    Bytes out;
    out.Text("DATA")
        .U32(recipe.sizesUnrecorded ? 0
                                    : static_cast<std::uint32_t>(layout.dataEnds[chunk] - layout.dataOffsets[chunk]))
        .U16(0);
    out.U32(recipe.sizesUnrecorded ? 0 : count).U32(static_cast<std::uint32_t>(next));
    return out.Str();
}

std::string PacketBytes(const FileRecipe& recipe, std::uint32_t packet) {
    Bytes out;
    const std::uint32_t headerSize = PacketHeaderSize(recipe);
    // The length field covers header and payload, 12 + 20 = 32 by default, and must fit 16 bits.
    out.U16(recipe.packetObjectVersion).U16(headerSize + recipe.packetPayload).U16(StreamOf(recipe, packet));
    out.U32(TimestampOf(recipe, packet));
    if (recipe.packetObjectVersion == 1)
        out.U16(0);  // ASM rule
    else
        out.U8(0);  // packet group
    out.U8(IsKeyframe(recipe, packet) ? 0x02 : 0x00);
    std::string bytes = out.Str();
    // The fill byte cycles through 0x40 to 0x4F, so neighbouring packets differ in their payload.
    bytes.append(recipe.packetPayload, static_cast<char>(0x40 + packet % 16));
    return bytes;
}

std::string IndexChunk(const FileRecipe& recipe, const Layout& layout, std::size_t chunk) {
    const std::vector<std::uint32_t> packets = IndexedPackets(recipe, chunk);
    const std::uint32_t next =
        chunk + 1 < layout.indexOffsets.size() ? static_cast<std::uint32_t>(layout.indexOffsets[chunk + 1]) : 0;
    Bytes out;
    out.Text("INDX").U32(IndexHeaderSize + RecordSize * static_cast<std::uint32_t>(packets.size())).U16(0);
    out.U32(static_cast<std::uint32_t>(packets.size())).U16(IndexedStream(recipe, chunk)).U32(next);
    for (const std::uint32_t packet : packets) {
        out.U16(0).U32(TimestampOf(recipe, packet));
        out.U32(static_cast<std::uint32_t>(layout.packetOffsets[packet])).U32(layout.packetNumbers[packet]);
    }
    return out.Str();
}

}  // namespace

std::uint32_t StreamOfPacket(const FileRecipe& recipe, std::uint32_t packet) { return StreamOf(recipe, packet); }

std::uint32_t TimestampOf(const FileRecipe& recipe, std::uint32_t packet) {
    // Each rate of a multi-rate file spans the whole recording.
    return packet * recipe.packetInterval;
}

// For a default recipe the cursor runs 18 (PROP), 68 (MDPR), 135 (CONT), 163 (DATA), 181 (first
// packet), then 32 bytes a packet to 309 (INDX). The index records start at 329, 14 bytes apart,
// and the file ends at 385.
Layout Plan(const FileRecipe& recipe) {
    Layout layout;
    std::uint64_t at = recipe.shortFileHeader ? ShortFileHeaderSize : FileHeaderSize;
    layout.propOffset = at;
    at += PropSize;
    for (const StreamRecipe& stream : recipe.streams) {
        layout.mdprOffsets.push_back(at);
        at += MdprSize(recipe, stream);
    }
    if (recipe.content) {
        layout.contOffset = at;
        at += ContSize(*recipe.content);
    }
    layout.dataOffset = at;
    // Sized up front because these are filled by packet number, while the loop below visits
    // packets chunk by chunk, possibly out of that order.
    layout.packetOffsets.assign(recipe.packetCount, 0);
    layout.packetNumbers.assign(recipe.packetCount, 0);
    layout.packetChunk.reserve(recipe.packetCount);
    for (std::uint32_t i = 0; i < recipe.packetCount; ++i) layout.packetChunk.push_back(ChunkOf(recipe, i));
    // Runs on across the data chunks, so an index record tells how many packets lie before its own
    // in the whole file.
    std::uint32_t number = 0;
    for (std::uint32_t chunk = 0; chunk < ChunkCount(recipe); ++chunk) {
        layout.dataOffsets.push_back(at);
        at += DataHeaderSize;
        for (std::uint32_t i = 0; i < recipe.packetCount; ++i) {
            if (layout.packetChunk[i] != chunk) continue;
            layout.packetOffsets[i] = at;
            layout.packetNumbers[i] = number++;
            at += PacketHeaderSize(recipe) + recipe.packetPayload;
        }
        layout.dataEnds.push_back(at);
    }
    layout.packetsEnd = at;
    for (std::size_t chunk = 0; chunk < IndexChunkCount(recipe); ++chunk) {
        layout.indexOffsets.push_back(at);
        std::vector<std::uint64_t> records;
        // After the loop this is the end of the chunk, also when the chunk lists no keyframe.
        std::uint64_t record = at + IndexHeaderSize;
        for (std::size_t k = 0, n = IndexedPackets(recipe, chunk).size(); k < n; ++k, record += RecordSize)
            records.push_back(record);
        layout.recordOffsets.push_back(std::move(records));
        at = record;
    }
    at += recipe.trailer.size();
    layout.length = at;
    return layout;
}

void Emit(const FileRecipe& recipe, const std::function<void(const char*, std::size_t)>& sink) {
    const Layout layout = Plan(recipe);
    const auto put = [&](const std::string& bytes) { sink(bytes.data(), bytes.size()); };
    put(HeaderChunks(recipe, layout));
    // Gathers packets to keep sink calls few, and goes out once it passes 1 MiB, so memory use
    // does not grow with the size of the file.
    std::string batch;
    for (std::uint32_t chunk = 0; chunk < layout.dataOffsets.size(); ++chunk) {
        batch += DataHeader(recipe, layout, chunk);
        for (std::uint32_t i = 0; i < recipe.packetCount; ++i) {
            if (layout.packetChunk[i] != chunk) continue;
            batch += PacketBytes(recipe, i);
            if (batch.size() > (1u << 20)) {
                put(batch);
                batch.clear();
            }
        }
    }
    // The rest must go out before the index, or the planned offsets would no longer hold.
    put(batch);
    for (std::size_t chunk = 0; chunk < layout.indexOffsets.size(); ++chunk) put(IndexChunk(recipe, layout, chunk));
    put(recipe.trailer);
}

std::string Build(const FileRecipe& recipe, Layout* layout) {
    std::string file;
    Emit(recipe, [&](const char* bytes, std::size_t count) { file.append(bytes, count); });
    // Planning depends on nothing but the recipe, so a second call gives the layout Emit used.
    if (layout != nullptr) *layout = Plan(recipe);
    return file;
}

void WriteFile(const FileRecipe& recipe, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    Emit(recipe, [&](const char* bytes, std::size_t count) { out.write(bytes, static_cast<std::streamsize>(count)); });
    // A failed write leaves the stream in its failed state, so this one check after the flush
    // covers the earlier writes as well.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::string ChainedStretches(std::size_t size, std::size_t* stretches) {
    std::string bytes = ".RMF" + std::string(60, '\xFF');
    std::size_t count = 0;
    for (std::uint32_t time = 0; bytes.size() < size; ++count) {
        // A stretch is 12 * 16 + 3 = 195 bytes after a 64-byte start, and times run on from one
        // stretch to the next. A size of 1000 gives 5 stretches and 1039 bytes; a size of 64 or
        // less gives none.
        for (int k = 0; k < 12; ++k, time += 40)
            bytes += Bytes().U16(0).U16(16).U16(0).U32(time).U8(0).U8(2).U32(time * 7).Str();
        bytes += "\xFF\xFE\xFD";
    }
    if (stretches != nullptr) *stretches = count;
    return bytes;
}

void WriteBytes(const std::string& bytes, const std::string& path) { testfiles::WriteWhole(path, bytes); }

}  // namespace rmwriter
