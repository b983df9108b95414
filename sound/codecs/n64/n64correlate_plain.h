// The N64 codebook designer's frame correlations, plainly: see
// n64correlate_sse2.h for the same in SSE2.
#pragma once
#include <cstdint>

#include "sound/codecs/n64/n64codec.h"
#include "sound/core/simd.h"

namespace plain {
namespace {

// c[i] = sum over j = 0..15 of x[j] * x[j - i], i = 0..2, where x[-1] and
// x[-2] are the two samples before the frame. Exact: at most 16 products
// of 16-bit samples.
VORAL_KERNEL_INLINE void framecorrelations(const int16_t* x, int64_t c[3]) {
    int64_t c0 = 0, c1 = 0, c2 = 0;
    for (int j = 0; j < N64_FRAMESAMPLES; j++) {
        int32_t v = x[j];
        c0 += v * v;
        c1 += v * x[j - 1];
        c2 += v * x[j - 2];
    }
    c[0] = c0;
    c[1] = c1;
    c[2] = c2;
}

}  // namespace
}  // namespace plain
