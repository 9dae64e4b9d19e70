#pragma once

#include "model/wire/Field.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wire {

// One property of a logical stream: a name and a typed value. The
// "logical-fileinfo" stream keeps the file's own (producer, creation date,
// ...) this way.
struct NameValueProperty {
    enum Type : std::uint32_t { Number = 0, Binary = 1, Text = 2 };

    std::uint16_t objectVersion = 0;
    std::string name;
    std::uint32_t type = Text;
    std::string value;  // as stored: a number's 4 bytes, a text with its NUL

    static constexpr U32 Size{0};
    static constexpr U16 ObjectVersion{4};
    static constexpr U8 NameLength{6};
    static constexpr std::size_t NameAt = 7;
    // The type and the value's length follow the name.
    static constexpr U32 TypeAfter(std::size_t nameLength) { return U32{NameAt + nameLength}; }
    static constexpr U16 ValueLengthAfter(std::size_t nameLength) { return U16{TypeAfter(nameLength).End()}; }
    static constexpr std::size_t ValueAt(std::size_t nameLength) { return ValueLengthAfter(nameLength).End(); }

    std::size_t Length() const { return ValueAt(name.size()) + value.size(); }

    // Nothing when the property runs past the available bytes.
    static std::optional<NameValueProperty> Decode(const std::uint8_t* bytes, std::size_t available) {
        if (available < NameAt) return std::nullopt;
        const std::size_t nameLength = NameLength.Get(bytes);
        if (available < ValueAt(nameLength)) return std::nullopt;
        const std::size_t valueLength = ValueLengthAfter(nameLength).Get(bytes);
        if (available < ValueAt(nameLength) + valueLength) return std::nullopt;
        const auto text = [&](std::size_t at, std::size_t length) {
            return std::string(reinterpret_cast<const char*>(bytes) + at, length);
        };
        return NameValueProperty{ObjectVersion.Get(bytes), text(NameAt, nameLength), TypeAfter(nameLength).Get(bytes),
                                 text(ValueAt(nameLength), valueLength)};
    }
    // Requires a name of at most 255 bytes and a value of at most 65535.
    std::vector<std::uint8_t> Encode() const {
        std::vector<std::uint8_t> bytes(Length());
        Size.Put(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        ObjectVersion.Put(bytes.data(), objectVersion);
        NameLength.Put(bytes.data(), static_cast<std::uint8_t>(name.size()));
        std::copy(name.begin(), name.end(), bytes.begin() + NameAt);
        TypeAfter(name.size()).Put(bytes.data(), type);
        ValueLengthAfter(name.size()).Put(bytes.data(), static_cast<std::uint16_t>(value.size()));
        std::copy(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(ValueAt(name.size())));
        return bytes;
    }
    bool operator==(const NameValueProperty&) const = default;
};
static_assert(Tiles(NameValueProperty::ValueAt(3), NameValueProperty::Size, NameValueProperty::ObjectVersion,
                    NameValueProperty::NameLength, Extent{NameValueProperty::NameAt, 3},
                    NameValueProperty::TypeAfter(3), NameValueProperty::ValueLengthAfter(3)));

// The type-specific data of a logical stream's media properties
// ("logical-audio", "logical-video", "logical-fileinfo"): the physical
// streams it groups and, for each, the offset of the data chunk that holds it
// in a multi-rate file; then a rule table (a stream number per rule) and the
// stream's properties. The rule table is not held.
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
    // The properties after the rule table, each as far as it fits in its own
    // size and the available bytes; the first that does not ends the list.
    static std::vector<NameValueProperty> DecodeProperties(const std::uint8_t* bytes, std::size_t available) {
        std::vector<NameValueProperty> properties;
        if (available < FixedLength) return properties;
        std::size_t at = LengthFor(PhysicalCount.Get(bytes));
        if (available < at + U16::width) return properties;
        at += U16::width + std::size_t{U16{at}.Get(bytes)} * U16::width;
        if (available < at + U16::width) return properties;
        const std::size_t count = U16{at}.Get(bytes);
        at += U16::width;
        for (std::size_t k = 0; k < count && available - at >= NameValueProperty::NameAt; ++k) {
            const std::size_t size = NameValueProperty::Size.Get(bytes + at);
            if (size < NameValueProperty::NameAt || size > available - at) break;
            std::optional<NameValueProperty> property = NameValueProperty::Decode(bytes + at, size);
            if (!property) break;
            properties.push_back(std::move(*property));
            at += size;
        }
        return properties;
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
