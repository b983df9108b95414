// The block encoder in three steps: plan (clamp, choose the filter and the
// shift, compute the chosen filter's residuals), quantise (the error
// feedback chain) and emit (pack the nibbles in the form's layout).
// Quantising is one serial chain per track. Two tracks' chains run as the
// two lanes of one SSE2 register (a lone track gets an idle partner), in a
// fast pass with a short chain that is checked afterwards and done again
// exactly in the rare blocks where it may differ; the plans of the next
// blocks are made while the chains wait on their latencies.
#include "sound/codecs/xa/xaencode.h"

#include <cmath>
#include <cstring>

#include "sound/codecs/xa/xaencode_plain.h"
#include "sound/codecs/xa/xaencode_sse2.h"
#include "sound/codecs/xa/xatables.h"

namespace {

// After each of the first three quarters of a block's chain comes one
// stage of the next blocks' plans.
enum { MAXPAIRS = (VORAL_MAXTRACKS + 1) / 2, QUARTERS = ADPCM_QUARTERS, PLANSTAGES = 3 };

// The filters of one encoding call: their coefficients times 64, as the
// kernels keep them, and the allowed ones as bits.
struct FILTERSET {
    kernel::ADPCMTAPS taps;
    int mask;

    explicit FILTERSET(int filtermask) : mask((filtermask & 31) == 0 ? 1 : filtermask & 31) {}

    bool withfour() const { return mask & 16; }
};

// The peak |residual| of a filter in double precision, for a history
// beyond 16 bits (a state carried over from elsewhere); exact as well.
// x[0], x[1] hold the history.
double peakwide(const double* x, double c1, double c2) {
    double peak = 0.0;
    for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) {
        double d = x[2 + k] + c1 * x[1 + k] + c2 * x[k];
        double size = d > -d ? d : -d;
        peak = size > peak ? size : peak;
    }
    return peak;
}

// The largest shift whose step still covers the peak: shift k when bit
// (14 - k) of peak + (2048 >> k) is set, else 12. Adding 2^(m - 3) sets
// bit m exactly when bit m of the peak differs from the carry into it, and
// that carry comes when bits m-1, m-2 and m-3 are all set; so the bits m
// = 14 .. 3 that qualify are those of c below, and the highest one wins.
int shiftforpeak(double peak) {
    uint32_t p = peak >= 32767.0 ? 32767u : static_cast<uint32_t>(peak);
    uint32_t c = (p ^ (p << 1 & p << 2 & p << 3)) & 0x7FF8u;
    return c ? __builtin_clz(c) - 17 : 12;
}

// The plan of a block: clamp it, measure every allowed filter's peak
// residual, pick the filter and its shift and move the history on. The
// prediction runs on the clamped input itself, so a plan never depends on
// the error feedback, and it is made in stages (load, measure, finish)
// that can be interleaved with the quantisation of the block before.
struct PLANNER {
    // [6] hist2 and [7] hist1 when they are 16-bit values, then the
    // clamped block, then zeros.
    alignas(16) int16_t x16[8 + ADPCM_BLOCKSAMPLES + 4];
    kernel::ADPCMNARROW narrow;
    double peaks[ADPCM_VAGFILTERS];
    int32_t hist1, hist2;
    bool sixteenbit;

    const int16_t* block() const { return x16 + 8; }

    // The history and block in double precision, for the wide path.
    void widen(double* x) const {
        x[0] = hist2;
        x[1] = hist1;
        for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) x[2 + k] = block()[k];
    }

    // `available` samples (1..28); the block is filled up with zeros.
    void load(const int16_t* samples, int32_t available, const SCOMPSTATE* state) {
        hist1 = state->hist1;
        hist2 = state->hist2;
        sixteenbit = hist1 >= -32768 && hist1 <= 32767 && hist2 >= -32768 && hist2 <= 32767;
        x16[6] = static_cast<int16_t>(sixteenbit ? hist2 : 0);
        x16[7] = static_cast<int16_t>(sixteenbit ? hist1 : 0);
        int16_t padded[ADPCM_BLOCKSAMPLES];
        if (available < ADPCM_BLOCKSAMPLES) {
            memset(padded, 0, sizeof padded);
            memcpy(padded, samples, static_cast<size_t>(available) * sizeof *samples);
            samples = padded;
        }
        kernel::ADPCMNARROW::clamp(samples, x16 + 8);
    }

    // Filters 0..3, and 4 when the set allows it; a filter outside the set
    // is measured too but never chosen.
    void measure(const FILTERSET& set) {
        if (!sixteenbit) {
            double x[2 + ADPCM_BLOCKSAMPLES];
            widen(x);
            for (int i = 0; i < ADPCM_VAGFILTERS; i++)
                peaks[i] = peakwide(x, adpcmencodefilter[i][0], adpcmencodefilter[i][1]);
            return;
        }
        if (set.withfour())
            narrow.measure<4>(block(), set.taps, peaks);
        else
            narrow.measure<3>(block(), set.taps, peaks);
    }

    void finish(const FILTERSET& set, SCOMPSTATE* state, BLOCKPLAN* plan) const {
        // The lower filter wins a tie. A filter-0 peak of 7 or less
        // already gets one of the two finest steps and settles the choice.
        double best = 1e21;
        int filter = 0;
        if ((set.mask & 1) && peaks[0] <= 7.0) {
            best = peaks[0];
        } else {
            for (int i = 0; i < ADPCM_VAGFILTERS; i++) {
                bool lower = (set.mask >> i & 1) && peaks[i] < best;
                best = lower ? peaks[i] : best;
                filter = lower ? i : filter;
            }
        }
        state->hist1 = block()[27];
        state->hist2 = block()[26];

        plan->filter = filter;
        plan->shift = shiftforpeak(best);
        double scale = static_cast<double>(1 << plan->shift);
        if (sixteenbit) {
            // 64 * d times 2^(shift - 6): exact.
            double factor = scale / 64.0;
            narrow.residuals(block(), set.taps, filter, factor, plan->residual);
        } else {
            double c1 = adpcmencodefilter[filter][0], c2 = adpcmencodefilter[filter][1];
            double x[2 + ADPCM_BLOCKSAMPLES];
            widen(x);
            for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++)
                plan->residual[k] = (x[2 + k] + c1 * x[1 + k] + c2 * x[k]) * scale;
        }
    }
};

// Stands in for the missing partner of a lone track: no residual, no
// feedback, so its lane stays at zero.
const BLOCKPLAN idleplan = {};

bool plainblock(const BLOCKPLAN& plan, const SCOMPSTATE* state) {
    return plan.filter == 0 && std::isfinite(state->err1) && std::isfinite(state->err2);
}

template <typename BETWEEN>
void quantisetracks(LANEPAIR* pairs, int npairs, BETWEEN between) {
    if (npairs == 1)
        kernel::quantisepairs<1>(pairs, between);
    else
        kernel::quantisepairs<2>(pairs, between);
}

}  // namespace

int adpcmblockbytes(int form) { return form == ADPCM_FORM_QVXA ? QVXA_MONOBLOCK : 16; }

int adpcmencodeblock(const int16_t* samples, uint8_t* out, SCOMPSTATE* state, int form, int filtermask) {
    return adpcmencode(samples, out, ADPCM_BLOCKSAMPLES, state, form, filtermask);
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
    int npairs = (ntracks + 1) / 2;
    // Two sets of plans: the current blocks' and the next blocks', which
    // are made while the current ones are quantised.
    BLOCKPLAN plans[2][VORAL_MAXTRACKS];
    PLANNER planners[VORAL_MAXTRACKS];
    LANEPAIR pairs[MAXPAIRS];
    memset(pairs, 0, sizeof pairs);
    for (int t = 0; t < 2 * npairs; t++) pairs[t / 2].state[t % 2] = t < ntracks ? states[t] : nullptr;
    const FILTERSET set(filtermask);
    // Stage `stage` of the plans of block b into `into`.
    auto planahead = [&](int32_t b, int stage, BLOCKPLAN* into) {
        if (stage == 0) {
            int64_t done = int64_t{b} * ADPCM_BLOCKSAMPLES;
            int32_t available = n - done < ADPCM_BLOCKSAMPLES ? static_cast<int32_t>(n - done) : ADPCM_BLOCKSAMPLES;
            for (int t = 0; t < ntracks; t++) planners[t].load(samples[t] + done, available, states[t]);
        } else if (stage == 1) {
            for (int t = 0; t < ntracks; t++) planners[t].measure(set);
        } else if (stage == 2) {
            for (int t = 0; t < ntracks; t++) planners[t].finish(set, states[t], &into[t]);
        }
    };
    for (int stage = 0; stage < PLANSTAGES; stage++) planahead(0, stage, plans[0]);
    for (int32_t b = 0; b < blocks; b++) {
        BLOCKPLAN* current = plans[b & 1];
        BLOCKPLAN* following = plans[~b & 1];
        auto between = [&](int stage) {
            if (stage < PLANSTAGES && b + 1 < blocks) planahead(b + 1, stage, following);
        };
        bool plain = true;
        for (int t = 0; t < 2 * npairs; t++) {
            pairs[t / 2].plan[t % 2] = t < ntracks ? &current[t] : &idleplan;
            if (t < ntracks && !plainblock(current[t], states[t])) plain = false;
        }
        if (plain) {
            for (int t = 0; t < ntracks; t++) kernel::quantiseplain(&pairs[t / 2], t % 2);
            for (int stage = 0; stage < QUARTERS; stage++) between(stage);
        } else {
            quantisetracks(pairs, npairs, between);
        }
        for (int p = 0; p < npairs; p++) {
            uint8_t* into[2] = {};
            for (int lane = 0; lane < 2 && 2 * p + lane < ntracks; lane++)
                into[lane] = out[2 * p + lane] + int64_t{b} * blockbytes;
            kernel::emitpair(pairs[p], form, into);
        }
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
