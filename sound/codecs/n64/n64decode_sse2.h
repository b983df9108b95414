// The N64 decoder's reconstruction for narrow codebooks in SSE2: the same
// results as n64decode_plain.h. Every residual of a frame is known before
// its reconstruction, so a half's eight prediction sums do not wait for
// each other: they sit in two registers of 32-bit lanes and take the
// history and each residual as a 16-bit multiply-add by the codebook's
// columns (the closed-loop quantiser's table).
#pragma once
#include "sound/core/simd.h"

#if VORAL_SSE2
#include <emmintrin.h>

#include <cstdint>

#include "sound/codecs/n64/n64codec.h"

namespace sse2 {
namespace {

VORAL_KERNEL_INLINE bool decodenarrow(const N64TABLES* tables, int predictor, int scale, const uint8_t* codes,
                                      const int32_t history[2], int32_t state[N64_FRAMESAMPLES]) {
    if (!tables->narrow || predictor >= N64_NPRED || scale > N64_MAXSCALE) return false;
    const __m128i* columns = reinterpret_cast<const __m128i*>(tables->closed[predictor]);
    int16_t d[N64_FRAMESAMPLES];
    for (int i = 0; i < N64_FRAMESAMPLES; i += 2) {
        int byte = codes[i / 2];
        d[i] = int16_t((((byte >> 4) ^ 8) - 8) * (1 << scale));
        d[i + 1] = int16_t((((byte & 15) ^ 8) - 8) * (1 << scale));
    }
    int32_t h2 = history[0], h1 = history[1];
    for (int half = 0; half < 2; half++) {
        if (h2 < -32768 || h2 > 32767 || h1 < -32768 || h1 > 32767) return false;
        const int16_t* e = d + half * N64_HALF;
        const __m128i operands = _mm_set1_epi32(int32_t(uint32_t(h1) << 16 | (uint32_t(h2) & 0xFFFF)));
        __m128i low = _mm_madd_epi16(_mm_loadu_si128(columns), operands);
        __m128i high = _mm_madd_epi16(_mm_loadu_si128(columns + 1), operands);
        // (weight, 0) pairs against (e, e): residual j enters the sums of
        // the positions after it; positions 0..3 take residuals 0..2 only
#pragma GCC unroll 7
        for (int j = 0; j < N64_HALF - 1; j++) {
            const __m128i ee = _mm_set1_epi16(e[j]);
            const __m128i* column = columns + 2 * (1 + j);
            if (j < 3) low = _mm_add_epi32(low, _mm_madd_epi16(_mm_loadu_si128(column), ee));
            high = _mm_add_epi32(high, _mm_madd_epi16(_mm_loadu_si128(column + 1), ee));
        }
        // the residuals widened to 32 bits, plus the floored predictions
        const __m128i residuals = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e));
        const __m128i rlow = _mm_srai_epi32(_mm_unpacklo_epi16(residuals, residuals), 16);
        const __m128i rhigh = _mm_srai_epi32(_mm_unpackhi_epi16(residuals, residuals), 16);
        const __m128i slow = _mm_add_epi32(rlow, _mm_srai_epi32(low, 11));
        const __m128i shigh = _mm_add_epi32(rhigh, _mm_srai_epi32(high, 11));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(state + half * N64_HALF), slow);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(state + half * N64_HALF + 4), shigh);
        h2 = state[half * N64_HALF + 6];
        h1 = state[half * N64_HALF + 7];
    }
    return true;
}

}  // namespace
}  // namespace sse2

#endif
