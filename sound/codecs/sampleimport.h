// Sample import: every module that reads sample data hands the work to
// `importsamples`, which picks the reader of the file's sample
// representation and stores frames as 16-bit PCM into the timbre's
// per-track buffers.
#pragma once
#include <cstdint>

#include "sound/codecs/samplecodec.h"

// Reads frames start .. start+count-1 of `numchannels` tracks into
// buffers[0..numchannels-1] (each sized by the caller for the whole timbre).
//   positions: four file positions. Entry 0 is where the data starts; the
//     dispatcher always seeks there first. Block readers seek to entry t
//     before track t when it is not 0 (0: the track follows the previous
//     one directly). With a non-zero startframe, entry 0 is advanced in
//     place to that frame (s16b_int and s8_int only).
//   states: four compression states, reset by the caller before the first
//     range of a timbre and kept between ranges.
// Returns 1, or 0 with the last error set.
int importsamples(GFILE* file, int32_t positions[VORAL_MAXTRACKS], int32_t startframe, int32_t start, int32_t count,
                  int numchannels, int samplerep, SCOMPSTATE* states[VORAL_MAXTRACKS],
                  int16_t* buffers[VORAL_MAXTRACKS]);
