// The resampler's tap sum, eight taps at a time: one multiply-add per four
// taps forms each coefficient x sample product plus its rounding half in
// one 32-bit lane, which is then shifted on its own before it joins the
// sum, exactly as resampletapsum_plain does.
#include "sound/core/resample.h"

#if VORAL_SSE2
#include <emmintrin.h>

int32_t resampletapsum_sse2(const int32_t* coefs, const int32_t* samples, int32_t count) {
    __m128i sum0 = _mm_setzero_si128(), sum1 = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefs + i));
        __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefs + i + 4));
        __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
        __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i + 4));
        sum0 = _mm_add_epi32(sum0, _mm_srai_epi32(_mm_madd_epi16(c0, x0), RESAMPLE_PRODUCTSHIFT));
        sum1 = _mm_add_epi32(sum1, _mm_srai_epi32(_mm_madd_epi16(c1, x1), RESAMPLE_PRODUCTSHIFT));
    }
    __m128i sum = _mm_add_epi32(sum0, sum1);
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    int32_t v = _mm_cvtsi128_si32(sum);
    if (i < count) v += resampletapsum_plain(coefs + i, samples + i, count - i);
    return v;
}
#endif
