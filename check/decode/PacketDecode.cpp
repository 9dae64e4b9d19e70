#include "check/decode/PacketDecode.h"

#include "check/decode/FFmpegLog.h"
#include "check/decode/LibAv.h"
#include "check/scan/FindingList.h"
#include "model/WireLayout.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <utility>

namespace {

constexpr int IoBufferSize = 64 << 10;
// What a decoder is asked to look for: every check it has, and an error
// rather than a guess where a check fails.
constexpr int CarefulRecognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;

std::string ErrorText(const LibAv& av, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av.av_strerror(code, text, sizeof text);
    return text;
}

// For a decoder that gave up without a word: FFmpeg's text of the error,
// or where it has none (a decoder's own code), the number.
std::string GaveUp(const LibAv& av, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av.av_strerror(code, text, sizeof text) < 0)
        return "the decoder gave up on it (error " + std::to_string(code) + ")";
    return text;
}

bool IsLogical(const std::string& mimeType) { return mimeType.rfind("logical-", 0) == 0; }

class Session final : public FFmpegLogSink {
public:
    Session(const LibAv& av, const RMFile& checker, const InputStream& stream, PacketScan& scan,
            const DecodeProgress& progress)
        : m_av(av),
          m_progress(progress),
          m_checker(checker),
          m_stream(stream.Duplicate()),
          m_scan(scan),
          m_findings(scan.findings),
          m_handed(scan.packets.size(), false) {
        m_byOffset.reserve(scan.packets.size());
        for (std::size_t i = 0; i < scan.packets.size(); ++i)
            m_byOffset.emplace_back(std::uint64_t{scan.packets[i].offset}, i);
        std::sort(m_byOffset.begin(), m_byOffset.end());
    }

    ~Session() {
        for (Codec& codec : m_codecs) m_av.avcodec_free_context(&codec.context);
        m_av.av_packet_free(&m_packet);
        m_av.av_frame_free(&m_frame);
        m_av.avformat_close_input(&m_format);
        if (m_io != nullptr) {
            m_av.av_freep(&m_io->buffer);
            m_av.avio_context_free(&m_io);
        }
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    DecodeResult Run() {
        const FFmpegLogScope routed(*this);
        if (!Open()) return std::move(m_result);
        OpenCodecs();
        m_packet = m_av.av_packet_alloc();
        m_frame = m_av.av_frame_alloc();
        if (m_packet == nullptr || m_frame == nullptr) {
            m_result.notDecoded = "out of memory";
            return std::move(m_result);
        }
        const std::uint64_t length = m_stream.Length();
        for (;;) {
            if (m_progress && !m_progress(std::min(m_position, length), length)) {
                m_result.cancelled = true;
                m_result.notDecoded = "the decode was cancelled";
                m_findings.Close();
                return std::move(m_result);
            }
            const int read = m_av.av_read_frame(m_format, m_packet);
            if (read == AVERROR(EAGAIN)) continue;
            if (read < 0) break;
            const int index = m_packet->stream_index;
            if (index >= 0 && static_cast<std::size_t>(index) < m_codecs.size()) {
                Codec& codec = m_codecs[static_cast<std::size_t>(index)];
                if (codec.context != nullptr) Decode(codec, m_packet);
            }
            m_av.av_packet_unref(m_packet);
        }
        for (Codec& codec : m_codecs)
            if (codec.context != nullptr) Decode(codec, nullptr);
        for (Codec& codec : m_codecs)
            if (codec.context != nullptr) CheckCoverage(codec);
        m_findings.Close();
        return std::move(m_result);
    }

    void Error(const AVCodecContext* codec, const std::string& text) override {
        // The demuxer's complaints are about the structure, which the scan
        // has judged on its own.
        if (codec != nullptr && codec == m_decoding) m_words.push_back(text);
    }

private:
    struct Codec {
        AVCodecContext* context = nullptr;
        std::size_t result = 0;  // place in m_result.streams
        bool video = false;
        // The last packet handed over, for what the decoder says at the end.
        std::int64_t lastPosition = -1;
        std::int64_t lastPts = AV_NOPTS_VALUE;
        int lastSize = 0;
    };

    static int ReadPacket(void* opaque, std::uint8_t* into, int size) {
        auto* session = static_cast<Session*>(opaque);
        const std::size_t read = session->m_stream.ReadAt(session->m_position, into, static_cast<std::size_t>(size));
        session->m_position += read;
        return read == 0 ? AVERROR_EOF : static_cast<int>(read);
    }

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
        auto* session = static_cast<Session*>(opaque);
        const auto length = static_cast<std::int64_t>(session->m_stream.Length());
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: return length;
            case SEEK_SET: break;
            case SEEK_CUR: offset += static_cast<std::int64_t>(session->m_position); break;
            case SEEK_END: offset += length; break;
            default: return -1;
        }
        if (offset < 0) return -1;
        session->m_position = static_cast<std::uint64_t>(offset);
        return offset;
    }

    bool Open() {
        auto* buffer = static_cast<unsigned char*>(m_av.av_malloc(IoBufferSize));
        m_format = m_av.avformat_alloc_context();
        if (buffer != nullptr)
            m_io =
                m_av.avio_alloc_context(buffer, IoBufferSize, 0, this, &Session::ReadPacket, nullptr, &Session::Seek);
        if (m_io == nullptr || m_format == nullptr) {
            if (m_io == nullptr) m_av.av_freep(&buffer);
            m_result.notDecoded = "out of memory";
            return false;
        }
        m_format->pb = m_io;
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // On failure FFmpeg frees the context and leaves the pointer null.
        const int opened = m_av.avformat_open_input(&m_format, nullptr, m_av.av_find_input_format("rm"), nullptr);
        if (opened < 0) {
            m_result.notDecoded = "FFmpeg could not read the file: " + ErrorText(m_av, opened);
            return false;
        }
        return true;
    }

    void OpenCodecs() {
        // Logical streams carry no media; FFmpeg may not even make a stream
        // of them.
        for (const auto& media : m_checker.MediaProperties()) {
            if (!IsLogical(media->MimeType())) continue;
            m_findings.Add(FindingKind::NotDecoded, static_cast<std::uint64_t>(media->StartPosition() - 4),
                           Severity::Note,
                           "Stream " + std::to_string(media->StreamNumber()) + " is a logical stream (" +
                               media->MimeType() + "): it carries no media to decode.");
            m_logical.push_back(static_cast<std::uint16_t>(media->StreamNumber()));
        }
        m_codecs.resize(m_format->nb_streams);
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            AVStream* stream = m_format->streams[i];
            const auto number = static_cast<std::uint16_t>(stream->id);
            if (std::find(m_logical.begin(), m_logical.end(), number) != m_logical.end()) {
                stream->discard = AVDISCARD_ALL;
                continue;
            }
            StreamDecode decode;
            decode.number = number;
            const AVCodecID id = stream->codecpar->codec_id;
            if (id != AV_CODEC_ID_NONE) decode.codec = m_av.avcodec_get_name(id);
            const std::string why = OpenCodec(stream, m_codecs[i]);
            decode.decoded = why.empty();
            m_codecs[i].result = m_result.streams.size();
            m_result.streams.push_back(decode);
            if (why.empty()) continue;
            stream->discard = AVDISCARD_ALL;
            m_findings.Add(FindingKind::NotDecoded, MdprOffset(number), Severity::Note,
                           "Stream " + std::to_string(number) + " was not decoded: " + why +
                               ". Only its packet structure was checked.");
        }
    }

    // Why the stream's decoder could not be opened; empty when it was.
    std::string OpenCodec(AVStream* stream, Codec& codec) {
        const AVCodecID id = stream->codecpar->codec_id;
        if (id == AV_CODEC_ID_NONE) return "FFmpeg does not know its codec";
        const AVCodec* decoder = m_av.avcodec_find_decoder(id);
        if (decoder == nullptr) return std::string("FFmpeg has no decoder for ") + m_av.avcodec_get_name(id);
        AVCodecContext* context = m_av.avcodec_alloc_context3(decoder);
        if (context == nullptr) return "out of memory";
        if (const int copied = m_av.avcodec_parameters_to_context(context, stream->codecpar); copied < 0) {
            m_av.avcodec_free_context(&context);
            return ErrorText(m_av, copied);
        }
        // One thread, this one: its messages must reach this session.
        context->thread_count = 1;
        context->err_recognition = CarefulRecognition;
        context->pkt_timebase = stream->time_base;
        context->opaque = static_cast<FFmpegLogSink*>(this);
        m_decoding = context;
        const int opened = m_av.avcodec_open2(context, decoder, nullptr);
        m_decoding = nullptr;
        if (opened < 0) {
            const std::string why = "its decoder refused the stream's parameters (" + ErrorText(m_av, opened) + ")";
            m_av.avcodec_free_context(&context);
            return why;
        }
        codec.context = context;
        codec.video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        return {};
    }

    // Hands one packet to its decoder (nullptr: the end of the stream) and
    // takes every frame it gives back.
    void Decode(Codec& codec, const AVPacket* packet) {
        m_words.clear();
        m_decoding = codec.context;
        bool failed = false;
        const int sent = m_av.avcodec_send_packet(codec.context, packet);
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
            failed = true;
            if (m_words.empty()) m_words.push_back(GaveUp(m_av, sent));
        }
        for (;;) {
            const int received = m_av.avcodec_receive_frame(codec.context, m_frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
            if (received < 0) {
                failed = true;
                if (m_words.empty()) m_words.push_back(GaveUp(m_av, received));
                break;
            }
            ++m_result.streams[codec.result].frames;
        }
        m_decoding = nullptr;
        if (packet != nullptr) {
            codec.lastPosition = packet->pos;
            codec.lastPts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            codec.lastSize = packet->size;
            if (const auto carried = PacketOf(m_result.streams[codec.result].number, codec.lastPosition, codec.lastPts))
                Span(*carried, codec, [this](std::size_t i) { m_handed[i] = true; });
        }
        if (failed || !m_words.empty()) Report(codec);
    }

    // FFmpeg's demuxer gives up on damage sooner than the walk does, and
    // may pass over packets a damaged slice header hid from it: the frames
    // of packets it never handed over were not decoded, and nothing may say
    // they were. A packet or two of audio its parser held back at the end is
    // no sign of that.
    void CheckCoverage(const Codec& codec) {
        const std::uint16_t number = m_result.streams[codec.result].number;
        std::size_t left = 0;
        std::optional<std::uint64_t> first;
        std::size_t trailing = 0;  // not handed over since the last that was
        // The other slices of a video frame already found broken go with it:
        // the demuxer drops the whole frame.
        std::vector<std::uint32_t> brokenFrames;
        if (codec.video)
            for (const ScannedPacket& packet : m_scan.packets)
                if (packet.stream == number && (packet.filled || packet.payloadBroken))
                    brokenFrames.push_back(packet.timestamp);
        for (const auto& [offset, i] : m_byOffset) {
            const ScannedPacket& packet = m_scan.packets[i];
            if (packet.stream != number || !m_scan.Keeps(i)) continue;
            if (m_handed[i]) {
                trailing = 0;
                continue;
            }
            if (std::find(brokenFrames.begin(), brokenFrames.end(), packet.timestamp) != brokenFrames.end()) continue;
            if (!first) first = offset;
            ++left;
            ++trailing;
        }
        const std::size_t heldBack = codec.video ? 0 : std::min<std::size_t>(trailing, 2);
        if (left <= heldBack) return;
        m_result.partial = true;
        m_findings.Add(FindingKind::NotDecoded, *first, Severity::Note,
                       "FFmpeg's demuxer did not hand over " + std::to_string(left) + " packets of stream " +
                           std::to_string(number) + ", the first here: their frames were not decoded.");
    }

    // The packet of the scan that carried what the demuxer handed over from
    // file offset `position`: the packet of `stream` that holds that offset,
    // or where the demuxer could not tell (it pieces video frames together
    // from the packets' slices, and a damaged slice header misleads it) the
    // first packet of the stream with that time.
    std::optional<std::size_t> PacketOf(std::uint16_t stream, std::int64_t position, std::int64_t ms) const {
        if (position >= 0) {
            auto after = std::upper_bound(m_byOffset.begin(), m_byOffset.end(),
                                          std::make_pair(static_cast<std::uint64_t>(position), SIZE_MAX));
            if (after != m_byOffset.begin()) {
                const std::size_t i = std::prev(after)->second;
                const ScannedPacket& packet = m_scan.packets[i];
                if (static_cast<std::uint64_t>(position) < packet.End() && packet.stream == stream) return i;
            }
        }
        if (ms == AV_NOPTS_VALUE) return std::nullopt;
        for (std::size_t i = 0; i < m_scan.packets.size(); ++i)
            if (m_scan.packets[i].stream == stream && m_scan.packets[i].timestamp == ms) return i;
        return std::nullopt;
    }

    void Report(Codec& codec) {
        StreamDecode& stream = m_result.streams[codec.result];
        ++stream.errors;
        const auto packet = PacketOf(stream.number, codec.lastPosition, codec.lastPts);
        std::int64_t offset = codec.lastPosition;
        std::int64_t ms = codec.lastPts;
        std::string carried = "this packet";
        if (packet) {
            const ScannedPacket& found = m_scan.packets[*packet];
            offset = static_cast<std::int64_t>(found.offset);
            if (ms == AV_NOPTS_VALUE) ms = found.timestamp;
            const auto [count, last] = MarkBroken(*packet, codec);
            if (count > 1)
                carried = "the " + std::to_string(count) + " packets of its stream from here to offset " +
                          std::to_string(last);
        }
        std::string words;
        for (const std::string& word : m_words) words += (words.empty() ? "" : "; ") + word;
        std::string text = "Stream " + std::to_string(stream.number) + " (" + stream.codec + ")";
        if (ms != AV_NOPTS_VALUE && ms >= 0)
            text += " at " + DurationText(static_cast<std::int32_t>(std::min<std::int64_t>(ms, INT32_MAX)));
        text += ": the decoder rejects what " + carried + " carried: \"" + words + "\".";
        m_findings.Add(FindingKind::DecodeError, static_cast<std::uint64_t>(std::max<std::int64_t>(offset, 0)),
                       Severity::Error, text);
    }

    // What the decoder rejected may reach into later packets of its stream,
    // and its position names only the first: a video frame takes every packet
    // stamped with its time, and a frame of audio FFmpeg's parser cut from
    // the stream runs on as far as its size. Marks them all.
    // Answers how many packets, and the offset of the last.
    std::pair<std::size_t, std::uint64_t> MarkBroken(std::size_t first, const Codec& codec) {
        std::size_t count = 0;
        std::uint64_t last = 0;
        Span(first, codec, [&](std::size_t i) {
            m_scan.packets[i].payloadBroken = true;
            ++count;
            last = m_scan.packets[i].offset;
        });
        return {count, last};
    }

    // Calls `each` with every packet of the scan that what the demuxer last
    // handed over (from the packet `first` on) was taken from: a video frame
    // takes every packet stamped with its time, and a frame of audio FFmpeg's
    // parser cut from the stream runs on as far as its size.
    template <typename Each>
    void Span(std::size_t first, const Codec& codec, Each each) const {
        const std::vector<ScannedPacket>& packets = m_scan.packets;
        const ScannedPacket& start = packets[first];
        each(first);
        const std::uint64_t from = codec.lastPosition >= 0 ? static_cast<std::uint64_t>(codec.lastPosition) : 0;
        std::uint64_t covered = start.End() - std::clamp<std::uint64_t>(from, start.offset, start.End());
        for (std::size_t i = first + 1; i < packets.size(); ++i) {
            const ScannedPacket& packet = packets[i];
            if (packet.stream != start.stream) continue;
            const bool sameFrame = codec.video ? packet.timestamp == start.timestamp
                                               : covered < static_cast<std::uint64_t>(codec.lastSize);
            if (!sameFrame) break;
            covered += packet.length - std::min<std::uint64_t>(packet.length, wire::PacketHeader::ShortestLength);
            each(i);
        }
    }

    std::uint64_t MdprOffset(std::uint16_t number) const {
        for (const auto& media : m_checker.MediaProperties())
            if (media->StreamNumber() == number) return static_cast<std::uint64_t>(media->StartPosition() - 4);
        return 0;
    }

    const LibAv& m_av;
    const DecodeProgress& m_progress;
    const RMFile& m_checker;
    InputStream m_stream;
    std::uint64_t m_position = 0;
    PacketScan& m_scan;
    FindingList m_findings;
    // Which packets of the scan the demuxer handed over, in part or whole.
    std::vector<bool> m_handed;
    std::vector<std::pair<std::uint64_t, std::size_t>> m_byOffset;
    std::vector<std::uint16_t> m_logical;
    AVFormatContext* m_format = nullptr;
    AVIOContext* m_io = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    std::vector<Codec> m_codecs;
    DecodeResult m_result;
    // The codec being handed a packet, and what it said meanwhile.
    const AVCodecContext* m_decoding = nullptr;
    std::vector<std::string> m_words;
};

}  // namespace

DecodeResult DecodePackets(const RMFile& checker, const InputStream& stream, PacketScan& scan,
                           const DecodeProgress& progress) {
    const LibAv* av = LoadLibAv();
    if (av == nullptr) {
        DecodeResult result;
        result.notDecoded = "FFmpeg's libraries cannot be loaded (" + LibAvError() + ")";
        return result;
    }
    Session session(*av, checker, stream, scan, progress);
    return session.Run();
}
