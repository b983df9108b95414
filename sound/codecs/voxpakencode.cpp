// VoxPak encoder: linear prediction from the frame's autocorrelation,
// open-loop inverse filtering with the decoder's coefficient
// interpolation, then per subframe a pitch predictor, a gain and pulses.
// The reconstructed excitation is built with the decoder's own steps, so
// the pitch history here is the decoder's, bit for bit.
#include <cmath>
#include <cstring>

#include "sound/codecs/voxpak.h"
#include "sound/codecs/vplagsearch.h"

namespace {

// Fixed encoder parameters.
constexpr int HALFRATE = 1;
constexpr int THRESHOLD = -8;  // variable-length code when the first t is below this
constexpr double GAINBASE = 64.0;
constexpr double GAINGROWTH = 1.068;
constexpr int LARGESTPULSE = 10;  // largest value in the variable-length code
constexpr double VLCGAINFACTOR = 0.85;
constexpr double TERNARYGAINFACTOR = 1.3;
constexpr double INTERPOLATIONTHRESHOLD = 1.7;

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
// then the frame's input samples.
void inversefilter(const float k[VP_ORDER], const float* input, float* residual, int first, int count) {
    float a[VP_ORDER];
    vpdirectform(k, a);
    for (int n = first; n < first + count; n++) {
        const float* past = input + VP_ORDER + n - 1;
        double sum = 0.0;
        for (int j = 0; j < VP_ORDER; j++) sum += double(a[j]) * past[-j];
        residual[n] = static_cast<float>(input[VP_ORDER + n] - sum);
    }
}

// The error of standing in for x by the half of x plus its interpolation
// (the decoder's half-rate fill); y receives x plus the interpolation.
double smootherror(const float x[VP_SUBFRAME], float y[VP_SUBFRAME]) {
    double error = 0.0;
    for (int i = 0; i < VP_SUBFRAME; i++) y[i] = static_cast<float>(x[i] + vphalfband(x, i));
    for (int i = 0; i < VP_SUBFRAME; i++) {
        double d = x[i] - 0.5 * y[i];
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

void vpencodeframe(const int16_t samples[VP_FRAME], VPENCODER* encoder) {
    // input: the 12 samples before the frame (oldest first), then the frame.
    float input[VP_ORDER + VP_FRAME];
    for (int j = 0; j < VP_ORDER; j++) input[j] = encoder->analysis[VP_ORDER - 1 - j];
    float* s = input + VP_ORDER;
    for (int n = 0; n < VP_FRAME; n++) s[n] = samples[n];

    double R[VP_ORDER + 1];
    for (int k = 0; k <= VP_ORDER; k++) {
        double sum = 0.0;
        for (int n = k; n < VP_FRAME; n++) sum += double(s[n]) * s[n - k];
        R[k] = sum;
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

    // Inverse filtering with the coefficients the decoder will use.
    float r[VP_FRAME];
    static const int groups[4][2] = {{0, 12}, {12, 12}, {24, 12}, {36, VP_FRAME - 36}};
    for (const auto& group : groups) {
        for (int m = 0; m < VP_ORDER; m++)
            encoder->previous[m] = static_cast<float>(double(encoder->previous[m]) + step[m]);
        inversefilter(encoder->previous, input, r, group[0], group[1]);
    }
    for (int j = 0; j < VP_ORDER; j++) encoder->analysis[j] = s[VP_FRAME - 1 - j];

    // The ternary code carries no long runs of one sign: from the fourth
    // value of such a run on, the residual is all but removed.
    if (!vlc) {
        int run = 0;
        for (int n = 0; n + 1 < VP_FRAME; n++) {
            run = double(r[n]) * r[n + 1] > 0.0 ? run + 1 : 0;
            if (run > 2) r[n + 1] = static_cast<float>(r[n + 1] * 0.001);
        }
    }

    float* h = encoder->history;
    for (int j = 0; j < 4; j++) {
        float x[VP_SUBFRAME];
        memcpy(x, r + VP_SUBFRAME * j, sizeof x);

        double c[VP_MAXLAG + 1];
        vplagsearch(h, x, c);
        int lag = 0;
        for (int L = 1; L <= VP_MAXLAG; L++)
            if (c[L] > c[lag]) lag = L;
        vpputbits(encoder, static_cast<uint32_t>(lag), 8);
        const float* source = h + VP_MAXLAG - lag;

        double energy = 0.0;
        for (int n = 0; n < VP_SUBFRAME; n++) energy += double(source[n]) * source[n];
        double g = energy > 0.0 ? c[lag] / energy : 1.0;
        if (!(g > 0.0)) g = 0.0;
        if (g > 1.0) g = 1.0;
        int q = vpround(15.0 * g);
        vpputbits(encoder, static_cast<uint32_t>(q), 4);
        float gp = static_cast<float>(q / 15.0);
        for (int n = 0; n < VP_SUBFRAME; n++) x[n] = static_cast<float>(x[n] - double(gp) * source[n]);

        double ratio = 1.0;
        int phase = 0, stride = 1;
        if (HALFRATE) {
            phase = vpchoosephase(x, &ratio);
            stride = 2;
        }

        double e = 0.0;
        for (int n = 0; n < VP_SUBFRAME; n++) e += double(x[n]) * x[n];
        double rms = std::sqrt(double(static_cast<float>(e)) * 0.009259259);
        double f = rms * (vlc ? VLCGAINFACTOR : TERNARYGAINFACTOR);
        if (f < GAINBASE) f = GAINBASE;
        int D = vpround(std::log(f / GAINBASE) / std::log(GAINGROWTH));
        if (D > VP_GAINS - 1) D = VP_GAINS - 1;
        vpputbits(encoder, static_cast<uint32_t>(D), 6);
        // The decoder's gain table, so that both build the same excitation.
        float gain = encoder->gaintable[D];

        bool skip = false;
        if (HALFRATE) {
            skip = ratio < INTERPOLATIONTHRESHOLD;
            vpputbits(encoder, static_cast<uint32_t>(phase), 1);
            vpputbits(encoder, skip ? 1u : 0u, 1);
        }

        double pulses[VP_SUBFRAME] = {};
        int values[VP_SUBFRAME];
        int count = 0;
        for (int n = phase; n < VP_SUBFRAME; n += stride) {
            if (vlc) {
                int I = clampint(vpround(x[n] / double(gain)), -LARGESTPULSE, LARGESTPULSE);
                values[count++] = I;
                pulses[n] = I;
            } else {
                int I = clampint(vpround(0.5 * x[n] / gain), -1, 1);
                if (I == 0) {
                    vpputbits(encoder, 0, 1);
                } else {
                    vpputbits(encoder, I > 0 ? 3u : 1u, 2);
                }
                pulses[n] = 2 * I;
            }
        }
        if (vlc) vpputpulses(encoder, values, count);
        if (HALFRATE && !skip) {
            vpinterpolate(pulses, 1 - phase);
            gain *= 0.5f;
        }

        float excitation[VP_SUBFRAME];
        vpexcite(excitation, source, gp, gain, pulses);
        memmove(h, h + VP_SUBFRAME, (VP_HISTORY - VP_SUBFRAME) * sizeof *h);
        memcpy(h + VP_HISTORY - VP_SUBFRAME, excitation, sizeof excitation);
    }
}
