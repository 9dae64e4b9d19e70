/*
 * Decodes the file-wide properties from one fixed record, read in two steps, the preamble and then
 * the rest, and checks the result last.
 */
#include "model/PropertiesHeader.h"

#include "model/WireLayout.h"

PropertiesHeader::PropertiesHeader(InputStream& input, std::int64_t position) : VBHeader(input, position) {
    ReadSizeVersion();
    ReadFields();
    CheckHeader();
}

void PropertiesHeader::ReadFields() {
    using Layout = wire::Properties;
    std::uint8_t record[Layout::Length]{};
    // Takes the 40 bytes at places 10 to 49; ReadSizeVersion has moved the stream up to place 10.
    ReadRecord(record, Layout::MaxBitRate, Layout::Length);
    maxBitRate = static_cast<std::int32_t>(Layout::MaxBitRate.Get(record));
    averageBitRate = static_cast<std::int32_t>(Layout::AverageBitRate.Get(record));
    maxPacketSize = static_cast<std::int32_t>(Layout::MaxPacketSize.Get(record));
    averagePacketSize = static_cast<std::int32_t>(Layout::AveragePacketSize.Get(record));
    packetCount = static_cast<std::int32_t>(Layout::PacketCount.Get(record));
    duration = static_cast<std::int32_t>(Layout::Duration.Get(record));
    preroll = static_cast<std::int32_t>(Layout::Preroll.Get(record));
    // An offset from 2 GiB up turns negative here and IndexOffset() casts it back: 0x80000000 is
    // kept as -2147483648 and returned as 2147483648. The data offset works the same way.
    indexOffset = static_cast<std::int32_t>(Layout::IndexOffset.Get(record));
    dataOffset = static_cast<std::int32_t>(Layout::DataOffset.Get(record));
    streamCount = Layout::StreamCount.Get(record);
    flags = Layout::Flags.Get(record);
}

void PropertiesHeader::CheckHeader() {
    if (IsIncomplete()) throw HeaderException{"Properties Header Incomplete. Forget about this rm-file.", ChunkStart()};
    if (objectVersion != 0)
        throw FailedCheckException{"Object Version in Properties Header isn't quite right", ChunkStart()};
}
