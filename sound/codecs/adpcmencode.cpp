// The block encoder in three steps: plan (clamp, choose the filter and the
// shift, compute the chosen filter's residuals), quantise (the error
// feedback chain) and emit (pack the nibbles in the form's layout).
// Quantising is one serial chain per track, so several tracks are
// quantised side by side to let their chains overlap.
#include "sound/codecs/adpcmencode.h"

#include <cmath>
#include <cstring>

#include "sound/codecs/adpcmtables.h"

namespace {

struct BLOCKPLAN {
    double residual[ADPCM_BLOCKSAMPLES];
    int filter;
    int shift;
    uint8_t nibbles[ADPCM_BLOCKSAMPLES];
};

// Headroom for the prediction: inputs are kept inside -30720 .. 30719.
int32_t clampinput(int32_t x) {
    return x < -30720 ? -30720 : x > 30719 ? 30719 : x;
}

// The largest shift whose step still covers the peak: shift k when bit
// (14 - k) of peak + (2048 >> k) is set, else 12.
int shiftforpeak(double peak) {
    int32_t p = peak >= 32767.0 ? 32767 : static_cast<int32_t>(peak);
    for (int k = 0; k < 12; k++) {
        if ((p + (2048 >> k)) >> (14 - k) & 1) return k;
    }
    return 12;
}

// The quantiser's step: q = v * 2^shift truncated, rounded to the nearest
// multiple of 4096 (ties and negatives toward minus infinity) and limited
// to 16 bits. Works on t = v * 2^shift. Bounding t to -34816 .. 30720
// first changes no result (everything beyond saturates anyway), keeps the
// conversion defined and leaves only the upper limit to apply.
int32_t quantise(double t) {
    t = t < 30720.0 ? t : 30720.0;
    t = t > -34816.0 ? t : -34816.0;
    int32_t q = (static_cast<int32_t>(t) + 2048) & ~int32_t{4095};
    return q < 32767 ? q : 32767;
}

// The largest |residual| of a filter over the block, four lanes at a
// time in single precision: while the history is a 16-bit value (the
// encoder only ever stores clamped input there), every product and sum is
// a multiple of 1/64 below 2^17 and so exact in 24 bits, and the peak is
// the same number the double-precision sum gives.
float peakresidual(const float* x, float c1, float c2) {
    typedef float quad __attribute__((vector_size(16)));
    const quad k1 = {c1, c1, c1, c1}, k2 = {c2, c2, c2, c2};
    quad peak = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < ADPCM_BLOCKSAMPLES; k += 4) {
        quad now, previous, before;
        memcpy(&now, x + 2 + k, sizeof now);
        memcpy(&previous, x + 1 + k, sizeof previous);
        memcpy(&before, x + k, sizeof before);
        quad d = now + k1 * previous + k2 * before;
        quad magnitude = d > -d ? d : -d;
        peak = magnitude > peak ? magnitude : peak;
    }
    float a = peak[0] > peak[1] ? peak[0] : peak[1];
    float b = peak[2] > peak[3] ? peak[2] : peak[3];
    return a > b ? a : b;
}

// The same in double precision for any other history (a state carried
// over from elsewhere); exact as well.
double peakresidualwide(const double* x, double c1, double c2) {
    double peak = 0.0;
    for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) {
        double d = x[2 + k] + c1 * x[1 + k] + c2 * x[k];
        double magnitude = d > -d ? d : -d;
        peak = magnitude > peak ? magnitude : peak;
    }
    return peak;
}

// The plan of a block: clamp it, measure every allowed filter's peak
// residual, pick the filter and its shift and move the history on. The
// prediction runs on the clamped input itself, so a plan never depends on
// the error feedback, and it is made in stages that can be interleaved
// with the quantisation of the block before.
struct PLANNER {
    double x[2 + ADPCM_BLOCKSAMPLES];  // the history, then the clamped block
    float narrow[2 + ADPCM_BLOCKSAMPLES];
    double peaks[ADPCM_VAGFILTERS];
    bool sixteenbit;
    int mask;

    // `available` samples (1..28); the block is filled up with zeros.
    void load(const int16_t* samples, int32_t available, const SCOMPSTATE* state, int filtermask) {
        x[0] = state->hist2;
        x[1] = state->hist1;
        for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) x[2 + k] = k < available ? clampinput(samples[k]) : 0;
        for (int k = 0; k < 2 + ADPCM_BLOCKSAMPLES; k++) narrow[k] = static_cast<float>(x[k]);
        sixteenbit = x[0] >= -32768 && x[0] <= 32767 && x[1] >= -32768 && x[1] <= 32767;
        mask = (filtermask & 31) == 0 ? 1 : filtermask;
    }

    void measure(int first, int last) {
        for (int i = first; i <= last; i++) {
            if (!(mask >> i & 1)) continue;
            float c1 = adpcmencodefilter[i][0], c2 = adpcmencodefilter[i][1];
            peaks[i] = sixteenbit ? peakresidual(narrow, c1, c2) : peakresidualwide(x, c1, c2);
        }
    }

    void finish(SCOMPSTATE* state, BLOCKPLAN* plan) const {
        // The lower filter wins a tie.
        double best = 1e21;
        int filter = 0;
        for (int i = 0; i < ADPCM_VAGFILTERS; i++) {
            if (!(mask >> i & 1)) continue;
            if (peaks[i] < best) {
                best = peaks[i];
                filter = i;
            }
            // A peak this small already gets one of the two finest steps.
            if (i == 0 && peaks[0] <= 7.0) break;
        }
        state->hist1 = static_cast<int32_t>(x[29]);
        state->hist2 = static_cast<int32_t>(x[28]);

        plan->filter = filter;
        plan->shift = shiftforpeak(best);
        double c1 = adpcmencodefilter[filter][0], c2 = adpcmencodefilter[filter][1];
        for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) plan->residual[k] = x[2 + k] + c1 * x[1 + k] + c2 * x[k];
    }
};

enum { PLANSTAGES = 4 };

// Stage s of the plans of the next blocks, one planner per track.
void planstage(int stage, PLANNER* planners, const int16_t* const* samples, int32_t available,
               SCOMPSTATE* const* states, int filtermask, BLOCKPLAN* plans, int ntracks) {
    for (int t = 0; t < ntracks; t++) {
        switch (stage) {
        case 0: planners[t].load(samples[t], available, states[t], filtermask); break;
        case 1: planners[t].measure(0, 1); break;
        case 2: planners[t].measure(2, 3); break;
        default:
            planners[t].measure(4, 4);
            planners[t].finish(states[t], &plans[t]);
            break;
        }
    }
}

void planblock(const int16_t* samples, SCOMPSTATE* state, int filtermask, BLOCKPLAN* plan) {
    PLANNER planner;
    for (int stage = 0; stage < PLANSTAGES; stage++)
        planstage(stage, &planner, &samples, ADPCM_BLOCKSAMPLES, &state, filtermask, plan, 1);
}

// Quantisation with error feedback through the chosen filter, for N
// tracks side by side: v = d + c1 * err1 + c2 * err2, evaluated in that
// order; err1 becomes the reconstructed step (q >> shift) minus v.
//
// The work is carried 2^shift times larger (t = v * 2^shift, E = err *
// 2^shift): scaling by a power of two commutes with every rounding here
// (no value comes near overflow or the subnormal range), so the results
// are the same bits, and the chain from one error to the
// next is one multiplication shorter. N is a constant so that each
// track's errors stay in registers. After each quarter of the block,
// `between` gets the stage number: work placed there (the next block's
// plan) runs while the chain waits on its latencies.
template <int N, typename BETWEEN>
void quantiseplans(BLOCKPLAN* plans, SCOMPSTATE* const* states, BETWEEN between) {
    double c1[N], c2[N], scale[N], err1[N], err2[N];
    int32_t keep[N];  // clears the bits below 2^shift: (q >> shift) << shift
    for (int t = 0; t < N; t++) {
        c1[t] = adpcmencodefilter[plans[t].filter][0];
        c2[t] = adpcmencodefilter[plans[t].filter][1];
        scale[t] = static_cast<double>(1 << plans[t].shift);
        keep[t] = ~((int32_t{1} << plans[t].shift) - 1);
        err1[t] = states[t]->err1 * scale[t];
        err2[t] = states[t]->err2 * scale[t];
        for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) plans[t].residual[k] *= scale[t];
    }
    for (int stage = 0; stage < PLANSTAGES; stage++) {
        for (int k = stage * 7; k < stage * 7 + 7; k++) {
#pragma GCC unroll 4
            for (int t = 0; t < N; t++) {
                double v = plans[t].residual[k] + c1[t] * err1[t] + c2[t] * err2[t];
                int32_t q = quantise(v);
                plans[t].nibbles[k] = static_cast<uint8_t>(q >> 12 & 15);
                err2[t] = err1[t];
                err1[t] = (q & keep[t]) - v;
            }
        }
        between(stage);
    }
    for (int t = 0; t < N; t++) {
        states[t]->err1 = err1[t] / scale[t];
        states[t]->err2 = err2[t] / scale[t];
    }
}

template <typename BETWEEN>
void quantisetracks(BLOCKPLAN* plans, SCOMPSTATE* const* states, int ntracks, BETWEEN between) {
    switch (ntracks) {
    case 1: quantiseplans<1>(plans, states, between); break;
    case 2: quantiseplans<2>(plans, states, between); break;
    case 3: quantiseplans<3>(plans, states, between); break;
    default: quantiseplans<4>(plans, states, between); break;
    }
}

// Filter 0 feeds nothing back (its coefficients are 0 and finite errors
// times 0 add nothing), so each value is its own residual and the samples
// quantise independently of each other; only the last two errors are kept.
void quantiseplain(BLOCKPLAN* plan, SCOMPSTATE* state) {
    double scale = static_cast<double>(1 << plan->shift);
    int32_t q[ADPCM_BLOCKSAMPLES];
    for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) {
        q[k] = quantise(plan->residual[k] * scale);
        plan->nibbles[k] = static_cast<uint8_t>(q[k] >> 12 & 15);
    }
    state->err2 = (q[26] >> plan->shift) - plan->residual[26];
    state->err1 = (q[27] >> plan->shift) - plan->residual[27];
}

bool plainblock(const BLOCKPLAN& plan, const SCOMPSTATE* state) {
    return plan.filter == 0 && std::isfinite(state->err1) && std::isfinite(state->err2);
}

void nothingbetween(int) {}

void emitblock(const BLOCKPLAN& plan, int form, uint8_t* out) {
    uint8_t header = static_cast<uint8_t>(plan.filter << 4 | plan.shift);
    *out++ = header;
    if (form == ADPCM_FORM_CDXA) *out++ = header;
    if (form == ADPCM_FORM_VAG) *out++ = 0;
    for (int j = 0; j < ADPCM_BLOCKSAMPLES / 2; j++) {
        unsigned first = plan.nibbles[2 * j], second = plan.nibbles[2 * j + 1];
        out[j] = static_cast<uint8_t>(form == ADPCM_FORM_QVXA ? first << 4 | second : second << 4 | first);
    }
}

}  // namespace

int adpcmblockbytes(int form) {
    return form == ADPCM_FORM_QVXA ? QVXA_MONOBLOCK : 16;
}

int adpcmencodeblock(const int16_t* samples, uint8_t* out, SCOMPSTATE* state, int form, int filtermask) {
    BLOCKPLAN plan;
    planblock(samples, state, filtermask, &plan);
    if (plainblock(plan, state))
        quantiseplain(&plan, state);
    else
        quantiseplans<1>(&plan, &state, nothingbetween);
    emitblock(plan, form, out);
    return 1;
}

int adpcmencode(const int16_t* samples, uint8_t* out, int32_t n, SCOMPSTATE* state, int form, int filtermask) {
    return adpcmencodetracks(1, &samples, &out, n, &state, form, filtermask);
}

int adpcmencodetracks(int ntracks, const int16_t* const* samples, uint8_t* const* out, int32_t n,
                      SCOMPSTATE* const* states, int form, int filtermask) {
    if (ntracks < 1 || ntracks > VORAL_MAXTRACKS) return 0;
    if (n <= 0) return 1;
    int blockbytes = adpcmblockbytes(form);
    int32_t blocks = (n - 1) / ADPCM_BLOCKSAMPLES + 1;
    // Two sets of plans: the current blocks' and the next blocks', which
    // are made while the current ones are quantised.
    BLOCKPLAN plans[2][VORAL_MAXTRACKS];
    PLANNER planners[VORAL_MAXTRACKS];
    const int16_t* next[VORAL_MAXTRACKS];
    auto planahead = [&](int32_t b, int stage, BLOCKPLAN* into) {
        int64_t done = int64_t{b} * ADPCM_BLOCKSAMPLES;
        for (int t = 0; t < ntracks; t++) next[t] = samples[t] + done;
        int32_t available = n - done < ADPCM_BLOCKSAMPLES ? static_cast<int32_t>(n - done) : ADPCM_BLOCKSAMPLES;
        planstage(stage, planners, next, available, states, filtermask, into, ntracks);
    };
    for (int stage = 0; stage < PLANSTAGES; stage++) planahead(0, stage, plans[0]);
    for (int32_t b = 0; b < blocks; b++) {
        BLOCKPLAN* current = plans[b & 1];
        BLOCKPLAN* following = plans[~b & 1];
        auto between = [&](int stage) {
            if (b + 1 < blocks) planahead(b + 1, stage, following);
        };
        if (ntracks == 1 && plainblock(current[0], states[0])) {
            quantiseplain(&current[0], states[0]);
            for (int stage = 0; stage < PLANSTAGES; stage++) between(stage);
        } else {
            quantisetracks(current, states, ntracks, between);
        }
        for (int t = 0; t < ntracks; t++) emitblock(current[t], form, out[t] + int64_t{b} * blockbytes);
    }
    return 1;
}

int qvxaencode(const int16_t* samples, uint8_t* out, int32_t n, SCOMPSTATE* state, int filtermask) {
    return adpcmencode(samples, out, n, state, ADPCM_FORM_QVXA, filtermask & ADPCM_XAMASK);
}

int cdxaencode(const int16_t* samples, uint8_t* out, int32_t n, SCOMPSTATE* state, int filtermask) {
    return adpcmencode(samples, out, n, state, ADPCM_FORM_CDXA, filtermask & ADPCM_XAMASK);
}

int vagencode(const int16_t* samples, uint8_t* out, int32_t n, SCOMPSTATE* state, int filtermask) {
    return adpcmencode(samples, out, n, state, ADPCM_FORM_VAG, filtermask);
}
