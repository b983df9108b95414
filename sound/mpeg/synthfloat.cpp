// Floating-point synthesis: single-precision V history, window values that
// are exact floats, products and sums in double precision, round to nearest
// (ties to even) and clip.
#include <cmath>

#include "sound/mpeg/synthesis.h"
#include "sound/mpeg/synthtables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Offsets of each stage's constants in synthdctbutterfly.
constexpr int butterflyoffset(int n) { return n == 32 ? 0 : n == 16 ? 16 : n == 8 ? 24 : n == 4 ? 28 : 30; }

// The fast DCT y[k] = sum x[n] cos((2n + 1) k pi / 2N), split recursively into
// the sums and the scaled differences of mirrored inputs; every stage's
// results are stored as floats.
template <int N>
struct leedct {
    static void run(const float* x, float* y) {
        const double* c = synthdctbutterfly + butterflyoffset(N);
        float sums[N / 2], diffs[N / 2], even[N / 2], odd[N / 2];
        for (int n = 0; n < N / 2; n++) {
            sums[n] = (float)((double)x[n] + (double)x[N - 1 - n]);
            diffs[n] = (float)(((double)x[n] - (double)x[N - 1 - n]) * c[n]);
        }
        leedct<N / 2>::run(sums, even);
        leedct<N / 2>::run(diffs, odd);
        for (int k = 0; k < N / 2 - 1; k++) {
            y[2 * k] = even[k];
            y[2 * k + 1] = (float)((double)odd[k] + (double)odd[k + 1]);
        }
        y[N - 2] = even[N / 2 - 1];
        y[N - 1] = odd[N / 2 - 1];
    }
};

template <>
struct leedct<1> {
    static void run(const float* x, float* y) { y[0] = x[0]; }
};

#if defined(__SSE2__)

// The 16 values of a V row as eight pairs of doubles.
inline void loadrow(const float* row, __m128d* v) {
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
    leedct<32>::run(x, y);

    float* recent = halves[b & 1];
    float* older = halves[(b & 1) ^ 1];
    for (int r = 0; r < 16; r++) recent[r * 16 + b] = y[16 + r];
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
