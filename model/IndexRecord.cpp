#include "model/IndexRecord.h"

IndexRecord::IndexRecord(InputStream& stream, std::int64_t position) : VBHeader(stream, position) {
    ReadFields();
    CheckHeader();
}

void IndexRecord::ReadFields() {
    size = Length;
    // The four fields in one read: the index of a long recording has a
    // million records, each read together with the packet it points to.
    FieldBytes buffer;
    const std::uint8_t* fields = ReadFieldBytes(Length, buffer);
    objectVersion = BigEndian16(fields);
    timestamp = BigEndian32(fields + 2);
    packetOffset = BigEndian32(fields + 6);
    packetNumber = BigEndian32(fields + 10);
}

void IndexRecord::CheckHeader() {
    if (IsIncomplete())
        throw FailedIndexException{"Index Record Incomplete.\nNo problem, try to rebuild the index.", startPosition};
    if (objectVersion != 0)
        throw FailedIndexException{"Object Version in Index Record isn't quite right", startPosition};
}
