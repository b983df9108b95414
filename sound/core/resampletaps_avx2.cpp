// The resampler's run of outputs on processors with AVX2, with the same
// results as resamplerun_plain. Only the functions marked for AVX2 use its
// instructions; VORAL_CHOOSEKERNEL takes them only where the processor
// has them.
#include "sound/core/resample.h"

#if VORAL_AVX2
#include <immintrin.h>

// The run loop of resamplerun_plain, sixteen doubled taps at a time: the
// rounding multiply gives ((2c * x >> 14) + 1) >> 1, which is
// (2c * x + 16384) >> 15, in each 16-bit lane (the doubled coefficients
// keep it within 16 bits); a multiply-add with ones then sums the lanes in
// pairs into 32 bits. VECTORS and BIG fix the row's vectors and taps kept
// apart where they are known (0: as the rows say).
template <int VECTORS, int BIG>
__attribute__((target("avx2"))) inline int32_t runavx2(const RESAMPLEROWS* rows, const int16_t* window, int16_t* out,
                                                       uint32_t* time, uint32_t end, int32_t most) {
    const RESAMPLERUNSTATE k(rows);
    const int32_t vectors = VECTORS ? VECTORS : k.stride / 16;
    const __m256i ones = _mm256_set1_epi16(1);
    uint32_t t = *time;
    int32_t n = 0;
    for (; t < end && n < most; t += k.timestep) {
        const RESAMPLERUNSTATE::TAP tap = k.at(window, t);
        __m256i sum0 = _mm256_setzero_si256(), sum1 = _mm256_setzero_si256();
#pragma GCC unroll 4
        for (int32_t v = 0; v < vectors; v++) {
            __m256i cj = _mm256_load_si256(reinterpret_cast<const __m256i*>(tap.c + 16 * v));
            __m256i xj = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tap.x + 16 * v));
            __m256i products = _mm256_madd_epi16(_mm256_mulhrs_epi16(cj, xj), ones);
            if (v & 1)
                sum1 = _mm256_add_epi32(sum1, products);
            else
                sum0 = _mm256_add_epi32(sum0, products);
        }
        __m256i sum = _mm256_add_epi32(sum0, sum1);
        __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        half = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
        half = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
        out[n++] = k.output(_mm_cvtsi128_si32(half), tap, BIG ? BIG : k.bigstride);
    }
    *time = t;
    return n;
}

__attribute__((target("avx2"))) int32_t resamplerun_avx2(const RESAMPLEROWS* rows, const int16_t* window, int16_t* out,
                                                         uint32_t* time, uint32_t end, int32_t most) {
    // up-sampling's rows: 64 taps, two of them next to the centre kept apart
    if (rows->stride == 64 && rows->bigstride == 2) return runavx2<4, 2>(rows, window, out, time, end, most);
    return runavx2<0, 0>(rows, window, out, time, end, most);
}
#endif
