#pragma once

#include "check/decode/LibAv.h"

#include <cstdint>
#include <functional>
#include <string>

// FFmpeg's parser of a codec, run on what its demuxer reads as the demuxer
// itself would run it (the demuxer is then told not to), but with a bound.
//
// The AC-3 parser gathers everything up to the next frame's sync word into
// the frame before: a stream of fill or noise without one would become one
// packet as large as the file, held twice in memory. Here a parser that has
// taken MostHeld bytes without making a frame hands over what it holds and
// starts afresh; on sound streams, whose frames are a few KiB, it never does.
class FrameParser {
public:
    static constexpr std::uint64_t MostHeld = std::uint64_t{1} << 20;

    // Each frame the parser makes, with the file position of the read it
    // started in (or -1). Its bytes are the parser's, valid during the call.
    using Hand = std::function<void(AVPacket& frame)>;

    FrameParser(const LibAv& av, const AVStream& stream, Hand hand);
    ~FrameParser();
    FrameParser(const FrameParser&) = delete;
    FrameParser& operator=(const FrameParser&) = delete;

    // Empty when the parser is ready, otherwise why not.
    const std::string& Refused() const { return m_refused; }

    // What the demuxer read, in the order read.
    void Feed(const AVPacket& read);
    // Hands over what the parser still holds: at the end of the stream.
    void Flush();

    // Whether FFmpeg has a parser for `codec`: its demuxer's parsing of a
    // stream of one changes what the decoder is handed.
    static bool HasParser(const LibAv& av, AVCodecID codec);

private:
    // One call of the parser, which hands over the frame it made, if any
    // (`made`); answers the bytes it took.
    int ParseOnce(const std::uint8_t* data, int size, std::int64_t position, bool& made);
    void Open();

    const LibAv& m_av;
    AVCodecID m_codec;
    Hand m_hand;
    std::string m_refused;
    AVCodecParserContext* m_parser = nullptr;
    // The parser's own view of the stream's parameters, as the demuxer keeps
    // one apart from any decoder's.
    AVCodecContext* m_context = nullptr;
    AVPacket* m_frame = nullptr;
    std::uint64_t m_held = 0;  // bytes taken since the last frame
};
