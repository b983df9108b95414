// The N64 encoder's open-loop predictor search in SSE2: the same results
// as n64openloop_plain.h, the eight lanes (two halves by four predictors)
// in four registers of two doubles, each lane doing the plain kernel's
// operations in the same order.
#pragma once
#include "sound/core/simd.h"

#if VORAL_SSE2
#include <emmintrin.h>

#include <cstdint>

#include "sound/codecs/n64codec.h"

namespace sse2 {
namespace {

VORAL_KERNEL_INLINE bool openloopfour(const N64TABLES* tables, const int32_t* x, int32_t history2, int32_t history1,
                                      double e[N64_HALF][2 * N64_NPRED], float energies[N64_NPRED]) {
    const double rounding = 6755399441055744.0;
    const __m128d rounder = _mm_set1_pd(rounding), down = _mm_set1_pd(-2047.0 / 4096.0);
    // registers 0 and 1: the first half's lanes; 2 and 3: the second's
    const __m128d h2[2] = {_mm_set1_pd(history2), _mm_set1_pd(x[6])};
    const __m128d h1[2] = {_mm_set1_pd(history1), _mm_set1_pd(x[7])};
    __m128d r[N64_HALF][4];
#pragma GCC unroll 8
    for (int k = 0; k < N64_HALF; k++) {
        const double(*row)[2 * N64_NPRED] = tables->side[k];
        const __m128d target[2] = {_mm_set1_pd(x[k] + rounding), _mm_set1_pd(x[N64_HALF + k] + rounding)};
#pragma GCC unroll 4
        for (int q = 0; q < 4; q++) {
            __m128d sum = _mm_add_pd(down, _mm_mul_pd(_mm_loadu_pd(row[0] + 2 * q), h2[q / 2]));
            sum = _mm_add_pd(sum, _mm_mul_pd(_mm_loadu_pd(row[1] + 2 * q), h1[q / 2]));
#pragma GCC unroll 8
            for (int j = 0; j < k; j++) sum = _mm_add_pd(sum, _mm_mul_pd(_mm_loadu_pd(row[2 + j] + 2 * q), r[j][q]));
            r[k][q] = _mm_sub_pd(target[q / 2], _mm_add_pd(sum, rounder));
        }
    }
    // Single-precision energies of the four predictors side by side, each
    // summed over the frame's samples in order.
    __m128 energy = _mm_setzero_ps();
#pragma GCC unroll 2
    for (int half = 0; half < 2; half++)
#pragma GCC unroll 8
        for (int k = 0; k < N64_HALF; k++) {
            __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(r[k][2 * half]), _mm_cvtpd_ps(r[k][2 * half + 1]));
            energy = _mm_add_ps(energy, _mm_mul_ps(f, f));
        }
#pragma GCC unroll 8
    for (int k = 0; k < N64_HALF; k++)
#pragma GCC unroll 4
        for (int q = 0; q < 4; q++) _mm_storeu_pd(e[k] + 2 * q, r[k][q]);
    _mm_storeu_ps(energies, energy);
    const __m128 bound = _mm_set1_ps(73786976294838206464.0f);  // 2^66, as in the plain kernel
    return _mm_movemask_ps(_mm_cmplt_ps(energy, bound)) == 15;
}

}  // namespace
}  // namespace sse2

#endif
