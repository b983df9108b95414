// The resampler's run of outputs in SSE2, with the same results as
// resamplerun_plain.
#include "sound/core/resample.h"

#if VORAL_SSE2
#include <emmintrin.h>

// The run loop of resamplerun_plain, eight doubled taps at a time: each
// coefficient paired with 16384 and each sample with 1, so that one
// multiply-add forms 2c * x + 16384 in a 32-bit lane, shifted on its own.
int32_t resamplerun_sse2(const RESAMPLEROWS* rows, const int16_t* window, int16_t* out, uint32_t* time, uint32_t end,
                         int32_t most) {
    const __m128i half = _mm_set1_epi16(16384), one = _mm_set1_epi16(1);
    const RESAMPLERUNSTATE k(rows);
    uint32_t t = *time;
    int32_t n = 0;
    for (; t < end && n < most; t += k.timestep) {
        const RESAMPLERUNSTATE::TAP tap = k.at(window, t);
        __m128i sum0 = _mm_setzero_si128(), sum1 = _mm_setzero_si128();
        for (int32_t j = 0; j < k.stride; j += 8) {
            __m128i cj = _mm_load_si128(reinterpret_cast<const __m128i*>(tap.c + j));
            __m128i xj = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tap.x + j));
            __m128i low = _mm_madd_epi16(_mm_unpacklo_epi16(cj, half), _mm_unpacklo_epi16(xj, one));
            __m128i high = _mm_madd_epi16(_mm_unpackhi_epi16(cj, half), _mm_unpackhi_epi16(xj, one));
            sum0 = _mm_add_epi32(sum0, _mm_srai_epi32(low, 15));
            sum1 = _mm_add_epi32(sum1, _mm_srai_epi32(high, 15));
        }
        __m128i sum = _mm_add_epi32(sum0, sum1);
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
        out[n++] = k.output(_mm_cvtsi128_si32(sum), tap, k.bigstride);
    }
    *time = t;
    return n;
}
#endif
