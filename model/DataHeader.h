#pragma once

#include "model/VBHeader.h"
#include "model/WireLayout.h"

// The header of the "DATA" chunk: reads 14 bytes after the tag and leaves the
// stream 18 bytes past the chunk's first byte. The packets are not walked.
class DataHeader final : public VBHeader {
public:
    DataHeader(InputStream& input, std::int64_t position);

    std::int32_t PacketCount() const { return packetCount; }
    std::uint32_t NextDataHeaderOffset() const { return static_cast<std::uint32_t>(nextDataHeaderOffset); }

    // Bytes from the tag to the first packet.
    static constexpr int Length = static_cast<int>(wire::Data::Length);

protected:
    void CheckHeader() override;
    void ReadFields() override;

private:
    std::int32_t packetCount = 0;
    std::int32_t nextDataHeaderOffset = 0;
};
