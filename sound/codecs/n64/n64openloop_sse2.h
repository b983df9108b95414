// The N64 encoder's open-loop predictor search in SSE2: the same results
// as n64openloop_plain.h. When the codebook is narrow (n64codec.h) and the
// history fits 16 bits, the predictions are exact 32-bit multiply-adds of
// 16-bit pairs, four predictors a register, for as long as every residual
// fits 16 bits; otherwise the eight lanes (two halves by four predictors)
// run in four registers of two doubles, each lane doing the plain
// kernel's operations in the same order.
#pragma once
#include "sound/core/simd.h"

#if VORAL_SSE2
#include <emmintrin.h>

#include <cstdint>
#include <type_traits>

#include "sound/codecs/n64/n64codec.h"

namespace sse2 {
namespace {

// The largest and smallest residual of each predictor and 0, from
// running maxima and minima of 16-bit lanes (first half's predictors in
// lanes 0..3, second half's in 4..7).
inline void storeextremes(__m128i high, __m128i low, int32_t extremes[2][N64_NPRED]) {
    high = _mm_max_epi16(high, _mm_srli_si128(high, 8));
    low = _mm_min_epi16(low, _mm_srli_si128(low, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(extremes[0]), _mm_srai_epi32(_mm_unpacklo_epi16(high, high), 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(extremes[1]), _mm_srai_epi32(_mm_unpacklo_epi16(low, low), 16));
}

inline bool openloopdoubles(const N64TABLES* tables, const int32_t* x, int32_t history2, int32_t history1,
                            int32_t residuals[N64_HALF][2 * N64_NPRED], float energies[N64_NPRED],
                            int32_t extremes[2][N64_NPRED]) {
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
    const __m128d low = _mm_set1_pd(-32768.0), high = _mm_set1_pd(32767.0);
    __m128i largest = _mm_setzero_si128(), smallest = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int k = 0; k < N64_HALF; k++) {
        __m128i clamped[2];
#pragma GCC unroll 2
        for (int half = 0; half < 2; half++) {
            // clamped to 16 bits as the plain kernel does (no NaN can arise)
            __m128i a = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(r[k][2 * half], low), high));
            __m128i b = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(r[k][2 * half + 1], low), high));
            clamped[half] = _mm_unpacklo_epi64(a, b);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(residuals[k] + 4 * half), clamped[half]);
        }
        __m128i both = _mm_packs_epi32(clamped[0], clamped[1]);  // exact: already 16-bit
        largest = _mm_max_epi16(largest, both);
        smallest = _mm_min_epi16(smallest, both);
    }
    storeextremes(largest, smallest, extremes);
    _mm_storeu_ps(energies, energy);
    const __m128 bound = _mm_set1_ps(73786976294838206464.0f);  // 2^66, as in the plain kernel
    return _mm_movemask_ps(_mm_cmplt_ps(energy, bound)) == 15;
}

// The broadcast of lane L of v.
template <int L>
VORAL_KERNEL_INLINE __m128i broadcast(__m128i v) {
    return _mm_shuffle_epi32(v, L * 0x55);
}

// The 16-bit path: true with every residual and energy, or false when a
// residual leaves 16 bits (the double path then takes the frame).
inline bool openloopnarrow(const N64TABLES* tables, const int32_t* x, int32_t history2, int32_t history1,
                           int32_t residuals[N64_HALF][2 * N64_NPRED], float energies[N64_NPRED],
                           int32_t extremes[2][N64_NPRED]) {
    const __m128i lowbits = _mm_set1_epi32(0xFFFF);
    __m128i e[2][N64_HALF];
#pragma GCC unroll 2
    for (int half = 0; half < 2; half++) {
        // operands[t]: the pair (v[2t], v[2t + 1]) of v = (h2, h1, e0, e1,
        // ...) in every predictor's lane
        int32_t h2 = half ? x[6] : history2, h1 = half ? x[7] : history1;
        const __m128i* in = reinterpret_cast<const __m128i*>(x + half * N64_HALF);
        const __m128i samples[2] = {_mm_loadu_si128(in), _mm_loadu_si128(in + 1)};
        __m128i operands[N64_ROWENTRIES / 2];
        operands[0] = _mm_set1_epi32(int32_t(uint32_t(h1) << 16 | (uint32_t(h2) & 0xFFFF)));
        auto step = [&](auto position) {
            constexpr int k = decltype(position)::value;
            const int16_t(*pairs)[N64_NPRED][2] = tables->pairs[k];
            __m128i sum = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs[0])), operands[0]);
#pragma GCC unroll 4
            for (int t = 1; t < N64_ROWENTRIES / 2; t++)
                if (t <= (k + 1) / 2)
                    sum = _mm_add_epi32(
                        sum, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs[t])), operands[t]));
            __m128i r = _mm_sub_epi32(broadcast<k % 4>(samples[k / 4]), _mm_srai_epi32(sum, 11));
            e[half][k] = r;
            int m = k + 2;  // r's place in v
            if (m % 2 == 0)
                operands[m / 2] = _mm_and_si128(r, lowbits);
            else
                operands[m / 2] = _mm_or_si128(operands[m / 2], _mm_slli_epi32(r, 16));
        };
        step(std::integral_constant<int, 0>());
        step(std::integral_constant<int, 1>());
        step(std::integral_constant<int, 2>());
        step(std::integral_constant<int, 3>());
        step(std::integral_constant<int, 4>());
        step(std::integral_constant<int, 5>());
        step(std::integral_constant<int, 6>());
        step(std::integral_constant<int, 7>());
    }
    // Single-precision energies, each summed over the frame's samples in
    // order; a 16-bit residual converts to float exactly, as its double
    // does.
    __m128 sum = _mm_setzero_ps();
#pragma GCC unroll 2
    for (int half = 0; half < 2; half++)
#pragma GCC unroll 8
        for (int k = 0; k < N64_HALF; k++) {
            __m128 f = _mm_cvtepi32_ps(e[half][k]);
            sum = _mm_add_ps(sum, _mm_mul_ps(f, f));
        }
    // A residual that left 16 bits made the residuals after it wrong, but
    // is itself right, and its square alone is at least 2^30: energies
    // all below 2^30 show that none did. Only loud frames need the lanes
    // looked at.
    const __m128 bound = _mm_set1_ps(1073741824.0f);  // 2^30
    if (_mm_movemask_ps(_mm_cmplt_ps(sum, bound)) != 15) {
        const __m128i offset = _mm_set1_epi32(32768);
        __m128i outside = _mm_setzero_si128();
        for (int half = 0; half < 2; half++)
            for (int k = 0; k < N64_HALF; k++) outside = _mm_or_si128(outside, _mm_add_epi32(e[half][k], offset));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(outside, 16), _mm_setzero_si128())) != 0xFFFF)
            return false;
    }
    _mm_storeu_ps(energies, sum);
    __m128i largest = _mm_setzero_si128(), smallest = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int k = 0; k < N64_HALF; k++) {
#pragma GCC unroll 2
        for (int half = 0; half < 2; half++)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(residuals[k] + 4 * half), e[half][k]);
        __m128i both = _mm_packs_epi32(e[0][k], e[1][k]);  // exact: every residual fits 16 bits here
        largest = _mm_max_epi16(largest, both);
        smallest = _mm_min_epi16(smallest, both);
    }
    storeextremes(largest, smallest, extremes);
    return true;
}

VORAL_KERNEL_INLINE bool openloopfour(const N64TABLES* tables, const int32_t* x, int32_t history2, int32_t history1,
                                      int32_t residuals[N64_HALF][2 * N64_NPRED], float energies[N64_NPRED],
                                      int32_t extremes[2][N64_NPRED]) {
    bool narrow = tables->narrow && history2 >= -32768 && history2 <= 32767 && history1 >= -32768 && history1 <= 32767;
    if (narrow && openloopnarrow(tables, x, history2, history1, residuals, energies, extremes)) return true;
    return openloopdoubles(tables, x, history2, history1, residuals, energies, extremes);
}

}  // namespace
}  // namespace sse2

#endif
