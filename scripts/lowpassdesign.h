// The resampler's lowpass prototype, as designed: one wing of a windowed
// sinc with its cutoff at 0.90 of the Nyquist frequency, sampled at 256
// entries per input-sample spacing over 8192 entries, under a Kaiser
// window with beta 9 that reaches its edge at entry 8191. Entry 0 is 32767;
// each entry is rounded as C rounds `x + 0.5` to an integer (toward zero),
// which leaves entries 8101..8191 at 0. makelowpasswing.cpp prints the
// checked-in table from this; the table test compares the two.
#pragma once
#include <cmath>

namespace lowpassdesign {

const int ENTRIES = 8192;
const int PERSAMPLE = 256;
const double CUTOFF = 0.90;
const double BETA = 9.0;
const double PEAK = 32767.0;

// The zeroth-order modified Bessel function of the first kind, by its
// power series (all terms positive, so it converges without cancellation).
inline double besseli0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200; k++) {
        double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
        if (term < 1e-21 * sum) break;
    }
    return sum;
}

inline double kaiser(int i) {
    double r = double(i) / (ENTRIES - 1);
    return besseli0(BETA * std::sqrt(1.0 - r * r)) / besseli0(BETA);
}

inline double sinc(double x) {
    const double pi = 3.14159265358979323846;
    return x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
}

inline int entry(int i) { return int(PEAK * sinc(CUTOFF * i / PERSAMPLE) * kaiser(i) + 0.5); }

}  // namespace lowpassdesign
