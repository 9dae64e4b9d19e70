/*
 * Reads the variable-length header with one cursor that each field moves on; the kind, read first,
 * settles which of the other fields are there.
 */
#include "model/wire/VideoPayload.h"

#include "model/wire/BigEndian.h"

namespace wire {

namespace {

// A RealVideo number at `at`, which moves past it.
bool ReadVideoNumber(const std::uint8_t* bytes, std::size_t available, std::size_t& at, std::uint32_t& value) {
    if (available < at + 2) return false;
    const std::uint32_t first = BigEndian16(bytes + at) & 0x7FFF;
    // Bytes 41 00 give 0x4100, whose marker bit is set: the value is 0x100 and two bytes are used.
    if ((first & 0x4000) != 0) {
        value = first & 0x3FFF;
        at += 2;
        return true;
    }
    if (available < at + 4) return false;
    // The marker bit is clear here, so the first half adds at most 14 bits above the 16 read next.
    value = (first << 16) | BigEndian16(bytes + at + 2);
    at += 4;
    return true;
}

}  // namespace

std::optional<VideoPayloadHeader> VideoPayloadHeader::Decode(const std::uint8_t* bytes, std::size_t available) {
    if (available < 1) return std::nullopt;
    VideoPayloadHeader header;
    header.kind = static_cast<Kind>(bytes[0] >> 6);
    std::size_t at = 1;
    if (header.kind != Several) {
        if (available < at + 1) return std::nullopt;
        header.sequence = static_cast<std::uint8_t>(bytes[at++] & 0x7F);
    }
    if (header.kind != Whole) {
        if (!ReadVideoNumber(bytes, available, at, header.frameLength) ||
            !ReadVideoNumber(bytes, available, at, header.place) || available < at + 1)
            return std::nullopt;
        header.picture = bytes[at++];
    }
    header.length = at;
    return header;
}

}  // namespace wire
