/*
 * Collects what a media file says about itself and turns it into report text or UTF-8 fields.
 * Trailing metadata is found backwards from the end of the file: first the ID3v1 tag, then the
 * footer in front of it, then the RJMD block whose size the footer gives, which a bounded
 * recursive reader flattens into pairs of path and value. File info properties come instead from
 * the type-specific data of a checker's streams. The readers keep texts as the file's own bytes;
 * conversion happens in the callback given to the text functions, or in the last function, which
 * gathers the fields.
 */
#include "check/file/Metadata.h"

#include "check/file/DisplayText.h"
#include "check/header/RMFile.h"
#include "model/wire/LogicalStreams.h"
#include "model/wire/TrailingMetadata.h"
#include "model/InputStream.h"

#include <algorithm>
#include <cstdio>

namespace {

// A block larger than this is not read: no producer writes one, and the
// report is no place for it.
constexpr std::uint32_t LargestBlock = 1 << 20;
// Properties nest a few levels deep (a group of tracks, a track, its
// fields); deeper nesting is not followed.
constexpr int DeepestNesting = 8;
// Member tables may point at one member many times; these bound what a
// crafted block can make of itself: properties told, members of one
// property, and bytes of names and values told in all.
constexpr std::size_t MostProperties = 1000;
constexpr std::uint32_t MostMembers = 1000;
constexpr std::size_t MostTextBytes = 1 << 20;
using Property = wire::MetadataProperty;
// A property's name starts right after these fields, so a size, value offset or member offset
// below this is refused.
constexpr std::uint32_t FixedFields = Property::FixedLength;

// All or nothing: a read that comes up short gives an empty vector, which callers test for before
// they index into the bytes.
std::vector<std::uint8_t> ReadBytes(const InputStream& stream, std::uint64_t offset, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    if (stream.ReadAt(offset, bytes.data(), count) != count) return {};
    return bytes;
}

// Cuts at the first NUL and only then drops trailing spaces, so "AB  " followed by a NUL and
// leftover bytes becomes "AB". Leading spaces stay.
std::string Trimmed(const std::uint8_t* bytes, std::size_t count) {
    std::string text(reinterpret_cast<const char*>(bytes), count);
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string Trimmed(const std::vector<std::uint8_t>& bytes, wire::Extent text) {
    return Trimmed(&bytes[text.offset], text.width);
}

std::optional<Id3v1Tag> ReadId3v1(const InputStream& stream) {
    using wire::Id3v1;
    // Lengths are unsigned, so a file shorter than the tag must leave here, before the subtraction
    // below would wrap.
    if (stream.Length() < Id3v1::Length) return std::nullopt;
    const auto tag = ReadBytes(stream, stream.Length() - Id3v1::Length, Id3v1::Length);
    if (tag.empty() || !Id3v1::At(tag.data())) return std::nullopt;
    Id3v1Tag id3;
    id3.title = Trimmed(tag, Id3v1::Title);
    id3.artist = Trimmed(tag, Id3v1::Artist);
    id3.album = Trimmed(tag, Id3v1::Album);
    id3.year = Trimmed(tag, Id3v1::Year);
    // ID3v1.1: a zero byte before the comment's last, which is the track.
    const bool withTrack = tag[Id3v1::TrackZero] == 0 && tag[Id3v1::Track] != 0;
    // With a track number the comment ends before the zero byte, which leaves it 28 of its 30
    // bytes; otherwise the track byte would be taken for text.
    id3.comment = Trimmed(&tag[Id3v1::Comment.offset],
                          withTrack ? Id3v1::TrackZero - Id3v1::Comment.offset : Id3v1::Comment.width);
    if (withTrack) id3.track = tag[Id3v1::Track];
    id3.genre = Id3v1::Genre.Get(tag.data());
    return id3;
}

// Flattens one RJMD block into a list, each property before its members. Offsets are held in 64
// bits, so adding a 32-bit size or offset from the block cannot wrap past the bounds checks. It
// serves a single Read, which moves the list out.
class RjmdReader {
public:
    explicit RjmdReader(const std::vector<std::uint8_t>& block) : m_block(block) {}

    std::vector<RjmdProperty> Read() {
        // "RJMD", a version, then properties one after another.
        for (std::uint64_t at = wire::MetadataBlock::HeaderLength; at + FixedFields <= m_block.size();) {
            const std::uint32_t size = ReadProperty(at, "", 0);
            // A size of 0 means the property did not fit or a limit was reached. There is no way
            // to tell where the next one starts, so the walk ends with what it has.
            if (size == 0) break;
            at += size;
        }
        return std::move(m_properties);
    }

private:
    // The 4-byte number at `at` of the block, or 0 past its end.
    std::uint32_t U32(std::uint64_t at) const {
        // Giving 0 past the end lets callers read fields before they have checked them: a size
        // read there is 0 and fails the test against FixedFields.
        return at + 4 <= m_block.size() ? wire::U32{0}.Get(&m_block[static_cast<std::size_t>(at)]) : 0;
    }

    // Where entry `i` of the member table at `at` lies.
    static std::uint64_t Entry(std::uint64_t at, std::uint32_t i) {
        return at + std::uint64_t{Property::MemberEntryLength} * i;
    }

    // Reads the property at `at` and its members; answers its size, or 0
    // when it does not fit.
    std::uint32_t ReadProperty(std::uint64_t at, const std::string& parent, int depth) {
        const std::uint32_t size = U32(at + Property::Size);
        // The size must cover the fixed fields and stay inside the block; the subtractions and
        // offset checks further down rely on both.
        if (size < FixedFields || at + size > m_block.size() || Full()) return 0;
        const std::uint64_t end = at + size;
        const std::uint32_t type = U32(at + Property::Type);
        const std::uint32_t valueOffset = U32(at + Property::ValueOffset);
        const std::uint32_t membersOffset = U32(at + Property::MembersOffset);
        const std::uint32_t members = U32(at + Property::MemberCount);
        const std::uint32_t nameLength = U32(at + Property::NameLength);
        if (nameLength > size - FixedFields) return 0;
        const auto* nameBytes = &m_block[static_cast<std::size_t>(at + FixedFields)];
        const std::string name = Trimmed(nameBytes, nameLength);
        // An unnamed property takes its parent's path, so a "Title" under an unnamed group in
        // "Track" still comes out as "Track/Title".
        const std::string path = parent.empty() ? name : name.empty() ? parent : parent + "/" + name;

        // The value's own header must lie inside the property. That also keeps end - value below
        // from going under zero.
        if (valueOffset >= FixedFields && valueOffset + std::uint64_t{Property::ValueLength.End()} <= size) {
            const std::uint32_t length = U32(at + valueOffset + Property::ValueLength);
            const std::uint64_t value = at + valueOffset + Property::ValueLength.End();
            // A grouping without data is not listed itself, but its name still leads the paths of
            // its members.
            if (length <= end - value && !(type == Property::Grouping && length == 0)) {
                RjmdProperty told{path, ValueText(type, &m_block[static_cast<std::size_t>(value)], length)};
                // The bytes are counted before the limit is tested. The property that goes over is
                // dropped, and since the count stays high, Full() then holds for every later call
                // and the whole walk winds down.
                m_textBytes += told.name.size() + told.value.size();
                if (Full()) return 0;
                m_properties.push_back(std::move(told));
            }
        }
        // Top-level properties have depth 0, so members are read down to depth 8 and theirs are
        // left out. A member list that fails these tests is skipped, while the property itself
        // keeps its size and the walk goes on behind it.
        if (members > 0 && members <= MostMembers && depth < DeepestNesting && membersOffset >= FixedFields &&
            membersOffset < size)
            ReadMembers(at, end, at + membersOffset, members, path, depth + 1);
        return size;
    }

    // Members lie after a table of (offset, count) pairs, one a member, each
    // offset counted from the property's start; where no such table fits,
    // they follow one another.
    void ReadMembers(std::uint64_t property, std::uint64_t end, std::uint64_t at, std::uint32_t count,
                     const std::string& path, int depth) {
        const std::uint64_t tableEnd = at + std::uint64_t{Property::MemberEntryLength} * count;
        // The table is believed only if every entry in it points to a plausible member: behind the
        // table, inside the parent and at least FixedFields long. One bad entry sends the whole
        // list to the sequential reading below.
        bool table = tableEnd <= end;
        for (std::uint32_t i = 0; table && i < count; ++i) {
            const std::uint64_t member = property + U32(Entry(at, i) + Property::MemberOffset);
            const std::uint32_t memberSize = U32(member + Property::Size);
            table = member >= tableEnd && member + FixedFields <= end && member + memberSize <= end &&
                    memberSize >= FixedFields;
        }
        if (table) {
            // The results are not checked here, because each member is found through its own entry
            // and one that cannot be read does not hide the next.
            for (std::uint32_t i = 0; i < count; ++i)
                ReadProperty(property + U32(Entry(at, i) + Property::MemberOffset), path, depth);
            return;
        }
        // Without a table the members start where it would have stood, and each one's size leads
        // to the next, so the first bad size ends the list. ReadProperty holds a size against the
        // whole block; the test here holds it against the parent's end.
        for (std::uint32_t i = 0; i < count && at + FixedFields <= end; ++i) {
            const std::uint32_t size = ReadProperty(at, path, depth);
            if (size == 0 || at + size > end) break;
            at += size;
        }
    }

    bool Full() const { return m_properties.size() >= MostProperties || m_textBytes > MostTextBytes; }

    // Numbers and flags are taken from the end of the value, so a longer field still gives its
    // last bytes: a Number of 8 bytes is read from bytes 4 to 7. One that is too short gives an
    // empty text.
    static std::string ValueText(std::uint32_t type, const std::uint8_t* bytes, std::uint32_t length) {
        switch (type) {
            case Property::Flag: return length >= 1 ? std::string(bytes[length - 1] != 0 ? "1" : "0") : std::string();
            case Property::Number:
                return length >= 4 ? std::to_string(wire::U32{0}.Get(bytes + length - 4)) : std::string();
            case Property::Binary:
            case Property::Grouping:
            case Property::Reference: return std::to_string(length) + (length == 1 ? " byte" : " bytes");
            default: return Trimmed(bytes, length);  // text, text list, URL, date, file name
        }
    }

    // Held by reference, so the block must outlive the reader.
    const std::vector<std::uint8_t>& m_block;
    std::vector<RjmdProperty> m_properties;
    // Bytes of names and values so far, including those of a property dropped for going over the
    // limit.
    std::size_t m_textBytes = 0;
};

// `id3` says whether an ID3v1 tag ends the file; the footer then lies 128 bytes further forward. A
// wrong answer makes the footer be looked for in the wrong place.
std::vector<RjmdProperty> ReadRjmd(const InputStream& stream, bool id3) {
    const std::uint64_t tail = wire::MetadataFooter::Length + (id3 ? wire::Id3v1::Length : 0);
    if (stream.Length() < tail) return {};
    const std::uint64_t footerAt = stream.Length() - tail;
    const auto bytes = ReadBytes(stream, footerAt, wire::MetadataFooter::Length);
    const auto footer = wire::MetadataFooter::Decode(bytes.data(), bytes.size());
    if (!footer) return {};
    const std::uint32_t size = footer->blockSize;
    // The block ends where the footer begins, so its size may not exceed footerAt: with a footer
    // at 9000, a size of 600 puts the block at 8400, while 9001 would wrap below zero.
    if (size < 8 || size > LargestBlock || size > footerAt) return {};
    const auto block = ReadBytes(stream, footerAt - size, size);
    if (block.empty() || !wire::TagIs(block.data(), "RJMD")) return {};
    return RjmdReader(block).Read();
}

// Without a callback the text passes through unchanged, in the file's own bytes.
std::string Shown(const std::string& text, TextShown shown) { return shown != nullptr ? shown(text) : text; }

}  // namespace

TrailingMetadata ReadTrailingMetadata(const InputStream& stream) {
    TrailingMetadata metadata;
    // The tag has to be read first, since its presence decides where the footer is looked for.
    metadata.id3v1 = ReadId3v1(stream);
    metadata.rjmd = ReadRjmd(stream, metadata.id3v1.has_value());
    return metadata;
}

std::string TrailingMetadataText(const TrailingMetadata& metadata, TextShown shown) {
    std::string text;
    if (!metadata.rjmd.empty()) {
        text += "RJMD Metadata:\n\n";
        for (const RjmdProperty& property : metadata.rjmd)
            text += Shown(property.name, shown) + ": " + Shown(property.value, shown) + "\n";
        text += "\n\n";
    }
    if (metadata.id3v1) {
        const Id3v1Tag& tag = *metadata.id3v1;
        text += "ID3v1 Tag:\n\nTitle: " + Shown(tag.title, shown) + "\nArtist: " + Shown(tag.artist, shown) +
                "\nAlbum: " + Shown(tag.album, shown) + "\nYear: " + Shown(tag.year, shown) +
                "\nComment: " + Shown(tag.comment, shown) + "\n";
        // Track 0 and genre 255 stand for none and get no line. The genre is given as its number.
        if (tag.track != 0) text += "Track: " + std::to_string(tag.track) + "\n";
        if (tag.genre != 255) text += "Genre: " + std::to_string(tag.genre) + "\n";
        text += "\n\n";
    }
    return text;
}

namespace {

// More than any producer writes; a hostile size reads no further.
constexpr std::size_t MostFileInfoBytes = 64 << 10;

// Only NULs at the end are dropped here, unlike Trimmed, which cuts at the first one. A number
// that is not 4 bytes long is told by its size, as other types are.
std::string PropertyValue(const wire::NameValueProperty& property) {
    if (property.type == wire::NameValueProperty::Text) {
        std::string text = property.value;
        while (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    }
    if (property.type == wire::NameValueProperty::Number && property.value.size() == 4)
        return std::to_string(wire::U32{0}.Get(reinterpret_cast<const std::uint8_t*>(property.value.data())));
    return std::to_string(property.value.size()) + (property.value.size() == 1 ? " byte" : " bytes");
}

}  // namespace

// Goes through the streams in the checker's order and appends the properties of each
// "logical-fileinfo" stream, so several such streams share one list and repeated names stay.
std::vector<FileInfoProperty> ReadFileInfo(const RMFile& checker) {
    std::vector<FileInfoProperty> properties;
    for (const auto& media : checker.MediaProperties()) {
        if (media->MimeType() != "logical-fileinfo") continue;
        // A negative start has no place in the file, and the cast below would turn it into a huge
        // offset.
        if (media->TypeSpecificStart() < 0) continue;
        const auto at = static_cast<std::uint64_t>(media->TypeSpecificStart());
        std::vector<std::uint8_t> bytes(std::min<std::size_t>(media->TypeSpecificLength(), MostFileInfoBytes));
        // Shrinks the buffer to what was really read, so a file that ends early is decoded up to
        // there and no zero padding is taken for data.
        bytes.resize(checker.Stream().ReadAt(at, bytes.data(), bytes.size()));
        for (const wire::NameValueProperty& property :
             wire::LogicalStreams::DecodeProperties(bytes.data(), bytes.size()))
            properties.push_back({property.name, PropertyValue(property)});
    }
    return properties;
}

std::string FileInfoText(const std::vector<FileInfoProperty>& properties, TextShown shown) {
    // No heading is written without properties.
    if (properties.empty()) return {};
    std::string text = "File Info Properties:\n\n";
    for (const FileInfoProperty& property : properties)
        text += Shown(property.name, shown) + ": " + Shown(property.value, shown) + "\n";
    return text + "\n\n";
}

// Builds one line out of the facts that are known; empty texts and zero numbers are left out. A
// stereo stream might read "Stream 0 (audio): cook, 44100 Hz, 2 channels (stereo)".
std::string StreamTechnicalText(const StreamTechnical& stream) {
    std::string facts = stream.codec.empty() ? "codec unknown to FFmpeg" : stream.codec;
    if (!stream.profile.empty()) facts += " (" + stream.profile + ")";
    if (!stream.codecTag.empty()) facts += ", tag " + stream.codecTag;
    if (stream.sampleRate > 0) facts += ", " + std::to_string(stream.sampleRate) + " Hz";
    if (stream.channels > 0)
        facts += ", " + std::to_string(stream.channels) + (stream.channels == 1 ? " channel" : " channels") +
                 (stream.channelLayout.empty() ? "" : " (" + stream.channelLayout + ")");
    if (stream.bitDepth > 0) facts += ", " + std::to_string(stream.bitDepth) + " bits";
    if (!stream.sampleFormat.empty()) facts += ", decodes to " + stream.sampleFormat;
    if (stream.width > 0 && stream.height > 0)
        facts += ", " + std::to_string(stream.width) + "x" + std::to_string(stream.height);
    // A denominator above zero marks a known rate and guards the division. Three significant
    // digits are kept: 25/2 shows as 12.5, and 15000/1001 as 15.
    if (stream.frameRateDenominator > 0) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.3g",
                      static_cast<double>(stream.frameRateNumerator) / stream.frameRateDenominator);
        facts += std::string(", ") + rate + " fps";
    }
    if (!stream.pixelFormat.empty()) facts += ", " + stream.pixelFormat;
    if (stream.bitRate > 0) facts += ", " + std::to_string(stream.bitRate) + " bit/s";
    return "Stream " + std::to_string(stream.number) + " (" + stream.type + "): " + facts;
}

std::string TechnicalText(const TechnicalMetadata& technical) {
    std::string text = "Technical Metadata (FFmpeg):\n\n";
    // A reason for not reading takes precedence over any streams, so a failed read is not reported
    // as a file without streams.
    if (!technical.notRead.empty()) return text + "Not read: " + technical.notRead + "\n\n\n";
    if (technical.streams.empty()) return text + "No streams.\n\n\n";
    for (const StreamTechnical& stream : technical.streams) text += StreamTechnicalText(stream) + "\n";
    return text + "\n\n";
}

MediaMetadata MetadataOf(const RMFile& checker, const TrailingMetadata& trailing) {
    MediaMetadata metadata;
    // Without a content header the four texts stay unset; with one they are set, if perhaps empty.
    // Callers can tell the two cases apart.
    if (const ContentHeader* content = checker.Content()) {
        // A text the file leaves out is empty here, not the report's
        // placeholder.
        const auto text = [](std::int32_t length, const std::string& stored) {
            return length != 0 ? DisplayUtf8(stored) : std::string();
        };
        metadata.title = text(content->TitleLength(), content->Title());
        metadata.author = text(content->AuthorLength(), content->Author());
        metadata.copyright = text(content->CopyrightLength(), content->Copyright());
        metadata.comment = text(content->CommentLength(), content->Comment());
    }
    if (const PropertiesHeader* properties = checker.Properties()) {
        metadata.durationMs = properties->Duration();
        metadata.maxBitRate = properties->MaxBitRate();
        metadata.averageBitRate = properties->AverageBitRate();
    }
    for (const auto& media : checker.MediaProperties())
        metadata.streams.push_back({media->StreamNumber(), DisplayUtf8(media->MimeType()),
                                    DisplayUtf8(media->StreamName()), media->MaxBitRate(), media->AverageBitRate(),
                                    media->Duration()});
    // This is a copy, and the conversions below change only that. The caller's `trailing` keeps
    // the file's bytes and can still go to TrailingMetadataText with a callback.
    metadata.trailing = trailing;
    metadata.fileInfo = ReadFileInfo(checker);
    // ReadFileInfo returns texts as stored, so they are converted here, once; names need it as
    // much as values, since both come from the file.
    for (FileInfoProperty& property : metadata.fileInfo) {
        property.name = DisplayUtf8(property.name);
        property.value = DisplayUtf8(property.value);
    }
    for (RjmdProperty& property : metadata.trailing.rjmd) {
        property.name = DisplayUtf8(property.name);
        property.value = DisplayUtf8(property.value);
    }
    if (auto& tag = metadata.trailing.id3v1)
        for (std::string* text : {&tag->title, &tag->artist, &tag->album, &tag->year, &tag->comment})
            *text = DisplayUtf8(*text);
    return metadata;
}
