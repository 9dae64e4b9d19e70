#include "model/PropertiesHeader.h"

PropertiesHeader::PropertiesHeader(InputStream& input, std::int64_t position) : VBHeader(input, position) {
    ReadSizeVersion();
    ReadFields();
    CheckHeader();
}

void PropertiesHeader::ReadFields() {
    maxBitRate = ReadNumber(4);
    averageBitRate = ReadNumber(4);
    maxPacketSize = ReadNumber(4);
    averagePacketSize = ReadNumber(4);
    packetCount = ReadNumber(4);
    duration = ReadNumber(4);
    preroll = ReadNumber(4);
    indexOffset = ReadNumber(4);
    dataOffset = ReadNumber(4);
    streamCount = ReadNumber(2);
    flags = ReadNumber(2);
}

void PropertiesHeader::CheckHeader() {
    if (IsIncomplete()) throw HeaderException{"Properties Header Incomplete. Forget about this rm-file.", ChunkStart()};
    if (objectVersion != 0)
        throw FailedCheckException{"Object Version in Properties Header isn't quite right", ChunkStart()};
}
