// VoxPak encoder: linear prediction from the frame's autocorrelation,
// open-loop inverse filtering with the decoder's coefficient
// interpolation, then per subframe a pitch predictor, a gain and pulses.
// The encoder follows the decoder's output as it goes: the pulses are
// chosen against it (analysis by synthesis), and of three ways of coding
// a subframe the one whose decoded output lies nearest the input is
// kept. The reconstructed excitation is built with the decoder's own
// steps, so the pitch history here is the decoder's, bit for bit.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "sound/codecs/voxpak/voxpak.h"
#include "sound/codecs/voxpak/voxpakfilterpair_plain.h"
#include "sound/codecs/voxpak/voxpakfilterpair_sse2.h"
#include "sound/codecs/voxpak/voxpaklagsearch.h"

namespace {

// Fixed encoder parameters.
constexpr int HALFRATE = 1;
constexpr int THRESHOLD = -8;  // variable-length code when the first t is below this
constexpr double GAINBASE = 64.0;
constexpr double GAINGROWTH = 1.068;
constexpr int LARGESTPULSE = 10;  // largest value in the variable-length code
// The pulse step over the rms of a subframe's target in frames with the
// variable-length code. Pulses chosen against the decoder's output come
// out larger than pulses rounded from the target, so the step is coarser
// than the 0.85 the rounding alone would want; the bit rate stays where it
// was and the error falls.
constexpr double VLCGAINFACTOR = 1.275;
constexpr double TERNARYGAINFACTOR = 1.3;
constexpr double INTERPOLATIONTHRESHOLD = 1.7;
// The worth of one bit of pulse code, in squared pulse steps of error,
// when a pulse value is chosen.
constexpr double BITWORTH = 0.2;

int clampint(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// A code word gathered first bit first (in bit 0), then written in pieces
// of at most 8 bits.
struct CODEWORD {
    uint64_t bits = 0;
    int n = 0;
    void add(int bit) { bits |= uint64_t(bit) << n++; }
    void ones(int count) {
        for (int i = 0; i < count; i++) add(1);
    }
    void put(VPENCODER* encoder) const {
        for (int i = 0; i < n; i += 8) vpputbits(encoder, uint32_t(bits >> i) & 0xFF, n - i < 8 ? n - i : 8);
    }
};

// The magnitude part of a value of 2 or more: 0..4 ones (2..6), or
// 111110 and |v| - 7 ones; then 0 and the sign.
void magnitudebits(CODEWORD* code, int value) {
    int magnitude = value < 0 ? -value : value;
    if (magnitude <= 6) {
        code->ones(magnitude - 2);
    } else {
        code->ones(5);
        code->add(0);
        code->ones(magnitude - 7);
    }
    code->add(0);
    code->add(value > 0);
}

// The encoder's inverse filter over samples first .. first+count-1 of
// the frame; `input` holds the 12 samples before the frame, oldest first,
// then the frame's input samples. Two samples at a time, each sum in its
// own order, so that their additions overlap.
void inversefilter(const double a[VP_ORDER], const double* input, float* residual, int first, int count) {
    int n = first;
    for (; n + 1 < first + count; n += 2) {
        const double* past = input + VP_ORDER + n - 1;
        double sum0 = 0.0, sum1 = 0.0;
        for (int j = 0; j < VP_ORDER; j++) {
            sum0 += a[j] * past[-j];
            sum1 += a[j] * past[1 - j];
        }
        residual[n] = static_cast<float>(past[1] - sum0);
        residual[n + 1] = static_cast<float>(past[2] - sum1);
    }
    for (; n < first + count; n++) {
        const double* past = input + VP_ORDER + n - 1;
        double sum = 0.0;
        for (int j = 0; j < VP_ORDER; j++) sum += a[j] * past[-j];
        residual[n] = static_cast<float>(past[1] - sum);
    }
}

// The error of standing in for x by the half of x plus its interpolation
// (the decoder's half-rate fill); y receives x plus the interpolation.
double smootherror(const float x[VP_SUBFRAME], float y[VP_SUBFRAME]) {
    // x with five zeros on either side, so that the half-band sums need
    // no bounds checks.
    double padded[5 + VP_SUBFRAME + 5];
    for (int i = 0; i < 5; i++) padded[i] = padded[5 + VP_SUBFRAME + i] = 0.0;
    for (int i = 0; i < VP_SUBFRAME; i++) padded[5 + i] = x[i];
    const double* p = padded + 5;
    double error = 0.0;
    for (int i = 0; i < VP_SUBFRAME; i++) {
        double band = 0.59738597 * (p[i - 1] + p[i + 1]) - 0.11459156 * (p[i - 3] + p[i + 3]) +
                      0.01803268 * (p[i - 5] + p[i + 5]);
        y[i] = static_cast<float>(p[i] + band);
        double d = p[i] - 0.5 * y[i];
        error += d * d;
    }
    return error;
}

}  // namespace

int vpround(double value) {
    float f = static_cast<float>(value);
    if (!(f == f)) return 0;
    f = f > 0 ? f + 0.5f : f - 0.5f;
    if (f >= 1073741824.0f) return 1073741824;
    if (f <= -1073741824.0f) return -1073741824;
    return static_cast<int>(f);
}

void vpputbits(VPENCODER* encoder, uint32_t value, int n) {
    encoder->accumulator |= value << encoder->pending;
    encoder->pending += n;
    if (encoder->pending >= 8) {
        // The writer holds at most one frame's bytes (VP_OUTBYTES is the
        // proven bound); the store is guarded all the same.
        if (encoder->nbytes < VP_OUTBYTES) encoder->out[encoder->nbytes++] = static_cast<uint8_t>(encoder->accumulator);
        encoder->accumulator >>= 8;
        encoder->pending -= 8;
    }
}

void vpflushbits(VPENCODER* encoder) {
    if (encoder->pending > 0) vpputbits(encoder, 0, 8 - encoder->pending);
}

int32_t vptakebytes(VPENCODER* encoder, uint8_t out[VP_OUTBYTES]) {
    int32_t n = encoder->nbytes;
    memcpy(out, encoder->out, static_cast<size_t>(n));
    encoder->nbytes = 0;
    return n;
}

void vpencodestart(VPENCODER* encoder) {
    memset(encoder, 0, sizeof *encoder);
    int b = clampint(THRESHOLD, -15, 0);
    int gainindex = clampint(vpround(GAINBASE * 0.125) - 1, 0, 15);
    int growthindex = clampint(vpround((GAINGROWTH - 1.04) * 1000.0), 0, 63);
    encoder->threshold = b;
    vpgaintable(encoder->gaintable, gainindex, growthindex);
    vpputbits(encoder, HALFRATE, 1);
    vpputbits(encoder, static_cast<uint32_t>(-b), 4);
    vpputbits(encoder, static_cast<uint32_t>(gainindex), 4);
    vpputbits(encoder, static_cast<uint32_t>(growthindex), 6);
}

void vpschur(const double R[VP_ORDER + 1], float k[VP_ORDER]) {
    memset(k, 0, VP_ORDER * sizeof *k);
    if (R[0] == 0.0) return;
    double U[VP_ORDER], V[VP_ORDER];
    for (int j = 0; j < VP_ORDER; j++) U[j] = V[j] = R[j + 1];
    double E = R[0];
    for (int m = 0; m < VP_ORDER; m++) {
        // Rounding can exhaust the prediction error of a pure tone; the
        // remaining coefficients then stay 0.
        if (!(E > 0.0)) return;
        float km = static_cast<float>(-V[0] / E);
        if (!std::isfinite(km)) return;
        k[m] = km;
        E = E + V[0] * km;
        for (int j = 0; j <= VP_ORDER - 2 - m; j++) {
            double v = km * U[j] + V[j + 1];
            double u = U[j] + V[j + 1] * km;
            V[j] = v;
            U[j] = u;
        }
    }
}

int vpquantise(float k, int m, float* dequantised) {
    double c = k;
    double a = std::fabs(c);
    if (a >= 0.675) {
        double companded = a >= 0.95 ? 8.0 * a - 6.375 : 2.0 * a - 0.675;
        c = c < 0 ? -companded : companded;
    }
    int t = vpround(c * 19.384);
    // The 6-bit indexes stop at -31: index 0 decodes as 0, not as -1.
    t = m <= 3 ? clampint(t, -31, 31) : clampint(t, -16, 15);
    double v = t * 0.051587301587301584;
    float w = static_cast<float>(std::fabs(v));
    if (w >= 0.675f) {
        double expanded = w >= 1.225f ? 0.125 * w + 0.796875 : 0.5 * w + 0.3375;
        v = v < 0 ? -expanded : expanded;
    }
    *dequantised = static_cast<float>(v);
    return t;
}

int vpchoosephase(float x[VP_SUBFRAME], double* ratio) {
    float y[VP_SUBFRAME];
    double e1 = smootherror(x, y);
    memcpy(x, y, sizeof y);
    double even = 0.0, odd = 0.0;
    for (int i = 0; i < VP_SUBFRAME; i += 2) {
        even += double(x[i]) * x[i];
        odd += double(x[i + 1]) * x[i + 1];
    }
    int phase = odd >= even ? 1 : 0;
    for (int i = 1 - phase; i < VP_SUBFRAME; i += 2) x[i] = 0.0f;
    double e2 = smootherror(x, y);
    *ratio = e1 > 0.0 ? e2 / e1 : 1.0;
    return phase;
}

void vpputpulses(VPENCODER* encoder, const int* values, int count) {
    int state = 0, zeros = 0;
    auto putzeros = [&]() {
        while (zeros > 6) {
            int run = zeros < 70 ? zeros : 70;
            if (state == 0) {
                vpputbits(encoder, 0xFF, 8);
            } else {
                vpputbits(encoder, 0x7F, 7);
            }
            vpputbits(encoder, static_cast<uint32_t>(run - 7), 6);
            zeros -= run;
            state = 0;
        }
        for (; zeros > 0; zeros--) vpputbits(encoder, 0, 2);
        state = 0;  // "00" is a zero in either state and leads to state 0
    };
    for (int i = 0; i < count; i++) {
        int v = values[i];
        if (v == 0) {
            zeros++;
            continue;
        }
        if (zeros > 0) putzeros();
        CODEWORD code;
        int magnitude = v < 0 ? -v : v;
        if (state == 0) {
            if (magnitude == 1) {
                code.add(v > 0);
                code.add(v < 0);
            } else {
                code.ones(2);
                magnitudebits(&code, v);
                state = 1;
            }
        } else if (magnitude == 1) {
            code.add(0);
            code.add(1);
            code.add(v > 0);
            state = 0;
        } else {
            code.add(1);
            magnitudebits(&code, v);
        }
        code.put(encoder);
    }
    if (zeros > 0) putzeros();
}

namespace {

// A lag's worth: how much its source, scaled by the nearest pitch gain the
// stream carries (q / 15, at most 1), takes off the target's energy.
double lagworth(double C, double P) {
    if (!(C > 0.0 && P > 0.0)) return 0.0;
    double g = C / P;
    double gq = vpround(15.0 * (g > 1.0 ? 1.0 : g)) / 15.0;
    return 2.0 * gq * C - gq * gq * P;
}

// The pitch search. Every lag is first weighed over every fourth sample
// of the subframe (the kernel of voxpaklagsearch.h) by the energy its source
// would take off at the best gain up to 1; the best and its two
// neighbours are then weighed over all samples, beside lag 0 (the choice
// when no lag helps), by the energy taken off at the pitch gain the
// stream can carry. Gives the lag, its correlation and its source's energy.
int chooselag(const float h[VP_HISTORY], const float x[VP_SUBFRAME], double* correlation, double* sourceenergy) {
    double c[VP_MAXLAG + 1];
    vplagsearch(h, x, c);
    // The sources' energies over the same samples, sliding along the lags
    // of each residue.
    double energy[VP_MAXLAG + 1];
    for (int L = 0; L < VP_LAGSTEP; L++) {
        const float* source = h + VP_MAXLAG - L;
        double sum = 0.0;
        for (int n = 0; n < VP_SUBFRAME; n += VP_LAGSTEP) sum += double(source[n]) * source[n];
        energy[L] = sum;
    }
    for (int L = VP_LAGSTEP; L <= VP_MAXLAG; L++) {
        double in = h[VP_MAXLAG - L], out = h[VP_MAXLAG - L + VP_SUBFRAME];
        energy[L] = energy[L - VP_LAGSTEP] + (in * in - out * out);
    }
    // The best, as fractions compared by cross products; a gain above 1 is
    // taken as 1 (2 C - E).
    int top = 0;
    double bestnumerator = 0.0, bestdenominator = 1.0;
    for (int L = 0; L <= VP_MAXLAG; L++) {
        double C = c[L] > 0.0 ? c[L] : 0.0, E = energy[L] > 0.0 ? energy[L] : 1.0;
        bool below = C < E;
        double numerator = below ? C * C : 2.0 * C - E, denominator = below ? E : 1.0;
        bool better = numerator * bestdenominator > bestnumerator * denominator;
        top = better ? L : top;
        bestnumerator = better ? numerator : bestnumerator;
        bestdenominator = better ? denominator : bestdenominator;
    }
    enum { COUNT = 4 };
    int lags[COUNT] = {0, top > 0 ? top - 1 : 0, top, top < VP_MAXLAG ? top + 1 : top};
    const float* sources[COUNT];
    double C[COUNT], E[COUNT];
    for (int i = 0; i < COUNT; i++) {
        sources[i] = h + VP_MAXLAG - lags[i];
        C[i] = E[i] = 0.0;
    }
    for (int n = 0; n < VP_SUBFRAME; n++) {
        double xn = x[n];
#pragma GCC unroll 4
        for (int i = 0; i < COUNT; i++) {
            double v = sources[i][n];
            C[i] += v * xn;
            E[i] += v * v;
        }
    }
    int chosen = 0;
    double best = 0.0;
    for (int i = 0; i < COUNT; i++) {
        double w = lagworth(C[i], E[i]);
        if (w > best) {
            best = w;
            chosen = i;
        }
    }
    *correlation = C[chosen];
    *sourceenergy = E[chosen];
    return lags[chosen];
}

// One subframe as the encoder sees it.
struct SUBFRAME {
    const float* s;                  // the frame's input
    const double (*sets)[VP_ORDER];  // the frame's four sets of predictor coefficients
    int base;                        // the subframe's first position in the frame
    const float* source;             // the pitch source
    float gp;                        // the pitch gain
};

const double* groupcoefficients(const double (*sets)[VP_ORDER], int position) {
    return sets[position < 12 ? 0 : position < 24 ? 1 : position < 36 ? 2 : 3];
}

// The bits a pulse value of magnitude m (0..10) adds over one of m - 1 in
// the variable-length code, from state 0 and state 1 (the sign costs
// nothing extra; a zero counts as its share of a run, one bit). Entry 0
// never makes a value smaller.
constexpr double VLCSTEPBITS[2][LARGESTPULSE + 1] = {
    {-1e9, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1},
    {-1e9, 2, 0, 1, 1, 1, 1, 2, 1, 1, 1},
};

// Chooses a pulse value: `ideal` in pulse steps, `weight` how much an
// error here counts against the steps (1 + a0^2, for the sample after),
// lambda the worth of a bit in squared steps. The nearest value, or one
// step toward zero when the bits that saves are worth more than the error
// it adds: with d = |ideal| - m, the step adds weight * (2 d + 1) to the
// error. `state` is the variable-length code's. No branches on the
// values, which no predictor could guess.
VORAL_KERNEL_INLINE double choosepulse(double ideal, double weight, double lambda, bool vlc, int* state) {
    double magnitude = std::fabs(ideal);
    if (!vlc) {
        // Ternary pulses of 0 or +-2, one bit or two: 2 when the error it
        // takes off, weight * 4 (|ideal| - 1), is worth the extra bit.
        return magnitude > 1.0 + lambda / (4.0 * weight) ? std::copysign(2.0, ideal) : 0.0;
    }
    magnitude = magnitude < LARGESTPULSE ? magnitude : LARGESTPULSE;  // (also a NaN)
    int m = static_cast<int>(magnitude + 0.5);
    double d = magnitude - m;
    m -= 2.0 * d + 1.0 < lambda * VLCSTEPBITS[*state][m] / weight;
    *state = m >= 2;
    // (+ 0.0: a zero is +0, as the decoder's, whatever the sign of ideal.)
    return std::copysign(double(m), ideal) + 0.0;
}

// Three ways of coding a subframe, run through the decoder's synthesis
// filter from its last outputs `past`: 0, the fixed excitation `fixed`;
// 1 and 2, half-rate pulses with `gain` and no interpolation at phase 0
// and phase 1, chosen as their positions come against the decoder's
// output so far: each brings the output nearest to the input at its own
// sample and the next (which has no pulse and follows from it through the
// filter), at a price in bits (choosepulse). The two pulse trains run as
// two lanes; the decoder's arithmetic is followed except for the order of
// the filter's sums. Returns the way with the least squared error (the
// first on ties), its decoder output in y (12 past values, then the
// subframe) and, for 1 and 2, its pulses.
int runcandidates(const SUBFRAME& sf, const double past[VP_ORDER], const float fixed[VP_SUBFRAME], float gain, bool vlc,
                  double lambda, double y[VP_ORDER + VP_SUBFRAME], double pulses[VP_SUBFRAME]) {
    // The fixed excitation's output, followed in the same loop as the
    // pulse trains so that its additions fill their waits.
    double fixedy[VP_ORDER + VP_SUBFRAME];
    memcpy(fixedy, past, VP_ORDER * sizeof *past);
    double fixederror = 0.0;
    // Silence from silence: the fixed excitation's output is exactly the
    // input, which no pulse train can better.
    bool silent = true;
    for (int j = 0; j < VP_ORDER; j++) silent = silent && past[j] == 0.0;
    for (int i = 0; i < VP_SUBFRAME; i++) silent = silent && fixed[i] == 0.0f && sf.s[sf.base + i] == 0.0f;
    if (silent) {
        memset(y, 0, (VP_ORDER + VP_SUBFRAME) * sizeof *y);
        return 0;
    }

    // The pulse trains, interleaved: pair[2 p + l] is lane l's output at
    // position p - 12.
    double pair[2 * (VP_ORDER + VP_SUBFRAME)];
    for (int j = 0; j < VP_ORDER; j++) pair[2 * j] = pair[2 * j + 1] = past[j];
    double trains[2][VP_SUBFRAME];
    double error[2] = {0.0, 0.0}, older[2];
    int state[2] = {0, 0};
    double inverse = 1.0 / gain;
    kernel::vpolderpair(groupcoefficients(sf.sets, sf.base), pair + 2 * (VP_ORDER - 1), older);
    // One sample: lane l (the constant L) has its pulse position here, the
    // other lane none.
    auto step = [&](int i, auto L) {
        constexpr int l = decltype(L)::value;
        int position = sf.base + i;
        const double* a = groupcoefficients(sf.sets, position);
        const double* next = groupcoefficients(sf.sets, position + 1 < VP_FRAME ? position + 1 : position);
        double* row = pair + 2 * (VP_ORDER + i);
        double prediction0 = older[0] + a[0] * row[-2], prediction1 = older[1] + a[0] * row[-1];
        {
            double* fixedout = fixedy + VP_ORDER + i;
            double sum = 0.0;
            for (int j = VP_ORDER - 1; j >= 1; j--) sum += a[j] * fixedout[-1 - j];
            double value = fixed[i] + (sum + a[0] * fixedout[-1]);
            *fixedout = value;
            fixederror += (sf.s[position] - value) * (sf.s[position] - value);
        }
        double nextolder[2];
        kernel::vpolderpair(next, row, nextolder);
        double pitch = double(sf.gp) * sf.source[i];
        double s = sf.s[position];
        double prediction = l == 0 ? prediction0 : prediction1;
        double want = s - prediction - pitch;
        double weight = 1.0;
        if (i + 1 < VP_SUBFRAME) {
            // The next sample's error, were this one exact, and how this
            // one's error passes into it (by the filter's first
            // coefficient a0): the pair's error is least at
            // want + a0 * following / (1 + a0^2).
            double a0 = next[0];
            double following = sf.s[position + 1] - double(sf.gp) * sf.source[i + 1] - (a0 * s + nextolder[l]);
            weight = 1.0 + a0 * a0;
            want += following * (a0 / weight);
        }
        double pulse = choosepulse(want * inverse, weight, lambda, vlc, &state[l]);
        trains[l][i] = pulse;
        trains[1 - l][i] = 0.0;
        double out0 = l == 0 ? (pitch + gain * pulse) + prediction0 : pitch + prediction0;
        double out1 = l == 1 ? (pitch + gain * pulse) + prediction1 : pitch + prediction1;
        row[0] = out0;
        row[1] = out1;
        error[0] += (s - out0) * (s - out0);
        error[1] += (s - out1) * (s - out1);
        older[0] = nextolder[0];
        older[1] = nextolder[1];
    };
    for (int i = 0; i < VP_SUBFRAME; i += 2) {
        step(i, std::integral_constant<int, 0>());
        step(i + 1, std::integral_constant<int, 1>());
    }

    int best = 0;
    double least = fixederror;
    for (int k = 0; k < 2; k++) {
        if (error[k] < least) {
            least = error[k];
            best = 1 + k;
        }
    }
    if (best == 0) {
        memcpy(y, fixedy, sizeof fixedy);
    } else {
        for (int p = 0; p < VP_ORDER + VP_SUBFRAME; p++) y[p] = pair[2 * p + best - 1];
        memcpy(pulses, trains[best - 1], sizeof trains[0]);
    }
    return best;
}

}  // namespace

void vpencodeframe(const int16_t samples[VP_FRAME], VPENCODER* encoder) {
    // input: the 12 samples before the frame (oldest first), then the frame.
    float input[VP_ORDER + VP_FRAME];
    for (int j = 0; j < VP_ORDER; j++) input[j] = encoder->analysis[VP_ORDER - 1 - j];
    float* s = input + VP_ORDER;
    for (int n = 0; n < VP_FRAME; n++) s[n] = samples[n];

    // Autocorrelation, each sum in index order; the 13 sums advance side by
    // side so that their additions overlap.
    double R[VP_ORDER + 1] = {};
    for (int n = 0; n < VP_ORDER; n++)
        for (int k = 0; k <= n; k++) R[k] += double(s[n]) * s[n - k];
    {
        double acc[VP_ORDER + 1];
        for (int k = 0; k <= VP_ORDER; k++) acc[k] = R[k];
        for (int n = VP_ORDER; n < VP_FRAME; n++) {
            double sn = s[n];
#pragma GCC unroll 13
            for (int k = 0; k <= VP_ORDER; k++) acc[k] += sn * s[n - k];
        }
        for (int k = 0; k <= VP_ORDER; k++) R[k] = acc[k];
    }
    float k[VP_ORDER];
    vpschur(R, k);

    bool vlc = false;
    float step[VP_ORDER];
    for (int m = 0; m < VP_ORDER; m++) {
        float v;
        int t = vpquantise(k[m], m, &v);
        if (m <= 3) {
            vpputbits(encoder, static_cast<uint32_t>(t + 32), 6);
        } else {
            vpputbits(encoder, static_cast<uint32_t>(t + 16), 5);
        }
        if (m == 0) vlc = t < encoder->threshold;
        step[m] = static_cast<float>((double(v) - encoder->previous[m]) * 0.25);
    }

    // The predictor coefficients the decoder will use in each of its four
    // steps, and the input filtered with them.
    double wide[VP_ORDER + VP_FRAME];
    for (int n = 0; n < VP_ORDER + VP_FRAME; n++) wide[n] = input[n];
    float r[VP_FRAME];
    double sets[4][VP_ORDER];
    static const int groups[4][2] = {{0, 12}, {12, 12}, {24, 12}, {36, VP_FRAME - 36}};
    for (int g = 0; g < 4; g++) {
        for (int m = 0; m < VP_ORDER; m++)
            encoder->previous[m] = static_cast<float>(double(encoder->previous[m]) + step[m]);
        float a[VP_ORDER];
        vpdirectform(encoder->previous, a);
        for (int m = 0; m < VP_ORDER; m++) sets[g][m] = a[m];
        inversefilter(sets[g], wide, r, groups[g][0], groups[g][1]);
    }
    for (int j = 0; j < VP_ORDER; j++) encoder->analysis[j] = s[VP_FRAME - 1 - j];

    // The decoder's output: its last 12 before the frame, then the frame.
    double y[VP_ORDER + VP_FRAME];
    for (int j = 0; j < VP_ORDER; j++) y[j] = encoder->synth[VP_ORDER - 1 - j];

    float* h = encoder->history;
    for (int j = 0; j < 4; j++) {
        int base = VP_SUBFRAME * j;
        float x[VP_SUBFRAME];
        memcpy(x, r + base, sizeof x);

        double correlation, energy;
        int lag = chooselag(h, x, &correlation, &energy);
        vpputbits(encoder, static_cast<uint32_t>(lag), 8);
        const float* source = h + VP_MAXLAG - lag;

        double g = energy > 0.0 ? correlation / energy : 1.0;
        if (!(g > 0.0)) g = 0.0;
        if (g > 1.0) g = 1.0;
        int q = vpround(15.0 * g);
        vpputbits(encoder, static_cast<uint32_t>(q), 4);
        float gp = static_cast<float>(q / 15.0);
        for (int n = 0; n < VP_SUBFRAME; n++) x[n] = static_cast<float>(x[n] - double(gp) * source[n]);

        double ratio = 1.0;
        int phase = vpchoosephase(x, &ratio);

        double e = 0.0;
        for (int n = 0; n < VP_SUBFRAME; n++) e += double(x[n]) * x[n];
        double rms = std::sqrt(double(static_cast<float>(e)) * 0.009259259);
        double f = rms * (vlc ? VLCGAINFACTOR : TERNARYGAINFACTOR);
        if (f < GAINBASE) f = GAINBASE;
        int D = vpround(std::log(f / GAINBASE) / std::log(GAINGROWTH));
        if (D > VP_GAINS - 1) D = VP_GAINS - 1;
        float gain = encoder->gaintable[D];
        bool skip = ratio < INTERPOLATIONTHRESHOLD;

        // The first candidate: pulses rounded from the filtered input, with
        // the interpolation when the target is smooth.
        double pulses[VP_SUBFRAME] = {};
        for (int n = phase; n < VP_SUBFRAME; n += 2) {
            if (vlc) {
                pulses[n] = clampint(vpround(x[n] / double(gain)), -LARGESTPULSE, LARGESTPULSE);
            } else {
                pulses[n] = 2 * clampint(vpround(0.5 * x[n] / gain), -1, 1);
            }
        }
        float fixedgain = skip ? gain : gain * 0.5f;
        double filled[VP_SUBFRAME];
        memcpy(filled, pulses, sizeof filled);
        if (!skip) vpinterpolate(filled, 1 - phase);
        float fixed[VP_SUBFRAME];
        vpexcite(fixed, source, gp, fixedgain, filled);
        // The others: pulses chosen against the decoder's output, at
        // either phase.
        SUBFRAME sf = {s, sets, base, source, gp};
        double out[VP_ORDER + VP_SUBFRAME];
        int way = runcandidates(sf, y + base, fixed, gain, vlc, BITWORTH, out, pulses);
        if (way > 0) {
            phase = way - 1;
            skip = true;
        }
        memcpy(y + VP_ORDER + base, out + VP_ORDER, VP_SUBFRAME * sizeof *y);

        vpputbits(encoder, static_cast<uint32_t>(D), 6);
        vpputbits(encoder, static_cast<uint32_t>(phase), 1);
        vpputbits(encoder, skip ? 1u : 0u, 1);
        int values[VP_SUBFRAME];
        int count = 0;
        for (int n = phase; n < VP_SUBFRAME; n += 2) {
            if (vlc) {
                values[count++] = static_cast<int>(pulses[n]);
            } else if (pulses[n] == 0) {
                vpputbits(encoder, 0, 1);
            } else {
                vpputbits(encoder, pulses[n] > 0 ? 3u : 1u, 2);
            }
        }
        if (vlc) vpputpulses(encoder, values, count);
        if (!skip) {
            vpinterpolate(pulses, 1 - phase);
            gain *= 0.5f;
        }

        float excitation[VP_SUBFRAME];
        vpexcite(excitation, source, gp, gain, pulses);
        memmove(h, h + VP_SUBFRAME, (VP_HISTORY - VP_SUBFRAME) * sizeof *h);
        memcpy(h + VP_HISTORY - VP_SUBFRAME, excitation, sizeof excitation);
    }
    for (int j = 0; j < VP_ORDER; j++) encoder->synth[j] = static_cast<float>(y[VP_ORDER + VP_FRAME - 1 - j]);
}
