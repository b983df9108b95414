// The decoder object's kernels in SSE2; the same results as
// mpegdecoder_plain.h.
#pragma once
#include "sound/core/simd.h"

#if VORAL_SSE2
#include <emmintrin.h>

#include <cstdint>

namespace sse2 {

// The pack saturates to the 16-bit range; what the conversion cannot hold
// becomes INT_MIN, right for the values below the range, so only the top
// is clamped as floats first. NaN is masked to zero, as the plain
// conversion yields (its low 16 bits).
VORAL_KERNEL_INLINE void tofixed16(const float* in, int16_t* out) {
    const __m128 scale = _mm_set1_ps(16384.0f), top = _mm_set1_ps(32767.0f);
#pragma GCC unroll 4
    for (int sb = 0; sb < 32; sb += 8) {
        __m128 a = _mm_mul_ps(_mm_loadu_ps(in + sb), scale);
        __m128 b = _mm_mul_ps(_mm_loadu_ps(in + sb + 4), scale);
        a = _mm_min_ps(_mm_and_ps(a, _mm_cmpord_ps(a, a)), top);
        b = _mm_min_ps(_mm_and_ps(b, _mm_cmpord_ps(b, b)), top);
        _mm_storeu_si128((__m128i*)(out + sb), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
}

VORAL_KERNEL_INLINE void interleave32(const int16_t* left, const int16_t* right, int16_t* out) {
    for (int j = 0; j < 32; j += 8) {
        __m128i l = _mm_loadu_si128((const __m128i*)(left + j)), r = _mm_loadu_si128((const __m128i*)(right + j));
        _mm_storeu_si128((__m128i*)(out + 2 * j), _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128((__m128i*)(out + 2 * j + 8), _mm_unpackhi_epi16(l, r));
    }
}

}  // namespace sse2

#endif
