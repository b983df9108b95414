// Floating-point synthesis: single-precision V history and window, products
// and sums in double precision, round to nearest (ties to even) and clip.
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

inline int16_t roundclip(double sum) {
    if (sum >= 32767.0) return 32767;
    if (sum <= -32768.0) return -32768;
    return (int16_t)std::nearbyint(sum);
}

inline double windowsum(const float* row, const float* window) {
#if defined(__SSE2__)
    __m128d acc0 = _mm_setzero_pd(), acc1 = _mm_setzero_pd();
    for (int q = 0; q < 16; q += 4) {
        __m128 v = _mm_load_ps(row + q);
        __m128 w = _mm_loadu_ps(window + q);
        acc0 = _mm_add_pd(acc0, _mm_mul_pd(_mm_cvtps_pd(v), _mm_cvtps_pd(w)));
        acc1 = _mm_add_pd(acc1, _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), _mm_cvtps_pd(_mm_movehl_ps(w, w))));
    }
    __m128d acc = _mm_add_pd(acc0, acc1);
    return _mm_cvtsd_f64(_mm_add_sd(acc, _mm_unpackhi_pd(acc, acc)));
#else
    double acc[4] = {0, 0, 0, 0};
    for (int q = 0; q < 16; q += 4)
        for (int k = 0; k < 4; k++) acc[k] += (double)row[q + k] * (double)window[q + k];
    return (acc[0] + acc[2]) + (acc[1] + acc[3]);
#endif
}

}  // namespace

void synthfloatchannel(float (*halves)[SYNTH_HALF], int b, const float* x, int16_t* out, int stride) {
    float y[32];
    leedct<32>::run(x, y);

    float* recent = halves[b & 1];
    float* older = halves[(b & 1) ^ 1];
    for (int r = 0; r < 16; r++) recent[r * 16 + b] = y[16 + r];
    for (int r = 0; r <= 16; r++) older[r * 16 + b] = y[16 - r];

    // Row 16's even-age columns were never written and stay zero, so
    // sample 16's sum holds only its eight odd-age products.
    for (int j = 0; j < 32; j++) {
        int row = j <= 16 ? j : 32 - j;
        out[j * stride] = roundclip(windowsum(recent + row * 16, synthwindowfloat[j] + 16 - b));
    }
}
