// Resampling one track: the input passes through a 4096-sample window in
// blocks; each block's outputs are weighted sums of the window around their
// instants. The outputs are a pure function of the input (zeros before its
// first and after its last sample) and the output grid k * timestep, so the
// block boundaries never show in them.
#include <cmath>
#include <cstring>

#include "sound/core/resample.h"
#include "sound/core/voral.h"
#include "support/gmem.h"

namespace {

// Room after the window for the zero coefficients that pad a row to a
// whole number of vector lanes: those taps read but never weigh samples.
const int WINDOWSLACK = 64;
// Coefficient rows are gathered for every phase when the phase pattern and
// rows fit in this many entries (8 MiB) and each row serves a few outputs;
// otherwise every sum is taken from the table directly.
const int32_t MAXROWENTRIES = 1 << 21;
const int32_t OUTPUTSPERROW = 4;

// Visits the coefficients of one wing for an output at `phase`, in order
// from the current sample outwards: visit(coefficient, j) weighs the j-th
// sample in the wing's direction. The right wing starts one sample later
// and, at phase 0, one entry spacing further in (the centre coefficient
// belongs to the left wing); it also stops one entry short of the end.
template <class VISIT>
void walkwing(int32_t phase, int direction, uint32_t tablestep, bool interpolate, VISIT visit) {
    const uint32_t end = direction > 0 ? LOWPASSWINGLENGTH - 1 : LOWPASSWINGLENGTH;
    const int32_t lowbits = (1 << RESAMPLE_TABLEBITS) - 1;
    if (tablestep == 0) {
        uint32_t index = uint32_t(phase) >> RESAMPLE_TABLEBITS;
        int32_t fraction = phase & lowbits;
        if (direction > 0 && phase == 0) index += RESAMPLE_PERSAMPLE;
        for (int32_t j = 0; index < end; j++, index += RESAMPLE_PERSAMPLE) {
            int32_t c = lowpasswing[index];
            if (interpolate) c += (lowpassdelta[index] * fraction) >> RESAMPLE_TABLEBITS;
            visit(c, j);
        }
        return;
    }
    uint32_t h = (uint32_t(phase) * tablestep) >> RESAMPLE_TIMEBITS;
    if (direction > 0 && phase == 0) h += tablestep;
    for (int32_t j = 0; (h >> RESAMPLE_TABLEBITS) < end; j++, h += tablestep) {
        uint32_t index = h >> RESAMPLE_TABLEBITS;
        int32_t c = lowpasswing[index];
        if (interpolate) c += (lowpassdelta[index] * int32_t(h & lowbits)) >> RESAMPLE_TABLEBITS;
        visit(c, j);
    }
}

// The sum of both wings scaled to a sample: guard bits off, the gain,
// rounded, clamped to 16 bits.
int16_t scaleoutput(int32_t sum, int32_t gain) {
    int64_t v = int64_t(sum >> RESAMPLE_GUARDBITS) * gain;
    v = (v + (1 << (RESAMPLE_GAINSHIFT - 1))) >> RESAMPLE_GAINSHIFT;
    return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// The phase of the right wing's first sample, seen from that sample.
int32_t mirrored(int32_t phase) { return (RESAMPLE_ONE - phase) & RESAMPLE_PHASEMASK; }

// Both wings of every phase the output grid visits, gathered once into
// rows over consecutive samples: row r serves the phase r << phaseshift and
// weighs samples p + first[r] onwards, p being the current sample. Each
// coefficient is paired with the rounding half (resampletapsum).
struct TAPROWS {
    void* block;
    int32_t* coefs;
    int32_t* first;
    int32_t period, stride, phaseshift;
};

int32_t wingtaps(int32_t phase, int direction, const RESAMPLEPLAN* plan, int16_t* taps) {
    int32_t count = 0;
    walkwing(phase, direction, plan->tablestep, plan->interpolate, [&](int32_t c, int32_t j) {
        taps[j] = int16_t(c);
        count = j + 1;
    });
    return count;
}

bool buildrows(const RESAMPLEPLAN* plan, int32_t outcount, TAPROWS* rows) {
    // the phases k * timestep mod 32768 are the multiples of its largest
    // power-of-two divisor
    int32_t shift = 0;
    while (shift < RESAMPLE_TIMEBITS && !((plan->timestep >> shift) & 1)) shift++;
    int32_t period = RESAMPLE_ONE >> shift;
    int32_t bound = plan->tablestep ? int32_t((uint64_t(LOWPASSWINGLENGTH) << RESAMPLE_TABLEBITS) / plan->tablestep) + 2
                                    : LOWPASSWINGLENGTH / RESAMPLE_PERSAMPLE + 1;
    if (int64_t(period) * 2 * bound > MAXROWENTRIES || period > outcount / OUTPUTSPERROW) return false;
    int16_t* left = static_cast<int16_t*>(galloc(int32_t(4 * bound * sizeof(int16_t))));
    if (!left) return false;
    int16_t* right = left + 2 * bound;
    // count every row first, so all share the widest row's stride
    int32_t widest = 0;
    for (int32_t r = 0; r < period; r++) {
        int32_t phase = r << shift;
        int32_t n = wingtaps(phase, -1, plan, left) + wingtaps(mirrored(phase), 1, plan, right);
        if (n > widest) widest = n;
    }
    int32_t stride = (widest + 7) & ~7;
    int64_t bytes = int64_t(period) * (stride + 1) * 4 + 16;
    rows->block = bytes <= INT32_MAX ? galloc(int32_t(bytes)) : nullptr;
    if (!rows->block) {
        gfree(left);
        return false;
    }
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(rows->block) + 15) & ~uintptr_t(15);
    rows->coefs = reinterpret_cast<int32_t*>(aligned);
    rows->first = reinterpret_cast<int32_t*>(rows->coefs + int64_t(period) * stride);
    rows->period = period;
    rows->stride = stride;
    rows->phaseshift = shift;
    for (int32_t r = 0; r < period; r++) {
        int32_t phase = r << shift;
        int32_t nl = wingtaps(phase, -1, plan, left);
        int32_t nr = wingtaps(mirrored(phase), 1, plan, right);
        int32_t* row = rows->coefs + int64_t(r) * stride;
        for (int32_t j = 0; j < stride; j++) {
            int16_t c = j < nl ? left[nl - 1 - j] : j < nl + nr ? right[j - nl] : 0;
            row[j] = resampletappair(c, RESAMPLE_ROUNDING);
        }
        rows->first[r] = 1 - nl;
    }
    gfree(left);
    return true;
}

// Produces the outputs whose instants fall in the next `blockin` input
// samples of the window, at most `most` of them; sum(x, phase) gives both
// wings' sum for the current sample x.
template <class SUM>
int32_t produceblock(const int16_t* window, int16_t* block, const RESAMPLEPLAN* plan, uint32_t* time, int32_t blockin,
                     int32_t most, SUM sum) {
    uint32_t t = *time;
    const uint32_t end = t + uint32_t(blockin) * RESAMPLE_ONE;
    int32_t n = 0;
    while (t < end && n < most) {
        block[n++] = scaleoutput(sum(window + (t >> RESAMPLE_TIMEBITS), int32_t(t & RESAMPLE_PHASEMASK)), plan->gain);
        t += plan->timestep;
    }
    *time = t;
    return n;
}

// The outputs of one block with every sum taken from the table: every
// 256th entry when up-sampling, the table stretched by the factor when
// down-sampling.
int32_t resampleup(const int16_t* window, int16_t* block, const RESAMPLEPLAN* plan, uint32_t* time, int32_t blockin,
                   int32_t most) {
    return produceblock(window, block, plan, time, blockin, most, [&](const int16_t* x, int32_t phase) {
        return wingsum(x, phase, -1, plan->interpolate) + wingsum(x + 1, mirrored(phase), 1, plan->interpolate);
    });
}

int32_t resampledown(const int16_t* window, int16_t* block, const RESAMPLEPLAN* plan, uint32_t* time, int32_t blockin,
                     int32_t most) {
    return produceblock(window, block, plan, time, blockin, most, [&](const int16_t* x, int32_t phase) {
        return wingsumscaled(x, phase, -1, plan->tablestep, plan->interpolate) +
               wingsumscaled(x + 1, mirrored(phase), 1, plan->tablestep, plan->interpolate);
    });
}

}  // namespace

int32_t wingsum(const int16_t* start, int32_t phase, int direction, bool interpolate) {
    int32_t v = 0;
    walkwing(phase, direction, 0, interpolate,
             [&](int32_t c, int32_t j) { v += resampleproduct(c, start[direction * j]); });
    return v;
}

int32_t wingsumscaled(const int16_t* start, int32_t phase, int direction, uint32_t tablestep, bool interpolate) {
    int32_t v = 0;
    walkwing(phase, direction, tablestep, interpolate,
             [&](int32_t c, int32_t j) { v += resampleproduct(c, start[direction * j]); });
    return v;
}

bool resampleplan(double factor, bool interpolate, RESAMPLEPLAN* plan) {
    if (!(factor > 0.0) || !std::isfinite(factor)) return false;
    double guard = (RESAMPLE_FILTERLENGTH + 1) / 2 * (factor < 1.0 ? 1.0 / factor : 1.0) + 10;
    if (guard >= RESAMPLE_MAXGUARD) return false;
    double timestep = 1.0 / factor * RESAMPLE_ONE + 0.5;
    if (timestep < 1.0) return false;
    plan->factor = factor;
    plan->guard = int32_t(guard);
    plan->blockin = RESAMPLE_WINDOW - 2 * plan->guard;
    plan->timestep = uint32_t(timestep);
    plan->tablestep = 0;
    plan->gain = RESAMPLE_UNITYGAIN;
    plan->interpolate = interpolate;
    if (factor < 1.0) {
        double tablescale = factor * RESAMPLE_PERSAMPLE;
        plan->tablestep = uint16_t(tablescale * (1 << RESAMPLE_TABLEBITS) + 0.5);
        plan->gain = int32_t(factor * RESAMPLE_UNITYGAIN + 0.5);
    }
    return true;
}

int32_t resamplebufferwith(double factor, const int16_t* source, int16_t* destination, int32_t incount,
                           int32_t outcount, bool interpolate, bool plain) {
    RESAMPLEPLAN plan;
    if (!resampleplan(factor, interpolate, &plan)) return 0;
    TAPROWS rows = {};
    bool gathered = !plain && buildrows(&plan, outcount, &rows);
    RESAMPLETAPSUM tapsum = resampletapsumkernel();

    int16_t window[RESAMPLE_WINDOW + WINDOWSLACK] = {};
    // the window again for the gathered rows, each sample paired with 1
    int32_t pairs[RESAMPLE_WINDOW + WINDOWSLACK];
    const int32_t guard = plan.guard;
    uint32_t time = uint32_t(guard) * RESAMPLE_ONE;
    int32_t readposition = guard;
    int32_t consumed = 0;
    int32_t produced = 0;
    while (produced < outcount) {
        // past the source's end the window fills with zeros, so the tail is
        // the filter's response to silence, as the head is
        int32_t n = incount - consumed;
        if (n > RESAMPLE_WINDOW - readposition) n = RESAMPLE_WINDOW - readposition;
        if (n > 0) {
            memcpy(window + readposition, source + consumed, size_t(n) * 2);
            consumed += n;
        } else {
            n = 0;
        }
        memset(window + readposition + n, 0, size_t(RESAMPLE_WINDOW - readposition - n) * 2);

        int16_t* block = destination + produced;
        int32_t most = outcount - produced;
        if (gathered) {
            for (int32_t i = 0; i < RESAMPLE_WINDOW + WINDOWSLACK; i++) pairs[i] = resampletappair(window[i], 1);
            produced +=
                produceblock(window, block, &plan, &time, plan.blockin, most, [&](const int16_t* x, int32_t phase) {
                    int32_t r = phase >> rows.phaseshift;
                    const int32_t* samples = pairs + (x - window) + rows.first[r];
                    return tapsum(rows.coefs + int64_t(r) * rows.stride, samples, rows.stride);
                });
        } else if (plan.tablestep == 0) {
            produced += resampleup(window, block, &plan, &time, plan.blockin, most);
        } else {
            produced += resampledown(window, block, &plan, &time, plan.blockin, most);
        }

        VORAL_progress(int(int64_t(produced) * 100 / outcount));
        if (produced == outcount) break;
        // move the window on by the block, and by whole samples of time the
        // last output step carried past its end
        time -= uint32_t(plan.blockin) * RESAMPLE_ONE;
        int32_t shift = guard + plan.blockin;
        int32_t drift = int32_t(time >> RESAMPLE_TIMEBITS) - guard;
        if (drift != 0) {
            time -= uint32_t(drift) * RESAMPLE_ONE;
            shift += drift;
        }
        int32_t kept = RESAMPLE_WINDOW - shift + guard;
        memmove(window, window + shift - guard, size_t(kept) * 2);
        readposition = kept;
    }
    if (gathered) gfree(rows.block);
    return produced;
}

int32_t resamplebuffer(double factor, const int16_t* source, int16_t* destination, int32_t incount, int32_t outcount) {
    return resamplebufferwith(factor, source, destination, incount, outcount, false, false);
}
