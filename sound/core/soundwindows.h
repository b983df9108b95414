// A sound handed on a window of frames at a time, for conversions that need
// never hold all of it: the reader delivers windows in order, the clip and
// the two fades shape each window by its position, and a writer takes them.
// The shaping gives the same samples as the clip and fade filters applied
// to the whole sound.
#pragma once
#include <cstdint>

#include "sound/core/voral.h"

// Fills frames start .. start+count-1 of every track of the sound, in
// order of start. Returns 1, or 0 with the last error set.
struct SOUNDWINDOWS {
    int (*next)(void* context, int32_t start, int32_t count, int16_t* tracks[VORAL_MAXTRACKS]);
    void* context;
};

// What the clip and the fades will do, worked out from the timbre's header
// before the first window: the frames the source holds, the length after
// the clip, and the frames each fade covers.
struct SOUNDSHAPE {
    int32_t sourcesamples;
    int32_t numsamples;
    int32_t fadein;
    int32_t fadeout;
};

// No clip and no fades yet: the sound as the timbre describes it.
void VORAL_shapebegin(SOUNDSHAPE* shape, const STIMBRE* timbre);

// VORAL_filterclipsectionsound with start 0 on a timbre whose samples are
// yet to come: its length and loop points change as the filter changes
// them. 1, or 0 (length ≤ 0) with nothing changed.
int VORAL_shapeclip(SOUNDSHAPE* shape, STIMBRE* timbre, int32_t length);

// The fades over the timbre as it stands after the clip.
void VORAL_shapefadein(SOUNDSHAPE* shape, const STIMBRE* timbre, int32_t milliseconds);
void VORAL_shapefadeout(SOUNDSHAPE* shape, const STIMBRE* timbre, int32_t milliseconds);

// Shapes frames start .. start+count-1 of `numtracks` tracks whose first
// sourcesamples frames hold the source's samples: silence past the
// source's end, then the fade in, then the fade out.
void VORAL_shapewindow(const SOUNDSHAPE* shape, int32_t start, int32_t count, int numtracks,
                       int16_t* tracks[VORAL_MAXTRACKS]);
