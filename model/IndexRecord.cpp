#include "model/IndexRecord.h"

IndexRecord::IndexRecord(InputStream& stream, std::int64_t position) : VBHeader(stream, position) {
    ReadFields();
    CheckHeader();
}

void IndexRecord::ReadFields() {
    size = Length;
    objectVersion = ReadNumber(2);
    timestamp = ReadNumber(4);
    packetOffset = ReadNumber(4);
    packetNumber = ReadNumber(4);
}

void IndexRecord::CheckHeader() {
    if (IsIncomplete())
        throw FailedIndexException{"Index Record Incomplete.\nNo problem, try to rebuild the index.", startPosition};
    if (objectVersion != 0)
        throw FailedIndexException{"Object Version in Index Record isn't quite right", startPosition};
}

IndexRecord::Copy IndexRecord::Fields() const {
    return Copy{static_cast<std::uint32_t>(timestamp), static_cast<std::uint32_t>(packetOffset),
                static_cast<std::uint32_t>(packetNumber), static_cast<std::uint16_t>(objectVersion)};
}
