#include "model/VBHeader.h"

void VBHeader::ReadSizeVersion() {
    size = ReadNumber(4);
    objectVersion = ReadNumber(2);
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
