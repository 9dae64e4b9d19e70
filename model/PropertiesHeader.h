#pragma once

#include "model/VBHeader.h"
#include "model/WireLayout.h"

// The "PROP" chunk: file-wide properties and the two offsets the rest of the
// check depends on. Reads 50 bytes of the chunk, whatever its size says.
class PropertiesHeader final : public VBHeader {
public:
    PropertiesHeader(InputStream& input, std::int64_t position);

    // Offsets are unsigned 32-bit in the format: files reach 4 GiB.
    std::uint32_t IndexOffset() const { return static_cast<std::uint32_t>(indexOffset); }
    std::uint32_t DataOffset() const { return static_cast<std::uint32_t>(dataOffset); }
    std::int32_t MaxBitRate() const { return maxBitRate; }
    std::int32_t AverageBitRate() const { return averageBitRate; }
    std::int32_t MaxPacketSize() const { return maxPacketSize; }
    std::int32_t AveragePacketSize() const { return averagePacketSize; }
    std::int32_t PacketCount() const { return packetCount; }
    std::int32_t Duration() const { return duration; }
    std::int32_t Preroll() const { return preroll; }
    std::int32_t StreamCount() const { return streamCount; }
    std::int32_t Flags() const { return flags; }

    std::string InfoText() const;

    // Bytes of the chunk that are read, from its tag on.
    static constexpr int Length = static_cast<int>(wire::Properties::Length);

protected:
    void CheckHeader() override;
    void ReadFields() override;

private:
    std::int32_t indexOffset = 0;
    std::int32_t dataOffset = 0;
    std::int32_t maxBitRate = 0;
    std::int32_t averageBitRate = 0;
    std::int32_t maxPacketSize = 0;
    std::int32_t averagePacketSize = 0;
    std::int32_t packetCount = 0;
    std::int32_t duration = 0;
    std::int32_t preroll = 0;
    std::int32_t streamCount = 0;
    std::int32_t flags = 0;
};
