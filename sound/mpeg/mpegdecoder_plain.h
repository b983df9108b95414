// The decoder object's kernels, plain: one slot of subband values to the
// 16-bit path's fixed point, and two channels' samples interleaved.
#pragma once
#include <cmath>
#include <cstdint>

#include "sound/core/saturate.h"
#include "sound/core/simd.h"

namespace plain {

// 32 subband values to 16-bit fixed point (1.0 = 16384), each rounded to
// nearest even and clamped to the 16-bit range. Scaled by a power of two,
// so the product is exact before rounding.
VORAL_KERNEL_INLINE void tofixed16(const float* in, int16_t* out) {
    for (int sb = 0; sb < 32; sb++) out[sb] = roundsaturate16(in[sb] * 16384.0f);
}

// 32 samples of each channel, left first.
VORAL_KERNEL_INLINE void interleave32(const int16_t* left, const int16_t* right, int16_t* out) {
    for (int j = 0; j < 32; j++) {
        out[2 * j] = left[j];
        out[2 * j + 1] = right[j];
    }
}

}  // namespace plain
