// Splitting interleaved 16-bit stereo frames into two track buffers, the
// last step of every stereo decode.
#pragma once
#include <cstdint>

#include "sound/core/simd.h"

// `count` frames of host-order 16-bit values, left then right.
namespace plain {
void splitstereo16(const void* frames, int64_t count, int16_t* left, int16_t* right);
}
#if VORAL_SSE2
namespace sse2 {
void splitstereo16(const void* frames, int64_t count, int16_t* left, int16_t* right);
}
#endif

inline void splitstereo16(const void* frames, int64_t count, int16_t* left, int16_t* right) {
    kernel::splitstereo16(frames, count, left, right);
}
