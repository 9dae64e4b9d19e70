#pragma once

#include "model/wire/Field.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace wire {

// The start of the type-specific data of a logical stream's media properties
// ("logical-audio", "logical-video"): the physical streams it groups and, for
// each, the offset of the data chunk that holds it in a multi-rate file. The
// rule table and the properties that follow are not held.
struct LogicalStreams {
    std::uint32_t size = 0;  // of the type-specific data
    std::uint16_t objectVersion = 0;
    std::vector<std::uint16_t> physicalStreams;
    std::vector<std::uint32_t> dataOffsets;  // one per physical stream

    static constexpr U32 Size{0};
    static constexpr U16 ObjectVersion{4};
    static constexpr U16 PhysicalCount{6};
    static constexpr std::size_t FixedLength = 8;

    // The stream numbers follow the count, then the data offsets, one of each
    // per physical stream.
    static constexpr U16 PhysicalStream(std::size_t k) { return U16{FixedLength + k * U16::width}; }
    static constexpr U32 DataOffset(std::size_t count, std::size_t k) {
        return U32{PhysicalStream(count).offset + k * U32::width};
    }
    static constexpr std::size_t LengthFor(std::size_t count) { return DataOffset(count, count).offset; }

    // Nothing when the available bytes end before the last data offset.
    static std::optional<LogicalStreams> Decode(const std::uint8_t* bytes, std::size_t available) {
        if (available < FixedLength) return std::nullopt;
        const std::size_t count = PhysicalCount.Get(bytes);
        if (available < LengthFor(count)) return std::nullopt;
        LogicalStreams table{Size.Get(bytes), ObjectVersion.Get(bytes), {}, {}};
        table.physicalStreams.reserve(count);
        table.dataOffsets.reserve(count);
        for (std::size_t k = 0; k < count; ++k) table.physicalStreams.push_back(PhysicalStream(k).Get(bytes));
        for (std::size_t k = 0; k < count; ++k) table.dataOffsets.push_back(DataOffset(count, k).Get(bytes));
        return table;
    }
    // Requires as many data offsets as physical streams.
    std::vector<std::uint8_t> Encode() const {
        const std::size_t count = physicalStreams.size();
        std::vector<std::uint8_t> bytes(LengthFor(count));
        Size.Put(bytes.data(), size);
        ObjectVersion.Put(bytes.data(), objectVersion);
        PhysicalCount.Put(bytes.data(), static_cast<std::uint16_t>(count));
        for (std::size_t k = 0; k < count; ++k) PhysicalStream(k).Put(bytes.data(), physicalStreams[k]);
        for (std::size_t k = 0; k < count; ++k) DataOffset(count, k).Put(bytes.data(), dataOffsets[k]);
        return bytes;
    }
    bool operator==(const LogicalStreams&) const = default;
};
static_assert(Tiles(LogicalStreams::FixedLength, LogicalStreams::Size, LogicalStreams::ObjectVersion,
                    LogicalStreams::PhysicalCount));
static_assert(Tiles(LogicalStreams::LengthFor(2), Extent{0, LogicalStreams::FixedLength},
                    LogicalStreams::PhysicalStream(0), LogicalStreams::PhysicalStream(1),
                    LogicalStreams::DataOffset(2, 0), LogicalStreams::DataOffset(2, 1)));

}  // namespace wire
