#pragma once

#include "check/decode/PacketPlaces.h"
#include "check/header/RMFile.h"
#include "check/scan/PacketScan.h"
#include "model/wire/VideoPayload.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

// How the producers of a file put codec frames into its media packets, read
// from the stream headers and the packet payloads: which packets a decoder's
// frame was taken from. FFmpeg's own muxer writes one frame per packet; the
// format's own producers interleave audio over blocks of packets, split video
// frames over packets and put several frames into one.

enum class FrameLayout {
    // What a packet carries goes to the decoder as it is.
    OnePerPacket,
    // Int4, genr, sipr: the frames of a block of packets are shuffled over
    // all of them, and a demuxer hands them over only once the block is whole.
    InterleavedBlocks,
    // vbrs, vbrf (AAC): each packet a count of frames, their lengths, the frames.
    SeveralPerPacket,
    // RealVideo: a frame in one packet, in parts over several, or several
    // frames in one.
    VideoFrames,
};

// Packets of one stream whose frames come and go together: an interleave
// block, the parts of one video frame, or one packet.
struct PacketGroup {
    // Into StreamGroups::packets.
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    // The frames a demuxer hands over from it; 0 where that is not known.
    std::uint32_t frames = 0;
    // Every packet it should have is there: a demuxer passes over a block or
    // a frame that is not.
    bool whole = true;

    std::uint32_t Count() const { return end - begin; }
};

struct StreamGroups {
    std::uint16_t number = 0;
    FrameLayout layout = FrameLayout::OnePerPacket;
    // InterleavedBlocks: packets to a block, and the bytes of each packet's
    // frame data.
    std::uint16_t blockPackets = 0;
    std::uint16_t frameSize = 0;
    // Indices into the scan's packets of the stream's whole packets, in the
    // order of the data chunks.
    PacketPlaces packets;
    // The groups; empty for OnePerPacket, where each packet is a group of its
    // own and a million groups would cost 16 MB to say so.
    std::vector<PacketGroup> groups;

    std::size_t GroupCount() const { return layout == FrameLayout::OnePerPacket ? packets.size() : groups.size(); }
    PacketGroup Group(std::uint32_t g) const {
        return layout == FrameLayout::OnePerPacket ? PacketGroup{g, g + 1, 1, true} : groups[g];
    }
};

class FrameGroups {
public:
    static constexpr std::uint32_t None = std::numeric_limits<std::uint32_t>::max();

    // Reads the type-specific data of each stream's media properties and,
    // for video, the start of every packet's payload through `stream`.
    FrameGroups(const RMFile& checker, const InputStream& stream, const PacketScan& scan);

    // Nothing for a stream that carries no packet.
    const StreamGroups* Stream(std::uint16_t number) const;
    // The place of the scan's packets[i] in `stream`'s packets, or None for a
    // packet the stream does not read (damaged, or of another stream).
    static std::uint32_t PlaceOf(const StreamGroups& stream, std::size_t i) { return stream.packets.Find(i); }
    // The group of the packet at `place` in `stream`'s packets, or None for
    // one in no group; the search starts at group `near`.
    static std::uint32_t GroupOf(const StreamGroups& stream, std::uint32_t place, std::uint32_t near);
    // The groups of every stream, in the order the streams first carry packets.
    const std::vector<StreamGroups>& Streams() const { return m_streams; }

private:
    void GroupInterleaved(StreamGroups& stream, const PacketScan& scan) const;
    void GroupVideo(StreamGroups& stream, const PacketScan& scan, const InputStream& input) const;
    void GroupSeveral(StreamGroups& stream, const PacketScan& scan, const InputStream& input) const;

    std::vector<StreamGroups> m_streams;
};

// The header RealVideo payloads start with (model/wire/VideoPayload.h).
using VideoPayloadHeader = wire::VideoPayloadHeader;

// The frames of a payload of Several frames, each with its own header and
// length; stops where one would run past the payload.
std::uint32_t CountSeveralFrames(const std::uint8_t* payload, std::size_t length);
