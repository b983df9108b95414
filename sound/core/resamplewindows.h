// Resampling a sound whose frames come a window at a time: the timbre's
// header changes up front as VORAL_resamplesound would change it, and the
// frames at the new rate are pulled from the source's windows as they are
// asked for, the same samples as the whole-sound call gives. Memory stays
// at the filter's reach and one block a track, whatever the length.
#pragma once
#include <cstdint>

#include "sound/core/soundwindows.h"
#include "sound/core/voral.h"

struct RESAMPLEDWINDOWS;

// Windows at `rate` from a source of windows at the timbre's rate, for
// every track in use. Changes the timbre (rate, numsamples, loop points)
// exactly as VORAL_resamplesound (or, with `interpolate`,
// VORAL_resamplesoundinterpolated) would, before the first window; reports
// the same errors; null on failure, with the timbre unchanged. At the
// timbre's own rate nothing changes and the windows are the source's own
// (the caller may as well pass the source on itself).
//
// The source is asked for its frames in order, each once, a piece at a
// time as the outputs need them; the last outputs need the last frames, so
// a source that fails late fails the conversion. `source` must outlive
// the object. No progress is reported: the windows' taker knows where the
// conversion stands.
RESAMPLEDWINDOWS* VORAL_resamplewindowsopen(STIMBRE* timbre, int32_t rate, bool interpolate,
                                            const SOUNDWINDOWS* source);

// VORAL_filterdownsampletofitsound on a sound that comes in windows: the
// rate it would choose to bring the timbre to at most `most` samples, with
// its errors (a ratio out of range; the lower rate still leaving too many
// samples, found here before any window) reported up front; null on
// failure. A timbre that fits already (or is in file coding) is left as it
// is and, as at the same rate, the windows are the source's own: a null
// result always means failure.
RESAMPLEDWINDOWS* VORAL_fitwindowsopen(STIMBRE* timbre, int32_t most, const SOUNDWINDOWS* source);

// The windows at the new rate; ask for them in order (each start where the
// last window ended). A window the source fails to give fails with the
// source's message.
const SOUNDWINDOWS* VORAL_resampledwindows(RESAMPLEDWINDOWS* resampled);

void VORAL_resamplewindowsclose(RESAMPLEDWINDOWS* resampled);
