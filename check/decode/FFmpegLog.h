#pragma once

#include <cstdarg>
#include <string>

struct AVCodecContext;

// Where FFmpeg's messages go. FFmpeg has one log callback for the whole
// process, and files are decoded on several threads at once: the callback,
// set once, hands each message to the decode running on the thread that
// logged it, and drops messages no decode is waiting for. A decode runs each
// codec on one thread (no codec threads of their own), its own or one it
// started with a scope of its own, so every message of a codec is logged
// there.
class FFmpegLogSink {
public:
    // An error-level message. `codec` is the codec context that logged it,
    // one whose `opaque` is this sink; nullptr for messages of the demuxer
    // or anything else of the decode's thread.
    virtual void Error(const AVCodecContext* codec, const std::string& text) = 0;

protected:
    ~FFmpegLogSink() = default;
};

// Routes the messages of this thread to `sink` while it lives.
class FFmpegLogScope {
public:
    explicit FFmpegLogScope(FFmpegLogSink& sink);
    ~FFmpegLogScope();
    FFmpegLogScope(const FFmpegLogScope&) = delete;
    FFmpegLogScope& operator=(const FFmpegLogScope&) = delete;

private:
    FFmpegLogSink* m_previous;
};

// The callback LoadLibAv sets.
void RouteFFmpegLog(void* context, int level, const char* format, va_list args);
