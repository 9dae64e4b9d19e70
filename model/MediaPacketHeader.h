#pragma once

#include "model/VBHeader.h"

// The header of one media packet, reached through an index record. A packet
// has no tag and no size field; it starts with its object version. Version 0
// headers are 12 bytes; version 1 headers are 13, with a 2-byte ASM rule in
// place of the packet group and a 1-byte ASM flags field.
class MediaPacketHeader final : public VBHeader {
public:
    MediaPacketHeader(InputStream& input, std::int64_t position);

    std::int32_t Length() const { return length; }
    std::int32_t StreamNumber() const { return streamNumber; }
    std::int32_t Timestamp() const { return timestamp; }
    std::int32_t AsmRule() const { return asmRule; }
    std::int32_t Flags() const { return flags; }

protected:
    void CheckHeader() override;
    void ReadFields() override;

private:
    std::int32_t length = 0;
    std::int32_t streamNumber = 0;
    std::int32_t timestamp = 0;
    std::int32_t packetGroup = 0;
    std::int32_t asmRule = 0;
    std::int32_t flags = 0;
};
