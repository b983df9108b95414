/*
 * Exports a timbre's samples from its own buffers or, given a window source, piece by piece, so
 * the whole sound need not be in memory at once. For each piece the source fills reusable 16-bit
 * track buffers, which are wrapped as a short timbre and passed to the sample exporter.
 */
#include "sound/formats/windowexport.h"

#include "sound/codecs/sampleexport.h"
#include "support/gmem.h"

namespace {

// Frames a window: 16 KiB a track, a small part of what any output buffers.
const int32_t WINDOWFRAMECOUNT = 8192;

}  // namespace

WINDOWFRAMES::~WINDOWFRAMES() {
    for (int16_t* track : tracks)
        if (track) gfree(track);
}

// The returned timbre borrows this object's buffers, so its samples last only until the next call
// or destruction.
const STIMBRE* WINDOWFRAMES::fill(const STIMBRE* sound, int32_t start, int32_t count) {
    if (count > capacity) {
        for (int t = 0; t < sound->numchannels; ++t) {
            if (tracks[t]) gfree(tracks[t]);
            tracks[t] = (int16_t*)galloc(count * 2);
            if (!tracks[t]) {
                VORAL_reporterror("Couldn't allocate memory for audio samples.");
                // Some tracks may now be null; zero capacity makes a later call allocate them all
                // again.
                capacity = 0;
                return nullptr;
            }
        }
        capacity = count;
    }
    if (!source->next(source->context, start, count, tracks)) return nullptr;
    timbre = *sound;
    timbre.numsamples = count;
    for (int t = 0; t < VORAL_MAXTRACKS; ++t) timbre.samples[t] = t < sound->numchannels ? tracks[t] : nullptr;
    return &timbre;
}

bool exportsinranges(int samplerep) {
    switch (samplerep) {
    case SREP_S16L_INT:
    case SREP_S16B_INT:
    case SREP_S8_INT:
    case SREP_U8_INT: return true;
    default: return false;
    }
}

int exportwindows(GFILE* file, const STIMBRE* timbre, SCOMPSTATE* states[VORAL_MAXTRACKS], const SOUNDWINDOWS* source) {
    WINDOWFRAMES window(source);
    int32_t offsets[VORAL_MAXTRACKS] = {};
    for (int32_t done = 0; done < timbre->numsamples;) {
        // 20000 frames go out as 8192, 8192 and 3616.
        int32_t count = timbre->numsamples - done < WINDOWFRAMECOUNT ? timbre->numsamples - done : WINDOWFRAMECOUNT;
        const STIMBRE* frames = window.fill(timbre, done, count);
        // Export starts at 0 because the window's buffers begin at frame `done`; states and
        // offsets carry over between windows.
        if (!frames || isexportsamples(file, nullptr, 0, count, 0, states, offsets, frames) == 0) return 0;
        done += count;
    }
    // A timbre without samples also ends here, as success.
    return 1;
}

int32_t exportbufferedorwindows(GFILE* file, const SINFO* sinfo, SCOMPSTATE* states[VORAL_MAXTRACKS],
                                const SOUNDWINDOWS* source) {
    if (source) return exportwindows(file, &sinfo->timbre[0], states, source);
    int32_t offsets[VORAL_MAXTRACKS] = {};
    return exportsamples(file, 0, sinfo->timbre[0].numsamples, 0, states, offsets, sinfo);
}
