#pragma once

#include "model/VBHeader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class InputStream;
class RMFile;

// One metadata property of an RJMD block, named by its path from the top
// (`Track/Title`), with its value as text: texts, URLs, dates and file
// names as stored, numbers in decimal, flags as 0 or 1, binary values as
// their length ("12 bytes"). Groups show only through their members' paths.
struct RjmdProperty {
    std::string name;
    std::string value;
};

// The ID3v1 tag (ID3v1.1 with the track) in the last 128 bytes of a file,
// its texts without the NULs and spaces that fill them.
struct Id3v1Tag {
    std::string title;
    std::string artist;
    std::string album;
    std::string year;
    std::string comment;
    int track = 0;    // 0: none
    int genre = 255;  // 255: none
};

// What later producers put after the data: the RJMD properties (found from
// the RMJE footer) and a trailing ID3v1 tag.
struct TrailingMetadata {
    std::vector<RjmdProperty> rjmd;
    std::optional<Id3v1Tag> id3v1;

    bool Empty() const { return rjmd.empty() && !id3v1; }
};

// Reads both from the end of the stream's file, leaving its position and
// flags alone. A block that is not where its footer says, or properties
// whose sizes and offsets do not fit, yield what could be read before them:
// metadata is told, never judged.
TrailingMetadata ReadTrailingMetadata(const InputStream& stream);

// The additions to the information report for what `metadata` holds, empty
// when it holds nothing; each text from the file goes through `shown`.
std::string TrailingMetadataText(const TrailingMetadata& metadata, TextShown shown = nullptr);

// One stream as its MDPR chunk describes it.
struct StreamFacts {
    std::int32_t number = 0;
    std::string mimeType;
    std::string name;
    std::int32_t maxBitRate = 0;
    std::int32_t averageBitRate = 0;
    std::int32_t durationMs = 0;
};

// What a RealAudio file's header says of its audio.
struct RealAudioFacts {
    std::int32_t version = 0;
    std::string codec;  // the fourcc: "lpcJ", "28_8", "dnet", ...
    std::int32_t flavor = 0;
    std::string interleaver;  // empty for version 3
    std::int32_t sampleRate = 0;
    std::int32_t sampleSize = 0;
    std::int32_t channels = 0;
    // The time of the whole frames there are; durationMs is the header's.
    std::int32_t measuredMs = 0;
};

// The facts of the information report as fields, texts as UTF-8.
struct MediaMetadata {
    // From CONT; none where the file has no CONT chunk.
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> copyright;
    std::optional<std::string> comment;
    // From PROP.
    std::int32_t durationMs = 0;
    std::int32_t maxBitRate = 0;
    std::int32_t averageBitRate = 0;
    std::vector<StreamFacts> streams;
    TrailingMetadata trailing;
    // A RealAudio file's header, which takes the place of the chunks above:
    // its texts are title to comment, its time durationMs.
    std::optional<RealAudioFacts> realAudio;
};

// The fields of a checker whose headers were read, with `trailing` (as
// ReadTrailingMetadata read it from the checker's stream).
MediaMetadata MetadataOf(const RMFile& checker, const TrailingMetadata& trailing);
