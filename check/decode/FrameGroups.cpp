/*
 * Sorts the readable packets of a scan by stream, then works out which of them carry codec frames
 * together. The constructor collects each stream's packets, picks a layout from its type-specific
 * data and runs the matching Group method, which fills the stream's groups in packet order.
 * GroupOf relies on that order to search them. Places and group bounds count within the stream's
 * own packet list, not within the scan.
 */
#include "check/decode/FrameGroups.h"

#include "model/WireLayout.h"
#include "model/wire/RealAudioHeader.h"

#include <algorithm>
#include <array>

namespace {

// Enough of a stream header for every field the layouts need.
constexpr std::size_t TypeSpecificRead = 256;
constexpr std::array<std::uint8_t, 4> VideoTag = {'V', 'I', 'D', 'O'};

// A negative start means there is no such data and gives an empty vector. The result is cut to the
// bytes really read, so its size can be trusted as a bound when decoding.
std::vector<std::uint8_t> TypeSpecificData(const MediaPropertiesHeader& media, const InputStream& stream) {
    if (media.TypeSpecificStart() < 0) return {};
    const auto at = static_cast<std::uint64_t>(media.TypeSpecificStart());
    std::vector<std::uint8_t> bytes(std::min<std::size_t>(media.TypeSpecificLength(), TypeSpecificRead));
    bytes.resize(stream.ReadAt(at, bytes.data(), bytes.size()));
    return bytes;
}

// The tag stands in bytes 4 to 7, hence the test for at least 8 bytes before comparing.
bool IsVideo(const MediaPropertiesHeader& media, const std::vector<std::uint8_t>& typeSpecific) {
    // The video header: its size, "VIDO", the codec's fourcc.
    return media.MimeType() == "video/x-pn-realvideo" ||
           (typeSpecific.size() >= 8 && std::equal(VideoTag.begin(), VideoTag.end(), typeSpecific.begin() + 4));
}

// The payload of a packet, or as much of its start as `most` bytes.
std::vector<std::uint8_t> Payload(const ScannedPacket& packet, const InputStream& input, std::size_t most) {
    const std::uint64_t start = packet.PayloadStart();
    // A packet that ends before its payload would start has length 0; the plain unsigned
    // difference would wrap to a huge number.
    const std::uint64_t length = packet.End() > start ? packet.End() - start : 0;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(length, most)));
    bytes.resize(input.ReadAt(start, bytes.data(), bytes.size()));
    return bytes;
}

}  // namespace

// With 100 bytes, a first header of 4 bytes and a frame of 40 move `at` to 44. If the next header
// of 4 bytes then announces 60, only 52 are left, so the count stays 1.
std::uint32_t CountSeveralFrames(const std::uint8_t* payload, std::size_t length) {
    std::uint32_t frames = 0;
    std::size_t at = 0;
    while (at < length) {
        const auto header = VideoPayloadHeader::Decode(payload + at, length - at);
        if (!header || header->kind != VideoPayloadHeader::Several) break;
        if (header->frameLength > length - at - header->length) break;
        at += header->length + header->frameLength;
        ++frames;
    }
    return frames;
}

FrameGroups::FrameGroups(const RMFile& checker, const InputStream& input, const PacketScan& scan) {
    // A demuxer reads a packet whose header holds, damaged media or not.
    const auto read = [](const ScannedPacket& packet) {
        return packet.announced && !packet.lengthDamaged && !packet.suspect;
    };
    // Finds the stream's entry or adds one at its first readable packet, which gives m_streams its
    // order. The iterator is taken anew after push_back, which may move the entries.
    const auto streamOf = [this](std::uint16_t number) {
        auto found =
            std::find_if(m_streams.begin(), m_streams.end(), [&](const StreamGroups& s) { return s.number == number; });
        if (found == m_streams.end()) {
            m_streams.push_back(StreamGroups{});
            m_streams.back().number = number;
            found = std::prev(m_streams.end());
        }
        return found;
    };
    for (std::size_t i = 0; i < scan.packets.size(); ++i)
        if (read(scan.packets[i])) streamOf(scan.packets[i].stream)->packets.push_back(static_cast<std::uint32_t>(i));
    // Runs only after all the packets are collected: m_streams no longer grows, so the references
    // hold, and the Group methods see complete packet lists.
    for (StreamGroups& stream : m_streams) {
        const MediaPropertiesHeader* media = nullptr;
        // Where several headers carry the same number, the last one is used.
        for (const auto& header : checker.MediaProperties())
            if (header->StreamNumber() == stream.number) media = header.get();
        const std::vector<std::uint8_t> typeSpecific =
            media != nullptr ? TypeSpecificData(*media, input) : std::vector<std::uint8_t>{};
        const auto audio = wire::RealAudioHeader::Decode(typeSpecific.data(), typeSpecific.size());
        // A block of 0 packets could never be filled, so such a stream goes on to the later tests.
        // A stream that passes none of them keeps OnePerPacket and gets no groups.
        if (audio && audio->InterleavesBlocks() && audio->subPacketHeight > 0) {
            stream.layout = FrameLayout::InterleavedBlocks;
            stream.blockPackets = audio->subPacketHeight;
            stream.frameSize = audio->frameSize;
            GroupInterleaved(stream, scan);
        } else if (audio && audio->SeveralFramesPerPacket()) {
            stream.layout = FrameLayout::SeveralPerPacket;
            GroupSeveral(stream, scan, input);
        } else if (media != nullptr && IsVideo(*media, typeSpecific)) {
            stream.layout = FrameLayout::VideoFrames;
            GroupVideo(stream, scan, input);
        }
    }
}

// Tries `near` and the group after it first, which is enough for a caller stepping forward through
// the packets, then falls back to a binary search. With groups 0-3, 3-6 and 6-8 (ends excluded)
// and `near` 0, place 4 is found at once in group 1, while place 7 takes the search.
std::uint32_t FrameGroups::GroupOf(const StreamGroups& stream, std::uint32_t place, std::uint32_t near) {
    if (place == None) return None;
    if (stream.layout == FrameLayout::OnePerPacket) return place;
    const std::vector<PacketGroup>& groups = stream.groups;
    const auto holds = [&](std::size_t g) { return groups[g].begin <= place && place < groups[g].end; };
    const std::size_t first = near == None ? 0 : near;
    for (std::size_t g = first; g < std::min(groups.size(), first + 2); ++g)
        if (holds(g)) return static_cast<std::uint32_t>(g);
    // The groups follow one another through the stream's packets.
    const auto after = std::upper_bound(groups.begin(), groups.end(), place,
                                        [](std::uint32_t k, const PacketGroup& g) { return k < g.begin; });
    // No group begins at or before the place; this also covers a stream without groups.
    if (after == groups.begin()) return None;
    const auto g = static_cast<std::size_t>(std::prev(after) - groups.begin());
    return holds(g) ? static_cast<std::uint32_t>(g) : None;
}

// The pointer is into m_streams, so it must not outlive this object.
const StreamGroups* FrameGroups::Stream(std::uint16_t number) const {
    for (const StreamGroups& stream : m_streams)
        if (stream.number == number) return &stream;
    return nullptr;
}

// A block is blockPackets packets in a row; a keyframe starts a new one, and
// the block it cuts short is never whole.
void FrameGroups::GroupInterleaved(StreamGroups& stream, const PacketScan& scan) const {
    // With blocks of 3 and a keyframe at place 5 of 7 packets, the groups are 0-3 whole, 3-5 cut
    // short, and 5-7 not whole because the stream ends. Their `frames` stays 0, not known.
    for (std::uint32_t k = 0; k < stream.packets.size(); ++k) {
        const bool starts = stream.groups.empty() || stream.groups.back().Count() >= stream.blockPackets ||
                            scan.packets[stream.packets[k]].IsKeyframe();
        if (starts) {
            // Whether a block is whole is known only when the next one starts; the last block is
            // settled after the loop.
            if (!stream.groups.empty())
                stream.groups.back().whole = stream.groups.back().Count() == stream.blockPackets;
            // The group starts empty at k; the increment below takes the packet in.
            stream.groups.push_back({k, k, 0, false});
        }
        ++stream.groups.back().end;
    }
    if (!stream.groups.empty()) stream.groups.back().whole = stream.groups.back().Count() == stream.blockPackets;
}

void FrameGroups::GroupSeveral(StreamGroups& stream, const PacketScan& scan, const InputStream& input) const {
    for (std::uint32_t k = 0; k < stream.packets.size(); ++k) {
        // The first two bytes count the bits of the frame lengths that follow,
        // 16 to a frame.
        const std::vector<std::uint8_t> start = Payload(scan.packets[stream.packets[k]], input, 2);
        // A value of 64 bits means 4 frames. A payload too short for the field counts 0 frames,
        // and its group is not whole.
        const std::uint32_t frames = start.size() == 2 ? BigEndian16(start.data()) / 16 : 0;
        stream.groups.push_back({k, k + 1, frames, frames > 0});
    }
}

// The parts of a frame follow one another in its stream: the first part
// (sequence 1, or a new picture number) opens the frame, the last part or
// the frame's length reached closes it. A frame left open when another
// starts is not whole.
void FrameGroups::GroupVideo(StreamGroups& stream, const PacketScan& scan, const InputStream& input) const {
    constexpr std::size_t HeaderMost = 12;
    bool open = false;
    std::uint8_t picture = 0;
    std::uint64_t gathered = 0;
    std::uint32_t length = 0;
    // Does nothing when no frame is open, so it cannot change the mark of a packet that was
    // grouped on its own.
    const auto close = [&](bool whole) {
        if (open) stream.groups.back().whole = whole;
        open = false;
    };
    for (std::uint32_t k = 0; k < stream.packets.size(); ++k) {
        const ScannedPacket& packet = scan.packets[stream.packets[k]];
        const std::vector<std::uint8_t> start = Payload(packet, input, HeaderMost);
        const auto header = VideoPayloadHeader::Decode(start.data(), start.size());
        // These packets stand alone, and one arriving amid a split frame leaves that frame not
        // whole. A packet whose header cannot be decoded still gets a group, marked not whole, so
        // that every packet of the stream has one.
        if (!header || header->kind == VideoPayloadHeader::Whole || header->kind == VideoPayloadHeader::Several) {
            close(false);
            std::uint32_t frames = 1;
            if (header && header->kind == VideoPayloadHeader::Several) {
                // The inner headers are spread over the packet, so here the whole payload is read,
                // not just its start.
                const std::vector<std::uint8_t> payload = Payload(packet, input, packet.length);
                frames = CountSeveralFrames(payload.data(), payload.size());
            }
            stream.groups.push_back({k, k + 1, frames, header.has_value() && frames > 0});
            continue;
        }
        // The frame bytes after the header: a payload from 900 to 1000 with a header of 10 gives
        // 90. The min makes it 0 when the header would run past the packet's end.
        const std::uint64_t partBytes = packet.End() - std::min(packet.End(), packet.PayloadStart() + header->length);
        if (!open || header->sequence == 1 || header->picture != picture) {
            close(false);
            stream.groups.push_back({k, k, 1, false});
            open = true;
            picture = header->picture;
            gathered = 0;
            length = header->frameLength;
        }
        ++stream.groups.back().end;
        gathered += partBytes;
        // For a frame of 2500 bytes, parts of 1000, 1000 and 500 close it at the third, even if
        // that one is not marked as the last.
        if (header->kind == VideoPayloadHeader::LastPart || gathered >= length) close(true);
    }
    close(false);
}
