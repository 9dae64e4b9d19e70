#include "model/MediaPacketHeader.h"

#include "model/WireLayout.h"

MediaPacketHeader::MediaPacketHeader(InputStream& input, std::int64_t position) : VBHeader(input, position) {
    ReadFields();
    CheckHeader();
}

void MediaPacketHeader::ReadFields() {
    using Layout = wire::PacketHeader;
    size = -1;
    // The bytes of the shorter, version 0 header are common to both versions;
    // version 1 has a 2-byte ASM rule where version 0 has its group and flags,
    // and its flags in one byte more.
    std::uint8_t scratch[Layout::Version0::Length];
    const std::uint8_t* fields = stream.Read(sizeof scratch, scratch);
    objectVersion = static_cast<std::int32_t>(Layout::ObjectVersion.Get(fields));
    length = static_cast<std::int32_t>(Layout::PacketLength.Get(fields));
    streamNumber = static_cast<std::int32_t>(Layout::StreamNumber.Get(fields));
    timestamp = static_cast<std::int32_t>(Layout::Timestamp.Get(fields));
    if (objectVersion == 1) {
        asmRule = static_cast<std::int32_t>(Layout::Version1::AsmRule.Get(fields));
        flags = ReadNumber(static_cast<int>(Layout::Version1::AsmFlags.width));
    } else {
        packetGroup = Layout::Version0::PacketGroup.Get(fields);
        flags = Layout::Version0::Flags.Get(fields);
    }
}

void MediaPacketHeader::CheckHeader() {
    // A header cut short by the end of the file is as bad as a wrong version:
    // the packet the index points to is not all there.
    if (IsIncomplete()) throw FailedCheckException{"Media Packet Header Incomplete.", startPosition};
    if (objectVersion != 0 && objectVersion != 1)
        throw FailedCheckException{"Object Version in Media Packet Header isn't quite right", startPosition};
}
