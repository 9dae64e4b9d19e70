/*
 * Builds a stream description in two stages. The fixed part comes in as one record whose fields
 * are then picked out by place; the tail is read piece by piece in file order, because each stored
 * length decides where the next piece begins. The checks run once the reads are done.
 */
#include "model/MediaPropertiesHeader.h"

#include "model/WireLayout.h"

MediaPropertiesHeader::MediaPropertiesHeader(InputStream& input, std::int64_t position) : VBHeader(input, position) {
    ReadSizeVersion();
    ReadFields();
    CheckHeader();
}

void MediaPropertiesHeader::ReadFields() {
    // The fixed part; the texts and their lengths follow it.
    using Layout = wire::MediaProperties;
    std::uint8_t record[Layout::FixedLength]{};
    // ReadSizeVersion has already consumed the preamble, so the stream stands at the stream
    // number; the record's bytes before that place stay zero.
    ReadRecord(record, Layout::StreamNumber, Layout::FixedLength);
    streamNumber = Layout::StreamNumber.Get(record);
    maxBitRate = static_cast<std::int32_t>(Layout::MaxBitRate.Get(record));
    averageBitRate = static_cast<std::int32_t>(Layout::AverageBitRate.Get(record));
    maxPacketSize = static_cast<std::int32_t>(Layout::MaxPacketSize.Get(record));
    averagePacketSize = static_cast<std::int32_t>(Layout::AveragePacketSize.Get(record));
    startTime = static_cast<std::int32_t>(Layout::StartTime.Get(record));
    preroll = static_cast<std::int32_t>(Layout::Preroll.Get(record));
    duration = static_cast<std::int32_t>(Layout::Duration.Get(record));

    streamNameLength = Layout::StreamNameLength.Get(record);
    streamName =
        streamNameLength != 0 ? ReadText(static_cast<std::uint32_t>(streamNameLength)) : "No need for a StreamName.";
    mimeTypeLength = ReadNumber(1);
    mimeType = mimeTypeLength != 0 ? ReadText(static_cast<std::uint32_t>(mimeTypeLength)) : "No need for a MimeType.";

    typeSpecificLength = ReadNumber(4);
    typeSpecificStart = stream.Tell();
    // The unsigned accessor matters: a stored length of 0x80000000 is negative in the field itself
    // and would seek backwards.
    stream.SeekFromCurrent(static_cast<std::int64_t>(TypeSpecificLength()));
}

void MediaPropertiesHeader::CheckHeader() {
    // Tested before the version, because bytes past the end read as 0xFF and a cut-off version
    // would be reported as a wrong one, 65535.
    if (IsIncomplete())
        throw HeaderException{"Media Properties Header Incomplete. Forget about this rm-file.", ChunkStart()};
    if (objectVersion != 0) throw FailedCheckException{"Object Version isn't quite right", ChunkStart()};
}
