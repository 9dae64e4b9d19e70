#include "model/MediaPropertiesHeader.h"

MediaPropertiesHeader::MediaPropertiesHeader(InputStream& input, std::int64_t position) : VBHeader(input, position) {
    ReadSizeVersion();
    ReadFields();
    CheckHeader();
}

void MediaPropertiesHeader::ReadFields() {
    streamNumber = ReadNumber(2);
    maxBitRate = ReadNumber(4);
    averageBitRate = ReadNumber(4);
    maxPacketSize = ReadNumber(4);
    averagePacketSize = ReadNumber(4);
    startTime = ReadNumber(4);
    preroll = ReadNumber(4);
    duration = ReadNumber(4);

    streamNameLength = ReadNumber(1);
    streamName =
        streamNameLength != 0 ? ReadText(static_cast<std::uint32_t>(streamNameLength)) : "No need for a StreamName.";
    mimeTypeLength = ReadNumber(1);
    mimeType = mimeTypeLength != 0 ? ReadText(static_cast<std::uint32_t>(mimeTypeLength)) : "No need for a MimeType.";

    typeSpecificLength = ReadNumber(4);
    typeSpecificStart = stream.Tell();
    stream.SeekFromCurrent(static_cast<std::int64_t>(TypeSpecificLength()));
}

void MediaPropertiesHeader::CheckHeader() {
    if (IsIncomplete())
        throw HeaderException{"Media Properties Header Incomplete. Forget about this rm-file.", ChunkStart()};
    if (objectVersion != 0) throw FailedCheckException{"Object Version isn't quite right", ChunkStart()};
}
