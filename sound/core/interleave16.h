// Interleaving 16-bit tracks into frames of little- or big-endian bytes,
// the last step of every 16-bit interleaved output (Wave, AIFF, raw) and
// of the resampler's stereo results; the counterpart of splitstereo16.
#pragma once
#include <cstdint>

#include "sound/core/simd.h"

// Frames 0..count-1 of tracks[0..ntracks-1] (1..4 tracks), value after
// value of each frame, two bytes a value: low byte first, or (`bigendian`)
// high byte first. Writes count * ntracks * 2 bytes to `out`.
namespace plain {
void interleave16(const int16_t* const* tracks, int ntracks, int64_t count, bool bigendian, uint8_t* out);
}
#if VORAL_SSE2
namespace sse2 {
void interleave16(const int16_t* const* tracks, int ntracks, int64_t count, bool bigendian, uint8_t* out);
}
#endif

inline void interleave16(const int16_t* const* tracks, int ntracks, int64_t count, bool bigendian, uint8_t* out) {
    kernel::interleave16(tracks, ntracks, count, bigendian, out);
}
