/*
 * Cuts the bytes of a stream into codec frames with FFmpeg's parser and hands each frame to
 * m_hand. Feed and Flush both go through ParseOnce; Flush also closes the parser, after which Feed
 * does nothing. A setup that fails leaves its reason in m_refused.
 */
#include "check/decode/FrameParser.h"

#include "check/decode/AvInput.h"

#include <algorithm>
#include <utility>

FrameParser::FrameParser(const LibAv& av, const AVStream& stream, Hand hand)
    : m_av(av), m_codec(stream.codecpar->codec_id), m_hand(std::move(hand)) {
    m_context = m_av.avcodec_alloc_context3(nullptr);
    m_frame = m_av.av_packet_alloc();
    if (m_context == nullptr || m_frame == nullptr) {
        m_refused = "out of memory";
        return;
    }
    if (const int copied = m_av.avcodec_parameters_to_context(m_context, stream.codecpar); copied < 0) {
        m_refused = "FFmpeg refused the stream's header (" + AvErrorText(m_av, copied) + ")";
        return;
    }
    Open();
}

FrameParser::~FrameParser() {
    if (m_parser != nullptr) m_av.av_parser_close(m_parser);
    if (m_frame != nullptr) *m_frame = AVPacket{};  // its bytes are the parser's
    m_av.av_packet_free(&m_frame);
    m_av.avcodec_free_context(&m_context);
}

void FrameParser::Open() {
    m_parser = m_av.av_parser_init(m_codec);
    m_held = 0;
    if (m_parser == nullptr) m_refused = "FFmpeg has no parser for " + std::string(m_av.avcodec_get_name(m_codec));
}

bool FrameParser::HasParser(const LibAv& av, AVCodecID codec) {
    AVCodecParserContext* parser = av.av_parser_init(codec);
    if (parser == nullptr) return false;
    av.av_parser_close(parser);
    return true;
}

void FrameParser::Feed(const AVPacket& read) {
    if (m_parser == nullptr) return;
    const std::uint8_t* data = read.data;
    int size = read.size;
    // As FFmpeg's demuxer does: the position goes with the read's first call.
    std::int64_t position = read.pos;
    while (size > 0) {
        bool made = false;
        const int used = ParseOnce(data, size, position, made);
        // A parser that neither takes bytes nor makes a frame would be
        // called for ever.
        if (used == 0 && !made) break;
        // Only the first bytes of the read lie at its position; later calls pass -1, no position
        // known.
        position = -1;
        data += used;
        size -= used;
        m_held += static_cast<std::uint64_t>(used);
        // m_held counts the bytes taken since the last frame. Past MostHeld the parser is made to
        // give up what it has gathered and a new one takes the rest of the read, so that data
        // without frame boundaries cannot pile up without end.
        if (m_held > MostHeld) {
            Flush();
            Open();
            if (m_parser == nullptr) return;
        }
    }
}

void FrameParser::Flush() {
    if (m_parser == nullptr) return;
    // A flushing call makes at most one frame each time; the parser is done
    // when one makes none.
    bool made = false;
    do {
        ParseOnce(nullptr, 0, -1, made);
    } while (made);
    m_av.av_parser_close(m_parser);
    m_parser = nullptr;
}

int FrameParser::ParseOnce(const std::uint8_t* data, int size, std::int64_t position, bool& made) {
    std::uint8_t* bytes = nullptr;
    int length = 0;
    const int used = m_av.av_parser_parse2(m_parser, m_context, &bytes, &length, data, size, AV_NOPTS_VALUE,
                                           AV_NOPTS_VALUE, position);
    m_frame->data = bytes;
    m_frame->size = length;
    made = length > 0;
    if (made) {
        // The packet only borrows its bytes, which the next parser call may overwrite: m_hand must
        // copy what it wants to keep.
        m_frame->pos = m_parser->pos;
        m_held = 0;
        m_hand(*m_frame);
    }
    // An error counts as no bytes taken, so Feed never steps backwards and stops if no frame was
    // made either.
    return std::max(used, 0);
}
