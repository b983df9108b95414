// The shaping filters every ditty goes through: clip to a section, fade in
// and fade out. All positions are sample frames; every track of a timbre is
// edited the same way.
#include <cstdint>
#include <cstring>

#include "sound/core/sinfobounds.h"
#include "sound/core/soundwindows.h"
#include "sound/core/voralint.h"
#include "support/gmem.h"

// The clip's new length and the loop moved with the section (dropped when
// it leaves it).
static void cliplength(STIMBRE* timbre, int32_t start, int32_t length) {
    timbre->numsamples = length;
    if (timbre->loopend > 0) {
        int64_t loopstart = (int64_t)timbre->loopstart - start;
        int64_t loopend = (int64_t)timbre->loopend - start;
        if (loopend >= length || loopstart < 0) {
            timbre->loopstart = -1;
            timbre->loopend = -1;
        } else {
            timbre->loopstart = (int32_t)loopstart;
            timbre->loopend = (int32_t)loopend;
        }
    }
}

int VORAL_filterclipsectionsound(STIMBRE* timbre, int32_t start, int32_t length) {
    if (timbre->encoded[0]) return 1;
    if (length <= 0) return 0;

    // 64-bit arithmetic: start may be anything from INT32_MIN to INT32_MAX
    int64_t bytes = (int64_t)length * 2;
    int64_t s0 = start > 0 ? start : 0;
    int64_t d0 = start < 0 ? -(int64_t)start : 0;
    int64_t count = (int64_t)timbre->numsamples - s0;
    if (length - d0 < count) count = length - d0;

    // every new buffer is made before any old one goes, so that a failure
    // leaves the timbre as it was
    int numtracks = tracksinuse(timbre);
    int16_t* fresh[VORAL_MAXTRACKS] = {};
    for (int track = 0; track < numtracks; track++) {
        fresh[track] = bytes <= INT32_MAX ? static_cast<int16_t*>(galloc((int32_t)bytes)) : nullptr;
        if (!fresh[track]) {
            for (int made = 0; made < track; made++) gfree(fresh[made]);
            VORAL_reporterror("Couldn't allocate memory to clip sample section.");
            return 0;
        }
    }

    for (int track = 0; track < numtracks; track++) {
        memset(fresh[track], 0, (size_t)bytes);
        int16_t* old = timbre->samples[track];
        if (old) {
            if (count > 0) memcpy(fresh[track] + d0, old + s0, (size_t)count * 2);
            gfree(old);
        }
        timbre->samples[track] = fresh[track];
    }
    cliplength(timbre, start, length);
    return 1;
}

// Samples covered by a fade of `milliseconds` at the timbre's rate: the
// product in double precision, truncated toward zero, at most the sound.
static int32_t fadelength(const STIMBRE* timbre, int32_t milliseconds) {
    double n = (double)timbre->samplerate * milliseconds * 0.001;
    if (!(n > 0)) return 0;
    if (n >= timbre->numsamples) return timbre->numsamples > 0 ? timbre->numsamples : 0;
    return (int32_t)n;
}

int VORAL_filterfadeinsound(STIMBRE* timbre, int32_t milliseconds) {
    int32_t n = fadelength(timbre, milliseconds);
    int numtracks = tracksinuse(timbre);
    for (int track = 0; track < numtracks; track++) {
        int16_t* s = timbre->samples[track];
        if (!s) continue;
        // 64-bit product: sample × i passes 2^31 once n exceeds 65536
        for (int32_t i = 0; i < n; i++) s[i] = (int16_t)((int64_t)s[i] * i / n);
    }
    return 1;
}

int VORAL_filterfadeoutsound(STIMBRE* timbre, int32_t milliseconds) {
    int32_t n = fadelength(timbre, milliseconds);
    if (n <= 0) return 1;
    int numtracks = tracksinuse(timbre);
    for (int track = 0; track < numtracks; track++) {
        int16_t* s = timbre->samples[track];
        if (!s) continue;
        int16_t* tail = s + (timbre->numsamples - n);
        for (int32_t j = 0; j < n; j++) tail[j] = (int16_t)((int64_t)tail[j] * (n - 1 - j) / n);
    }
    return 1;
}

int VORAL_filterclipsectionsinfo(SINFO* sinfo, int32_t start, int32_t length) {
    return eachtimbre(sinfo, VORAL_filterclipsectionsound, start, length);
}

int VORAL_filterfadeinsinfo(SINFO* sinfo, int32_t milliseconds) {
    return eachtimbre(sinfo, VORAL_filterfadeinsound, milliseconds);
}

int VORAL_filterfadeoutsinfo(SINFO* sinfo, int32_t milliseconds) {
    return eachtimbre(sinfo, VORAL_filterfadeoutsound, milliseconds);
}

void VORAL_shapebegin(SOUNDSHAPE* shape, const STIMBRE* timbre) {
    shape->sourcesamples = timbre->numsamples > 0 ? timbre->numsamples : 0;
    shape->numsamples = shape->sourcesamples;
    shape->fadein = 0;
    shape->fadeout = 0;
}

int VORAL_shapeclip(SOUNDSHAPE* shape, STIMBRE* timbre, int32_t length) {
    if (timbre->encoded[0]) return 1;
    if (length <= 0) return 0;
    if (shape->sourcesamples > length) shape->sourcesamples = length;
    shape->numsamples = length;
    cliplength(timbre, 0, length);
    return 1;
}

void VORAL_shapefadein(SOUNDSHAPE* shape, const STIMBRE* timbre, int32_t milliseconds) {
    shape->fadein = fadelength(timbre, milliseconds);
}

void VORAL_shapefadeout(SOUNDSHAPE* shape, const STIMBRE* timbre, int32_t milliseconds) {
    shape->fadeout = fadelength(timbre, milliseconds);
}

void VORAL_shapewindow(const SOUNDSHAPE* shape, int32_t start, int32_t count, int numtracks,
                       int16_t* tracks[VORAL_MAXTRACKS]) {
    int64_t end = (int64_t)start + count;
    int64_t silentfrom = shape->sourcesamples > start ? shape->sourcesamples : start;
    int64_t fadeinend = shape->fadein < end ? shape->fadein : end;
    int64_t fadeoutstart = (int64_t)shape->numsamples - shape->fadeout;
    int64_t n = shape->fadeout;
    for (int track = 0; track < numtracks; track++) {
        int16_t* s = tracks[track];  // s[i - start] is frame i of the sound
        for (int64_t i = silentfrom; i < end; i++) s[i - start] = 0;
        for (int64_t i = start; i < fadeinend; i++) s[i - start] = (int16_t)((int64_t)s[i - start] * i / shape->fadein);
        for (int64_t i = fadeoutstart > start ? fadeoutstart : start; i < end; i++) {
            int64_t j = i - fadeoutstart;
            s[i - start] = (int16_t)((int64_t)s[i - start] * (n - 1 - j) / n);
        }
    }
}
