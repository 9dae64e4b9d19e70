#pragma once

// A small RealMedia writer for tests, samples, benchmarks and fuzz seeds.
//
// It writes the chunks in the order real files have them (.RMF, PROP, MDPR...,
// CONT, DATA with its packets, then one INDX chunk per stream) and works out
// every size and offset itself, so a default-built file is sound. Tests then
// damage it through the offsets in Layout.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rmwriter {

// Big-endian appends onto a byte string.
class Bytes {
public:
    Bytes& U8(std::uint32_t value);
    Bytes& U16(std::uint32_t value);
    Bytes& U32(std::uint32_t value);
    Bytes& Text(const std::string& text);
    Bytes& Zeros(std::size_t count);
    const std::string& Str() const { return m_bytes; }
    std::size_t Size() const { return m_bytes.size(); }

private:
    std::string m_bytes;
};

// Overwrites bytes of `file` at `offset` (big-endian numbers).
void PutU8(std::string& file, std::uint64_t offset, std::uint32_t value);
void PutU16(std::string& file, std::uint64_t offset, std::uint32_t value);
void PutU32(std::string& file, std::uint64_t offset, std::uint32_t value);
void PutText(std::string& file, std::uint64_t offset, const std::string& text);
std::uint32_t GetU32(const std::string& file, std::uint64_t offset);

struct ContentRecipe {
    std::string title = "Sample";
    std::string author;
    std::string copyright;
    std::string comment = "Demo";
};

struct StreamRecipe {
    std::int32_t maxBitRate = 16000;
    std::int32_t averageBitRate = 16000;
    std::int32_t maxPacketSize = 100;
    std::int32_t averagePacketSize = 100;
    std::int32_t startTime = 0;
    std::int32_t preroll = 0;
    std::int32_t duration = 3723004;
    std::string name = "Audio";
    std::string mimeType = "audio/x-test";
    std::string typeSpecific = std::string(4, '\x01');
    // A logical stream (mime type "logical-..."): it carries no packets.
    // With `listsDataChunks`, its type-specific data names each stream that
    // carries packets and the data chunk that holds it, as multi-rate files
    // do; otherwise `typeSpecific` is written as given.
    bool logical = false;
    bool listsDataChunks = false;
};

struct FileRecipe {
    std::uint16_t fileObjectVersion = 0;
    std::uint32_t headerCount = 0;  // 0: 4 plus the number of streams, as FFmpeg writes it
    // A 16-byte .RMF chunk, as some early writers made it: no header count.
    bool shortFileHeader = false;

    std::int32_t maxBitRate = 20000;
    std::int32_t averageBitRate = 20000;
    std::int32_t maxPacketSize = 100;
    std::int32_t averagePacketSize = 640;
    std::int32_t duration = 3723004;
    std::int32_t preroll = 0;
    std::optional<std::int32_t> packetCountField;  // PROP's packet count; default: the real count
    std::uint16_t flags = 0;

    std::vector<StreamRecipe> streams = {StreamRecipe{}};
    std::optional<ContentRecipe> content = ContentRecipe{};

    // Packets are spread over the streams in turn: packet i belongs to stream
    // i % streams, has timestamp i * packetInterval and is a keyframe when
    // i % keyframeEvery == 0.
    std::uint32_t packetCount = 4;
    std::uint32_t packetPayload = 20;
    std::uint32_t packetInterval = 40;
    std::uint32_t keyframeEvery = 1;
    std::uint16_t packetObjectVersion = 0;  // 0: 12-byte headers, 1: 13-byte headers

    // The packets go into this many data chunks, chained through
    // next_data_header: with `chunkPerStream` each stream that carries
    // packets into one of them (stream k into chunk k % dataChunks), as
    // multi-rate files keep one chunk per rate; otherwise the recording is
    // split in order.
    std::uint32_t dataChunks = 1;
    bool chunkPerStream = false;
    // As a live capture leaves them: every data chunk's size and packet
    // count, the properties header's packet count and duration are 0.
    bool sizesUnrecorded = false;

    // The index lists the keyframes, one INDX chunk per stream that carries
    // packets.
    bool writeIndex = true;
    std::string trailer;  // bytes after the last chunk
};

// Where the writer put everything, as file offsets.
struct Layout {
    std::uint64_t propOffset = 0;
    std::vector<std::uint64_t> mdprOffsets;
    std::uint64_t contOffset = 0;                           // 0 without a CONT chunk
    std::uint64_t dataOffset = 0;                           // the first data chunk
    std::vector<std::uint64_t> dataOffsets;                 // every data chunk, in order
    std::vector<std::uint64_t> dataEnds;                    // the first byte after each
    std::vector<std::uint32_t> packetChunk;                 // the data chunk of each packet
    std::vector<std::uint64_t> packetOffsets;               // by packet number
    std::vector<std::uint32_t> packetNumbers;               // packets before each in file order
    std::uint64_t packetsEnd = 0;                           // the first byte after the last data chunk
    std::vector<std::uint64_t> indexOffsets;                // first byte of each INDX chunk
    std::vector<std::vector<std::uint64_t>> recordOffsets;  // per INDX chunk
    std::uint64_t length = 0;

    // The offset fields that damage is most often aimed at.
    std::uint64_t IndexOffsetField() const { return propOffset + 38; }
    std::uint64_t DataOffsetField() const { return propOffset + 42; }
    std::uint64_t NextIndexField(std::size_t chunk) const { return indexOffsets.at(chunk) + 16; }
    std::uint64_t NextDataField(std::size_t chunk) const { return dataOffsets.at(chunk) + 14; }
    std::uint64_t PacketOffsetField(std::size_t chunk, std::size_t record) const {
        return recordOffsets.at(chunk).at(record) + 6;
    }
    std::uint64_t RecordTimestampField(std::size_t chunk, std::size_t record) const {
        return recordOffsets.at(chunk).at(record) + 2;
    }
    std::uint64_t PropertiesPacketCountField() const { return propOffset + 26; }
    std::uint64_t DataSizeField() const { return dataOffset + 4; }
    std::uint64_t DataPacketCountField() const { return dataOffset + 10; }
    std::uint64_t PacketVersionField(std::size_t packet) const { return packetOffsets.at(packet); }
    std::uint64_t PacketLengthField(std::size_t packet) const { return packetOffsets.at(packet) + 2; }
    std::uint64_t PacketStreamField(std::size_t packet) const { return packetOffsets.at(packet) + 4; }
    // The flags of a version 0 packet header.
    std::uint64_t PacketFlagsField(std::size_t packet) const { return packetOffsets.at(packet) + 11; }
};

// The stream a packet belongs to, and its timestamp.
std::uint32_t StreamOfPacket(const FileRecipe& recipe, std::uint32_t packet);
std::uint32_t TimestampOf(const FileRecipe& recipe, std::uint32_t packet);

// Works out the layout of a file without writing it.
Layout Plan(const FileRecipe& recipe);
// The whole file in memory.
std::string Build(const FileRecipe& recipe, Layout* layout = nullptr);
// Writes the file piece by piece, for files too large to hold in memory.
void Emit(const FileRecipe& recipe, const std::function<void(const char*, std::size_t)>& sink);
// The packet search's worst case: a ".RMF" tag, no header chunk, then
// stretches of 12 packets of 16 bytes that chain (stream 0, keyframes, times
// 40 ms apart), each followed by 3 bytes that break the chain, up to at
// least `size` bytes. `stretches`, where given, is set to how many.
std::string ChainedStretches(std::size_t size, std::size_t* stretches = nullptr);

// Writes the file to `path`; throws std::runtime_error when it cannot.
void WriteFile(const FileRecipe& recipe, const std::string& path);
void WriteBytes(const std::string& bytes, const std::string& path);

}  // namespace rmwriter
