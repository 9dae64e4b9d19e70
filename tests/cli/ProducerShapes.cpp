/*
 * Regroups the packets of a RealMedia file held in memory into other packet layouts, editing one
 * stream and leaving the packets of the others alone. The video and audio functions take the file
 * by value and hand it to Rearranged, which calls them back with the stream's packets and merges
 * the result by time. The audio functions patch the stream header first, since the file is moved
 * away afterwards. New packets come from MakePacket in version 0, so Version1Packets has to run
 * last when shapes are combined.
 */
#include "ProducerShapes.h"

#include "testing/RMWriter.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace producershapes {

using realshapes::GetU16;
using realshapes::GetU32;
using realshapes::Packet;
using realshapes::RealFile;

namespace {

// Counted from the start of the whole MDPR chunk, its four-letter tag included.
constexpr std::size_t StreamNameLengthField = 40;
constexpr unsigned char KeyframeFlag = 0x02;
// Of the RealAudio header in an audio stream's type-specific data.
constexpr std::size_t SubPacketHeightField = 40;
constexpr std::size_t FrameSizeField = 42;
constexpr std::size_t SubPacketSizeField = 44;
constexpr std::size_t Version4InterleaverField = 56;  // u8 length, then the id

// A RealVideo length, offset or time: two bytes marked by their second bit
// below 0x4000, four bytes otherwise.
rmwriter::Bytes& VideoNumber(rmwriter::Bytes& out, std::uint32_t value) {
    // 300 (0x012C) becomes the two bytes 41 2C, while 0x4000 becomes 00 00 40 00. The mask keeps
    // the marker bit clear in the long form, so values of 2^30 and above lose their top bits.
    return value < 0x4000 ? out.U16(0x4000 | value) : out.U32(value & 0x3FFFFFFF);
}

// A version 1 header is one byte longer, as a two-byte ASM rule stands where version 0 has a
// single byte; the flags are the last header byte in both.
std::size_t PayloadStart(const Packet& packet) { return GetU16(packet.bytes, 0) == 1 ? 13 : 12; }
std::uint8_t Flags(const Packet& packet) {
    return static_cast<std::uint8_t>(packet.bytes.at(GetU16(packet.bytes, 0) == 1 ? 12 : 11));
}

// The stream and timestamp are stored twice, as fields and inside the bytes, and both must agree:
// Rearranged sorts by the fields.
Packet MakePacket(std::uint16_t stream, std::uint32_t timestamp, std::uint8_t flags, const std::string& payload) {
    Packet packet;
    packet.stream = stream;
    packet.timestamp = timestamp;
    packet.bytes = rmwriter::Bytes()
                       .U16(0)
                       .U16(static_cast<std::uint32_t>(12 + payload.size()))
                       .U16(stream)
                       .U32(timestamp)
                       .U8(0)
                       .U8(flags)
                       .Text(payload)
                       .Str();
    // The length field has 16 bits and counts the 12 header bytes, so a payload may have at most
    // 65,523 bytes.
    if (packet.bytes.size() > 0xFFFF) throw std::length_error("a packet longer than 65,535 bytes");
    return packet;
}

// What a packet of FFmpeg's RealVideo holds: one whole frame behind a
// header that calls it the last part of a frame.
struct VideoFrame {
    std::uint32_t timestamp;
    std::uint8_t flags;
    std::uint8_t picture;
    std::string bytes;
};

// Expects exactly one whole frame with a sequence byte and does not check the header byte, so
// packets already split or packed must not be passed in again.
VideoFrame FrameOf(const Packet& packet) {
    const std::string payload = packet.bytes.substr(PayloadStart(packet));
    std::size_t at = 2;  // the header byte and the sequence byte
    // Skips the total length and the offset, each two or four bytes wide depending on its marker
    // bit. With two short numbers the picture byte is at 6 and the frame starts at 7.
    for (int number = 0; number < 2; ++number) at += (GetU16(payload, at) & 0x4000) != 0 ? 2 : 4;
    return {packet.timestamp, Flags(packet), static_cast<std::uint8_t>(payload.at(at)), payload.substr(at + 1)};
}

// Applies `rearrange` to the packets of `stream` in the (one) data chunk,
// the others staying where they are among them: the stream's new packets
// take the places of its old ones in time order.
template <typename Rearrange>
RealFile Rearranged(RealFile file, std::uint16_t stream, Rearrange rearrange) {
    for (realshapes::DataChunk& chunk : file.data) {
        std::vector<Packet> own;
        for (const Packet& packet : chunk.packets)
            if (packet.stream == stream) own.push_back(packet);
        // Called once for each chunk, with an empty list if the stream has no packets there. The
        // result must be in time order, because the merge below does not sort it.
        std::vector<Packet> made = rearrange(own);
        std::vector<Packet> merged;
        std::size_t next = 0;
        for (const Packet& packet : chunk.packets) {
            // Old packets of the stream are dropped here. On equal timestamps its new packets go
            // before the other stream's packet.
            if (packet.stream == stream) continue;
            while (next < made.size() && made[next].timestamp <= packet.timestamp) merged.push_back(made[next++]);
            merged.push_back(packet);
        }
        while (next < made.size()) merged.push_back(made[next++]);
        chunk.packets = std::move(merged);
    }
    return file;
}

// The reference points into `file`, so callers must finish with it before they move the file.
std::string& StreamHeader(RealFile& file, std::uint16_t stream) {
    for (std::string& header : file.headers)
        if (header.compare(0, 4, "MDPR") == 0 && GetU16(header, 10) == stream) return header;
    throw std::invalid_argument("no such stream");
}

// Steps over two length-prefixed strings and the four-byte length of the data. A name of 12 bytes
// and a MIME type of 20 give 53 + 1 + 20 + 4 = 78.
std::size_t TypeSpecificAt(const std::string& mdpr) {
    const std::size_t nameLength = static_cast<std::uint8_t>(mdpr.at(StreamNameLengthField));
    const std::size_t mimeAt = StreamNameLengthField + 1 + nameLength;
    const std::size_t mimeLength = static_cast<std::uint8_t>(mdpr.at(mimeAt));
    return mimeAt + 1 + mimeLength + 4;
}

}  // namespace

RealFile SplitVideoFrames(RealFile file, std::uint16_t stream, double secondShare) {
    return Rearranged(std::move(file), stream, [&](const std::vector<Packet>& packets) {
        std::vector<Packet> made;
        for (const Packet& packet : packets) {
            const VideoFrame frame = FrameOf(packet);
            const auto total = static_cast<std::uint32_t>(frame.bytes.size());
            // Clamped so that both parts hold something, which takes a frame of at least two
            // bytes. For 1000 bytes and a share of 0.25 the second part gets 250 and the first
            // 750.
            const auto second = std::min<std::uint32_t>(
                total - 1, std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(total * secondShare))));
            const std::uint32_t first = total - second;
            const std::uint8_t key = (frame.flags & KeyframeFlag) != 0 ? 0x80 : 0;
            // A part (00) and the last part (10), each of a frame of two.
            rmwriter::Bytes one;
            // The second byte carries the part's number, 1 or 2, with the top bit set for a
            // keyframe. A first part has offset 0.
            VideoNumber(VideoNumber(one.U8(0x01).U8(key | 1), total), 0).U8(frame.picture);
            one.Text(frame.bytes.substr(0, first));
            rmwriter::Bytes two;
            // In a last part the second number is the length of that part, not its offset: 250 in
            // the example above, not 750.
            VideoNumber(VideoNumber(two.U8(0x81).U8(key | 2), total), second).U8(frame.picture);
            two.Text(frame.bytes.substr(first));
            made.push_back(MakePacket(stream, frame.timestamp, frame.flags, one.Str()));
            made.push_back(MakePacket(stream, frame.timestamp, frame.flags, two.Str()));
        }
        return made;
    });
}

// `perPacket` is the loop's step and must be at least 1. Seven frames at three to a packet give
// packets of 3, 3 and 1.
RealFile PackVideoFrames(RealFile file, std::uint16_t stream, std::size_t perPacket) {
    return Rearranged(std::move(file), stream, [&](const std::vector<Packet>& packets) {
        std::vector<Packet> made;
        for (std::size_t i = 0; i < packets.size(); i += perPacket) {
            rmwriter::Bytes payload;
            const VideoFrame head = FrameOf(packets[i]);
            for (std::size_t k = i; k < packets.size() && k < i + perPacket; ++k) {
                const VideoFrame frame = FrameOf(packets[k]);
                // Each frame brings its own length and time, as the packet header can give only
                // those of the first. Unlike the single-frame form, no sequence byte follows the
                // header byte.
                VideoNumber(VideoNumber(payload.U8(0xC0), static_cast<std::uint32_t>(frame.bytes.size())),
                            frame.timestamp)
                    .U8(frame.picture)
                    .Text(frame.bytes);
            }
            made.push_back(MakePacket(stream, head.timestamp, head.flags, payload.Str()));
        }
        return made;
    });
}

RealFile VbrsAudio(RealFile file, std::uint16_t stream, std::size_t perPacket) {
    std::string& header = StreamHeader(file, stream);
    const std::size_t interleaver = TypeSpecificAt(header) + Version4InterleaverField;
    if (header.substr(interleaver, 5) != std::string("\x04Int0", 5))
        throw std::invalid_argument("not a version 4 stream header without interleaving");
    // The new id is as long as the old one, so the length byte before it and all later offsets
    // stay valid.
    header.replace(interleaver + 1, 4, "vbrs");
    return Rearranged(std::move(file), stream, [&](const std::vector<Packet>& packets) {
        std::vector<Packet> made;
        for (std::size_t i = 0; i < packets.size(); i += perPacket) {
            const std::size_t end = std::min(packets.size(), i + perPacket);
            rmwriter::Bytes payload;
            // The table comes first: 16 for each frame, so 48 for three, then every length, and
            // only then the frames themselves in the same order.
            payload.U16(static_cast<std::uint32_t>(16 * (end - i)));
            for (std::size_t k = i; k < end; ++k)
                payload.U16(static_cast<std::uint32_t>(packets[k].bytes.size() - PayloadStart(packets[k])));
            for (std::size_t k = i; k < end; ++k) payload.Text(packets[k].bytes.substr(PayloadStart(packets[k])));
            made.push_back(MakePacket(stream, packets[i].timestamp, Flags(packets[i]), payload.Str()));
        }
        return made;
    });
}

RealFile Reinterleaved(RealFile file, std::uint16_t stream, std::uint16_t blockPackets) {
    std::string& header = StreamHeader(file, stream);
    const std::size_t audio = TypeSpecificAt(header);
    // The old height has to be read before it is overwritten, since undoing the existing
    // interleaving below depends on it.
    const std::size_t height = GetU16(header, audio + SubPacketHeightField);
    const std::size_t frameSize = GetU16(header, audio + FrameSizeField);
    const std::size_t pieceSize = GetU16(header, audio + SubPacketSizeField);
    rmwriter::PutU16(header, audio + SubPacketHeightField, blockPackets);
    const std::size_t pieces = frameSize / pieceSize;  // to a packet
    // The genr pattern: piece x of packet y of a block of h holds the piece
    // h * x + ((h + 1) / 2) * (y & 1) + y / 2 of the block in order.
    const auto place = [](std::size_t h, std::size_t x, std::size_t y) {
        // For h = 6, packets 0 to 5 start at pieces 0, 3, 1, 4, 2 and 5. Piece 2 of packet 3 is
        // number 12 + 3 + 1 = 16.
        return h * x + (h + 1) / 2 * (y & 1) + y / 2;
    };
    return Rearranged(std::move(file), stream, [&](const std::vector<Packet>& packets) {
        std::vector<std::string> inOrder;
        // Only full blocks can be put in order; packets after the last full one are left out.
        for (std::size_t block = 0; block + height <= packets.size(); block += height) {
            std::vector<std::string> frames(height * pieces);
            for (std::size_t y = 0; y < height; ++y) {
                const std::string payload = packets[block + y].bytes.substr(PayloadStart(packets[block + y]));
                for (std::size_t x = 0; x < pieces; ++x)
                    frames[place(height, x, y)] = payload.substr(x * pieceSize, pieceSize);
            }
            inOrder.insert(inOrder.end(), frames.begin(), frames.end());
        }
        // The time of a block is that of its first frame: the stream's own
        // blocks tell how long a frame lasts.
        const double frameMs = packets.size() > height
                                   ? double(packets[height].timestamp - packets[0].timestamp) / double(height * pieces)
                                   : 0;
        // A block of 8 packets with 10 pieces each takes 80 pieces. If a frame lasts 2400 / 60 =
        // 40 ms, the second block starts 3200 ms after the first.
        const std::size_t perBlock = std::size_t{blockPackets} * pieces;
        std::vector<Packet> made;
        for (std::size_t first = 0; first + perBlock <= inOrder.size(); first += perBlock) {
            const auto ms = static_cast<std::uint32_t>(std::lround(packets[0].timestamp + frameMs * double(first)));
            for (std::size_t y = 0; y < blockPackets; ++y) {
                std::string payload;
                for (std::size_t x = 0; x < pieces; ++x) payload += inOrder[first + place(blockPackets, x, y)];
                // All packets of a block share its time, and the keyframe flag marks only the
                // first, where a block begins.
                made.push_back(MakePacket(stream, ms, y == 0 ? KeyframeFlag : 0, payload));
            }
        }
        return made;
    });
}

RealFile Version1Packets(RealFile file) {
    for (realshapes::DataChunk& chunk : file.data)
        for (Packet& packet : chunk.packets) {
            // Leaves version 1 packets as they are, so a second call changes nothing.
            if (GetU16(packet.bytes, 0) == 1) continue;
            packet.bytes = rmwriter::Bytes()
                               .U16(1)
                               .U16(static_cast<std::uint32_t>(packet.bytes.size() + 1))
                               .Text(packet.bytes.substr(4, 6))  // stream number and timestamp
                               .U16(0)                           // ASM rule
                               .U8(Flags(packet))
                               .Text(packet.bytes.substr(12))
                               .Str();
        }
    return file;
}

}  // namespace producershapes
