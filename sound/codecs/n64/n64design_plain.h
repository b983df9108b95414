// The N64 codebook designer's kernels, plainly: see n64design_sse2.h for
// the same in SSE2. framevectors finds the vector of every analysed frame,
// refinesums assigns vectors to predictors and sums each predictor's.
#pragma once
#include <cmath>
#include <cstdint>

#include "sound/codecs/n64/n64codec.h"
#include "sound/codecs/n64/n64correlate_plain.h"
#include "sound/codecs/n64/n64design.h"
#include "sound/core/simd.h"

namespace plain {
namespace {

// The least-squares predictor of one frame of 16 samples x[0..15], with
// the two samples before it, x[-2] and x[-1], as context. False when the
// frame is too quiet or its normal equations are (nearly) singular, or the
// predictor it gives is not stable.
inline bool framepredictor(const int16_t* x, N64PREDICTOR* out) {
    // Every sum is of at most 16 products of 16-bit samples: exact in 64
    // bits and in doubles, so summing them as integers gives the same
    // values. The covariance terms follow from the correlations by moving
    // the window: R11 = sum x[k-1]^2 = c0 + x[-1]^2 - x[15]^2, and so on.
    int64_t x1 = x[-1], x2 = x[-2];
    int64_t c[3];
    framecorrelations(x, c);
    int64_t last = x[15], before = x[14];
    int64_t r11 = c[0] + x1 * x1 - last * last;
    int64_t r22 = r11 + x2 * x2 - before * before;
    int64_t r12 = c[1] + x1 * x2 - last * before;
    double r[3] = {-double(c[0]), -double(c[1]), -double(c[2])};
    if (!(std::fabs(r[0]) > 10.0)) return false;

    double m[2][2] = {{double(r11), double(r12)}, {double(r12), double(r22)}};
    double b[2] = {r[1], r[2]};
    for (int i = 0; i < 2; i++)
        if (m[i][0] == 0.0 && m[i][1] == 0.0) return false;

    // LU decomposition with partial pivoting (ties keep the first row).
    if (std::fabs(m[1][0]) > std::fabs(m[0][0])) {
        for (int j = 0; j < 2; j++) {
            double t = m[0][j];
            m[0][j] = m[1][j];
            m[1][j] = t;
        }
        double t = b[0];
        b[0] = b[1];
        b[1] = t;
    }
    if (m[0][0] == 0.0) return false;
    double l = m[1][0] / m[0][0];
    double u11 = m[1][1] - l * m[0][1];
    if (u11 == 0.0) return false;
    double p0 = std::fabs(m[0][0]), p1 = std::fabs(u11);
    double smallest = p0 < p1 ? p0 : p1, largest = p0 < p1 ? p1 : p0;
    if (smallest / largest < 1e-10) return false;
    double y1 = b[1] - l * b[0];
    double a2 = y1 / u11;
    double a1 = (b[0] - m[0][1] * a2) / m[0][0];

    // Step-down to reflection coefficients.
    double k2 = a2;
    double denominator = 1.0 - k2 * k2;
    if (denominator == 0.0) return false;
    double k1 = (a1 - k2 * a1) / denominator;
    if (std::fabs(k1) > 1.0) return false;
    *out = n64clampandstepup(k1, k2);
    return true;
}

// The autocorrelation of the process a predictor models: step-down to
// reflection coefficients, then r[i] = -sum a(i)[j] r[i - j].
inline N64AUTOCORR autocorrelation(N64PREDICTOR p) {
    double k2 = p.a2;
    double k1 = (p.a1 - k2 * p.a1) / (1.0 - k2 * k2);
    N64AUTOCORR r;
    r.r1 = -(k1 * 1.0);
    r.r2 = -(p.a1 * r.r1 + p.a2 * 1.0);
    return r;
}

// The vectors of the frames of 16 samples from `samples` on that pass the
// tests of framepredictor, in frame order; each frame has the previous
// frame's samples as context, the first two zeros. Returns how many.
inline int32_t framevectors(const int16_t* samples, int32_t frames, N64AUTOCORR* vectors) {
    int32_t kept = 0;
    int16_t first[2 + N64_FRAMESAMPLES] = {};
    if (frames > 0)
        for (int i = 0; i < N64_FRAMESAMPLES; i++) first[2 + i] = samples[i];
    for (int32_t f = 0; f < frames; f++) {
        const int16_t* frame = f == 0 ? first + 2 : samples + int64_t(f) * N64_FRAMESAMPLES;
        N64PREDICTOR p;
        if (framepredictor(frame, &p)) vectors[kept++] = autocorrelation(p);
    }
    return kept;
}

// Assigns every vector to the predictor of least distortion (the first of
// equal ones; none below 1e30 gives predictor 0) and sums, per predictor,
// its vectors' r1 and r2 in order and counts them. n is 2 or 4.
inline void refinesums(const N64PREDICTOR* predictors, int n, const N64AUTOCORR* vectors, int32_t count,
                       double s1[N64_NPRED], double s2[N64_NPRED], int32_t members[N64_NPRED]) {
    double rho[N64_NPRED][3];
    for (int p = 0; p < n; p++) {
        double a1 = predictors[p].a1, a2 = predictors[p].a2;
        rho[p][0] = 1.0 + a1 * a1 + a2 * a2;
        rho[p][1] = a1 + a1 * a2;
        rho[p][2] = a2;
    }
    for (int p = 0; p < N64_NPRED; p++) {
        s1[p] = s2[p] = 0.0;
        members[p] = 0;
    }
    for (int32_t v = 0; v < count; v++) {
        double best = 1e30;
        int chosen = 0;
        for (int p = 0; p < n; p++) {
            double d = rho[p][0] * 1.0 + 2.0 * (rho[p][1] * vectors[v].r1 + rho[p][2] * vectors[v].r2);
            if (d < best) {
                best = d;
                chosen = p;
            }
        }
        s1[chosen] += vectors[v].r1;
        s2[chosen] += vectors[v].r2;
        members[chosen]++;
    }
}

}  // namespace
}  // namespace plain
