#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/pixdesc.h>
}

#include <string>

// FFmpeg's libraries, loaded when the first decode asks for them. Loading
// libavcodec pulls in a hundred more libraries and takes a good part of a
// second; a check that decodes nothing must not pay that, so the programs do
// not link them and every call goes through this table.
struct LibAv {
// The name is a declarator: it cannot stand in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define VORNIX_LIBAV_FUNCTION(name) decltype(&::name) name = nullptr
    VORNIX_LIBAV_FUNCTION(av_log_set_callback);
    VORNIX_LIBAV_FUNCTION(av_malloc);
    VORNIX_LIBAV_FUNCTION(av_freep);
    VORNIX_LIBAV_FUNCTION(av_frame_alloc);
    VORNIX_LIBAV_FUNCTION(av_frame_free);
    VORNIX_LIBAV_FUNCTION(av_strerror);
    VORNIX_LIBAV_FUNCTION(av_channel_layout_describe);
    VORNIX_LIBAV_FUNCTION(av_get_sample_fmt_name);
    VORNIX_LIBAV_FUNCTION(av_get_pix_fmt_name);
    VORNIX_LIBAV_FUNCTION(avformat_alloc_context);
    VORNIX_LIBAV_FUNCTION(avformat_open_input);
    VORNIX_LIBAV_FUNCTION(avformat_close_input);
    VORNIX_LIBAV_FUNCTION(av_find_input_format);
    VORNIX_LIBAV_FUNCTION(av_read_frame);
    VORNIX_LIBAV_FUNCTION(avformat_find_stream_info);
    VORNIX_LIBAV_FUNCTION(avio_alloc_context);
    VORNIX_LIBAV_FUNCTION(avio_context_free);
    VORNIX_LIBAV_FUNCTION(avcodec_find_decoder);
    VORNIX_LIBAV_FUNCTION(avcodec_alloc_context3);
    VORNIX_LIBAV_FUNCTION(avcodec_free_context);
    VORNIX_LIBAV_FUNCTION(avcodec_parameters_to_context);
    VORNIX_LIBAV_FUNCTION(avcodec_open2);
    VORNIX_LIBAV_FUNCTION(avcodec_send_packet);
    VORNIX_LIBAV_FUNCTION(avcodec_receive_frame);
    VORNIX_LIBAV_FUNCTION(avcodec_get_name);
    VORNIX_LIBAV_FUNCTION(avcodec_profile_name);
    VORNIX_LIBAV_FUNCTION(av_packet_alloc);
    VORNIX_LIBAV_FUNCTION(av_packet_free);
    VORNIX_LIBAV_FUNCTION(av_packet_unref);
    VORNIX_LIBAV_FUNCTION(av_packet_ref);
    VORNIX_LIBAV_FUNCTION(av_parser_init);
    VORNIX_LIBAV_FUNCTION(av_parser_parse2);
    VORNIX_LIBAV_FUNCTION(av_parser_close);
#undef VORNIX_LIBAV_FUNCTION
};

// The libraries, loaded once for the process with the log callback set
// (FFmpegLog.h); nullptr where they cannot be loaded, with the reason in
// LibAvError().
const LibAv* LoadLibAv();
const std::string& LibAvError();
