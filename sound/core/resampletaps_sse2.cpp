// The resampler's tap sum, eight products at a time. Each 32-bit product
// is put together from its low and high halves and rounded on its own
// before it joins the sum, exactly as resampletapsum_plain does.
#include "sound/core/resample.h"

#if defined(__SSE2__)
#include <emmintrin.h>

int32_t resampletapsum_sse2(const int16_t* coefs, const int16_t* samples, int32_t count)
{
    const __m128i half = _mm_set1_epi32(1 << (RESAMPLE_PRODUCTSHIFT - 1));
    __m128i sum = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefs + i));
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
        __m128i low = _mm_mullo_epi16(c, x);
        __m128i high = _mm_mulhi_epi16(c, x);
        __m128i p0 = _mm_add_epi32(_mm_unpacklo_epi16(low, high), half);
        __m128i p1 = _mm_add_epi32(_mm_unpackhi_epi16(low, high), half);
        sum = _mm_add_epi32(sum, _mm_srai_epi32(p0, RESAMPLE_PRODUCTSHIFT));
        sum = _mm_add_epi32(sum, _mm_srai_epi32(p1, RESAMPLE_PRODUCTSHIFT));
    }
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    int32_t v = _mm_cvtsi128_si32(sum);
    for (; i < count; i++)
        v += resampleproduct(coefs[i], samples[i]);
    return v;
}
#endif
