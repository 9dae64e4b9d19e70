/*
 * Converts media properties and content chunks between bytes and structs. The first text's length
 * has a fixed place, but each later length field shifts with the texts before it, so TextReader
 * and TextWriter step through that part in order. Decoding gives nothing when the bytes run out;
 * encoding sizes its buffer first and then writes without bounds checks.
 */
#include "model/wire/TextChunks.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace wire {

namespace {

// Reads texts and the fields between them front to back, failing once the
// bytes available run out.
class TextReader {
public:
    TextReader(const std::uint8_t* bytes, std::size_t available, std::size_t from)
        : m_bytes(bytes), m_available(available), m_at(from) {}

    // The field's offset counts from the cursor, not the chunk's start. The wire:: prefix is
    // needed because the method's name hides the template inside the class.
    template <typename Value>
    bool Field(wire::Field<Value> field, Value& value) {
        if (m_available < m_at + field.End()) return false;
        value = field.Get(m_bytes + m_at);
        m_at += field.End();
        return true;
    }
    bool Text(std::size_t length, std::string& text) {
        // The subtraction cannot wrap while the cursor stays within the bytes: callers check
        // FixedLength before starting there, and both methods advance only after their test.
        if (m_available - m_at < length) return false;
        text.assign(reinterpret_cast<const char*>(m_bytes + m_at), length);
        m_at += length;
        return true;
    }

private:
    const std::uint8_t* m_bytes;
    std::size_t m_available;
    std::size_t m_at;
};

// Writes texts and the fields between them front to back into bytes sized
// for them beforehand.
class TextWriter {
public:
    TextWriter(std::uint8_t* bytes, std::size_t from) : m_at(bytes + from) {}

    // Both arguments deduce Value, so callers must cast a number to the field's exact type.
    template <typename Value>
    void Field(wire::Field<Value> field, Value value) {
        field.Put(m_at, value);
        m_at += field.End();
    }
    void Text(std::string_view text) {
        std::copy(text.begin(), text.end(), m_at);
        m_at += text.size();
    }

private:
    std::uint8_t* m_at;
};

// A text as long as its length field can say.
std::string_view Limited(const std::string& text, std::size_t longest) {
    // The view borrows the string, which must outlive it. A 300-byte name is cut to 255; uncut,
    // its one-byte length would be stored as 300 - 256 = 44 with 300 bytes following.
    return std::string_view(text).substr(0, longest);
}

}  // namespace

std::optional<MediaProperties> MediaProperties::Decode(const std::uint8_t* bytes, std::size_t available) {
    if (available < FixedLength) return std::nullopt;
    MediaProperties media;
    // Dereferenced untested, so Preamble::Decode has to succeed whenever FixedLength bytes are
    // available.
    media.preamble = *Preamble::Decode(bytes, available);
    media.streamNumber = StreamNumber.Get(bytes);
    media.maxBitRate = MaxBitRate.Get(bytes);
    media.averageBitRate = AverageBitRate.Get(bytes);
    media.maxPacketSize = MaxPacketSize.Get(bytes);
    media.averagePacketSize = AveragePacketSize.Get(bytes);
    media.startTime = StartTime.Get(bytes);
    media.preroll = Preroll.Get(bytes);
    media.duration = Duration.Get(bytes);
    TextReader reader(bytes, available, FixedLength);
    std::uint8_t mimeLength = 0;
    // The order matters: || stops at the first failure, so mimeLength is filled before it is used.
    // The type-specific length is not compared with the bytes that remain.
    if (!reader.Text(StreamNameLength.Get(bytes), media.streamName) || !reader.Field(MimeTypeLength, mimeLength) ||
        !reader.Text(mimeLength, media.mimeType) || !reader.Field(TypeSpecificLength, media.typeSpecificLength))
        return std::nullopt;
    return media;
}

std::vector<std::uint8_t> MediaProperties::Encode() const {
    const std::string_view name = Limited(streamName, 0xFF);
    const std::string_view mime = Limited(mimeType, 0xFF);
    // Sized from the cut texts, not the members. Of the type-specific data only the length is
    // written.
    std::vector<std::uint8_t> bytes(TypeSpecificAt(name.size(), mime.size()));
    std::uint8_t* b = bytes.data();
    preamble.EncodeInto(b);
    StreamNumber.Put(b, streamNumber);
    MaxBitRate.Put(b, maxBitRate);
    AverageBitRate.Put(b, averageBitRate);
    MaxPacketSize.Put(b, maxPacketSize);
    AveragePacketSize.Put(b, averagePacketSize);
    StartTime.Put(b, startTime);
    Preroll.Put(b, preroll);
    Duration.Put(b, duration);
    StreamNameLength.Put(b, static_cast<std::uint8_t>(name.size()));
    TextWriter writer(b, FixedLength);
    writer.Text(name);
    writer.Field(MimeTypeLength, static_cast<std::uint8_t>(mime.size()));
    writer.Text(mime);
    writer.Field(TypeSpecificLength, typeSpecificLength);
    return bytes;
}

std::optional<Content> Content::Decode(const std::uint8_t* bytes, std::size_t available) {
    if (available < FixedLength) return std::nullopt;
    Content content;
    content.preamble = *Preamble::Decode(bytes, available);
    TextReader reader(bytes, available, FixedLength);
    std::uint16_t authorLength = 0;
    std::uint16_t copyrightLength = 0;
    std::uint16_t commentLength = 0;
    if (!reader.Text(TitleLength.Get(bytes), content.title) || !reader.Field(TextLength, authorLength) ||
        !reader.Text(authorLength, content.author) || !reader.Field(TextLength, copyrightLength) ||
        !reader.Text(copyrightLength, content.copyright) || !reader.Field(TextLength, commentLength) ||
        !reader.Text(commentLength, content.comment))
        return std::nullopt;
    return content;
}

std::vector<std::uint8_t> Content::Encode() const {
    const std::string_view texts[] = {Limited(title, 0xFFFF), Limited(author, 0xFFFF), Limited(copyright, 0xFFFF),
                                      Limited(comment, 0xFFFF)};
    // Has to cover the length fields of all four texts; texts of 5, 3, 0 and 10 bytes then add 18.
    std::size_t length = LengthWithoutTexts;
    for (const std::string_view text : texts) length += text.size();
    std::vector<std::uint8_t> bytes(length);
    preamble.EncodeInto(bytes.data());
    TitleLength.Put(bytes.data(), static_cast<std::uint16_t>(texts[0].size()));
    TextWriter writer(bytes.data(), FixedLength);
    writer.Text(texts[0]);
    // Starts at 1 because the title's length is already in place. An empty text still gets its
    // length field, which Decode expects.
    for (std::size_t i = 1; i < std::size(texts); ++i) {
        writer.Field(TextLength, static_cast<std::uint16_t>(texts[i].size()));
        writer.Text(texts[i]);
    }
    return bytes;
}

}  // namespace wire
