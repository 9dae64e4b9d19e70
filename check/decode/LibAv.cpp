/*
 * Loads FFmpeg's shared libraries at run time and fills the function table the decoding code calls
 * through. The first call of either public function runs the whole load under a once flag; later
 * calls, from whichever thread, read the same static result. Each step writes to one shared error
 * string only while it is empty, so the first failure is the one reported, and the table is given
 * out only if that string stayed empty.
 */
#include "check/decode/LibAv.h"

#include "check/decode/FFmpegLog.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// On failure `functions` may be partly filled, so `ok` must be checked before the table is used.
struct Loaded {
    LibAv functions;
    bool ok = false;
    std::string error;
};

// The major versions the headers were built for: a library of another major
// version lays out its structures otherwise.
std::string SharedName(const char* library, int major) {
    return std::string("lib") + library + ".so." + std::to_string(major);
}

void* Open(const char* library, int major, std::string& error) {
    const std::string name = SharedName(library, major);
    // RTLD_NOW makes an unresolved symbol fail here, not in the middle of a decode; RTLD_LOCAL
    // keeps the library's symbols out of the lookup of libraries loaded later.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Debian names the package of each library by its major version.
    if (handle == nullptr && error.empty())
        error = "cannot load " + name + ": " + dlerror() + "; install the package lib" + library +
                std::to_string(major) + " (FFmpeg's libraries)";
    return handle;
}

// A null `library` leaves `function` null, but Open has already set the error, so the message
// about a lacking name does not replace the real cause.
template <typename Function>
void Bind(void* library, const char* name, Function& function, std::string& error) {
    if (library != nullptr) function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr && error.empty()) error = std::string("FFmpeg's libraries lack ") + name;
}

// A failed load also uses up the once flag: it is not tried again, and later calls get the same
// error.
Loaded& Load() {
    static Loaded loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        std::string& error = loaded.error;
        // Never closed: FFmpeg keeps the log callback, and threads may still
        // decode while the process ends.
        void* util = Open("avutil", LIBAVUTIL_VERSION_MAJOR, error);
        void* codec = Open("avcodec", LIBAVCODEC_VERSION_MAJOR, error);
        void* format = Open("avformat", LIBAVFORMAT_VERSION_MAJOR, error);
        LibAv& f = loaded.functions;
// One token gives both the symbol's name and the field, so the two cannot differ. A field added to
// LibAv needs its line here too: without one it stays null and no error is set.
#define VORNIX_BIND(library, name) Bind(library, #name, f.name, error)
        VORNIX_BIND(util, av_log_set_callback);
        VORNIX_BIND(util, av_malloc);
        VORNIX_BIND(util, av_freep);
        VORNIX_BIND(util, av_frame_alloc);
        VORNIX_BIND(util, av_frame_free);
        VORNIX_BIND(util, av_strerror);
        VORNIX_BIND(util, av_channel_layout_describe);
        VORNIX_BIND(util, av_get_sample_fmt_name);
        VORNIX_BIND(util, av_get_pix_fmt_name);
        VORNIX_BIND(format, avformat_alloc_context);
        VORNIX_BIND(format, avformat_open_input);
        VORNIX_BIND(format, avformat_close_input);
        VORNIX_BIND(format, av_find_input_format);
        VORNIX_BIND(format, av_read_frame);
        VORNIX_BIND(format, avformat_find_stream_info);
        VORNIX_BIND(format, avio_alloc_context);
        VORNIX_BIND(format, avio_context_free);
        VORNIX_BIND(codec, avcodec_find_decoder);
        VORNIX_BIND(codec, avcodec_alloc_context3);
        VORNIX_BIND(codec, avcodec_free_context);
        VORNIX_BIND(codec, avcodec_parameters_to_context);
        VORNIX_BIND(codec, avcodec_open2);
        VORNIX_BIND(codec, avcodec_send_packet);
        VORNIX_BIND(codec, avcodec_receive_frame);
        VORNIX_BIND(codec, avcodec_get_name);
        VORNIX_BIND(codec, avcodec_profile_name);
        VORNIX_BIND(codec, av_packet_alloc);
        VORNIX_BIND(codec, av_packet_free);
        VORNIX_BIND(codec, av_packet_unref);
        VORNIX_BIND(codec, av_packet_ref);
        VORNIX_BIND(codec, av_parser_init);
        VORNIX_BIND(codec, av_parser_parse2);
        VORNIX_BIND(codec, av_parser_close);
#undef VORNIX_BIND
        // The table may hold null pointers here, the log setter among them, so nothing in it may
        // be called.
        if (!error.empty()) return;
        // The one process-wide setting made here, once: every message goes
        // to the decode it belongs to, or nowhere.
        f.av_log_set_callback(RouteFFmpegLog);
        loaded.ok = true;
    });
    return loaded;
}

}  // namespace

const LibAv* LoadLibAv() {
    const Loaded& loaded = Load();
    return loaded.ok ? &loaded.functions : nullptr;
}

// Runs the load itself if need be, so it may be called first; empty after a load that succeeded.
const std::string& LibAvError() { return Load().error; }
