#include "model/MediaPacketHeader.h"

MediaPacketHeader::MediaPacketHeader(InputStream& stream, std::int64_t position) : VBHeader(stream, position) {
    ReadFields();
    CheckHeader();
}

void MediaPacketHeader::ReadFields() {
    size = -1;
    objectVersion = ReadNumber(2);
    length = ReadNumber(2);
    streamNumber = ReadNumber(2);
    timestamp = ReadNumber(4);
    if (objectVersion == 1)
        asmRule = ReadNumber(2);
    else
        packetGroup = ReadNumber(1);
    flags = ReadNumber(1);
}

void MediaPacketHeader::CheckHeader() {
    // A header cut short by the end of the file is as bad as a wrong version:
    // the packet the index points to is not all there.
    if (IsIncomplete()) throw FailedCheckException{"Media Packet Header Incomplete.", startPosition};
    if (objectVersion != 0 && objectVersion != 1)
        throw FailedCheckException{"Object Version in Media Packet Header isn't quite right", startPosition};
}
