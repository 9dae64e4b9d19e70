/*
 * Reads the chunk's texts in file order and checks the result once all are read. Each length
 * decides where the next field starts, so the reads can't be reordered.
 */
#include "model/ContentHeader.h"

// These virtual calls can't move into VBHeader's constructor: there they would not reach this
// class's overrides.
ContentHeader::ContentHeader(InputStream& input, std::int64_t position) : VBHeader(input, position) {
    ReadSizeVersion();
    ReadFields();
    CheckHeader();
}

std::string ContentHeader::ReadLengthAndText(std::int32_t& length, const char* placeholder) {
    length = ReadNumber(2);
    return length != 0 ? ReadText(static_cast<std::uint32_t>(length)) : std::string(placeholder);
}

void ContentHeader::ReadFields() {
    title = ReadLengthAndText(titleLength, "No Need for a Title.");
    author = ReadLengthAndText(authorLength, "No Need for an Author.");
    copyright = ReadLengthAndText(copyrightLength, "No Need for a Copyright.");
    comment = ReadLengthAndText(commentLength, "No Need for a Comment");
}

void ContentHeader::CheckHeader() {
    if (IsIncomplete()) throw HeaderException{"Content Header Incomplete. Forget about this rm-file.", ChunkStart()};
    if (objectVersion != 0)
        throw FailedCheckException{"Object Version in Content Header isn't quite right", ChunkStart()};
}
