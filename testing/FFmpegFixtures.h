#pragma once

// The files Debian's ffmpeg wrote for the tests (tests/fixtures), read
// apart from the program's own readers, and the damage the tests do to them.

#include "testing/TestFiles.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ffmpegfixtures {

// The whole file, or empty when it cannot be read.
using testfiles::ReadWhole;

struct Packet {
    std::size_t offset;
    std::size_t length;  // header and payload
    std::uint32_t stream;
};

// The packets of the one data chunk of a file FFmpeg wrote, in file order.
std::vector<Packet> PacketsOf(const std::string& bytes);

// A tenth of the payload of the `nth` packet of `stream` inverted, in its
// middle, past the slice header a video packet starts with, as bit rot
// leaves it; every packet header stays whole.
std::string FlipPayload(std::string bytes, std::uint32_t stream, std::size_t nth);

}  // namespace ffmpegfixtures
