#include "model/IndexRecord.h"

IndexRecord::IndexRecord(InputStream& input, std::int64_t position) : VBHeader(input, position) {
    ReadFields();
    CheckHeader();
}

void IndexRecord::ReadFields() {
    size = Length;
    // The four fields in one read: the index of a long recording has a
    // million records, each read together with the packet it points to.
    std::uint8_t scratch[Length];
    const std::uint8_t* fields = stream.Read(Length, scratch);
    using Layout = wire::IndexRecord;
    objectVersion = static_cast<std::int32_t>(Layout::ObjectVersion.Get(fields));
    timestamp = static_cast<std::int32_t>(Layout::Timestamp.Get(fields));
    packetOffset = static_cast<std::int32_t>(Layout::PacketOffset.Get(fields));
    packetNumber = static_cast<std::int32_t>(Layout::PacketNumber.Get(fields));
}

void IndexRecord::CheckHeader() {
    if (IsIncomplete())
        throw FailedIndexException{"Index Record Incomplete.\nNo problem, try to rebuild the index.", startPosition};
    if (objectVersion != 0)
        throw FailedIndexException{"Object Version in Index Record isn't quite right", startPosition};
}
