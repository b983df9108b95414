// The N64 codebook designer's frame correlations in SSE2: the same
// integers as n64correlate_plain.h, by multiply-adds of 16-bit pairs.
#pragma once
#include "sound/core/simd.h"

#if VORAL_SSE2
#include <emmintrin.h>

#include <cstdint>

#include "sound/codecs/n64/n64codec.h"

namespace sse2 {
namespace {

// The sum of the eight 32-bit lanes of a and b, each a sum of two
// products of 16-bit samples. Such a sum lies in -2^31 + 2^16 .. 2^31,
// and only 2^31 (all four samples -32768) wraps, to -2^31: one less than
// each lane then never wraps, so each is widened as (lane - 1) + 1.
// Squares (`squares`) are never negative and are widened unsigned.
inline int64_t lanesum(__m128i a, __m128i b, bool squares) {
    __m128i total;
    if (squares) {
        const __m128i zero = _mm_setzero_si128();
        total = _mm_add_epi64(_mm_add_epi64(_mm_unpacklo_epi32(a, zero), _mm_unpackhi_epi32(a, zero)),
                              _mm_add_epi64(_mm_unpacklo_epi32(b, zero), _mm_unpackhi_epi32(b, zero)));
    } else {
        const __m128i one = _mm_set1_epi32(1);
        a = _mm_sub_epi32(a, one);
        b = _mm_sub_epi32(b, one);
        __m128i sa = _mm_srai_epi32(a, 31), sb = _mm_srai_epi32(b, 31);
        total = _mm_add_epi64(_mm_add_epi64(_mm_unpacklo_epi32(a, sa), _mm_unpackhi_epi32(a, sa)),
                              _mm_add_epi64(_mm_unpacklo_epi32(b, sb), _mm_unpackhi_epi32(b, sb)));
    }
    total = _mm_add_epi64(total, _mm_unpackhi_epi64(total, total));
    int64_t sum;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&sum), total);
    return squares ? sum : sum + 8;
}

VORAL_KERNEL_INLINE void framecorrelations(const int16_t* x, int64_t c[3]) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 8));
    for (int i = 0; i < 3; i++) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x - i));
        __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 8 - i));
        c[i] = lanesum(_mm_madd_epi16(a, p), _mm_madd_epi16(b, q), i == 0);
    }
}

}  // namespace
}  // namespace sse2

#endif
