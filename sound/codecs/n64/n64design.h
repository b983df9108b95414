// What the N64 codebook designer's kernels (n64design_plain.h,
// n64design_sse2.h) and the designer share: predictor and
// autocorrelation vectors and the clamp of reflection coefficients.
#pragma once

// A predictor or frame vector (1, a1, a2): x^ = -a1 x[-1] - a2 x[-2].
struct N64PREDICTOR {
    double a1, a2;
};

// Normalised autocorrelation (1, r1, r2) of a frame vector.
struct N64AUTOCORR {
    double r1, r2;
};

constexpr double N64_NEARONE = 0.9999999999;

// A reflection coefficient kept inside the unit interval: 1 and above
// become N64_NEARONE, -1 and below (and NaN) -N64_NEARONE.
inline double n64clampreflection(double k) {
    if (k >= 1.0) return N64_NEARONE;
    if (!(k > -1.0)) return -N64_NEARONE;
    return k;
}

// Clamped reflection coefficients to predictor (step-up).
inline N64PREDICTOR n64clampandstepup(double k1, double k2) {
    k1 = n64clampreflection(k1);
    k2 = n64clampreflection(k2);
    N64PREDICTOR p;
    p.a1 = k1 + k2 * k1;
    p.a2 = k2;
    return p;
}
