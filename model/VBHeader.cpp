/*
 * Holds the two reads that chunk readers share: the size and version of a preamble, and a text
 * field.
 */
#include "model/VBHeader.h"

#include "model/WireLayout.h"

void VBHeader::ReadSizeVersion() {
    using Layout = wire::Preamble;
    std::uint8_t record[Layout::Length]{};
    // Starts at the size, place 4, because readers are positioned past the tag.
    ReadRecord(record, Layout::Size, Layout::Length);
    size = static_cast<std::int32_t>(Layout::Size.Get(record));
    objectVersion = Layout::ObjectVersion.Get(record);
}

std::string VBHeader::ReadText(std::uint32_t length) {
    std::string text = stream.ReadExact(length);
    // The stream has still moved over the whole field: five stored bytes "ab", zero, "cd" give
    // "ab".
    if (const auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    return text;
}
