// The floating-point synthesis kernels, plain: one split stage of the
// fast DCT, and the 32 window sums of a call.
#pragma once
#include <cstdint>

#include "sound/core/saturate.h"
#include "sound/core/simd.h"
#include "sound/mpeg/synthtables.h"

namespace plain {

// A block of n values into the sums of its mirrored pairs (t[0..n/2)) and
// their differences times c (t[n/2..n)); the differences and products in
// double precision.
template <int n>
VORAL_KERNEL_INLINE void synthdctsplit(const float* x, float* t, const double* c) {
    constexpr int half = n / 2;
#pragma GCC unroll 16
    for (int k = 0; k < half; k++) {
        t[k] = x[k] + x[n - 1 - k];
        t[half + k] = (float)(((double)x[k] - (double)x[n - 1 - k]) * c[k]);
    }
}

// Output j is row j (j <= 16) or row 32 - j of the history half `recent`
// times window row j from entry `offset` on, summed pairwise in two lanes,
// then the lanes added; clipped and rounded to nearest, ties to even.
VORAL_KERNEL_INLINE void synthwindow(const float* recent, int offset, int16_t* out) {
    for (int j = 0; j < 32; j++) {
        const float* row = recent + (j <= 16 ? j : 32 - j) * 16;
        const double* window = synthwindowdouble[j] + offset;
        double lanes[2] = {0, 0};
        for (int s = 0; s < 16; s++) lanes[s & 1] += (double)row[s] * window[s];
        out[j] = roundsaturate16(lanes[0] + lanes[1]);
    }
}

}  // namespace plain
