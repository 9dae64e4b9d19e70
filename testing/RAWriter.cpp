/*
 * Builds RealAudio files in memory, and takes frames out of RealMedia files to fill them. Write
 * gets the header from Header, appends the frames and any trailing bytes, and then puts the sizes
 * over the zeros left for them. It does so at fixed offsets, which hold because those fields come
 * before the first text of varying length; a field added or widened ahead of them in Header means
 * new offsets in Write. Version3Audio and DnetAudio prepare an Audio to pass to Write, with frames
 * that FramesOf collects.
 */
#include "testing/RAWriter.h"

#include "testing/FFmpegFixtures.h"

#include <stdexcept>

namespace rawriter {

namespace {

// Version 4 and 5 count the data size from this far into the file.
constexpr std::uint32_t DataSizeFrom = 40;
// A packet header of object version 0: version, length, stream, time,
// group, flags.
constexpr std::size_t PacketHeaderLength = 12;

void U16(std::string& out, std::uint32_t value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void U32(std::string& out, std::uint32_t value) {
    U16(out, value >> 16);
    U16(out, value & 0xFFFF);
}

void Text8(std::string& out, const std::string& text) {
    if (text.size() > 255) throw std::invalid_argument("a RealAudio text holds at most 255 bytes");
    out += static_cast<char>(text.size());
    out += text;
}

void Texts(std::string& out, const Audio& audio) {
    Text8(out, audio.title);
    Text8(out, audio.author);
    Text8(out, audio.copyright);
    Text8(out, audio.comment);
}

// Four bytes replace four, so nothing after the field moves.
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    std::string field;
    U32(field, value);
    bytes.replace(at, 4, field);
}

// The first frame speaks for all, since Write throws on one of another size; with no frames the
// size is 0.
std::uint32_t FrameSize(const Audio& audio) {
    return audio.frames.empty() ? 0 : static_cast<std::uint32_t>(audio.frames.front().size());
}

// The header without the audio, its sizes still to be put in.
std::string Header(const Audio& audio) {
    std::string out = ".ra\xFD";
    U16(out, audio.version);
    if (audio.version == 3) {
        U16(out, 0);  // the header size, counted from the next byte
        out.append(8, '\0');
        U16(out, audio.bytesPerMinute);
        U32(out, 0);  // the data size
        Texts(out, audio);
        out += '\0';
        Text8(out, "lpcJ");
        // Counted from offset 8, just past the size field. With four empty texts the header is 32
        // bytes long and 24 is stored; the longest texts give 1044, which still fits two bytes.
        const std::size_t headerSize = out.size() - 8;
        out[6] = static_cast<char>(headerSize >> 8);
        out[7] = static_cast<char>(headerSize & 0xFF);
        return out;
    }
    const std::uint32_t frame = FrameSize(audio);
    U16(out, 0);
    out += audio.version == 4 ? ".ra4" : ".ra5";
    U32(out, 0);  // the data size
    U16(out, audio.version);
    U32(out, 0);  // the header size, less 16
    U16(out, audio.flavor);
    U32(out, frame);  // coded frame size
    U32(out, 0);      // the audio's bytes
    U32(out, audio.bytesPerMinute);
    U32(out, audio.bytesPerMinute);
    U16(out, audio.subPacketHeight);
    U16(out, frame);
    U16(out, audio.subPacketSize);
    U16(out, 0);
    if (audio.version == 5) {
        U16(out, audio.sampleRate);
        U16(out, 0);
        U16(out, audio.sampleSize);
    }
    U16(out, audio.sampleRate);
    U16(out, 0);
    U16(out, audio.sampleSize);
    U16(out, audio.channels);
    if (audio.version == 5) {
        // No length byte goes before these two in version 5, so each needs four characters for the
        // fields after it to keep their places; longer ones are cut.
        out += audio.interleaver.substr(0, 4);
        out += audio.fourcc.substr(0, 4);
    } else {
        Text8(out, audio.interleaver);
        Text8(out, audio.fourcc);
    }
    // The length is passed because the text starts with a zero byte, where a plain C string would
    // end.
    out += std::string("\0\3\0", 3);
    Texts(out, audio);
    return out;
}

}  // namespace

// Agrees with Write because both use Header, and the sizes put in later do not change its length.
std::size_t AudioStart(const Audio& audio) { return Header(audio).size(); }

std::string Write(const Audio& audio) {
    std::string file = Header(audio);
    const std::size_t start = file.size();
    std::uint32_t audioBytes = 0;
    for (const std::string& frame : audio.frames) {
        if (frame.size() != FrameSize(audio)) throw std::invalid_argument("RealAudio frames are of one size");
        file += frame;
        audioBytes += static_cast<std::uint32_t>(frame.size());
    }
    file += audio.trailing;
    if (audio.version == 3) {
        Put32(file, 18, audioBytes);
    } else {
        // Takes in the trailing bytes, unlike audioBytes, which counts frames only: a file of 1000
        // bytes stores 960 here.
        Put32(file, 12, static_cast<std::uint32_t>(file.size()) - DataSizeFrom);
        Put32(file, 18, static_cast<std::uint32_t>(start - 16));
        Put32(file, 28, audioBytes);
    }
    return file;
}

std::vector<std::string> FramesOf(const std::string& realMedia, std::uint32_t stream) {
    std::vector<std::string> frames;
    // A packet that is all header is passed over, as it would give an empty frame.
    for (const ffmpegfixtures::Packet& packet : ffmpegfixtures::PacketsOf(realMedia))
        if (packet.stream == stream && packet.length > PacketHeaderLength)
            frames.push_back(realMedia.substr(packet.offset + PacketHeaderLength, packet.length - PacketHeaderLength));
    return frames;
}

Audio Version3Audio(const std::string& fixturesFolder) {
    Audio audio;
    audio.version = 3;
    audio.bytesPerMinute = 60000;
    audio.title = "A sine";
    audio.author = "The tests";
    audio.copyright = "2026";
    audio.frames = FramesOf(ffmpegfixtures::ReadWhole(fixturesFolder + "/ffmpeg-real144-audio.rm"), 0);
    return audio;
}

Audio DnetAudio(const std::string& fixturesFolder, std::uint16_t version) {
    Audio audio;
    audio.version = version;
    audio.flavor = 5;
    audio.sampleRate = 32000;
    audio.channels = 1;
    // 384-byte frames of 1536 samples at 32 kHz: 384 * 32000 / 1536 bytes a
    // second.
    audio.bytesPerMinute = 384 * 32000 / 1536 * 60;
    audio.title = "A sine in AC-3";
    audio.author = "The tests";
    audio.copyright = "2026 Vornix";
    audio.frames = FramesOf(ffmpegfixtures::ReadWhole(fixturesFolder + "/ffmpeg-ac3-32k.rm"), 0);
    return audio;
}

}  // namespace rawriter
