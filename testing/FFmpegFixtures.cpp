/*
 * Finds the packets of a data chunk by stepping from one length field to the next, and damages a
 * chosen payload without changing the file's size.
 */
#include "testing/FFmpegFixtures.h"

namespace ffmpegfixtures {

namespace {

std::uint32_t Be(const std::string& b, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) value = value << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return value;
}

}  // namespace

std::vector<Packet> PacketsOf(const std::string& b) {
    std::vector<Packet> packets;
    const std::size_t data = b.find("DATA");
    if (data == std::string::npos) return packets;
    const std::size_t end = data + Be(b, data + 4, 4) - 18;  // FFmpeg counts 18 bytes more
    for (std::size_t at = data + 18; at + 12 <= end;) {
        const std::size_t length = Be(b, at + 2, 2);
        // A length of zero would keep `at` in place and the loop would never end.
        if (length < 12) break;
        packets.push_back({at, length, Be(b, at + 4, 2)});
        at += length;
    }
    return packets;
}

std::string FlipPayload(std::string bytes, std::uint32_t stream, std::size_t nth) {
    std::size_t place = 0;
    for (const Packet& packet : PacketsOf(bytes)) {
        // The count moves on only for packets of the wanted stream, so `nth` is counted from 0
        // within it.
        if (packet.stream != stream || place++ != nth) continue;
        const std::size_t payload = packet.length - 12;
        // A 200-byte payload has bytes 100 to 119 inverted; one under 10 bytes stays unchanged.
        for (std::size_t i = payload / 2; i < payload / 2 + payload / 10; ++i)
            bytes[packet.offset + 12 + i] = static_cast<char>(~bytes[packet.offset + 12 + i]);
    }
    return bytes;
}

}  // namespace ffmpegfixtures
