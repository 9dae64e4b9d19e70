/*
 * Feeds FFmpeg's "rm" demuxer from an InputStream and opens decoders for the streams it finds.
 * Open hands FFmpeg an I/O context that carries `this`, so its reads and seeks come back to
 * ReadPacket and Seek, which share m_position. OpenDecoder works apart from the class, and both
 * turn FFmpeg's error codes into text through AvErrorText.
 */
#include "check/decode/AvInput.h"

#include "check/decode/FFmpegLog.h"

namespace {

constexpr int IoBufferSize = 64 << 10;
// What a decoder is asked to look for: every check it has, and an error
// rather than a guess where a check fails.
constexpr int CarefulRecognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;

}  // namespace

AvInput::~AvInput() {
    // The demuxer goes first, as it may still use m_io while closing; with a custom I/O context
    // FFmpeg leaves m_io to its owner.
    m_av.avformat_close_input(&m_format);
    if (m_io != nullptr) {
        // Freed through m_io, not through a pointer kept from Open: FFmpeg may have replaced the
        // buffer with another.
        m_av.av_freep(&m_io->buffer);
        m_av.avio_context_free(&m_io);
    }
}

int AvInput::ReadPacket(void* opaque, std::uint8_t* into, int size) {
    auto* input = static_cast<AvInput*>(opaque);
    const std::size_t read = input->m_stream.ReadAt(input->m_position, into, static_cast<std::size_t>(size));
    input->m_position += read;
    // A short read is passed on as it is, but a read of nothing must be told as the end, since
    // FFmpeg does not take 0 for it.
    return read == 0 ? AVERROR_EOF : static_cast<int>(read);
}

std::int64_t AvInput::Seek(void* opaque, std::int64_t offset, int whence) {
    auto* input = static_cast<AvInput*>(opaque);
    const auto length = static_cast<std::int64_t>(input->m_stream.Length());
    // AVSEEK_FORCE is a flag that may be added to any whence, so it is masked out before the
    // cases. AVSEEK_SIZE only asks for the length and leaves the position alone.
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return length;
        case SEEK_SET: break;
        case SEEK_CUR: offset += static_cast<std::int64_t>(input->m_position); break;
        case SEEK_END: offset += length; break;
        default: return -1;
    }
    // SEEK_END with -100 in a file of 1000 bytes gives 900. Only a target before the start is
    // refused; one past the end is stored as it is.
    if (offset < 0) return -1;
    input->m_position = static_cast<std::uint64_t>(offset);
    return offset;
}

std::string AvInput::Open(bool ignoreIndex) {
    auto* buffer = static_cast<unsigned char*>(m_av.av_malloc(IoBufferSize));
    m_format = m_av.avformat_alloc_context();
    if (buffer != nullptr)
        m_io = m_av.avio_alloc_context(buffer, IoBufferSize, 0, this, &AvInput::ReadPacket, nullptr, &AvInput::Seek);
    if (m_io == nullptr || m_format == nullptr) {
        // The buffer is this function's until an I/O context has taken it. Whichever of the two
        // contexts was made is left to the destructor.
        if (m_io == nullptr) m_av.av_freep(&buffer);
        return "out of memory";
    }
    m_format->pb = m_io;
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (ignoreIndex) m_format->flags |= AVFMT_FLAG_IGNIDX;
    // On failure FFmpeg frees the context and leaves the pointer null.
    const int opened = m_av.avformat_open_input(&m_format, nullptr, m_av.av_find_input_format("rm"), nullptr);
    if (opened < 0) return "FFmpeg could not read the file: " + AvErrorText(m_av, opened);
    return {};
}

std::string AvErrorText(const LibAv& av, int code, const char* otherwise) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // For a code it does not know, av_strerror fills in a generic text and returns a negative
    // value; `otherwise` replaces that text.
    if (av.av_strerror(code, text, sizeof text) < 0) return otherwise;
    return text;
}

std::string GaveUpText(const LibAv& av, int code) {
    return AvErrorText(av, code, "the decoder gave up on it without saying why");
}

std::string OpenDecoder(const LibAv& av, const AVStream& stream, FFmpegLogSink& sink, const AVCodecContext*& opening,
                        AVCodecContext*& context) {
    const AVCodecID id = stream.codecpar->codec_id;
    if (id == AV_CODEC_ID_NONE) return "FFmpeg does not know its codec";
    const AVCodec* decoder = av.avcodec_find_decoder(id);
    if (decoder == nullptr) return std::string("FFmpeg has no decoder for ") + av.avcodec_get_name(id);
    AVCodecContext* made = av.avcodec_alloc_context3(decoder);
    if (made == nullptr) return "out of memory";
    // `made` is owned here until the last step: each failure from here on frees it, and `context`
    // is left untouched.
    if (const int copied = av.avcodec_parameters_to_context(made, stream.codecpar); copied < 0) {
        av.avcodec_free_context(&made);
        return "FFmpeg refused the stream's header (" + AvErrorText(av, copied) + ")";
    }
    // One thread, this one: its messages must reach the sink.
    made->thread_count = 1;
    made->err_recognition = CarefulRecognition;
    made->pkt_timebase = stream.time_base;
    // CodecOf compares this pointer with the sink to tell which codec logged a message.
    made->opaque = &sink;
    // The decoder can log while it opens, before the caller has `context`. The name is taken back
    // right after, before a failed context is freed.
    opening = made;
    const int opened = av.avcodec_open2(made, decoder, nullptr);
    opening = nullptr;
    if (opened < 0) {
        std::string why = "its decoder refused the stream's parameters (" + AvErrorText(av, opened) + ")";
        av.avcodec_free_context(&made);
        return why;
    }
    context = made;
    return {};
}
