#pragma once

#include "model/VBHeader.h"

// One 14-byte index record: it has no tag and no size field and starts with
// its object version.
class IndexRecord final : public VBHeader {
public:
    // What an index chunk keeps of each record it has verified: the fields,
    // without the reader around them. A million of these must stay small.
    struct Copy {
        std::uint32_t timestamp;
        std::uint32_t packetOffset;
        std::uint32_t packetNumber;
        std::uint16_t objectVersion;
    };

    IndexRecord(InputStream& stream, std::int64_t position);

    std::int32_t Timestamp() const { return timestamp; }
    std::uint32_t PacketOffset() const { return static_cast<std::uint32_t>(packetOffset); }
    std::int32_t PacketNumber() const { return packetNumber; }
    Copy Fields() const;

    static constexpr int Length = 14;

protected:
    void CheckHeader() override;
    void ReadFields() override;

private:
    std::int32_t timestamp = 0;
    std::int32_t packetOffset = 0;
    std::int32_t packetNumber = 0;
};
