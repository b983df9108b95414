// The N64 encoder's open-loop predictor search on processors with AVX2:
// the 16-bit path of n64openloop_sse2.h with two chains of residuals in
// one register, so that each step of both is one instruction: for one
// frame its two halves (the first half's four predictors in the low 128
// bits, the second's in the high); for a stereo pair of frames the two
// tracks' first halves in one register and their second halves in
// another. Only this file's functions, each marked, are compiled for
// AVX2 (none of a header shared with other files is), and they call no
// lambda, which would not inherit the mark; the encoder calls them only
// where the processor has AVX2.
#include "sound/codecs/n64/n64openloop_avx2.h"

#if VORAL_AVX2
#include <immintrin.h>

#define AVX2 __attribute__((target("avx2")))
#define AVX2INLINE inline __attribute__((target("avx2"), always_inline))

namespace {

// Sample K of each half in every lane of its half: samples[0] holds
// samples 0..3 and 8..11, samples[1] 4..7 and 12..15.
template <int K>
AVX2INLINE __m256i sampleof(const __m256i samples[2]) {
    return _mm256_shuffle_epi32(samples[K / 4], (K % 4) * 0x55);
}

// Four samples of each half, loaded 128 bits at a time (the encoder has
// just stored them so).
AVX2INLINE __m256i quarters(const int32_t* x, int q) {
    return _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + N64_HALF + 4 * q)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 4 * q)));
}

// Two 128-bit table entries side by side: the first low, the second high.
AVX2INLINE __m256i bothtracks(const int16_t (*first)[2], const int16_t (*second)[2]) {
    return _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(second)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(first)));
}

AVX2INLINE __m256i historypair(int32_t h2, int32_t h1) {
    return _mm256_castsi128_si256(_mm_set1_epi32(int32_t(uint32_t(h1) << 16 | (uint32_t(h2) & 0xFFFF))));
}

// The residuals of eight positions in each 128-bit half, from the
// history pairs (h2, h1) and samples of each: the sums of every position
// start from the history's part (the (c2, c1) pairs against (h2, h1));
// each residual, as soon as it is known, enters the sums of the positions
// after it ((c1[j], 0) pairs against the residual's low 16 bits), so that
// a position waits only for the product of the residual just before it.
// weights[k] holds the (c2[k], c1[k]) pairs, weights[8 + j] (c1[j], 0).
// Position K of both chains, then the positions after it.
template <int K>
AVX2INLINE void chainsteps(const __m256i weights[2 * N64_HALF - 1], const __m256i samples[2], __m256i sums[N64_HALF],
                           __m256i e[N64_HALF]) {
    __m256i r = _mm256_sub_epi32(sampleof<K>(samples), _mm256_srai_epi32(sums[K], 11));
    e[K] = r;
#pragma GCC unroll 8
    for (int m = K + 1; m < N64_HALF; m++)
        sums[m] = _mm256_add_epi32(sums[m], _mm256_madd_epi16(weights[N64_HALF + m - 1 - K], r));
    if constexpr (K + 1 < N64_HALF) chainsteps<K + 1>(weights, samples, sums, e);
}

AVX2INLINE void twochains(const __m256i weights[2 * N64_HALF - 1], __m256i history, const __m256i samples[2],
                          __m256i e[N64_HALF]) {
    __m256i sums[N64_HALF];
#pragma GCC unroll 8
    for (int k = 0; k < N64_HALF; k++) sums[k] = _mm256_madd_epi16(weights[k], history);
    chainsteps<0>(weights, samples, sums, e);
}

// Samples at..at + 3 of two tracks' frames, track 0 low, track 1 high,
// loaded 128 bits at a time.
AVX2INLINE __m256i twoquarters(const int32_t* x0, const int32_t* x1, int at) {
    return _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x1 + at)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(x0 + at)));
}

}  // namespace

AVX2 bool openloopnarrow_avx2(const N64TABLES* tables, const int32_t* x, int32_t history2, int32_t history1,
                              int32_t residuals[N64_HALF][2 * N64_NPRED], float energies[N64_NPRED],
                              int32_t extremes[2][N64_NPRED]) {
    const __m256i samples[2] = {quarters(x, 0), quarters(x, 1)};
    const __m256i history =
        _mm256_set_m128i(_mm_set1_epi32(int32_t(uint32_t(x[7]) << 16 | (uint32_t(x[6]) & 0xFFFF))),
                         _mm_set1_epi32(int32_t(uint32_t(history1) << 16 | (uint32_t(history2) & 0xFFFF))));
    // the same weights in both halves
    __m256i weights[2 * N64_HALF - 1];
#pragma GCC unroll 8
    for (int k = 0; k < N64_HALF; k++) weights[k] = bothtracks(tables->pairs[k][0], tables->pairs[k][0]);
#pragma GCC unroll 8
    for (int j = 0; j < N64_HALF - 1; j++) weights[N64_HALF + j] = bothtracks(tables->later[j], tables->later[j]);
    __m256i e[N64_HALF];
    twochains(weights, history, samples, e);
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

AVX2 void openloopnarrowpair_avx2(N64OPENLOOPPAIR* pair) {
    // weights[k]: the (c2[k], c1[k]) pairs; weights[8 + j]: (c1[j], 0)
    __m256i weights[2 * N64_HALF - 1];
#pragma GCC unroll 8
    for (int k = 0; k < N64_HALF; k++)
        weights[k] = bothtracks(pair->tables[0]->pairs[k][0], pair->tables[1]->pairs[k][0]);
#pragma GCC unroll 8
    for (int j = 0; j < N64_HALF - 1; j++)
        weights[N64_HALF + j] = bothtracks(pair->tables[0]->later[j], pair->tables[1]->later[j]);
    const int32_t* x0 = pair->x[0];
    const int32_t* x1 = pair->x[1];
    // the second halves, which do not wait for the history, first
    __m256i second[N64_HALF], first[N64_HALF];
    {
        const __m256i samples[2] = {twoquarters(x0, x1, N64_HALF), twoquarters(x0, x1, N64_HALF + 4)};
        __m256i history =
            _mm256_inserti128_si256(historypair(x0[6], x0[7]), _mm256_castsi256_si128(historypair(x1[6], x1[7])), 1);
        twochains(weights, history, samples, second);
    }
    {
        const __m256i samples[2] = {twoquarters(x0, x1, 0), twoquarters(x0, x1, 4)};
        __m256i history =
            _mm256_inserti128_si256(historypair(pair->history[0][0], pair->history[0][1]),
                                    _mm256_castsi256_si128(historypair(pair->history[1][0], pair->history[1][1])), 1);
        twochains(weights, history, samples, first);
    }
    // Single-precision energies, each track's summed over its samples in
    // order: the first half's squares, then the second's.
    __m256 sum = _mm256_setzero_ps();
#pragma GCC unroll 8
    for (int k = 0; k < N64_HALF; k++) {
        __m256 f = _mm256_cvtepi32_ps(first[k]);
        sum = _mm256_add_ps(sum, _mm256_mul_ps(f, f));
    }
#pragma GCC unroll 8
    for (int k = 0; k < N64_HALF; k++) {
        __m256 f = _mm256_cvtepi32_ps(second[k]);
        sum = _mm256_add_ps(sum, _mm256_mul_ps(f, f));
    }
    // As in the SSE2 kernel: a track's energies all below 2^30 show that
    // no residual of it left 16 bits; only loud frames need the residuals
    // looked at.
    const int quiet = _mm256_movemask_ps(_mm256_cmp_ps(sum, _mm256_set1_ps(1073741824.0f), _CMP_LT_OQ));
    __m256i largest = _mm256_setzero_si256(), smallest = _mm256_setzero_si256();
    const __m256i offset = _mm256_set1_epi32(32768);
    __m256i outside = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int k = 0; k < N64_HALF; k++) {
        largest = _mm256_max_epi32(largest, _mm256_max_epi32(first[k], second[k]));
        smallest = _mm256_min_epi32(smallest, _mm256_min_epi32(first[k], second[k]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pair->residuals[0][k]),
                            _mm256_permute2x128_si256(first[k], second[k], 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pair->residuals[1][k]),
                            _mm256_permute2x128_si256(first[k], second[k], 0x31));
    }
    if (quiet != 0xFF)
        for (int k = 0; k < N64_HALF; k++)
            outside = _mm256_or_si256(
                outside, _mm256_or_si256(_mm256_add_epi32(first[k], offset), _mm256_add_epi32(second[k], offset)));
    // lanes whose residuals all lie within 16 bits
    const int within = _mm256_movemask_ps(
        _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_srli_epi32(outside, 16), _mm256_setzero_si256())));
    for (int t = 0; t < 2; t++) {
        pair->done[t] = ((within >> (4 * t)) & 15) == 15;
        _mm_storeu_ps(pair->energies[t], t ? _mm256_extractf128_ps(sum, 1) : _mm256_castps256_ps128(sum));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pair->extremes[t][0]),
                         t ? _mm256_extracti128_si256(largest, 1) : _mm256_castsi256_si128(largest));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pair->extremes[t][1]),
                         t ? _mm256_extracti128_si256(smallest, 1) : _mm256_castsi256_si128(smallest));
    }
}

#undef AVX2
#undef AVX2INLINE

#endif
