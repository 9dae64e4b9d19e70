#include "check/scan/SurvivingHeaders.h"

#include "check/RMFile.h"
#include "model/WireLayout.h"

#include <algorithm>
#include <array>

namespace {

// Header chunks stand at the start: a file whose first megabyte holds none
// of them has lost them.
constexpr std::uint64_t SearchedBytes = 1 << 20;
// As the packet search has it: stream numbers past this are no writer's.
constexpr std::uint16_t MostStreamNumbers = 64;
// The fixed part of a media properties chunk before its stream name, and the
// bytes of its three lengths.
constexpr std::size_t MediaLengthBytes = 1 + 1 + 4;
constexpr std::size_t ContentTexts = 4;

bool Printable(const std::uint8_t* bytes, std::size_t count) {
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b >= 0x20 && b < 0x7f; });
}

std::optional<SurvivingMediaProperties> MediaAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    const std::size_t left = bytes.size() - at;
    const std::uint8_t* chunk = bytes.data() + at;
    if (left < wire::MediaProperties::StreamName + MediaLengthBytes - 1) return std::nullopt;
    if (BigEndian16(chunk + wire::Preamble::ObjectVersion) != 0) return std::nullopt;
    SurvivingMediaProperties media;
    media.stream = static_cast<std::uint16_t>(BigEndian16(chunk + wire::MediaProperties::StreamNumber));
    if (media.stream >= MostStreamNumbers) return std::nullopt;
    std::size_t place = wire::MediaProperties::StreamName + chunk[wire::MediaProperties::StreamNameLength];
    if (place + 1 > left) return std::nullopt;
    const std::size_t mimeLength = chunk[place];
    const std::size_t mimeAt = place + 1;
    place = mimeAt + mimeLength;
    if (mimeLength == 0 || place + 4 > left || !Printable(chunk + mimeAt, mimeLength)) return std::nullopt;
    const std::uint64_t typeSpecific = BigEndian32(chunk + place);
    const std::uint64_t size = place + 4 + typeSpecific;
    if (size > left) return std::nullopt;
    media.offset = at;
    media.recordedSize = static_cast<std::uint32_t>(BigEndian32(chunk + wire::Preamble::Size));
    media.size = static_cast<std::uint32_t>(size);
    media.mimeType.assign(reinterpret_cast<const char*>(chunk + mimeAt), mimeLength);
    media.maxBitRate = static_cast<std::uint32_t>(BigEndian32(chunk + wire::MediaProperties::MaxBitRate));
    media.averageBitRate = static_cast<std::uint32_t>(BigEndian32(chunk + wire::MediaProperties::AverageBitRate));
    media.maxPacketSize = static_cast<std::uint32_t>(BigEndian32(chunk + wire::MediaProperties::MaxPacketSize));
    media.preroll = static_cast<std::uint32_t>(BigEndian32(chunk + wire::MediaProperties::Preroll));
    media.duration = static_cast<std::uint32_t>(BigEndian32(chunk + wire::MediaProperties::Duration));
    return media;
}

std::optional<SurvivingChunk> ContentAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    const std::size_t left = bytes.size() - at;
    const std::uint8_t* chunk = bytes.data() + at;
    if (left < wire::Preamble::Length + 2 * ContentTexts) return std::nullopt;
    if (BigEndian16(chunk + wire::Preamble::ObjectVersion) != 0) return std::nullopt;
    std::size_t place = wire::Preamble::Length;
    for (std::size_t text = 0; text < ContentTexts; ++text) {
        if (place + 2 > left) return std::nullopt;
        place += 2 + BigEndian16(chunk + place);
    }
    if (place > left) return std::nullopt;
    return SurvivingChunk{at, static_cast<std::uint32_t>(BigEndian32(chunk + wire::Preamble::Size)),
                          static_cast<std::uint32_t>(place)};
}

// Chunks of a fixed length: their size field must say it.
std::optional<SurvivingChunk> FixedAt(const std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t length) {
    if (bytes.size() - at < length) return std::nullopt;
    const std::uint8_t* chunk = bytes.data() + at;
    if (BigEndian16(chunk + wire::Preamble::ObjectVersion) > 1) return std::nullopt;
    const auto recorded = static_cast<std::uint32_t>(BigEndian32(chunk + wire::Preamble::Size));
    if (recorded != length) return std::nullopt;
    return SurvivingChunk{at, recorded, length};
}

}  // namespace

const SurvivingMediaProperties* SurvivingHeaders::Media(std::uint16_t stream) const {
    for (const SurvivingMediaProperties& properties : media)
        if (properties.stream == stream) return &properties;
    return nullptr;
}

std::vector<std::uint16_t> SurvivingHeaders::MissingFor(const FoundPackets& found) const {
    std::vector<std::uint16_t> missing;
    for (const FoundStream& stream : found.streams)
        if (Media(stream.number) == nullptr) missing.push_back(stream.number);
    return missing;
}

SurvivingHeaders FindSurvivingHeaders(const InputStream& stream, std::uint64_t before) {
    SurvivingHeaders headers;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(before, SearchedBytes)));
    bytes.resize(stream.ReadAt(0, bytes.data(), bytes.size()));
    for (std::size_t at = 0; at + wire::Preamble::Length <= bytes.size(); ++at) {
        const std::uint8_t* tag = bytes.data() + at;
        if (wire::TagIs(tag, "MDPR")) {
            const auto media = MediaAt(bytes, at);
            if (media && headers.Media(media->stream) == nullptr) headers.media.push_back(*media);
        } else if (wire::TagIs(tag, "CONT") && !headers.content) {
            headers.content = ContentAt(bytes, at);
        } else if (wire::TagIs(tag, "PROP") && !headers.properties) {
            headers.properties = FixedAt(bytes, at, wire::Properties::Length);
            if (headers.properties)
                headers.propertiesFlags = static_cast<std::uint32_t>(BigEndian16(tag + wire::Properties::Flags));
        } else if (wire::TagIs(tag, ".RMF") && !headers.fileHeader) {
            headers.fileHeader = FixedAt(bytes, at, 18);
        }
    }
    return headers;
}

std::optional<std::uint32_t> LengthByFields(const InputStream& stream, std::uint64_t offset) {
    std::array<std::uint8_t, 4> field{};
    if (stream.ReadAt(offset, field.data(), 4) != 4) return std::nullopt;
    if (wire::TagIs(field.data(), "PROP")) return static_cast<std::uint32_t>(wire::Properties::Length);
    std::uint64_t place = 0;
    if (wire::TagIs(field.data(), "MDPR")) {
        place = wire::MediaProperties::StreamNameLength;
        for (int text = 0; text < 2; ++text) {
            if (stream.ReadAt(offset + place, field.data(), 1) != 1) return std::nullopt;
            place += 1 + field[0];
        }
        if (stream.ReadAt(offset + place, field.data(), 4) != 4) return std::nullopt;
        place += 4 + BigEndian32(field.data());
    } else if (wire::TagIs(field.data(), "CONT")) {
        place = wire::Preamble::Length;
        for (std::size_t text = 0; text < ContentTexts; ++text) {
            if (stream.ReadAt(offset + place, field.data(), 2) != 2) return std::nullopt;
            place += 2 + BigEndian16(field.data());
        }
    } else {
        return std::nullopt;
    }
    if (place > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(place);
}

std::vector<MisSizedHeader> MisSizedHeaders(const RMFile& checker, std::uint64_t dataOffset) {
    struct Walked {
        const VBHeader* header;
        const char* tag;
        std::int32_t stream;
    };
    std::vector<Walked> walked;
    if (checker.Properties() != nullptr) walked.push_back({checker.Properties(), "PROP", -1});
    for (const auto& media : checker.MediaProperties()) walked.push_back({media.get(), "MDPR", media->StreamNumber()});
    if (checker.Content() != nullptr) walked.push_back({checker.Content(), "CONT", -1});

    std::vector<MisSizedHeader> wrong;
    for (const Walked& chunk : walked) {
        if (chunk.header->StartPosition() < 4) continue;
        const auto start = static_cast<std::uint64_t>(chunk.header->StartPosition() - 4);
        if (start >= dataOffset) continue;
        std::uint64_t next = dataOffset;
        for (const Walked& other : walked) {
            const auto at = static_cast<std::uint64_t>(std::max<std::int64_t>(other.header->StartPosition() - 4, 0));
            if (at > start) next = std::min(next, at);
        }
        const auto recorded = static_cast<std::uint32_t>(chunk.header->Size());
        const std::optional<std::uint32_t> fields = LengthByFields(checker.Stream(), start);
        if (!fields || *fields > next - start) continue;
        if (recorded >= *fields && recorded <= next - start) continue;
        wrong.push_back({start, chunk.tag, chunk.stream, recorded, *fields, static_cast<std::uint32_t>(next - start)});
    }
    std::sort(wrong.begin(), wrong.end(),
              [](const MisSizedHeader& a, const MisSizedHeader& b) { return a.offset < b.offset; });
    return wrong;
}
