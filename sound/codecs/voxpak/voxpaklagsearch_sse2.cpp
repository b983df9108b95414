// The SSE2 pitch pre-search kernel: two neighbouring lags share a
// register, four registers (eight lags) run side by side to hide the
// latency of the additions. Products of two floats are exact in double,
// and every lane adds its products in index order from 0.0, as the plain
// kernel does.
#include "sound/codecs/voxpak/voxpaklagsearch.h"

#if VORAL_SSE2
#include <emmintrin.h>

void vplagsearchsse2(const float history[VP_HISTORY], const float target[VP_SUBFRAME], double c[VP_MAXLAG + 1]) {
    double h[VP_HISTORY], x[VP_SUBFRAME];
    for (int i = 0; i < VP_HISTORY; i++) h[i] = history[i];
    for (int n = 0; n < VP_SUBFRAME; n += VP_LAGSTEP) x[n] = target[n];

    // A register loaded at h + 215 - lag + n holds lag + 1 in its low lane
    // and lag in its high lane.
    int lag = 0;
    for (; lag + 8 <= VP_MAXLAG + 1; lag += 8) {
        const double* base = h + VP_MAXLAG - 1 - lag;
        __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(), s3 = _mm_setzero_pd();
        for (int n = 0; n < VP_SUBFRAME; n += VP_LAGSTEP) {
            __m128d xn = _mm_set1_pd(x[n]);
            s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_loadu_pd(base + n), xn));
            s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_loadu_pd(base + n - 2), xn));
            s2 = _mm_add_pd(s2, _mm_mul_pd(_mm_loadu_pd(base + n - 4), xn));
            s3 = _mm_add_pd(s3, _mm_mul_pd(_mm_loadu_pd(base + n - 6), xn));
        }
        _mm_storeh_pd(c + lag, s0);
        _mm_storel_pd(c + lag + 1, s0);
        _mm_storeh_pd(c + lag + 2, s1);
        _mm_storel_pd(c + lag + 3, s1);
        _mm_storeh_pd(c + lag + 4, s2);
        _mm_storel_pd(c + lag + 5, s2);
        _mm_storeh_pd(c + lag + 6, s3);
        _mm_storel_pd(c + lag + 7, s3);
    }
    // The last lag alone, in the plain order.
    for (; lag <= VP_MAXLAG; lag++) {
        const double* source = h + VP_MAXLAG - lag;
        double sum = 0.0;
        for (int n = 0; n < VP_SUBFRAME; n += VP_LAGSTEP) sum += source[n] * x[n];
        c[lag] = sum;
    }
}
#endif
