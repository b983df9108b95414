// Floating-point synthesis: single-precision V history, window values that
// are exact floats, products and sums in double precision, round to nearest
// (ties to even) and clip.
#include <cmath>

#include "sound/mpeg/synthesis.h"
#include "sound/mpeg/synthtables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The fixed-count loops run once per call and channel; the release build
// (-O2) does not unroll them by itself, and their counters would cost as
// much as the arithmetic.
namespace {

// The fast DCT y[k] = sum x[n] cos((2n + 1) k pi / 64): each stage splits
// every block of N values into the sums and the scaled differences of its
// mirrored pairs (the differences scaled by 1 / (2 cos((2n + 1) pi / 2N))),
// down to blocks of 2; then every level is recombined, the even outputs
// from the sums' transform and the odd ones as adjacent pairs of the
// differences' transform. Results are stored as floats between the stages;
// a float sum rounded from double is the float sum, so sums use float
// arithmetic while the differences and their products use double.
template <int n>
inline void dctsplit(const float* x, float* t, const double* c) {
    constexpr int half = n / 2;
#if defined(__SSE2__)
    if constexpr (half % 4 == 0) {
        #pragma GCC unroll 16
        for (int q = 0; q < half; q += 4) {
            __m128 a = _mm_loadu_ps(x + q);
            __m128 b = _mm_loadu_ps(x + n - 4 - q);
            b = _mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 1, 2, 3));
            _mm_storeu_ps(t + q, _mm_add_ps(a, b));
            __m128d lo = _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(a), _mm_cvtps_pd(b)), _mm_loadu_pd(c + q));
            __m128d hi = _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(a, a)), _mm_cvtps_pd(_mm_movehl_ps(b, b))),
                                    _mm_loadu_pd(c + q + 2));
            _mm_storeu_ps(t + half + q, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
        }
        return;
    }
#endif
    #pragma GCC unroll 16
    for (int k = 0; k < half; k++) {
        t[k] = x[k] + x[n - 1 - k];
        t[half + k] = (float)(((double)x[k] - (double)x[n - 1 - k]) * c[k]);
    }
}

template <int n>
inline void dctjoin(const float* t, float* y) {
    constexpr int half = n / 2;
    #pragma GCC unroll 16
    for (int k = 0; k < half - 1; k++) {
        y[2 * k] = t[k];
        y[2 * k + 1] = t[half + k] + t[half + k + 1];
    }
    y[n - 2] = t[half - 1];
    y[n - 1] = t[n - 1];
}

void fastdct32(const float* x, float* y) {
    alignas(16) float a[32], b[32];
    dctsplit<32>(x, a, synthdctbutterfly);
    #pragma GCC unroll 16
    for (int o = 0; o < 32; o += 16) dctsplit<16>(a + o, b + o, synthdctbutterfly + 16);
    #pragma GCC unroll 16
    for (int o = 0; o < 32; o += 8) dctsplit<8>(b + o, a + o, synthdctbutterfly + 24);
    #pragma GCC unroll 16
    for (int o = 0; o < 32; o += 4) dctsplit<4>(a + o, b + o, synthdctbutterfly + 28);
    #pragma GCC unroll 16
    for (int o = 0; o < 32; o += 2) dctsplit<2>(b + o, a + o, synthdctbutterfly + 30);
    // Blocks of 2 need no joining: their transform is (sum, scaled difference).
    #pragma GCC unroll 16
    for (int o = 0; o < 32; o += 4) dctjoin<4>(a + o, b + o);
    #pragma GCC unroll 16
    for (int o = 0; o < 32; o += 8) dctjoin<8>(b + o, a + o);
    #pragma GCC unroll 16
    for (int o = 0; o < 32; o += 16) dctjoin<16>(a + o, b + o);
    dctjoin<32>(b, y);
}

#if defined(__SSE2__)

// The 16 values of a V row as eight pairs of doubles.
inline void loadrow(const float* row, __m128d* v) {
    #pragma GCC unroll 16
    for (int q = 0; q < 4; q++) {
        __m128 f = _mm_load_ps(row + 4 * q);
        v[2 * q] = _mm_cvtps_pd(f);
        v[2 * q + 1] = _mm_cvtps_pd(_mm_movehl_ps(f, f));
    }
}

// {sum of row a times window a, sum of row b times window b}: each sum
// accumulated pairwise in two lanes, then the lanes added.
inline __m128d windowsums(const __m128d* a, const double* wa, const __m128d* b, const double* wb) {
    __m128d sa = _mm_mul_pd(a[0], _mm_loadu_pd(wa)), sb = _mm_mul_pd(b[0], _mm_loadu_pd(wb));
    #pragma GCC unroll 16
    for (int q = 1; q < 8; q++) {
        sa = _mm_add_pd(sa, _mm_mul_pd(a[q], _mm_loadu_pd(wa + 2 * q)));
        sb = _mm_add_pd(sb, _mm_mul_pd(b[q], _mm_loadu_pd(wb + 2 * q)));
    }
    return _mm_add_pd(_mm_unpacklo_pd(sa, sb), _mm_unpackhi_pd(sa, sb));
}

// Clips to the 16-bit range and rounds to nearest, ties to even (the
// conversion's default rounding mode).
inline void store2(__m128d sums, int16_t* out, int ja, int jb) {
    sums = _mm_max_pd(_mm_min_pd(sums, _mm_set1_pd(32767.0)), _mm_set1_pd(-32768.0));
    __m128i n = _mm_cvtpd_epi32(sums);
    out[ja] = (int16_t)_mm_cvtsi128_si32(n);
    out[jb] = (int16_t)_mm_cvtsi128_si32(_mm_srli_si128(n, 4));
}

#else

inline double windowsum(const float* row, const double* window) {
    double lanes[2] = {0, 0};
    for (int s = 0; s < 16; s++) lanes[s & 1] += (double)row[s] * window[s];
    return lanes[0] + lanes[1];
}

inline int16_t roundclip(double sum) {
    if (sum >= 32767.0) return 32767;
    if (sum <= -32768.0) return -32768;
    return (int16_t)std::nearbyint(sum);
}

#endif

}  // namespace

void synthfloatchannel(float (*halves)[SYNTH_HALF], int b, const float* x, int16_t* out) {
    float y[32];
    fastdct32(x, y);

    float* recent = halves[b & 1];
    float* older = halves[(b & 1) ^ 1];
    #pragma GCC unroll 16
    for (int r = 0; r < 16; r++) recent[r * 16 + b] = y[16 + r];
    #pragma GCC unroll 16
    for (int r = 0; r <= 16; r++) older[r * 16 + b] = y[16 - r];

    // Output j reads row j (j <= 16) or row 32 - j. Row 16's even-age
    // columns were never written and stay zero, so sample 16's sum holds
    // only its eight odd-age products.
    const int offset = 16 - b;
#if defined(__SSE2__)
    __m128d first[8], second[8];
    loadrow(recent, first);
    loadrow(recent + 16 * 16, second);
    store2(windowsums(first, synthwindowdouble[0] + offset, second, synthwindowdouble[16] + offset), out, 0, 16);
    #pragma GCC unroll 16
    for (int j = 1; j < 16; j++) {
        loadrow(recent + j * 16, first);
        store2(windowsums(first, synthwindowdouble[j] + offset, first, synthwindowdouble[32 - j] + offset), out, j,
               32 - j);
    }
#else
    for (int j = 0; j < 32; j++) {
        int row = j <= 16 ? j : 32 - j;
        out[j] = roundclip(windowsum(recent + row * 16, synthwindowdouble[j] + offset));
    }
#endif
}
