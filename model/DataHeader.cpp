/*
 * Reads the data chunk's fixed fields into one record laid out as in the file, then checks them.
 */
#include "model/DataHeader.h"

#include "model/WireLayout.h"

DataHeader::DataHeader(InputStream& input, std::int64_t position) : VBHeader(input, position) {
    ReadSizeVersion();
    ReadFields();
    CheckHeader();
}

void DataHeader::ReadFields() {
    using Layout = wire::Data;
    std::uint8_t record[Layout::Length]{};
    // ReadSizeVersion has already taken the bytes before the packet count, so only the rest is
    // read.
    ReadRecord(record, Layout::PacketCount, Layout::Length);
    packetCount = static_cast<std::int32_t>(Layout::PacketCount.Get(record));
    // Kept signed; the accessor casts it back, so offsets from 2 GiB up survive.
    nextDataHeaderOffset = static_cast<std::int32_t>(Layout::NextDataHeader.Get(record));
}

void DataHeader::CheckHeader() {
    if (IsIncomplete()) throw HeaderException{"Data Chunk Header Incomplete. Forget about this rm-file.", ChunkStart()};
    if (objectVersion != 0) throw FailedCheckException{"Object Version in Data Header isn't quite right", ChunkStart()};
}
