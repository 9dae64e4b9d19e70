#include "check/decode/FFmpegLog.h"

#include "check/decode/LibAv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

thread_local FFmpegLogSink* t_sink = nullptr;

// The codec context that logged, when it is one of `sink`'s: FFmpeg logs
// through any structure that starts with a pointer to its AVClass.
const AVCodecContext* CodecOf(void* context, const FFmpegLogSink* sink) {
    if (context == nullptr) return nullptr;
    const AVClass* type = *static_cast<const AVClass* const*>(context);
    if (type == nullptr || type->class_name == nullptr || std::strcmp(type->class_name, "AVCodecContext") != 0)
        return nullptr;
    const auto* codec = static_cast<const AVCodecContext*>(context);
    return codec->opaque == sink ? codec : nullptr;
}

}  // namespace

FFmpegLogScope::FFmpegLogScope(FFmpegLogSink& sink) : m_previous(t_sink) { t_sink = &sink; }

FFmpegLogScope::~FFmpegLogScope() { t_sink = m_previous; }

void RouteFFmpegLog(void* context, int level, const char* format, va_list args) {
    FFmpegLogSink* sink = t_sink;
    // Warnings and chatter are no verdict: a decoder warns about sound files.
    if (sink == nullptr || level > AV_LOG_ERROR) return;
    char text[1024];
    const int written = std::vsnprintf(text, sizeof text, format, args);
    if (written <= 0) return;
    std::string message(text, std::min<std::size_t>(static_cast<std::size_t>(written), sizeof text - 1));
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    if (!message.empty()) sink->Error(CodecOf(context, sink), message);
}
