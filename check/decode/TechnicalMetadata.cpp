#include "check/decode/TechnicalMetadata.h"

#include "check/decode/AvInput.h"
#include "check/decode/FFmpegLog.h"

#include <array>

namespace {

// The probe's own complaints are no finding of the check: the deep scan
// and the decode judge the file.
class QuietSink final : public FFmpegLogSink {
public:
    void Error(const AVCodecContext*, const std::string&) override {}
};

std::string TypeName(AVMediaType type) {
    switch (type) {
        case AVMEDIA_TYPE_AUDIO: return "audio";
        case AVMEDIA_TYPE_VIDEO: return "video";
        case AVMEDIA_TYPE_SUBTITLE: return "subtitle";
        default: return "data";
    }
}

// The fourcc as text where it is printable, as ffprobe's codec_tag_string.
std::string TagText(std::uint32_t tag) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        if (c < 0x20 || c > 0x7E) return {};
        text += c;
    }
    return text;
}

std::string Name(const char* name) { return name == nullptr ? std::string() : std::string(name); }

StreamTechnical FactsOf(const LibAv& av, const AVStream& stream) {
    const AVCodecParameters& codec = *stream.codecpar;
    StreamTechnical facts;
    facts.number = stream.id;
    facts.type = TypeName(codec.codec_type);
    if (codec.codec_id != AV_CODEC_ID_NONE) facts.codec = Name(av.avcodec_get_name(codec.codec_id));
    if (codec.profile != FF_PROFILE_UNKNOWN)
        facts.profile = Name(av.avcodec_profile_name(codec.codec_id, codec.profile));
    facts.codecTag = TagText(codec.codec_tag);
    facts.bitRate = codec.bit_rate;
    if (codec.codec_type == AVMEDIA_TYPE_AUDIO) {
        facts.sampleRate = codec.sample_rate;
        facts.channels = codec.ch_layout.nb_channels;
        // An unknown order has no name of its own; its count says it all.
        if (codec.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && codec.ch_layout.nb_channels > 0) {
            std::array<char, 64> layout{};
            if (av.av_channel_layout_describe(&codec.ch_layout, layout.data(), layout.size()) > 0)
                facts.channelLayout = layout.data();
        }
        if (codec.format >= 0)
            facts.sampleFormat = Name(av.av_get_sample_fmt_name(static_cast<AVSampleFormat>(codec.format)));
        facts.bitDepth = codec.bits_per_raw_sample;
    } else if (codec.codec_type == AVMEDIA_TYPE_VIDEO) {
        facts.width = codec.width;
        facts.height = codec.height;
        if (codec.format >= 0)
            facts.pixelFormat = Name(av.av_get_pix_fmt_name(static_cast<AVPixelFormat>(codec.format)));
        const AVRational rate = stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            facts.frameRateNumerator = rate.num;
            facts.frameRateDenominator = rate.den;
        }
    }
    return facts;
}

}  // namespace

TechnicalMetadata ReadTechnicalMetadata(const InputStream& stream) {
    TechnicalMetadata metadata;
    const LibAv* av = LoadLibAv();
    if (av == nullptr) {
        metadata.notRead = LibAvError();
        return metadata;
    }
    QuietSink sink;
    const FFmpegLogScope scope(sink);
    AvInput input(*av, stream);
    // The index tells nothing of the streams, and reading a shuffled one
    // costs FFmpeg a great deal of time.
    if (std::string failed = input.Open(true); !failed.empty()) {
        metadata.notRead = std::move(failed);
        return metadata;
    }
    AVFormatContext* format = input.Format();
    format->probesize = ProbeBytes;
    format->max_analyze_duration = ProbeSeconds * AV_TIME_BASE;
    // Where FFmpeg finds no more than the header tells, what the header
    // tells stands: a failed probe is no reason to tell nothing.
    av->avformat_find_stream_info(format, nullptr);
    for (unsigned i = 0; i < format->nb_streams && metadata.streams.size() < MostStreams; ++i)
        metadata.streams.push_back(FactsOf(*av, *format->streams[i]));
    return metadata;
}
