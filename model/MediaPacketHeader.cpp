#include "model/MediaPacketHeader.h"

MediaPacketHeader::MediaPacketHeader(InputStream& stream, std::int64_t position) : VBHeader(stream, position) {
    ReadFields();
    CheckHeader();
}

void MediaPacketHeader::ReadFields() {
    size = -1;
    // The first twelve bytes are common to both versions; version 1 has a
    // 2-byte ASM rule where version 0 has its group and flags, and its flags
    // in a thirteenth byte.
    std::uint8_t scratch[12];
    const std::uint8_t* fields = stream.Read(sizeof scratch, scratch);
    objectVersion = static_cast<std::int32_t>(BigEndian16(fields));
    length = static_cast<std::int32_t>(BigEndian16(fields + 2));
    streamNumber = static_cast<std::int32_t>(BigEndian16(fields + 4));
    timestamp = static_cast<std::int32_t>(BigEndian32(fields + 6));
    if (objectVersion == 1) {
        asmRule = static_cast<std::int32_t>(BigEndian16(fields + 10));
        flags = ReadNumber(1);
    } else {
        packetGroup = fields[10];
        flags = fields[11];
    }
}

void MediaPacketHeader::CheckHeader() {
    // A header cut short by the end of the file is as bad as a wrong version:
    // the packet the index points to is not all there.
    if (IsIncomplete()) throw FailedCheckException{"Media Packet Header Incomplete.", startPosition};
    if (objectVersion != 0 && objectVersion != 1)
        throw FailedCheckException{"Object Version in Media Packet Header isn't quite right", startPosition};
}
