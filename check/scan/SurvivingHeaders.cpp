/*
 * Finds header chunks by their own bytes and checks the sizes of chunks a walk has placed.
 * FindSurvivingHeaders tries each offset near the start of the file; a matching tag sends it to
 * MediaAt, ContentAt or FixedAt, which decode the chunk there and turn down what doesn't hold
 * together. MisSizedHeaders starts from the places a checker already knows and sets each recorded
 * size against LengthByFields and the distance to the next chunk. Both ways share the LengthOf
 * functions, so a chunk's length is worked out by one rule.
 */
#include "check/scan/SurvivingHeaders.h"

#include "check/header/RMFile.h"
#include "model/WireLayout.h"

#include <algorithm>
#include <array>

namespace {

// Header chunks stand at the start: a file whose first megabyte holds none
// of them has lost them.
constexpr std::uint64_t SearchedBytes = 1 << 20;
// As the packet search has it: stream numbers past this are no writer's.
constexpr std::uint16_t MostStreamNumbers = 64;
// A media properties chunk's texts and type-specific data can run to this
// far past its tag; enough is read to reach its last length field.
constexpr std::size_t MediaFieldsReach = wire::MediaProperties::LengthWithoutTexts + 2 * std::size_t{0xFF};
constexpr std::size_t ContentFieldsReach = wire::Content::LengthWithoutTexts + 4 * std::size_t{0xFFFF};

// Bytes from 0x80 up fail whether char is signed (they are negative) or not (they are past 0x7f).
// An empty text passes, so MediaAt tests for that itself.
bool Printable(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// The data length is widened to 64 bits before the sum, so a garbled, huge one can't wrap round to
// a small length that would seem to fit.
std::uint64_t LengthOf(const wire::MediaProperties& media) {
    return media.TypeSpecificAt() + std::uint64_t{media.typeSpecificLength};
}

std::uint64_t LengthOf(const wire::Content& content) {
    return wire::Content::LengthWithoutTexts + content.title.size() + content.author.size() + content.copyright.size() +
           content.comment.size();
}

// Expects `at` to be no further than the end of `bytes`, or the subtraction wraps. Four letters
// can turn up by chance, so version, stream number, mime type and length must all be plausible.
// The size field is not among the tests: it is only stored beside the computed size, so a chunk
// with a garbled size is still found.
std::optional<SurvivingMediaProperties> MediaAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    const std::size_t left = bytes.size() - at;
    const auto media = wire::MediaProperties::Decode(bytes.data() + at, left);
    if (!media || media->preamble.objectVersion != 0 || media->streamNumber >= MostStreamNumbers ||
        media->mimeType.empty() || !Printable(media->mimeType) || LengthOf(*media) > left)
        return std::nullopt;
    SurvivingMediaProperties found;
    found.offset = at;
    found.recordedSize = media->preamble.size;
    // Fits in 32 bits: the length was just held against `left`, which is no more than the bytes
    // searched.
    found.size = static_cast<std::uint32_t>(LengthOf(*media));
    found.stream = media->streamNumber;
    found.mimeType = media->mimeType;
    found.maxBitRate = media->maxBitRate;
    found.averageBitRate = media->averageBitRate;
    found.maxPacketSize = media->maxPacketSize;
    found.preroll = media->preroll;
    found.duration = media->duration;
    return found;
}

// As in MediaAt, a wrong size field doesn't turn the chunk down; both sizes go into the result,
// where SizeMended compares them.
std::optional<SurvivingChunk> ContentAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    const auto content = wire::Content::Decode(bytes.data() + at, bytes.size() - at);
    if (!content || content->preamble.objectVersion != 0) return std::nullopt;
    return SurvivingChunk{at, content->preamble.size, static_cast<std::uint32_t>(LengthOf(*content))};
}

// Chunks of a fixed length: their size field must say it.
std::optional<SurvivingChunk> FixedAt(const std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t length) {
    // The whole chunk must be in the buffer, not just its preamble: FindSurvivingHeaders reads the
    // properties' flags from it once it is accepted.
    if (bytes.size() - at < length) return std::nullopt;
    const auto preamble = wire::Preamble::Decode(bytes.data() + at, bytes.size() - at);
    // Here the size field is the proof, so in an accepted chunk both sizes are equal and
    // SizeMended is false. Version 1 is let through too, where the media properties and the
    // content need 0.
    if (!preamble || preamble->objectVersion > 1 || preamble->size != length) return std::nullopt;
    return SurvivingChunk{at, preamble->size, length};
}

}  // namespace

// The pointer leads into `media`, so adding to that vector can leave it dangling. Null means that
// no chunk for the stream was found.
const SurvivingMediaProperties* SurvivingHeaders::Media(std::uint16_t stream) const {
    for (const SurvivingMediaProperties& announced : media)
        if (announced.stream == stream) return &announced;
    return nullptr;
}

// Keeps the order of `found.streams`; an empty answer means each of them has its media properties.
std::vector<std::uint16_t> SurvivingHeaders::MissingFor(const FoundPackets& found) const {
    std::vector<std::uint16_t> missing;
    for (const FoundStream& stream : found.streams)
        if (Media(stream.number) == nullptr) missing.push_back(stream.number);
    return missing;
}

SurvivingHeaders FindSurvivingHeaders(const InputStream& stream, std::uint64_t before) {
    SurvivingHeaders headers;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(before, SearchedBytes)));
    // Cut to what was really read, so that the zeros of a short read are not searched. With
    // `before` at 0 the buffer is empty and the loop doesn't run.
    bytes.resize(stream.ReadAt(0, bytes.data(), bytes.size()));
    // Goes on by one byte even after a chunk is accepted, since a size that may be garbled can't
    // be used to jump ahead. The length is added to `at` rather than taken from the buffer's size,
    // which would wrap for a buffer shorter than a preamble.
    for (std::size_t at = 0; at + wire::Preamble::Length <= bytes.size(); ++at) {
        const std::uint8_t* tag = bytes.data() + at;
        if (wire::TagIs(tag, "MDPR")) {
            const auto media = MediaAt(bytes, at);
            // Only an accepted chunk takes its stream number. A chance match that MediaAt turns
            // down leaves it open for a real chunk further on; the single chunks below work the
            // same way.
            if (media && headers.Media(media->stream) == nullptr) headers.media.push_back(*media);
        } else if (wire::TagIs(tag, "CONT") && !headers.content) {
            headers.content = ContentAt(bytes, at);
        } else if (wire::TagIs(tag, "PROP") && !headers.properties) {
            headers.properties = FixedAt(bytes, at, wire::Properties::Length);
            if (headers.properties) headers.propertiesFlags = wire::Properties::Flags.Get(tag);
        } else if (wire::TagIs(tag, ".RMF") && !headers.fileHeader) {
            headers.fileHeader = FixedAt(bytes, at, wire::FileHeader::Length);
        }
    }
    return headers;
}

// Reads the chunk anew from `offset` and leaves its size field out of the reckoning. The result
// may reach past the end of the file, so the caller has to hold it against the room there is.
std::optional<std::uint32_t> LengthByFields(const InputStream& stream, std::uint64_t offset) {
    std::array<std::uint8_t, 4> tag{};
    if (stream.ReadAt(offset, tag.data(), tag.size()) != tag.size()) return std::nullopt;
    std::uint64_t length = 0;
    if (wire::TagIs(tag.data(), "PROP")) {
        length = wire::Properties::Length;
    } else if (wire::TagIs(tag.data(), "MDPR")) {
        std::vector<std::uint8_t> bytes(MediaFieldsReach);
        bytes.resize(stream.ReadAt(offset, bytes.data(), bytes.size()));
        const auto media = wire::MediaProperties::Decode(bytes.data(), bytes.size());
        if (!media) return std::nullopt;
        length = LengthOf(*media);
    } else if (wire::TagIs(tag.data(), "CONT")) {
        // Four texts of up to 64 KiB each.
        std::vector<std::uint8_t> bytes(ContentFieldsReach);
        bytes.resize(stream.ReadAt(offset, bytes.data(), bytes.size()));
        const auto content = wire::Content::Decode(bytes.data(), bytes.size());
        if (!content) return std::nullopt;
        length = LengthOf(*content);
    } else {
        return std::nullopt;
    }
    if (length > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(length);
}

// Say a chunk starts at 100 and the next at 180, a room of 80, and its fields make 60. Recorded
// sizes from 60 to 80 pass; 50 would cut its fields off and 200 would run into the next chunk, so
// both are reported.
std::vector<MisSizedHeader> MisSizedHeaders(const RMFile& checker, const InputStream& stream,
                                            std::uint64_t dataOffset) {
    struct Walked {
        const VBHeader* header;
        const char* tag;
        std::int32_t stream;
    };
    // Gathered by kind, not by place, which is why the room is searched for among all of them and
    // the result is sorted at the end.
    std::vector<Walked> walked;
    if (checker.Properties() != nullptr) walked.push_back({checker.Properties(), "PROP", -1});
    for (const auto& media : checker.MediaProperties()) walked.push_back({media.get(), "MDPR", media->StreamNumber()});
    if (checker.Content() != nullptr) walked.push_back({checker.Content(), "CONT", -1});

    std::vector<MisSizedHeader> wrong;
    for (const Walked& chunk : walked) {
        if (chunk.header->StartPosition() < 4) continue;
        const auto start = static_cast<std::uint64_t>(chunk.header->ChunkStart());
        // Keeps `next` above `start` from here on, so `next - start` can't wrap.
        if (start >= dataOffset) continue;
        std::uint64_t next = dataOffset;
        for (const Walked& other : walked) {
            // A negative place becomes 0, which is never past `start`, so such a chunk doesn't
            // narrow the room. The strict comparison also leaves out the chunk itself.
            const auto at = static_cast<std::uint64_t>(std::max<std::int64_t>(other.header->ChunkStart(), 0));
            if (at > start) next = std::min(next, at);
        }
        const auto recorded = static_cast<std::uint32_t>(chunk.header->Size());
        const std::optional<std::uint32_t> fields = LengthByFields(stream, start);
        // Fields that don't fit the room are no measure for the size, so nothing is said about
        // such a chunk.
        if (!fields || *fields > next - start) continue;
        if (recorded >= *fields && recorded <= next - start) continue;
        wrong.push_back({start, chunk.tag, chunk.stream, recorded, *fields, static_cast<std::uint32_t>(next - start)});
    }
    std::sort(wrong.begin(), wrong.end(),
              [](const MisSizedHeader& a, const MisSizedHeader& b) { return a.offset < b.offset; });
    return wrong;
}
