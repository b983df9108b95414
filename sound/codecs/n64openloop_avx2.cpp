// The N64 encoder's open-loop predictor search on processors with AVX2:
// the 16-bit path of n64openloop_sse2.h with both halves of the frame in
// one register (the first half's four predictors in the low 128 bits, the
// second's in the high), so that each step of the two halves' chains is
// one instruction. Only this file's own functions, after every include,
// are compiled for AVX2 (so that no inline function of a header shared
// with other files is); the encoder calls this one only where the
// processor has it.
#include "sound/codecs/n64openloop_avx2.h"

#if VORAL_AVX2
#include <immintrin.h>

#include <type_traits>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

// Sample K of each half in every lane of its half: samples[0] holds
// samples 0..3 and 8..11, samples[1] 4..7 and 12..15.
template <int K>
inline __attribute__((always_inline)) __m256i sampleof(const __m256i samples[2]) {
    return _mm256_shuffle_epi32(samples[K / 4], (K % 4) * 0x55);
}

// Four samples of each half, loaded 128 bits at a time (the encoder has
// just stored them so).
inline __attribute__((always_inline)) __m256i quarters(const int32_t* x, int q) {
    return _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + N64_HALF + 4 * q)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 4 * q)));
}

}  // namespace

bool openloopnarrow_avx2(const N64TABLES* tables, const int32_t* x, int32_t history2, int32_t history1,
                         int32_t residuals[N64_HALF][2 * N64_NPRED], float energies[N64_NPRED],
                         int32_t extremes[2][N64_NPRED]) {
    const __m256i samples[2] = {quarters(x, 0), quarters(x, 1)};
    // The sums of every position, each first the history's part (the
    // (c2, c1) pairs against (h2, h1)); each residual, as soon as it is
    // known, enters the sums of the positions after it ((c1[j], 0) pairs
    // against the residual's low 16 bits), so that a position waits only
    // for the product of the residual just before it.
    const __m256i history =
        _mm256_set_m128i(_mm_set1_epi32(int32_t(uint32_t(x[7]) << 16 | (uint32_t(x[6]) & 0xFFFF))),
                         _mm_set1_epi32(int32_t(uint32_t(history1) << 16 | (uint32_t(history2) & 0xFFFF))));
    auto broadcast = [&](const int16_t(*pairs)[2]) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs)));
    };
    __m256i sums[N64_HALF], e[N64_HALF];
#pragma GCC unroll 8
    for (int k = 0; k < N64_HALF; k++) sums[k] = _mm256_madd_epi16(broadcast(tables->pairs[k][0]), history);
    auto step = [&](auto position) {
        constexpr int k = decltype(position)::value;
        __m256i r = _mm256_sub_epi32(sampleof<k>(samples), _mm256_srai_epi32(sums[k], 11));
        e[k] = r;
#pragma GCC unroll 8
        for (int m = k + 1; m < N64_HALF; m++)
            sums[m] = _mm256_add_epi32(sums[m], _mm256_madd_epi16(broadcast(tables->later[m - 1 - k]), r));
    };
    step(std::integral_constant<int, 0>());
    step(std::integral_constant<int, 1>());
    step(std::integral_constant<int, 2>());
    step(std::integral_constant<int, 3>());
    step(std::integral_constant<int, 4>());
    step(std::integral_constant<int, 5>());
    step(std::integral_constant<int, 6>());
    step(std::integral_constant<int, 7>());
    // Single-precision energies, each summed over the frame's samples in
    // order: the first half's squares, then the second's.
    __m256 squares[N64_HALF];
#pragma GCC unroll 8
    for (int k = 0; k < N64_HALF; k++) {
        __m256 f = _mm256_cvtepi32_ps(e[k]);
        squares[k] = _mm256_mul_ps(f, f);
    }
    __m128 sum = _mm_setzero_ps();
#pragma GCC unroll 8
    for (int k = 0; k < N64_HALF; k++) sum = _mm_add_ps(sum, _mm256_castps256_ps128(squares[k]));
#pragma GCC unroll 8
    for (int k = 0; k < N64_HALF; k++) sum = _mm_add_ps(sum, _mm256_extractf128_ps(squares[k], 1));
    // As in the SSE2 kernel: energies all below 2^30 show that no residual
    // left 16 bits; only loud frames need the residuals looked at.
    const __m128 bound = _mm_set1_ps(1073741824.0f);  // 2^30
    if (_mm_movemask_ps(_mm_cmplt_ps(sum, bound)) != 15) {
        const __m256i offset = _mm256_set1_epi32(32768);
        __m256i outside = _mm256_setzero_si256();
        for (int k = 0; k < N64_HALF; k++) outside = _mm256_or_si256(outside, _mm256_add_epi32(e[k], offset));
        if (!_mm256_testz_si256(outside, _mm256_set1_epi32(int32_t(0xFFFF0000)))) return false;
    }
    _mm_storeu_ps(energies, sum);
    __m256i largest = _mm256_setzero_si256(), smallest = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int k = 0; k < N64_HALF; k++) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(residuals[k]), e[k]);
        largest = _mm256_max_epi32(largest, e[k]);
        smallest = _mm256_min_epi32(smallest, e[k]);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(extremes[0]),
                     _mm_max_epi32(_mm256_castsi256_si128(largest), _mm256_extracti128_si256(largest, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(extremes[1]),
                     _mm_min_epi32(_mm256_castsi256_si128(smallest), _mm256_extracti128_si256(smallest, 1)));
    return true;
}

#pragma GCC pop_options

#endif
