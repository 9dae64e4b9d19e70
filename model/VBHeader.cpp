#include "model/VBHeader.h"

#include <cstring>

VBHeader::VBHeader(InputStream& stream, std::int64_t position) : stream(stream), startPosition(position) {
    stream.SeekFromStart(position);
}

void VBHeader::ReadSizeVersion() {
    size = ReadNumber(4);
    objectVersion = ReadNumber(2);
}

std::int32_t VBHeader::ReadNumber(int width) {
    if (width != 1 && width != 2 && width != 4) return -9999;
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        // End of file reads as 0xFF, as the low byte of the end-of-file value.
        value = (value << 8) | (static_cast<std::uint32_t>(stream.Get()) & 0xFFu);
    }
    return static_cast<std::int32_t>(value);
}

std::string VBHeader::ReadText(std::uint32_t length) {
    std::string text = stream.ReadExact(length);
    if (const auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    return text;
}

void VBHeader::ReadTwoNumbers(std::int32_t& first, std::int32_t& second) {
    first = ReadNumber(4);
    second = ReadNumber(4);
}
