#pragma once

#include "check/header/RMFile.h"
#include "check/scan/PacketSearch.h"
#include "model/InputStream.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Header chunks that still stand in a file whose header walk failed: a
// garbled field or size stops the walk, but the chunks around it are often
// whole. Each is recognised by its own fields, not by the walk: a media
// properties chunk's size follows from the lengths of its name, mime type
// and type-specific data, a content description's from its four texts.

struct SurvivingChunk {
    std::uint64_t offset = 0;
    // What its size field says, and what its own fields make it.
    std::uint32_t recordedSize = 0;
    std::uint32_t size = 0;

    bool SizeMended() const { return recordedSize != size; }
};

struct SurvivingMediaProperties : SurvivingChunk {
    std::uint16_t stream = 0;
    std::string mimeType;
    std::uint32_t maxBitRate = 0;
    std::uint32_t averageBitRate = 0;
    std::uint32_t maxPacketSize = 0;
    std::uint32_t preroll = 0;
    std::uint32_t duration = 0;
};

struct SurvivingHeaders {
    std::optional<SurvivingChunk> fileHeader;
    // Its fields are not trusted: a garbled one is what stops most walks.
    std::optional<SurvivingChunk> properties;
    std::uint32_t propertiesFlags = 0;
    // The first of each stream number, in file order.
    std::vector<SurvivingMediaProperties> media;
    std::optional<SurvivingChunk> content;

    const SurvivingMediaProperties* Media(std::uint16_t stream) const;
    // The streams of `found` that have no media properties here.
    std::vector<std::uint16_t> MissingFor(const FoundPackets& found) const;
};

// Looks through the bytes before `before` (the first packet found) for the
// file header, the properties, the media properties and the content
// description; only the start of a file is searched.
SurvivingHeaders FindSurvivingHeaders(const InputStream& stream, std::uint64_t before);

// The length a header chunk's own fields give it (the properties' fixed
// length, a media properties chunk's name, mime type and type-specific
// data, a content description's four texts), or nothing for other chunks
// or where the file ends first.
std::optional<std::uint32_t> LengthByFields(const InputStream& stream, std::uint64_t offset);

// A header chunk of a walk whose size is wrong: smaller than its fields, or
// reaching into the chunk after it. The walk places each chunk after the
// sizes before it, so only the last one before the data chunk can be so
// and still be walked; a reader that follows sizes loses its way there.
struct MisSizedHeader {
    std::uint64_t offset = 0;
    std::string tag;
    std::int32_t stream = -1;  // of a media properties chunk
    std::uint32_t recordedSize = 0;
    std::uint32_t fieldsLength = 0;
    // Up to the next chunk: the size it should have.
    std::uint32_t room = 0;
};

// The header chunks' places come from `checker`, their bytes are read
// through `stream` (the caller's own: the checker's may be busy on another
// thread).
std::vector<MisSizedHeader> MisSizedHeaders(const RMFile& checker, const InputStream& stream, std::uint64_t dataOffset);
