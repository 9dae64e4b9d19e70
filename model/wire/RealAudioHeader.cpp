/*
 * Turns the leading bytes of a RealAudio header into a RealAudioHeader. Recognise screens them,
 * FieldsLength tells how many the fixed fields need, and a Texts cursor walks the length-prefixed
 * strings of versions 3 and 4. Bytes that run out within those strings do not fail DecodeFields
 * but clear `whole`; Decode is stricter, for version 4 only. A version 5 header's texts take a
 * separate ReadFileTexts call after decoding.
 */
#include "model/wire/RealAudioHeader.h"

namespace wire {

namespace {

constexpr std::uint8_t Magic[RealAudioHeader::MagicLength] = {'.', 'r', 'a', 0xFD};

// Reads u8-length texts one after the other; stops for good at the first
// that runs past the bytes.
class Texts {
public:
    Texts(const std::uint8_t* bytes, std::size_t available, std::size_t at)
        : m_bytes(bytes), m_available(available), m_at(at) {}

    // An empty text succeeds and uses up its length byte. With 10 bytes and the cursor at 7, a
    // length of 2 just fits, while 3 exceeds 10 - 7 - 1 and moves the cursor to the end, so later
    // calls fail too.
    bool Next(std::string& text) {
        if (m_at >= m_available) return false;
        const std::size_t length = m_bytes[m_at];
        if (length > m_available - m_at - 1) {
            m_at = m_available;
            return false;
        }
        text.assign(reinterpret_cast<const char*>(m_bytes + m_at + 1), length);
        m_at += 1 + length;
        return true;
    }
    // May carry the cursor past the end; Next compares before it subtracts, so it then simply
    // fails.
    void Skip(std::size_t count) { m_at += count; }

private:
    const std::uint8_t* m_bytes;
    std::size_t m_available;
    std::size_t m_at;
};

std::string TagText(const TagBytes& tag) { return std::string(tag.begin(), tag.end()); }

}  // namespace

bool RealAudioHeader::Recognise(const std::uint8_t* bytes, std::size_t available) {
    if (available < Version.End()) return false;
    for (std::size_t i = 0; i < MagicLength; ++i)
        if (bytes[i] != Magic[i]) return false;
    const std::uint16_t version = Version.Get(bytes);
    return version >= 3 && version <= 5;
}

std::size_t RealAudioHeader::FieldsLength(std::uint16_t version) {
    return version == 3 ? Version3::TextsAt : version == 4 ? Version4::InterleaverAt : Version5::Length;
}

std::optional<RealAudioHeader> RealAudioHeader::Decode(const std::uint8_t* bytes, std::size_t available) {
    auto header = DecodeFields(bytes, available);
    // A version 4 header cut off before its codec name is refused; one cut off later, say in the
    // title, is still returned.
    if (header && !header->whole && header->version == 4 && header->fourcc.empty()) return std::nullopt;
    return header;
}

std::optional<RealAudioHeader> RealAudioHeader::DecodeFields(const std::uint8_t* bytes, std::size_t available) {
    if (!Recognise(bytes, available)) return std::nullopt;
    RealAudioHeader header;
    header.version = Version.Get(bytes);
    if (available < FieldsLength(header.version)) return std::nullopt;
    if (header.version == 3) {
        // The size field ends at byte 8, so a stored 100 puts the audio at 108.
        header.audioStart = Version3::HeaderSize.End() + Version3::HeaderSize.Get(bytes);
        header.bytesPerMinute = Version3::BytesPerMinute.Get(bytes);
        header.dataSize = Version3::DataSize.Get(bytes);
        Texts texts(bytes, available, Version3::TextsAt);
        header.whole = texts.Next(header.title) && texts.Next(header.author) && texts.Next(header.copyright) &&
                       texts.Next(header.comment);
        return header;
    }
    header.dataSize = Version4::DataSize.Get(bytes);
    header.audioStart = Version4::HeaderSize.Get(bytes) + static_cast<std::uint32_t>(Version4::AudioStartSurplus);
    header.flavor = Version4::Flavor.Get(bytes);
    header.codedFrameSize = Version4::CodedFrameSize.Get(bytes);
    header.audioBytes = Version4::AudioBytes.Get(bytes);
    header.bytesPerMinute = Version4::BytesPerMinute.Get(bytes);
    header.subPacketHeight = Version4::SubPacketHeight.Get(bytes);
    header.frameSize = Version4::FrameSize.Get(bytes);
    header.subPacketSize = Version4::SubPacketSize.Get(bytes);
    if (header.version == 5) {
        // Version 4's offsets cannot serve from here on: byte 54 holds the sample rate in version
        // 5 but the channel count in version 4.
        header.sampleRate = Version5::SampleRate.Get(bytes);
        header.sampleSize = Version5::SampleSize.Get(bytes);
        header.channels = Version5::Channels.Get(bytes);
        header.interleaver = TagText(Version5::Interleaver.Get(bytes));
        header.fourcc = TagText(Version5::FourCC.Get(bytes));
        return header;
    }
    header.sampleRate = Version4::SampleRate.Get(bytes);
    header.sampleSize = Version4::SampleSize.Get(bytes);
    header.channels = Version4::Channels.Get(bytes);
    Texts texts(bytes, available, Version4::InterleaverAt);
    if (!texts.Next(header.interleaver) || !texts.Next(header.fourcc)) {
        // The interleaver may have been read before the codec name ran out; clearing it leaves
        // both empty together.
        header.interleaver.clear();
        header.whole = false;
        header.namesRead = false;
        return header;
    }
    // Three bytes nobody has explained, then the texts.
    texts.Skip(3);
    header.whole = texts.Next(header.title) && texts.Next(header.author) && texts.Next(header.copyright) &&
                   texts.Next(header.comment);
    return header;
}

// Versions 3 and 4 had their texts read while decoding, so for them this only reports `whole`. For
// version 5 it replaces the `whole` that DecodeFields left true without looking at the texts.
bool RealAudioHeader::ReadFileTexts(const std::uint8_t* bytes, std::size_t available) {
    if (version != 5) return whole;
    Texts texts(bytes, available, Version5::TextsAt);
    whole = texts.Next(title) && texts.Next(author) && texts.Next(copyright) && texts.Next(comment);
    return whole;
}

}  // namespace wire
