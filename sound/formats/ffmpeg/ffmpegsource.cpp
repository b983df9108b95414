// Reading through FFmpeg: the file layer as FFmpeg's I/O, the demuxer and
// decoder of the best audio stream, and libswresample turning each frame
// into 16-bit planar samples with the conversions and downmix matrix the
// ffmpeg command line uses for `-c:a pcm_s16le [-ac 2]` (no dither, no
// resampling). The tracks grow as frames arrive: nothing is sized from a
// duration the file claims.
#include "sound/formats/ffmpeg/ffmpegsource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <mutex>

#include "sound/core/voral.h"
#include "sound/formats/ffmpeg/ffmpegapi.h"
#include "support/gmem.h"

namespace {

enum { IOBUFFERSIZE = 32768, FIRSTCAPACITY = 1 << 18 };

// A timbre's track is one galloc block, whose size is a 32-bit count.
const int64_t MAXSAMPLES = INT32_MAX / 2;

struct NAME {
    const char* key;
    const char* name;
};

// FFmpeg's demuxer names and the names people know the files by.
const NAME containers[] = {
    {"flac", "FLAC"},
    {"ogg", "Ogg"},
    {"mov,mp4,m4a,3gp,3g2,mj2", "MP4/M4A"},
    {"matroska,webm", "Matroska/WebM"},
    {"aac", "ADTS AAC"},
    {"asf", "ASF/WMA"},
    {"wv", "WavPack"},
    {"caf", "CAF"},
    {"w64", "Sony Wave64"},
    {"wav", "Wave"},
    {"aiff", "AIFF"},
};

struct CODECNAME {
    AVCodecID id;
    const char* name;
};

const CODECNAME codecs[] = {
    {AV_CODEC_ID_FLAC, "FLAC"},
    {AV_CODEC_ID_VORBIS, "Vorbis"},
    {AV_CODEC_ID_OPUS, "Opus"},
    {AV_CODEC_ID_AAC, "AAC"},
    {AV_CODEC_ID_ALAC, "ALAC"},
    {AV_CODEC_ID_WMAV1, "WMA 1"},
    {AV_CODEC_ID_WMAV2, "WMA 2"},
    {AV_CODEC_ID_WMAPRO, "WMA Pro"},
    {AV_CODEC_ID_WMALOSSLESS, "WMA Lossless"},
    {AV_CODEC_ID_WAVPACK, "WavPack"},
    {AV_CODEC_ID_ADPCM_IMA_WAV, "IMA ADPCM"},
    {AV_CODEC_ID_ADPCM_MS, "MS ADPCM"},
    {AV_CODEC_ID_ADPCM_IMA_QT, "IMA4 ADPCM"},
};

// Only the containers of the table are taken, so that every build reads
// the same files whatever else its FFmpeg holds (MPEG audio stays with the
// native module, playlists and images are never opened).
bool knowncontainer(const AVInputFormat* container) {
    for (const NAME& known : containers)
        if (strcmp(known.key, container->name) == 0) return true;
    return false;
}

// The libraries' functions, loaded by librariesready().
const FFMPEGAPI& ff = ffmpegfunctions();

// The most one allocation of FFmpeg's may take (ffmpegallocationlimit).
std::atomic<size_t> allocationlimit{size_t(128) << 20};

// Loads the libraries the first time a file needs them, and quiets them:
// FFmpeg's own console messages would land in the middle of the programs'
// output; its failures reach the caller as return codes instead. No
// buffer of the demuxers and decoders read here comes near 128 MiB, while
// a damaged header may ask for gigabytes: such a request fails as an
// allocation failure.
bool librariesready() {
    if (!ffmpegload()) return false;
    static std::once_flag once;
    std::call_once(once, [] {
        ff.av_log_set_level(AV_LOG_QUIET);
        ff.av_max_alloc(allocationlimit.load());
    });
    return true;
}

// ----------------------------------------------------------------------------
// The file layer as FFmpeg's I/O

int readfile(void* opaque, uint8_t* buffer, int size) {
    int32_t got = gread(static_cast<GFILE*>(opaque), buffer, size);
    return got > 0 ? got : AVERROR_EOF;
}

int64_t seekfile(void* opaque, int64_t offset, int whence) {
    GFILE* file = static_cast<GFILE*>(opaque);
    int64_t target;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return gsize(file);
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = gtell(file) + offset; break;
    case SEEK_END: target = gsize(file) + offset; break;
    default: return AVERROR(EINVAL);
    }
    if (target < 0 || target > gsize(file) || !gseek(file, int32_t(target))) return AVERROR(EINVAL);
    return target;
}

// A playlist or reference file would have the demuxer open further files
// by name; only the one file handed in is read.
int refuseopen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// ----------------------------------------------------------------------------
// Demuxer and decoder

struct SOURCE {
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    int stream = -1;

    ~SOURCE() {
        ff.avcodec_free_context(&decoder);
        ff.avformat_close_input(&format);
        if (io) ff.av_freep(&io->buffer);
        ff.avio_context_free(&io);
    }
};

// "Couldn't decode the MP4/M4A file: Invalid data found when processing
// input.": what failed, in FFmpeg's words.
void reportffmpeg(const char* what, int code) {
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    ff.av_strerror(code, reason, sizeof reason);
    char text[256];
    snprintf(text, sizeof text, "Couldn't decode the %s: %s.", what, reason);
    VORAL_reporterror(text);
}

const char* containername(const AVInputFormat* container) {
    for (const NAME& known : containers)
        if (strcmp(known.key, container->name) == 0) return known.name;
    return container->name;
}

enum { NOTRECOGNISED, OPENED, DAMAGED, NOAUDIO };

// Opens the container of a file FFmpeg's probe is sure of (the file is
// not taken on a guess) and picks its best audio stream (when `report`,
// else only finds one): OPENED, or
// NOTRECOGNISED, or DAMAGED for a container recognised that fails to
// open, or NOAUDIO (with a message when `report`).
int opensource(GFILE* file, SOURCE* source, bool report) {
    gseek(file, 0);
    uint8_t* buffer = static_cast<uint8_t*>(ff.av_malloc(IOBUFFERSIZE));
    if (buffer) source->io = ff.avio_alloc_context(buffer, IOBUFFERSIZE, 0, file, readfile, nullptr, seekfile);
    if (!source->io) {
        ff.av_free(buffer);
        if (report) VORAL_reporterror("Couldn't allocate memory for decoding.");
        return DAMAGED;
    }
    const AVInputFormat* container = nullptr;
    int score = ff.av_probe_input_buffer2(source->io, &container, "", nullptr, 0, 0);
    if (score < AVPROBE_SCORE_RETRY || !container || !knowncontainer(container)) {
        if (report) reportffmpeg("file", score < 0 ? score : AVERROR_INVALIDDATA);
        return NOTRECOGNISED;
    }
    source->format = ff.avformat_alloc_context();
    if (!source->format) {
        if (report) VORAL_reporterror("Couldn't allocate memory for decoding.");
        return DAMAGED;
    }
    source->format->pb = source->io;
    source->format->io_open = refuseopen;
    int result = ff.avformat_open_input(&source->format, "", container, nullptr);
    // Identification needs to know only that an audio stream is there,
    // which the container's header tells; the decode needs every
    // parameter, which may take a few frames to learn.
    bool headertells = !report && result >= 0 && !(source->format->ctx_flags & AVFMTCTX_NOHEADER);
    if (result >= 0 && !headertells) result = ff.avformat_find_stream_info(source->format, nullptr);
    if (result < 0) {
        char what[FFMPEG_NAMESIZE + 8];
        snprintf(what, sizeof what, "%s file", containername(container));
        if (report) reportffmpeg(what, result);
        return DAMAGED;
    }
    if (headertells) {
        for (unsigned s = 0; s < source->format->nb_streams && source->stream < 0; s++)
            if (source->format->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) source->stream = int(s);
    } else {
        source->stream = ff.av_find_best_stream(source->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    }
    if (source->stream < 0) {
        if (report) VORAL_reporterror("The file holds no audio stream.");
        return NOAUDIO;
    }
    return OPENED;
}

int opendecoder(SOURCE* source) {
    AVStream* stream = source->format->streams[source->stream];
    for (unsigned s = 0; s < source->format->nb_streams; s++)
        if (int(s) != source->stream) source->format->streams[s]->discard = AVDISCARD_ALL;
    const AVCodec* codec = ff.avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        char text[256];
        snprintf(text, sizeof text, "Couldn't decode the file: this build has no decoder for %s.",
                 ff.avcodec_get_name(stream->codecpar->codec_id));
        VORAL_reporterror(text);
        return 0;
    }
    source->decoder = ff.avcodec_alloc_context3(codec);
    if (!source->decoder) {
        VORAL_reporterror("Couldn't allocate memory for decoding.");
        return 0;
    }
    int result = ff.avcodec_parameters_to_context(source->decoder, stream->codecpar);
    source->decoder->pkt_timebase = stream->time_base;
    if (result >= 0) result = ff.avcodec_open2(source->decoder, codec, nullptr);
    if (result < 0) {
        reportffmpeg("stream", result);
        return 0;
    }
    return 1;
}

// ----------------------------------------------------------------------------
// Names

void copyname(char* to, const char* name) { snprintf(to, FFMPEG_NAMESIZE, "%s", name ? name : "?"); }

void namesource(const SOURCE* source, FFMPEGSOUND* sound) {
    const AVInputFormat* container = source->format->iformat;
    for (const NAME& known : containers)
        if (strcmp(known.key, container->name) == 0) copyname(sound->container, known.name);

    const AVCodecParameters* parameters = source->format->streams[source->stream]->codecpar;
    const AVCodecDescriptor* descriptor = ff.avcodec_descriptor_get(parameters->codec_id);
    const char* codec = descriptor ? (descriptor->long_name ? descriptor->long_name : descriptor->name) : nullptr;
    for (const CODECNAME& known : codecs)
        if (known.id == parameters->codec_id) codec = known.name;
    // The profile tells the AAC variants apart: "AAC LC", "HE-AAC".
    const char* profile = ff.avcodec_profile_name(parameters->codec_id, parameters->profile);
    if (profile && strncmp(profile, "HE-", 3) == 0)
        copyname(sound->codec, profile);
    else if (profile)
        snprintf(sound->codec, FFMPEG_NAMESIZE, "%s %s", codec ? codec : "?", profile);
    else
        copyname(sound->codec, codec);
}

// ----------------------------------------------------------------------------
// Frames to tracks

struct DECODE {
    SOURCE* source;
    FFMPEGSOUND* sound;
    GFILE* file;
    SwrContext* convert = nullptr;
    int32_t capacity = 0;  // samples each track block holds
    // the input the converter was made for
    AVChannelLayout layout = {};
    int format = -1, rate = 0;
    int percent = -1;

    ~DECODE() {
        ff.swr_free(&convert);
        ff.av_channel_layout_uninit(&layout);
    }
};

// Makes room for `more` samples after those the tracks hold.
int growtracks(DECODE* d, int64_t more) {
    FFMPEGSOUND* sound = d->sound;
    int64_t needed = int64_t(sound->numsamples) + more;
    if (needed <= d->capacity) return 1;
    if (needed > MAXSAMPLES) {
        char text[160];
        snprintf(text, sizeof text, "The sound is too long: a timbre holds at most %lld samples.",
                 static_cast<long long>(MAXSAMPLES));
        VORAL_reporterror(text);
        return 0;
    }
    int64_t capacity = d->capacity ? int64_t(d->capacity) * 2 : int64_t(FIRSTCAPACITY);
    if (capacity < needed) capacity = needed;
    if (capacity > MAXSAMPLES) capacity = MAXSAMPLES;
    for (int track = 0; track < sound->numchannels; track++) {
        void* block = sound->tracks[track] ? grealloc(sound->tracks[track], int32_t(capacity * 2))
                                           : galloc(int32_t(capacity * 2));
        if (!block) {
            VORAL_reporterror("Couldn't allocate memory for audio samples.");
            return 0;
        }
        sound->tracks[track] = static_cast<int16_t*>(block);
    }
    d->capacity = int32_t(capacity);
    return 1;
}

// The converter for a frame's channels, sample format and rate; the
// output keeps the first frame's rate and channel count throughout.
int prepareconverter(DECODE* d, const AVFrame* frame) {
    AVChannelLayout layout = {};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        ff.av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
    else if (ff.av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
        return 0;
    if (d->convert && d->format == frame->format && d->rate == frame->sample_rate &&
        ff.av_channel_layout_compare(&layout, &d->layout) == 0) {
        ff.av_channel_layout_uninit(&layout);
        return 1;
    }
    FFMPEGSOUND* sound = d->sound;
    if (!d->convert) {
        if (layout.nb_channels < 1 || frame->sample_rate <= 0) {
            ff.av_channel_layout_uninit(&layout);
            VORAL_reporterror("Couldn't decode the file: its stream has no channels or no sample rate.");
            return 0;
        }
        sound->numchannels = layout.nb_channels > FFMPEG_MAXTRACKS ? int32_t(FFMPEG_MAXTRACKS) : layout.nb_channels;
        sound->samplerate = frame->sample_rate;
    }
    AVChannelLayout output = {};
    if (layout.nb_channels > FFMPEG_MAXTRACKS || sound->numchannels != layout.nb_channels)
        ff.av_channel_layout_default(&output, sound->numchannels);
    else
        ff.av_channel_layout_copy(&output, &layout);
    ff.swr_free(&d->convert);
    int result = ff.swr_alloc_set_opts2(&d->convert, &output, AV_SAMPLE_FMT_S16P, sound->samplerate, &layout,
                                        AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
    if (result >= 0) result = ff.swr_init(d->convert);
    ff.av_channel_layout_uninit(&output);
    ff.av_channel_layout_uninit(&d->layout);
    d->layout = layout;
    d->format = frame->format;
    d->rate = frame->sample_rate;
    if (result < 0) {
        ff.swr_free(&d->convert);
        reportffmpeg("sample conversion", result);
        return 0;
    }
    return 1;
}

// Converts one frame (null: what the converter still holds) onto the ends
// of the tracks.
int appendframe(DECODE* d, const AVFrame* frame) {
    if (frame && !prepareconverter(d, frame)) return 0;
    if (!d->convert) return 1;
    int incount = frame ? frame->nb_samples : 0;
    int most = ff.swr_get_out_samples(d->convert, incount);
    if (most < 0) {
        reportffmpeg("sample conversion", most);
        return 0;
    }
    if (most == 0) return 1;
    if (!growtracks(d, most)) return 0;
    FFMPEGSOUND* sound = d->sound;
    uint8_t* out[FFMPEG_MAXTRACKS] = {};
    for (int track = 0; track < sound->numchannels; track++)
        out[track] = reinterpret_cast<uint8_t*>(sound->tracks[track] + sound->numsamples);
    int made = ff.swr_convert(d->convert, out, most,
                              frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, incount);
    if (made < 0) {
        reportffmpeg("sample conversion", made);
        return 0;
    }
    sound->numsamples += made;
    return 1;
}

// Every frame the decoder has ready.
int drainframes(DECODE* d, AVFrame* frame) {
    for (;;) {
        int result = ff.avcodec_receive_frame(d->source->decoder, frame);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 1;
        // a damaged frame is passed over, as the ffmpeg command line does
        if (result == AVERROR_INVALIDDATA) continue;
        if (result < 0) {
            reportffmpeg("stream", result);
            return 0;
        }
        int ok = appendframe(d, frame);
        ff.av_frame_unref(frame);
        if (!ok) return 0;
    }
}

// The share of the file the decode has passed: the packet's place in it
// (the probe may have read the whole of a short file ahead already).
void reportprogress(DECODE* d, int64_t position) {
    int64_t size = gsize(d->file);
    if (position < 0 || position > size) return;
    int percent = size > 0 ? int(position * 100 / size) : 100;
    if (percent != d->percent) VORAL_progress(percent);
    d->percent = percent;
}

int decodestream(DECODE* d) {
    AVPacket* packet = ff.av_packet_alloc();
    AVFrame* frame = ff.av_frame_alloc();
    int ok = packet && frame;
    if (!ok) VORAL_reporterror("Couldn't allocate memory for decoding.");
    // A read error ends the stream as the end of the file does.
    while (ok && ff.av_read_frame(d->source->format, packet) >= 0) {
        if (packet->stream_index == d->source->stream) {
            int result = ff.avcodec_send_packet(d->source->decoder, packet);
            if (result == AVERROR(ENOMEM)) {
                reportffmpeg("stream", result);
                ok = 0;
            }
            int64_t end = packet->pos >= 0 ? packet->pos + packet->size : -1;
            ok = ok && drainframes(d, frame);
            reportprogress(d, end);
        }
        ff.av_packet_unref(packet);
    }
    if (ok) {
        ff.avcodec_send_packet(d->source->decoder, nullptr);
        ok = drainframes(d, frame) && appendframe(d, nullptr);
        if (ok) reportprogress(d, gsize(d->file));
    }
    ff.av_frame_free(&frame);
    ff.av_packet_free(&packet);
    return ok;
}

// Gives the tracks their exact length.
int trimtracks(FFMPEGSOUND* sound) {
    for (int track = 0; track < sound->numchannels; track++) {
        if (!sound->tracks[track]) continue;
        if (sound->numsamples == 0) {
            gfree(sound->tracks[track]);
            sound->tracks[track] = nullptr;
            continue;
        }
        void* block = grealloc(sound->tracks[track], sound->numsamples * 2);
        if (!block) {
            VORAL_reporterror("Couldn't allocate memory for audio samples.");
            return 0;
        }
        sound->tracks[track] = static_cast<int16_t*>(block);
    }
    return 1;
}

void appendlist(char* text, int size, const char* name) {
    size_t used = strlen(text);
    if (used + 1 < size_t(size)) snprintf(text + used, size_t(size) - used, "%s%s", used ? ", " : "", name);
}

}  // namespace

int ffmpegrecognises(GFILE* file) {
    // without the libraries the module knows no file
    if (!librariesready()) return FFMPEG_NOTRECOGNISED;
    SOURCE source;
    int opened = opensource(file, &source, false);
    if (opened == OPENED) return FFMPEG_AUDIO;
    // a container that fails to open is still this module's to report on
    if (opened == DAMAGED) return FFMPEG_DAMAGED;
    return FFMPEG_NOTRECOGNISED;
}

int ffmpegdecode(GFILE* file, FFMPEGSOUND* sound) {
    memset(sound, 0, sizeof *sound);
    if (!librariesready()) {
        VORAL_reporterror(ffmpegloadfailure());
        return 0;
    }
    SOURCE source;
    if (opensource(file, &source, true) != OPENED || !opendecoder(&source)) return 0;
    namesource(&source, sound);
    DECODE decode{&source, sound, file};
    int ok = decodestream(&decode) && trimtracks(sound);
    if (ok && sound->numchannels == 0) {
        // a stream without a single frame: its channels and rate as declared
        const AVCodecParameters* parameters = source.format->streams[source.stream]->codecpar;
        int channels = parameters->ch_layout.nb_channels;
        sound->numchannels = channels > FFMPEG_MAXTRACKS ? int32_t(FFMPEG_MAXTRACKS) : channels;
        sound->samplerate = parameters->sample_rate;
    }
    if (!ok) ffmpegreleasetracks(sound);
    return ok;
}

void ffmpegreleasetracks(FFMPEGSOUND* sound) {
    for (int16_t*& track : sound->tracks) {
        if (track) gfree(track);
        track = nullptr;
    }
}

void ffmpegallocationlimit(size_t bytes) {
    allocationlimit.store(bytes);
    // libraries loaded already take the limit now, later ones as they load
    if (ffmpegloaded() && librariesready()) ff.av_max_alloc(bytes);
}

void ffmpegcontainerlist(char* text, int size) {
    text[0] = 0;
    if (!librariesready()) {
        snprintf(text, size_t(size), "none (%s)", ffmpegloadfailure());
        return;
    }
    for (const NAME& known : containers) {
        char first[32];
        snprintf(first, sizeof first, "%.*s", int(strcspn(known.key, ",")), known.key);
        if (ff.av_find_input_format(first)) appendlist(text, size, known.name);
    }
}

void ffmpegcodeclist(char* text, int size) {
    text[0] = 0;
    if (!librariesready()) {
        snprintf(text, size_t(size), "none");
        return;
    }
    for (const CODECNAME& known : codecs)
        if (ff.avcodec_find_decoder(known.id)) appendlist(text, size, known.name);
    if (ff.avcodec_find_decoder(AV_CODEC_ID_PCM_S16LE)) appendlist(text, size, "PCM");
}
