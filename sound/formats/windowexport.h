// Sample export from a caller's windows (sound/core/soundwindows.h) instead
// of a timbre's buffers, for the writers that take a sound a window at a
// time.
#pragma once
#include <cstdint>

#include "sound/codecs/samplecodec.h"
#include "sound/core/soundwindows.h"

// The frames of one window: a timbre whose tracks hold just those frames,
// in buffers grown to the largest window asked for.
struct WINDOWFRAMES {
    explicit WINDOWFRAMES(const SOUNDWINDOWS* source) : source(source) {}
    ~WINDOWFRAMES();
    WINDOWFRAMES(const WINDOWFRAMES&) = delete;
    WINDOWFRAMES& operator=(const WINDOWFRAMES&) = delete;

    // Frames start .. start+count-1 of `sound` from the source, as a timbre
    // like `sound` of `count` frames; null with the last error set.
    const STIMBRE* fill(const STIMBRE* sound, int32_t start, int32_t count);

    const SOUNDWINDOWS* source;
    int16_t* tracks[VORAL_MAXTRACKS] = {};
    int32_t capacity = 0;
    STIMBRE timbre = {};
};

// Whether exporting a sound in ranges gives the bytes of one export of the
// whole: the interleaved PCM representations, whose frames are written as
// they come.
bool exportsinranges(int samplerep);

// Exports every frame of the timbre, taken from the source a window at a
// time, to the file; for a representation exportsinranges accepts, the
// bytes exportsamples writes from the whole buffers. 1, or 0 with the last
// error set (the source's included).
int exportwindows(GFILE* file, const STIMBRE* timbre, SCOMPSTATE* states[VORAL_MAXTRACKS], const SOUNDWINDOWS* source);

// The frames of the SINFO's first timbre from its buffers (exportsamples)
// or, when `source` is given, from its windows (exportwindows). Nonzero
// on success, 0 with the last error set.
int32_t exportbufferedorwindows(GFILE* file, const SINFO* sinfo, SCOMPSTATE* states[VORAL_MAXTRACKS],
                                const SOUNDWINDOWS* source);
