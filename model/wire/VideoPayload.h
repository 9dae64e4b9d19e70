#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace wire {

// What one RealVideo payload starts with: the 1-2 byte header whose top two
// bits say what the packet holds, and for parts, the frame's length, the
// part's place in it and the picture number. Its numbers are RealVideo's
// own: two bytes whose second bit marks a 14-bit value, else four bytes
// holding 30 bits, the top bit not part of it.
struct VideoPayloadHeader {
    enum Kind : std::uint8_t { Part = 0, Whole = 1, LastPart = 2, Several = 3 };
    Kind kind = Whole;
    std::uint8_t sequence = 0;  // of the part in its frame, from 1; not for Several
    std::uint32_t frameLength = 0;
    // A part: its offset in the frame; the last part: its length, counted
    // from the end; several frames: the first one's timestamp.
    std::uint32_t place = 0;
    std::uint8_t picture = 0;
    std::size_t length = 0;  // of the header itself

    // The header at `bytes`, or nothing where it runs past `available`.
    static std::optional<VideoPayloadHeader> Decode(const std::uint8_t* bytes, std::size_t available);
};

}  // namespace wire
