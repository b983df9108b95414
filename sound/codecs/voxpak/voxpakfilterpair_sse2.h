// The VoxPak encoder's filter kernel in SSE2: the two output sequences of
// voxpakfilterpair_plain.h as the two lanes of a register, each lane adding
// its products in the plain order, so the results are the same.
#pragma once
#include "sound/core/simd.h"

#if VORAL_SSE2
#include <emmintrin.h>

#include "sound/codecs/voxpak/voxpakstate.h"

namespace sse2 {
namespace {

VORAL_KERNEL_INLINE void vpolderpair(const double a[VP_ORDER], const double* y, double out[2]) {
    __m128d sum = _mm_setzero_pd();
    for (int j = VP_ORDER - 1; j >= 1; j--)
        sum = _mm_add_pd(sum, _mm_mul_pd(_mm_set1_pd(a[j]), _mm_loadu_pd(y - 2 * j)));
    _mm_storeu_pd(out, sum);
}

}  // namespace
}  // namespace sse2
#endif
