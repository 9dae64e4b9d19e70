#pragma once

#include "check/decode/LibAv.h"
#include "model/InputStream.h"

#include <cstdint>
#include <string>

// FFmpeg's demuxer for RealMedia and RealAudio, reading a file through a
// stream of our own: what the system refuses to read stays the stream's to
// tell, and no second open of the path is needed.
class AvInput {
public:
    AvInput(const LibAv& av, const InputStream& stream) : m_av(av), m_stream(stream.Duplicate()) {}
    ~AvInput();
    AvInput(const AvInput&) = delete;
    AvInput& operator=(const AvInput&) = delete;

    // Opens the demuxer, without its reading of the index where `ignoreIndex`
    // (the scan has every packet already, and FFmpeg's reading of a
    // shuffled index costs a great deal of time). Empty when it opened,
    // otherwise why not.
    std::string Open(bool ignoreIndex);

    AVFormatContext* Format() const { return m_format; }
    const InputStream& Stream() const { return m_stream; }
    // How far FFmpeg has read into the file.
    std::uint64_t Position() const { return m_position; }

private:
    static int ReadPacket(void* opaque, std::uint8_t* into, int size);
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);

    const LibAv& m_av;
    InputStream m_stream;
    std::uint64_t m_position = 0;
    AVFormatContext* m_format = nullptr;
    AVIOContext* m_io = nullptr;
};

class FFmpegLogSink;

// Opens FFmpeg's decoder for `stream` with every check it has, on the calling
// thread alone, its messages going to `sink`: `opening` names the context to
// the sink while it opens. Sets `context` and answers empty when it opened,
// otherwise answers why not.
std::string OpenDecoder(const LibAv& av, const AVStream& stream, FFmpegLogSink& sink, const AVCodecContext*& opening,
                        AVCodecContext*& context);

// FFmpeg's text of an error code, or where it has none (a decoder's own
// code), `otherwise`: a number means nothing to the person reading.
std::string AvErrorText(const LibAv& av, int code, const char* otherwise = "an error FFmpeg gives no words for");
// The same for a decoder that gave up without a word.
std::string GaveUpText(const LibAv& av, int code);
