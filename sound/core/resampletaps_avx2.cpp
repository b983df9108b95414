// The resampler's tap sum, sixteen taps at a time on processors with AVX2,
// in the same steps as resampletapsum_sse2. Only the functions marked for
// AVX2 use its instructions; VORAL_CHOOSEKERNEL takes this one only
// where the processor has them.
#include "sound/core/resample.h"

#if VORAL_AVX2
#include <immintrin.h>

__attribute__((target("avx2"))) int32_t resampletapsum_avx2(const int32_t* coefs, const int32_t* samples,
                                                            int32_t count) {
    __m256i sum0 = _mm256_setzero_si256(), sum1 = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coefs + i));
        __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coefs + i + 8));
        __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i));
        __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i + 8));
        sum0 = _mm256_add_epi32(sum0, _mm256_srai_epi32(_mm256_madd_epi16(c0, x0), RESAMPLE_PRODUCTSHIFT));
        sum1 = _mm256_add_epi32(sum1, _mm256_srai_epi32(_mm256_madd_epi16(c1, x1), RESAMPLE_PRODUCTSHIFT));
    }
    __m256i both = _mm256_add_epi32(sum0, sum1);
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    int32_t v = _mm_cvtsi128_si32(sum);
    if (i < count) v += resampletapsum_plain(coefs + i, samples + i, count - i);
    return v;
}
#endif
