// FFmpeg's libraries loaded at run time: the programs start without them
// (they map some 28 MiB and take tens of milliseconds to bind), and only a
// file that reaches the FFmpeg module loads them, once per process. The
// build needs only FFmpeg's headers; the libraries it loads are the ones
// those headers belong to (the same major versions), from the system's
// library path on Linux and from the program's own folder on Windows.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

// Every function the module calls, with the library it comes from
// (0 avutil, 1 swresample, 2 avcodec, 3 avformat: each needs those before).
#define FFMPEG_FUNCTIONS(X)             \
    X(0, av_channel_layout_compare)     \
    X(0, av_channel_layout_copy)        \
    X(0, av_channel_layout_default)     \
    X(0, av_channel_layout_uninit)      \
    X(0, av_frame_alloc)                \
    X(0, av_frame_free)                 \
    X(0, av_frame_unref)                \
    X(0, av_free)                       \
    X(0, av_freep)                      \
    X(0, av_log_set_level)              \
    X(0, av_malloc)                     \
    X(0, av_max_alloc)                  \
    X(0, av_strerror)                   \
    X(1, swr_alloc_set_opts2)           \
    X(1, swr_convert)                   \
    X(1, swr_free)                      \
    X(1, swr_get_out_samples)           \
    X(1, swr_init)                      \
    X(2, av_packet_alloc)               \
    X(2, av_packet_free)                \
    X(2, av_packet_unref)               \
    X(2, avcodec_alloc_context3)        \
    X(2, avcodec_descriptor_get)        \
    X(2, avcodec_find_decoder)          \
    X(2, avcodec_free_context)          \
    X(2, avcodec_get_name)              \
    X(2, avcodec_open2)                 \
    X(2, avcodec_parameters_to_context) \
    X(2, avcodec_profile_name)          \
    X(2, avcodec_receive_frame)         \
    X(2, avcodec_send_packet)           \
    X(3, av_find_best_stream)           \
    X(3, av_find_input_format)          \
    X(3, av_probe_input_buffer2)        \
    X(3, av_read_frame)                 \
    X(3, avformat_alloc_context)        \
    X(3, avformat_close_input)          \
    X(3, avformat_find_stream_info)     \
    X(3, avformat_open_input)           \
    X(3, avio_alloc_context)            \
    X(3, avio_context_free)

struct FFMPEGAPI {
#define FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    FFMPEG_FUNCTIONS(FFMPEG_POINTER)
#undef FFMPEG_POINTER
};

// The functions, every one of them set once ffmpegload() has returned
// true (and null before).
const FFMPEGAPI& ffmpegfunctions();

// Loads the libraries the first time it is called, from any thread; later
// calls give the first one's answer. False when they cannot be loaded: the
// reason is then in ffmpegloadfailure().
bool ffmpegload();

// Whether the libraries have been loaded in this process.
bool ffmpegloaded();

// "FFmpeg's libraries could not be loaded: libavformat.so.59: cannot
// open shared object file ...", after a load that failed; "" otherwise.
const char* ffmpegloadfailure();

// Where the libraries are taken from instead of the usual place: a folder
// (the test programs point it at one that does not exist). Only before the
// first load; false after it.
bool ffmpeglibraryfolder(const char* folder);
