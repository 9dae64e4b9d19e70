#pragma once

// A small reader and writer of RealMedia files for the tests, written apart
// from the program's own readers so that it is a second opinion on them: it
// takes a real file into its chunks and packets and writes the same media
// back in another legal shape (several data chunks, a logical stream, a live
// capture, metadata after the data), computing every size and offset itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace realshapes {

std::uint16_t GetU16(const std::string& bytes, std::size_t at);
std::uint32_t GetU32(const std::string& bytes, std::size_t at);
void PutU32(std::string& bytes, std::size_t at, std::uint32_t value);

struct Packet {
    std::size_t offset = 0;  // in the file it was read from
    std::uint16_t stream = 0;
    std::uint32_t timestamp = 0;  // ms
    std::string bytes;            // header and payload

    bool Keyframe() const;
};

struct DataChunk {
    std::size_t offset = 0;
    std::uint32_t size = 0;      // as the header says
    std::uint32_t count = 0;     // as the header says
    std::uint32_t next = 0;      // next_data_header
    std::size_t packetsEnd = 0;  // where the last whole packet ends
    std::vector<Packet> packets;
};

struct IndexRecord {
    std::uint32_t timestamp = 0;
    std::uint32_t offset = 0;  // of the packet
    std::uint32_t packet = 0;  // how many packets of the file come before it
};

struct IndexChunk {
    std::size_t offset = 0;
    std::uint16_t stream = 0;
    std::uint32_t next = 0;
    std::vector<IndexRecord> records;
};

// The chunks of a file, walked one after the other from its start. A data
// chunk's packets are read up to its size, or, where the size is not
// recorded, up to the first bytes that are no packet header; the walk ends
// at the first chunk that is none of the file's own (trailing metadata).
struct RealFile {
    std::vector<std::string> headers;  // .RMF, PROP, CONT and MDPR chunks, whole, in file order
    std::vector<DataChunk> data;
    std::vector<IndexChunk> indexes;

    // The PROP chunk's fields.
    std::uint32_t PacketCount() const;
    std::uint32_t Duration() const;
    std::uint32_t IndexOffset() const;
    std::uint32_t DataOffset() const;
    std::uint16_t StreamCount() const;
    std::uint16_t Flags() const;
    // The stream numbers of the MDPR chunks, in file order, and a stream's
    // MIME type and duration there.
    std::vector<std::uint16_t> Streams() const;
    std::string MimeType(std::uint16_t stream) const;
    std::uint32_t StreamDuration(std::uint16_t stream) const;

    // Every packet of every data chunk, in file order.
    std::vector<Packet> Packets() const;
    // Whether the data chunks, and the index chunks, chain in file order:
    // PROP names the first, each names the next, the last names none.
    bool ChainedInFileOrder() const;
    bool IndexChainedInFileOrder() const;

private:
    const std::string& StreamHeader(std::uint16_t stream) const;
};

RealFile Parse(const std::string& bytes);

struct Shape {
    // The recording played this many times in a row, each time later by the
    // file's duration: a longer file of the same packets, whose keyframe
    // starts every round.
    std::size_t rounds = 1;
    std::size_t pieces = 1;        // the recording split into this many chained data chunks
    bool chunkPerStream = false;   // one data chunk per stream instead, as multi-rate files keep them
    bool logicalFileInfo = false;  // a logical-fileinfo stream after the real ones
    bool live = false;             // a live capture: sizes, counts and duration not recorded
    // An index chunk per stream with packets, as producers write them: its
    // keyframes, no two within a second. Not for a live capture.
    bool index = false;
    // RMMD, an RJMD block with its RMJE footer and an ID3v1 tag after the
    // data (and index).
    bool trailingMetadata = false;
};

struct Reshaped {
    std::string bytes;
    std::string trailer;                         // the metadata after the data, as written
    std::optional<std::uint16_t> logicalStream;  // its stream number
};

// The file's media in that shape.
Reshaped Reshape(const RealFile& original, const Shape& shape);

}  // namespace realshapes
