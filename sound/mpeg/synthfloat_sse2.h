// The floating-point synthesis kernels in SSE2; the same results as
// synthfloat_plain.h, bit for bit.
#pragma once
#include "sound/core/simd.h"

#if VORAL_SSE2
#include <emmintrin.h>

#include "sound/mpeg/synthfloat_plain.h"
#include "sound/mpeg/synthtables.h"

namespace sse2 {

// Four pairs a step where the halves are whole vectors; blocks of 4 and 2
// go the plain way.
template <int n>
VORAL_KERNEL_INLINE void synthdctsplit(const float* x, float* t, const double* c) {
    constexpr int half = n / 2;
    if constexpr (half % 4 == 0) {
#pragma GCC unroll 16
        for (int q = 0; q < half; q += 4) {
            __m128 a = _mm_loadu_ps(x + q);
            __m128 b = _mm_loadu_ps(x + n - 4 - q);
            b = _mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 1, 2, 3));
            _mm_storeu_ps(t + q, _mm_add_ps(a, b));
            __m128d lo = _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(a), _mm_cvtps_pd(b)), _mm_loadu_pd(c + q));
            __m128d hi = _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(a, a)), _mm_cvtps_pd(_mm_movehl_ps(b, b))),
                                    _mm_loadu_pd(c + q + 2));
            _mm_storeu_ps(t + half + q, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
        }
    } else {
        plain::synthdctsplit<n>(x, t, c);
    }
}

// The 16 values of a V row as eight pairs of doubles.
VORAL_KERNEL_INLINE void loadrow(const float* row, __m128d* v) {
#pragma GCC unroll 16
    for (int q = 0; q < 4; q++) {
        __m128 f = _mm_load_ps(row + 4 * q);
        v[2 * q] = _mm_cvtps_pd(f);
        v[2 * q + 1] = _mm_cvtps_pd(_mm_movehl_ps(f, f));
    }
}

// {sum of row a times window a, sum of row b times window b}: each sum
// accumulated pairwise in two lanes, then the lanes added.
VORAL_KERNEL_INLINE __m128d windowsums(const __m128d* a, const double* wa, const __m128d* b, const double* wb) {
    __m128d sa = _mm_mul_pd(a[0], _mm_loadu_pd(wa)), sb = _mm_mul_pd(b[0], _mm_loadu_pd(wb));
#pragma GCC unroll 16
    for (int q = 1; q < 8; q++) {
        sa = _mm_add_pd(sa, _mm_mul_pd(a[q], _mm_loadu_pd(wa + 2 * q)));
        sb = _mm_add_pd(sb, _mm_mul_pd(b[q], _mm_loadu_pd(wb + 2 * q)));
    }
    return _mm_add_pd(_mm_unpacklo_pd(sa, sb), _mm_unpackhi_pd(sa, sb));
}

// Clips to the 16-bit range and rounds to nearest, ties to even (the
// conversion's default rounding mode).
VORAL_KERNEL_INLINE void store2(__m128d sums, int16_t* out, int ja, int jb) {
    sums = _mm_max_pd(_mm_min_pd(sums, _mm_set1_pd(32767.0)), _mm_set1_pd(-32768.0));
    __m128i n = _mm_cvtpd_epi32(sums);
    out[ja] = (int16_t)_mm_cvtsi128_si32(n);
    out[jb] = (int16_t)_mm_cvtsi128_si32(_mm_srli_si128(n, 4));
}

// Rows 1..15 each give two outputs (j and 32 - j); rows 0 and 16 one each.
VORAL_KERNEL_INLINE void synthwindow(const float* recent, int offset, int16_t* out) {
    __m128d first[8], second[8];
    loadrow(recent, first);
    loadrow(recent + 16 * 16, second);
    store2(windowsums(first, synthwindowdouble[0] + offset, second, synthwindowdouble[16] + offset), out, 0, 16);
#pragma GCC unroll 16
    for (int j = 1; j < 16; j++) {
        loadrow(recent + j * 16, first);
        store2(windowsums(first, synthwindowdouble[j] + offset, first, synthwindowdouble[32 - j] + offset), out, j,
               32 - j);
    }
}

}  // namespace sse2

#endif
