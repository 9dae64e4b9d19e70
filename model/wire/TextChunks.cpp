#include "model/wire/TextChunks.h"

#include <algorithm>
#include <string_view>

namespace wire {

namespace {

// Reads texts and the fields between them front to back, failing once the
// bytes available run out.
class TextReader {
public:
    TextReader(const std::uint8_t* bytes, std::size_t available, std::size_t from)
        : m_bytes(bytes), m_available(available), m_at(from) {}

    template <typename Value>
    bool Field(wire::Field<Value> field, Value& value) {
        if (m_available < m_at + field.End()) return false;
        value = field.Get(m_bytes + m_at);
        m_at += field.End();
        return true;
    }
    bool Text(std::size_t length, std::string& text) {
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

// Appends a field, written at its place counted from the end of the bytes so
// far.
template <typename Value>
void Append(std::vector<std::uint8_t>& bytes, wire::Field<Value> field, Value value) {
    const std::size_t at = bytes.size();
    bytes.resize(at + field.End());
    field.Put(bytes.data() + at, value);
}

// A text as long as its length field can say.
std::string_view Limited(const std::string& text, std::size_t longest) {
    return std::string_view(text).substr(0, longest);
}

void AppendText(std::vector<std::uint8_t>& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

}  // namespace

std::optional<MediaProperties> MediaProperties::Decode(const std::uint8_t* bytes, std::size_t available) {
    if (available < FixedLength) return std::nullopt;
    MediaProperties media;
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
    if (!reader.Text(StreamNameLength.Get(bytes), media.streamName) || !reader.Field(MimeTypeLength, mimeLength) ||
        !reader.Text(mimeLength, media.mimeType) || !reader.Field(TypeSpecificLength, media.typeSpecificLength))
        return std::nullopt;
    return media;
}

std::vector<std::uint8_t> MediaProperties::Encode() const {
    const std::string_view name = Limited(streamName, 0xFF);
    const std::string_view mime = Limited(mimeType, 0xFF);
    std::vector<std::uint8_t> bytes(FixedLength);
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
    AppendText(bytes, name);
    Append(bytes, MimeTypeLength, static_cast<std::uint8_t>(mime.size()));
    AppendText(bytes, mime);
    Append(bytes, TypeSpecificLength, typeSpecificLength);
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
    const std::string_view title = Limited(this->title, 0xFFFF);
    std::vector<std::uint8_t> bytes(FixedLength);
    preamble.EncodeInto(bytes.data());
    TitleLength.Put(bytes.data(), static_cast<std::uint16_t>(title.size()));
    AppendText(bytes, title);
    for (const std::string* text : {&author, &copyright, &comment}) {
        const std::string_view limited = Limited(*text, 0xFFFF);
        Append(bytes, TextLength, static_cast<std::uint16_t>(limited.size()));
        AppendText(bytes, limited);
    }
    return bytes;
}

}  // namespace wire
