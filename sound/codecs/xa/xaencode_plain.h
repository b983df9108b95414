// The block encoder's kernels, plain: the planner's 16-bit path (clamp,
// peak residuals, residuals of the chosen filter) and the quantiser's
// error-feedback chains and nibble packing, one value at a time.
#pragma once
#include <cstdint>

#include "sound/codecs/xa/xaencodekernel.h"
#include "sound/core/simd.h"

namespace plain {
// TU-local like the encoder's own helpers, so that the compiler weighs
// inlining them exactly as it would there.
namespace {

// The filters' coefficients times 64.
struct ADPCMTAPS {
    int32_t c64[ADPCM_VAGFILTERS][2];
    ADPCMTAPS() {
        for (int i = 0; i < ADPCM_VAGFILTERS; i++)
            for (int k = 0; k < 2; k++) c64[i][k] = adpcmfilter64(i, k);
    }
};

// The planner's work on a block whose history is 16-bit: x[-2], x[-1] hold
// the history, x[0..27] the clamped block, x[28..31] zeros.
struct ADPCMNARROW {
    // 28 samples into out[0..27], kept inside -30720 .. 30719 for the
    // prediction's headroom; out[28..31] become zeros.
    static void clamp(const int16_t* samples, int16_t* out) {
        for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) {
            int16_t v = samples[k];
            out[k] = v < -30720 ? -30720 : v > 30719 ? 30719 : v;
        }
        for (int k = ADPCM_BLOCKSAMPLES; k < ADPCM_BLOCKSAMPLES + 4; k++) out[k] = 0;
    }

    // The peak |residual| of filters 0..LAST (3 or 4; this kernel
    // measures filter 4 either way).
    template <int LAST>
    void measure(const int16_t* x, const ADPCMTAPS& taps, double* peaks) const {
        for (int i = 0; i < ADPCM_VAGFILTERS; i++) {
            int32_t peak = 0;
            for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) {
                int32_t d = 64 * x[k] + taps.c64[i][0] * x[k - 1] + taps.c64[i][1] * x[k - 2];
                peak = d > peak ? d : -d > peak ? -d : peak;
            }
            peaks[i] = peak / 64.0;
        }
    }

    // The residuals of a filter times `factor`.
    void residuals(const int16_t* x, const ADPCMTAPS& taps, int filter, double factor, double* out) const {
        for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++)
            out[k] = (64 * x[k] + taps.c64[filter][0] * x[k - 1] + taps.c64[filter][1] * x[k - 2]) * factor;
    }
};

// Bounding t to -34816 .. 30720 changes no result (everything beyond
// saturates anyway) and keeps the conversion defined; then only the upper
// limit remains: q = 32768 becomes 32767.
inline int32_t quantise(double t) {
    t = t < 30720.0 ? t : 30720.0;
    t = t > -34816.0 ? t : -34816.0;
    int32_t q = (static_cast<int32_t>(t) + 2048) & ~int32_t{4095};
    return q < 32767 ? q : 32767;
}

template <int P, typename BETWEEN>
void quantisepairs(LANEPAIR* pairs, BETWEEN between) {
    double c1[2 * P], c2[2 * P], scale[2 * P], e1[2 * P], e2[2 * P];
    int32_t keep[2 * P];
    for (int l = 0; l < 2 * P; l++) {
        const BLOCKPLAN* plan = pairs[l / 2].plan[l % 2];
        const SCOMPSTATE* s = pairs[l / 2].state[l % 2];
        c1[l] = adpcmencodefilter[plan->filter][0];
        c2[l] = adpcmencodefilter[plan->filter][1];
        scale[l] = planscale(plan);
        keep[l] = ~((int32_t{1} << plan->shift) - 1);
        e1[l] = s ? s->err1 * scale[l] : 0.0;
        e2[l] = s ? s->err2 * scale[l] : 0.0;
    }
    for (int stage = 0; stage < ADPCM_QUARTERS; stage++) {
        for (int k = stage * 7; k < stage * 7 + 7; k++) {
            for (int l = 0; l < 2 * P; l++) {
                double v = pairs[l / 2].plan[l % 2]->residual[k] + c1[l] * e1[l] + c2[l] * e2[l];
                int32_t q = quantise(v);
                pairs[l / 2].q[2 * k + l % 2] = q;
                e2[l] = e1[l];
                e1[l] = (q & keep[l]) - v;
            }
        }
        between(stage);
    }
    for (int l = 0; l < 2 * P; l++) {
        SCOMPSTATE* s = pairs[l / 2].state[l % 2];
        if (!s) continue;
        s->err1 = e1[l] / scale[l];
        s->err2 = e2[l] / scale[l];
    }
}

inline void quantiseplain(LANEPAIR* pair, int lane) {
    const BLOCKPLAN* plan = pair->plan[lane];
    for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) pair->q[2 * k + lane] = quantise(plan->residual[k]);
    SCOMPSTATE* state = pair->state[lane];
    int32_t keep = ~((int32_t{1} << plan->shift) - 1);
    double scale = planscale(plan);
    state->err2 = ((pair->q[52 + lane] & keep) - plan->residual[26]) / scale;
    state->err1 = ((pair->q[54 + lane] & keep) - plan->residual[27]) / scale;
}

inline void emitpair(const LANEPAIR& pair, int form, uint8_t* const* out) {
    for (int lane = 0; lane < 2; lane++) {
        if (!pair.state[lane]) continue;
        const BLOCKPLAN* plan = pair.plan[lane];
        uint8_t* o = out[lane];
        uint8_t header = static_cast<uint8_t>(plan->filter << 4 | plan->shift);
        *o++ = header;
        if (form == ADPCM_FORM_CDXA) *o++ = header;
        if (form == ADPCM_FORM_VAG) *o++ = 0;
        for (int j = 0; j < ADPCM_BLOCKSAMPLES / 2; j++) {
            unsigned first = pair.q[4 * j + lane] >> 12 & 15, second = pair.q[4 * j + 2 + lane] >> 12 & 15;
            o[j] = static_cast<uint8_t>(form == ADPCM_FORM_QVXA ? first << 4 | second : second << 4 | first);
        }
    }
}

}  // namespace
}  // namespace plain
