#include "check/decode/RealAudioDecode.h"
#include "model/Words.h"

#include "check/decode/AvInput.h"
#include "check/decode/FFmpegLog.h"
#include "check/decode/FrameParser.h"
#include "check/decode/LibAv.h"
#include "check/scan/FindingList.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace {

class Session final : public FFmpegLogSink {
public:
    Session(const LibAv& av, RealAudioFile& file, const InputStream& stream, const DecodeProgress& progress)
        : m_av(av), m_file(file), m_progress(progress), m_input(av, stream), m_findings(file.findings) {}

    ~Session() {
        m_av.avcodec_free_context(&m_context);
        m_av.av_packet_free(&m_packet);
        m_av.av_frame_free(&m_frame);
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    DecodeResult Run() {
        const FFmpegLogScope routed(*this);
        if (std::string why = m_input.Open(false); !why.empty()) {
            m_result.notDecoded = why;
            return Done();
        }
        AVFormatContext* format = m_input.Format();
        if (format->nb_streams < 1) {
            m_result.notDecoded = "FFmpeg found no audio in the file";
            return Done();
        }
        AVStream* stream = format->streams[0];
        StreamDecode decode;
        decode.number = 0;
        if (stream->codecpar->codec_id != AV_CODEC_ID_NONE)
            decode.codec = m_av.avcodec_get_name(stream->codecpar->codec_id);
        const std::string why = OpenCodec(stream);
        decode.decoded = why.empty();
        m_result.streams.push_back(decode);
        if (!why.empty()) {
            m_findings.Add(
                FindingKind::NotDecoded, 0, Severity::Note,
                "The audio was not decoded: " + why + ". Only its length and its frames' bytes were checked.");
            return Done();
        }
        if (stream->codecpar->block_align > 0 && m_file.blocks)
            m_framesPerUnit =
                std::max<std::uint64_t>(1, m_file.unit / static_cast<unsigned>(stream->codecpar->block_align));
        m_packet = m_av.av_packet_alloc();
        m_frame = m_av.av_frame_alloc();
        if (m_packet == nullptr || m_frame == nullptr) {
            m_result.notDecoded = "out of memory";
            return Done();
        }
        // FFmpeg's demuxer parses AC-3 alone of the codecs RealAudio has;
        // the bounded parser does that in its place.
        if (stream->codecpar->codec_id == AV_CODEC_ID_AC3) {
            m_parser.emplace(m_av, *stream, [this](AVPacket& frame) { Hand(frame); });
            if (!m_parser->Refused().empty()) {
                m_result.notDecoded = m_parser->Refused();
                return Done();
            }
            format->flags |= AVFMT_FLAG_NOPARSE;
        }
        const std::uint64_t length = m_file.fileLength;
        for (;;) {
            if (m_progress && !m_progress(std::min(m_input.Position(), length), length)) {
                m_result.cancelled = true;
                m_result.notDecoded = "the decode was cancelled";
                return Done();
            }
            const int read = m_av.av_read_frame(format, m_packet);
            if (read == AVERROR(EAGAIN)) continue;
            if (read < 0) break;
            if (m_packet->stream_index == 0) {
                if (m_parser)
                    m_parser->Feed(*m_packet);
                else
                    Hand(*m_packet);
            }
            m_av.av_packet_unref(m_packet);
        }
        if (m_parser) m_parser->Flush();
        Decode(nullptr);
        CheckCoverage();
        CheckRates();
        return Done();
    }

    void Error(const AVCodecContext* codec, const std::string& text) override {
        // The demuxer's complaints are about the layout, which the check
        // has judged on its own.
        if (codec != nullptr && codec == m_decoding) m_words.push_back(text);
    }

private:
    DecodeResult Done() {
        m_findings.Close();
        return std::move(m_result);
    }

    std::string OpenCodec(AVStream* stream) { return OpenDecoder(m_av, *stream, *this, m_decoding, m_context); }

    // The units (frames or blocks) what the demuxer handed over came from:
    // counted on from the last, but never before its position where it has
    // one. FFmpeg gives a parsed frame the position of the read its first
    // byte came in, so the frame starts at the first unit from there.
    void Locate(const AVPacket& packet) {
        const std::uint64_t unit = m_file.unit;
        m_from = m_counted / m_framesPerUnit;
        if (packet.pos >= 0 && static_cast<std::uint64_t>(packet.pos) >= m_file.audioStart) {
            const std::uint64_t into = static_cast<std::uint64_t>(packet.pos) - m_file.audioStart;
            const std::uint64_t size = static_cast<std::uint64_t>(std::max(packet.size, 1));
            m_from = std::max(m_from, (into + unit - 1) / unit);
            m_to = m_from + std::max<std::uint64_t>(1, (size + unit - 1) / unit);
            m_counted = m_to * m_framesPerUnit;
        } else if (m_framesPerUnit > 1) {
            m_to = m_from + 1;
            ++m_counted;
        } else {
            const std::uint64_t size = static_cast<std::uint64_t>(std::max(packet.size, 1));
            m_to = m_from + std::max<std::uint64_t>(1, (size + unit - 1) / unit);
            m_counted = m_to;
        }
        m_handedTo = std::max(m_handedTo, std::min(m_to, m_file.wholeUnits));
    }

    // Hands over what the demuxer gave, but for the bytes after the last
    // whole unit: they are no audio of the file's (the check notes them),
    // and FFmpeg's parser joins them to the last frame, whose decode would
    // then fail for their sake.
    void Hand(AVPacket& packet) {
        Locate(packet);
        if (m_from >= m_file.wholeUnits) return;
        const std::uint64_t start = m_file.audioStart + m_from * m_file.unit;
        const std::uint64_t end = start + static_cast<std::uint64_t>(packet.size);
        // Fill the check found already is lost; FFmpeg's parser joins it to
        // the frame before, whose decode would then fail for its sake.
        std::uint64_t audioEnd = m_file.audioStart + m_file.WholeBytes();
        for (const LostRange& fill : m_file.filled)
            if (fill.offset > start && fill.offset < audioEnd) audioEnd = std::min(audioEnd, fill.offset);
        if (end > audioEnd) {
            const std::uint64_t excess = end - audioEnd;
            if (excess >= static_cast<std::uint64_t>(packet.size)) return;
            packet.size -= static_cast<int>(excess);
        }
        Decode(&packet);
    }

    void Decode(const AVPacket* packet) {
        m_words.clear();
        m_decoding = m_context;
        bool failed = false;
        const int sent = m_av.avcodec_send_packet(m_context, packet);
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
            failed = true;
            if (m_words.empty()) m_words.push_back(GaveUpText(m_av, sent));
        }
        for (;;) {
            const int received = m_av.avcodec_receive_frame(m_context, m_frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
            if (received < 0) {
                failed = true;
                if (m_words.empty()) m_words.push_back(GaveUpText(m_av, received));
                break;
            }
            ++m_result.streams.front().frames;
            if (m_file.decodedRate == 0) {
                m_file.decodedRate = static_cast<std::uint32_t>(std::max(m_frame->sample_rate, 0));
                m_file.decodedChannels = static_cast<std::uint32_t>(std::max(m_frame->ch_layout.nb_channels, 0));
            }
        }
        m_decoding = nullptr;
        if (failed || !m_words.empty()) Report();
    }

    void Report() {
        std::string words;
        for (const std::string& word : m_words) words += (words.empty() ? "" : "; ") + word;
        const std::uint64_t unit = m_file.unit;
        const char* kind = m_file.blocks ? "interleave block" : "frame";
        if (m_from >= m_file.wholeUnits) {
            // The bytes after the last whole frame are no audio of the
            // file's; a decoder handed them complains, as it should.
            if (m_toldTrailing) return;
            m_toldTrailing = true;
            m_findings.Add(FindingKind::NotDecoded, m_file.audioStart + m_file.WholeBytes(), Severity::Note,
                           std::string("The decoder complains about the bytes after the last whole ") + kind +
                               ", which are no audio: \"" + words + "\".");
            return;
        }
        StreamDecode& stream = m_result.streams.front();
        ++stream.errors;
        const std::uint64_t to = std::min(m_to, m_file.wholeUnits);
        const std::uint64_t from = m_file.audioStart + m_from * unit;
        const std::uint64_t count = to - m_from;
        const std::uint64_t last = m_file.audioStart + (to - 1) * unit;
        std::string text = "The audio (" + stream.codec + ")";
        if (m_file.TimeKnown())
            text += " at " + DurationText(static_cast<std::int32_t>(
                                 std::min<std::uint32_t>(m_file.TimeAt(m_from * unit), INT32_MAX)));
        text += std::string(": the decoder rejects what ") +
                (count == 1 ? std::string("this ") + kind
                            : "the " + std::to_string(count) + " " + kind + "s from here to offset " +
                                  std::to_string(last + unit)) +
                " carried: \"" + words + "\".";
        m_findings.Add(FindingKind::DecodeError, from, Severity::Error, text);
        m_result.failures.push_back({0, m_file.TimeAt(m_from * unit), from, last, static_cast<std::size_t>(count)});
        LostRange range;
        range.offset = from;
        range.length = count * unit;
        range.timeKnown = m_file.TimeKnown();
        range.fromMs = m_file.TimeAt(m_from * unit);
        range.toMs = m_file.TimeAt(to * unit);
        m_file.undecodable.push_back(range);
    }

    // FFmpeg's demuxer may stop before the end on damage the check sees
    // otherwise: what it never handed over was not decoded.
    void CheckCoverage() {
        const std::uint64_t whole = m_file.wholeUnits;
        // A frame or two its parser holds back at the end is no sign of that.
        if (m_handedTo + 2 >= whole) return;
        m_result.partial = true;
        m_result.notHanded = static_cast<std::size_t>(whole - m_handedTo);
        m_findings.Add(FindingKind::NotDecoded, m_file.audioStart + m_handedTo * m_file.unit, Severity::Note,
                       "FFmpeg's demuxer did not hand over the last " + std::to_string(whole - m_handedTo) +
                           (m_file.blocks ? " interleave blocks" : " frames") +
                           " of the audio, from here on: they were not decoded.");
    }

    // AC-3 frames carry their own rate and channels: frames that say other
    // than the header were put behind another file's header, or the header
    // lies. Players go by the frames.
    void CheckRates() {
        const std::uint32_t rate = m_file.SampleRate();
        const std::uint32_t channels = m_file.Channels();
        if (m_file.decodedRate == 0 || rate == 0 || channels == 0) return;
        if (m_file.decodedRate == rate && m_file.decodedChannels == channels) return;
        m_findings.Add(FindingKind::NotDecoded, 0, Severity::Note,
                       "The frames decode as " + std::to_string(m_file.decodedRate) + " Hz, " +
                           std::to_string(m_file.decodedChannels) +
                           (m_file.decodedChannels == 1 ? " channel" : " channels") + "; the header says " +
                           std::to_string(rate) + " Hz, " + std::to_string(channels) +
                           (channels == 1 ? " channel." : " channels."));
    }

    const LibAv& m_av;
    RealAudioFile& m_file;
    const DecodeProgress& m_progress;
    AvInput m_input;
    FindingList m_findings;
    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    std::optional<FrameParser> m_parser;  // AC-3's, in place of the demuxer's
    DecodeResult m_result;
    // What the demuxer last handed over: units [m_from, m_to).
    std::uint64_t m_from = 0;
    std::uint64_t m_to = 0;
    std::uint64_t m_counted = 0;  // frames handed over, where counted
    std::uint64_t m_framesPerUnit = 1;
    std::uint64_t m_handedTo = 0;
    bool m_toldTrailing = false;
    const AVCodecContext* m_decoding = nullptr;
    std::vector<std::string> m_words;
};

}  // namespace

DecodeResult DecodeRealAudio(RealAudioFile& file, const InputStream& stream, const DecodeProgress& progress) {
    DecodeResult result;
    if (!file.header || file.headerBroken || file.unit == 0) {
        result.notDecoded = "the RealAudio header is broken";
        return result;
    }
    const LibAv* av = LoadLibAv();
    if (av == nullptr) {
        result.notDecoded = "FFmpeg's libraries cannot be loaded (" + LibAvError() + ")";
        return result;
    }
    result = Session(*av, file, stream, progress).Run();
    if (!result.cancelled) JudgeRealAudio(file);
    return result;
}
