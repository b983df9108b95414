// The FFmpeg module (slot 2), import only: every audio file FFmpeg's
// libraries read that no native module does (FLAC, AAC and ALAC in MP4,
// Ogg Vorbis, Opus, WebM, WMA, WavPack, ADPCM and multichannel Waves).
// It translates between FFmpeg and the library's records and owns nothing
// else. A native module always wins a file it reads: this one scores
// below all of them.
//
// The sample count info gives must be the decoded one (the edit lists of
// MP4 files, the pre-skip of Opus, frames that fail to decode), which no
// header states, so info decodes the whole stream. The decoded tracks wait
// in the instance, and read hands them to the SINFO instead of decoding a
// second time.
#include "sound/formats/ffmpeg/ffmpegmodule.h"

#include <cstring>

#include "sound/formats/ffmpeg/ffmpegsource.h"
#include "sound/formats/moduleparts.h"
#include "support/gmem.h"

namespace {

FFMPEGSOUND* instancesound(const SINSTANCE* instance) { return reinterpret_cast<FFMPEGSOUND*>(instance->modulepriv1); }

void releasesound(SINSTANCE* instance) {
    FFMPEGSOUND* sound = instancesound(instance);
    if (!sound) return;
    ffmpegreleasetracks(sound);
    gfree(sound);
    instance->modulepriv1 = 0;
}

SABOUT* ffmpegabout() {
    return newmoduleabout(
        {{}, {SREP_S16L_INT}, {}, {}, 2, VORAL_ABOUT_IMPORTS, "ffmpeg", "Audio files read by FFmpeg"});
}

// A container that fails to open scores as well, so that reading it says
// what FFmpeg found wrong instead of "not recognized".
int ffmpegis(GFILE* file) { return ffmpegrecognises(file) != FFMPEG_NOTRECOGNISED ? SCORE_BRIDGE : 0; }

int ffmpegclose(SINSTANCE* instance) {
    if (instance) releasesound(instance);
    return closemodule(instance);
}

// The decoded sound of the instance, decoding the file unless an earlier
// call left it there.
FFMPEGSOUND* decodedsound(SINSTANCE* instance) {
    if (FFMPEGSOUND* sound = instancesound(instance)) return sound;
    FFMPEGSOUND* sound = static_cast<FFMPEGSOUND*>(galloc(int32_t(sizeof(FFMPEGSOUND))));
    if (!sound) {
        VORAL_reporterror("Couldn't allocate memory for decoding.");
        return nullptr;
    }
    if (!ffmpegdecode(instance->file, sound)) {
        gfree(sound);
        return nullptr;
    }
    instance->modulepriv1 = reinterpret_cast<intptr_t>(sound);
    return sound;
}

int ffmpeginfo(SINSTANCE* instance, SINFO** sinfo, int element) {
    if (!infoelementzero(sinfo, element)) return 0;
    FFMPEGSOUND* sound = decodedsound(instance);
    if (!sound) return 0;
    SINFO* made = newmodulesinfo();
    if (!made) return 0;
    STIMBRE* timbre = &made->timbre[0];
    timbre->numchannels = int8_t(sound->numchannels);
    timbre->samplerate = sound->samplerate;
    timbre->numsamples = sound->numsamples;
    timbre->samplerep = SREP_S16L_INT;
    *sinfo = made;
    return 1;
}

int ffmpegread(SINSTANCE* instance, SINFO* sinfo, int element) {
    if (element != 0) {
        VORAL_reporterror("An attempt to read from an element other than 0 was made.");
        return 0;
    }
    FFMPEGSOUND* sound = decodedsound(instance);
    if (!sound) return 0;
    STIMBRE* timbre = &sinfo->timbre[0];
    bool tracksleft = sound->numsamples == 0 || sound->tracks[0];
    if (timbre->numchannels != sound->numchannels || timbre->numsamples != sound->numsamples || !tracksleft) {
        // a SINFO that is not this file's description, or a second read:
        // the file is decoded again
        releasesound(instance);
        if (!(sound = decodedsound(instance))) return 0;
        if (timbre->numchannels != sound->numchannels || timbre->numsamples != sound->numsamples) {
            VORAL_reporterror("The SINFO passed to VORAL_read does not describe this file.");
            return 0;
        }
    }
    for (int track = 0; track < sound->numchannels; track++) {
        if (timbre->samples[track]) gfree(timbre->samples[track]);
        timbre->samples[track] = sound->tracks[track];
        sound->tracks[track] = nullptr;
    }
    return 1;
}

}  // namespace

const char* ffmpegdescription(const SINSTANCE* instance, char* text, int size) {
    const FFMPEGSOUND* sound = instance && instance->format == VORAL_FMT_FFMPEG ? instancesound(instance) : nullptr;
    if (!sound || size <= 0) return nullptr;
    snprintf(text, size_t(size), "%s, %s", sound->container, sound->codec);
    return text;
}

void ffmpegmaxallocation(size_t bytes) { ffmpegallocationlimit(bytes); }

void ffmpegreadable(char* containers, char* codecs, int size) {
    ffmpegcontainerlist(containers, size);
    ffmpegcodeclist(codecs, size);
}

extern const VORALFORMAT ffmpegformat = {
    /* about  */ ffmpegabout,
    /* is     */ ffmpegis,
    /* open   */ openmodule,
    /* info   */ ffmpeginfo,
    /* read   */ ffmpegread,
    /* close  */ ffmpegclose,
    /* create */ nullptr,
    /* write  */ nullptr,
    /* wclose */ nullptr,
    /* extensions */ "flac m4a mp4 aac ogg oga opus webm mka wma wv caf w64",
    /* bridgescore */ SCORE_BRIDGE,
};
