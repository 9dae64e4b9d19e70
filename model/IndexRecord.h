#pragma once

#include "model/VBHeader.h"
#include "model/WireLayout.h"

// One 14-byte index record: it has no tag and no size field and starts with
// its object version.
class IndexRecord final : public VBHeader {
public:
    // What an index chunk keeps of each record it has verified: the fields,
    // without the reader around them, 12 bytes. The object version of a
    // record that passed is always 0, so it is not kept.
    struct Copy {
        std::uint32_t timestamp;
        std::uint32_t packetOffset;
        std::uint32_t packetNumber;
    };

    IndexRecord(InputStream& input, std::int64_t position);

    std::int32_t Timestamp() const { return timestamp; }
    std::uint32_t PacketOffset() const { return static_cast<std::uint32_t>(packetOffset); }
    std::int32_t PacketNumber() const { return packetNumber; }
    Copy Fields() const {
        return Copy{static_cast<std::uint32_t>(timestamp), static_cast<std::uint32_t>(packetOffset),
                    static_cast<std::uint32_t>(packetNumber)};
    }

    static constexpr int Length = static_cast<int>(wire::IndexRecord::Length);
    // Where the packet offset lies within a record.
    static constexpr int PacketOffsetField = static_cast<int>(wire::IndexRecord::PacketOffset);

protected:
    void CheckHeader() override;
    void ReadFields() override;

private:
    std::int32_t timestamp = 0;
    std::int32_t packetOffset = 0;
    std::int32_t packetNumber = 0;
};
