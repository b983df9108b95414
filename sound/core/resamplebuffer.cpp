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

// Coefficient rows are gathered for every phase when the phase pattern and
// rows fit in this many entries (4 MiB) and each row serves a few outputs;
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

// The phase of the right wing's first sample, seen from that sample.
int32_t mirrored(int32_t phase) { return (RESAMPLE_ONE - phase) & RESAMPLE_PHASEMASK; }

// Both wings of every phase the output grid visits, gathered once into
// rows over consecutive samples (RESAMPLEROWS): row r weighs samples
// p + first[r] onwards, p being the current sample.
struct TAPROWS {
    void* block;
    RESAMPLEROWS rows;
    int32_t period;
};

// The first phase of a table-keyed row (resamplerowof).
int32_t tablerowphase(int32_t row) { return (row >> 1) << RESAMPLE_TABLEBITS | (row & 1); }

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
    // straight from the table, up-sampling weighs with the entries only:
    // no more rows than table phases
    const int32_t tablephases = 2 * (RESAMPLE_ONE >> RESAMPLE_TABLEBITS);
    bool tablekeyed = plan->tablestep == 0 && !plan->interpolate && period > tablephases;
    if (tablekeyed) period = tablephases;
    int32_t bound = plan->tablestep ? int32_t((uint64_t(LOWPASSWINGLENGTH) << RESAMPLE_TABLEBITS) / plan->tablestep) + 2
                                    : LOWPASSWINGLENGTH / RESAMPLE_PERSAMPLE + 1;
    if (int64_t(period) * 2 * bound > MAXROWENTRIES || period > outcount / OUTPUTSPERROW) return false;
    int16_t* left = static_cast<int16_t*>(galloc(int32_t(4 * bound * sizeof(int16_t))));
    if (!left) return false;
    int16_t* right = left + 2 * bound;
    // count every row first, so all share the widest row's stride
    int32_t widest = 0;
    for (int32_t r = 0; r < period; r++) {
        int32_t phase = tablekeyed ? tablerowphase(r) : r << shift;
        int32_t n = wingtaps(phase, -1, plan, left) + wingtaps(mirrored(phase), 1, plan, right);
        if (n > widest) widest = n;
    }
    // rows of whole 16-lane vectors
    int32_t stride = (widest + 15) & ~15;
    int32_t bigstride = 0;
    for (int32_t r = 0; r < period; r++) {
        int32_t phase = tablekeyed ? tablerowphase(r) : r << shift;
        int32_t nl = wingtaps(phase, -1, plan, left);
        int32_t nr = wingtaps(mirrored(phase), 1, plan, right);
        int32_t big = 0;
        for (int32_t j = 0; j < nl; j++) big += left[j] > RESAMPLE_DOUBLEDMAX || left[j] < -RESAMPLE_DOUBLEDMAX;
        for (int32_t j = 0; j < nr; j++) big += right[j] > RESAMPLE_DOUBLEDMAX || right[j] < -RESAMPLE_DOUBLEDMAX;
        if (big > bigstride) bigstride = big;
    }
    int64_t bytes = int64_t(period) * (stride * 2 + 4 + bigstride * 8) + 32;
    rows->block = bytes <= INT32_MAX ? galloc(int32_t(bytes)) : nullptr;
    if (!rows->block) {
        gfree(left);
        return false;
    }
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(rows->block) + 31) & ~uintptr_t(31);
    int16_t* coefs = reinterpret_cast<int16_t*>(aligned);
    int32_t* first = reinterpret_cast<int32_t*>(coefs + int64_t(period) * stride);
    int32_t* bigtaps = first + period;
    rows->period = period;
    rows->rows = {coefs, first, bigtaps, stride, bigstride, shift, tablekeyed, plan->timestep, plan->gain};
    for (int32_t r = 0; r < period; r++) {
        int32_t phase = tablekeyed ? tablerowphase(r) : r << shift;
        int32_t nl = wingtaps(phase, -1, plan, left);
        int32_t nr = wingtaps(mirrored(phase), 1, plan, right);
        int16_t* row = coefs + int64_t(r) * stride;
        int32_t* big = bigtaps + int64_t(r) * bigstride * 2;
        int32_t bigcount = 0;
        for (int32_t j = 0; j < stride; j++) {
            int16_t c = j < nl ? left[nl - 1 - j] : j < nl + nr ? right[j - nl] : 0;
            bool doubled = c <= RESAMPLE_DOUBLEDMAX && c >= -RESAMPLE_DOUBLEDMAX;
            row[j] = int16_t(doubled ? 2 * c : 0);
            if (!doubled) {
                big[2 * bigcount] = j;
                big[2 * bigcount + 1] = c;
                bigcount++;
            }
        }
        for (; bigcount < bigstride; bigcount++) big[2 * bigcount] = big[2 * bigcount + 1] = 0;
        first[r] = 1 - nl;
    }
    gfree(left);
    return true;
}

// Produces the outputs whose instants fall before `end`, at most `most` of
// them; sum(x, phase) gives both wings' sum for the current sample x.
template <class SUM>
int32_t produceblock(const int16_t* window, int16_t* block, const RESAMPLEPLAN* plan, uint32_t* time, uint32_t end,
                     int32_t most, SUM sum) {
    uint32_t t = *time;
    int32_t n = 0;
    while (t < end && n < most) {
        block[n++] = resamplescale(sum(window + (t >> RESAMPLE_TIMEBITS), int32_t(t & RESAMPLE_PHASEMASK)), plan->gain);
        t += plan->timestep;
    }
    *time = t;
    return n;
}

// The outputs of one block with every sum taken from the table: every
// 256th entry when up-sampling, the table stretched by the factor when
// down-sampling.
int32_t resampleup(const int16_t* window, int16_t* block, const RESAMPLEPLAN* plan, uint32_t* time, uint32_t end,
                   int32_t most) {
    return produceblock(window, block, plan, time, end, most, [&](const int16_t* x, int32_t phase) {
        return wingsum(x, phase, -1, plan->interpolate) + wingsum(x + 1, mirrored(phase), 1, plan->interpolate);
    });
}

int32_t resampledown(const int16_t* window, int16_t* block, const RESAMPLEPLAN* plan, uint32_t* time, uint32_t end,
                     int32_t most) {
    return produceblock(window, block, plan, time, end, most, [&](const int16_t* x, int32_t phase) {
        return wingsumscaled(x, phase, -1, plan->tablestep, plan->interpolate) +
               wingsumscaled(x + 1, mirrored(phase), 1, plan->tablestep, plan->interpolate);
    });
}

// The outputs of the stream's block from the rows, or from the table
// where there are none.
int32_t runblock(RESAMPLESTREAM* stream, int16_t* out, int32_t most) {
    const RESAMPLER* r = stream->resampler;
    if (r->block) return r->run(&r->rows, stream->window, out, &stream->time, stream->end, most);
    if (r->plan.tablestep == 0) return resampleup(stream->window, out, &r->plan, &stream->time, stream->end, most);
    return resampledown(stream->window, out, &r->plan, &stream->time, stream->end, most);
}

// Once the window holds its block, or the track has no more inputs:
// past the track's end the window fills with zeros, so the tail is the
// filter's response to silence, as the head is.
void closewindow(RESAMPLESTREAM* stream) {
    if (stream->full || (stream->readposition < RESAMPLE_WINDOW && stream->consumed < stream->incount)) return;
    memset(stream->window + stream->readposition, 0, size_t(RESAMPLE_WINDOW - stream->readposition) * 2);
    stream->full = true;
    stream->end = stream->time + uint32_t(stream->resampler->plan.blockin) * RESAMPLE_ONE;
}

// Moves the window on by the block, and by whole samples of time the last
// output step carried past its end.
void nextblock(RESAMPLESTREAM* stream) {
    const int32_t guard = stream->resampler->plan.guard;
    const int32_t blockin = stream->resampler->plan.blockin;
    stream->time -= uint32_t(blockin) * RESAMPLE_ONE;
    int32_t shift = guard + blockin;
    int32_t drift = int32_t(stream->time >> RESAMPLE_TIMEBITS) - guard;
    if (drift != 0) {
        stream->time -= uint32_t(drift) * RESAMPLE_ONE;
        shift += drift;
    }
    int32_t kept = RESAMPLE_WINDOW - shift + guard;
    memmove(stream->window, stream->window + shift - guard, size_t(kept) * 2);
    stream->readposition = kept;
    stream->full = false;
    closewindow(stream);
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

bool resamplerbegin(RESAMPLER* resampler, double factor, bool interpolate, int32_t outcount, RESAMPLERUN run) {
    *resampler = {};
    if (!resampleplan(factor, interpolate, &resampler->plan)) return false;
    TAPROWS rows = {};
    if (run && buildrows(&resampler->plan, outcount, &rows)) {
        resampler->rows = rows.rows;
        resampler->block = rows.block;
        resampler->run = run;
    }
    return true;
}

void resamplerend(RESAMPLER* resampler) {
    if (resampler->block) gfree(resampler->block);
    resampler->block = nullptr;
}

void resamplestreambegin(RESAMPLESTREAM* stream, const RESAMPLER* resampler, int32_t incount, int32_t outcount) {
    const int32_t guard = resampler->plan.guard;
    stream->resampler = resampler;
    stream->incount = incount > 0 ? incount : 0;
    stream->outcount = outcount > 0 ? outcount : 0;
    stream->consumed = stream->produced = 0;
    stream->readposition = guard;
    stream->time = uint32_t(guard) * RESAMPLE_ONE;
    stream->end = 0;
    stream->full = false;
    memset(stream->window, 0, sizeof stream->window);
    closewindow(stream);
}

int16_t* resamplestreamspace(RESAMPLESTREAM* stream, int32_t* room) {
    int32_t left = stream->incount - stream->consumed;
    int32_t n = stream->full ? 0 : RESAMPLE_WINDOW - stream->readposition;
    // once every output is made the window only takes the rest in
    if (stream->produced == stream->outcount) n = RESAMPLE_WINDOW;
    *room = n < left ? n : left;
    return stream->produced == stream->outcount ? stream->window : stream->window + stream->readposition;
}

void resamplestreamfilled(RESAMPLESTREAM* stream, int32_t count) {
    stream->consumed += count;
    if (stream->produced == stream->outcount) return;
    stream->readposition += count;
    closewindow(stream);
}

int32_t resamplestreamput(RESAMPLESTREAM* stream, const int16_t* input, int32_t count) {
    int32_t left = stream->incount - stream->consumed;
    if (count > left) count = left;
    if (count <= 0) return 0;
    if (stream->produced == stream->outcount) {
        stream->consumed += count;
        return count;
    }
    int32_t room;
    int16_t* space = resamplestreamspace(stream, &room);
    if (count > room) count = room;
    if (count == 0) return 0;
    memcpy(space, input, size_t(count) * 2);
    resamplestreamfilled(stream, count);
    return count;
}

int32_t resamplestreamtake(RESAMPLESTREAM* stream, int16_t* output, int32_t most) {
    int32_t n = 0;
    while (n < most && stream->full && stream->produced < stream->outcount) {
        int32_t want = most - n < stream->outcount - stream->produced ? most - n : stream->outcount - stream->produced;
        int32_t made = runblock(stream, output + n, want);
        n += made;
        stream->produced += made;
        if (stream->time >= stream->end && stream->produced < stream->outcount) nextblock(stream);
    }
    return n;
}

int32_t resamplebufferusing(double factor, const int16_t* source, int16_t* destination, int32_t incount,
                            int32_t outcount, bool interpolate, RESAMPLERUN run) {
    RESAMPLER resampler;
    if (!resamplerbegin(&resampler, factor, interpolate, outcount, run)) return 0;
    RESAMPLESTREAM stream;
    resamplestreambegin(&stream, &resampler, incount, outcount);
    int32_t consumed = 0, produced = 0;
    while (produced < outcount) {
        consumed += resamplestreamput(&stream, source + consumed, incount - consumed);
        produced += resamplestreamtake(&stream, destination + produced, outcount - produced);
        VORAL_progress(int(int64_t(produced) * 100 / outcount));
    }
    resamplerend(&resampler);
    return produced;
}

int32_t resamplebufferwith(double factor, const int16_t* source, int16_t* destination, int32_t incount,
                           int32_t outcount, bool interpolate, bool plain) {
    return resamplebufferusing(factor, source, destination, incount, outcount, interpolate,
                               plain ? nullptr : resamplerunkernel());
}

int32_t resamplebuffer(double factor, const int16_t* source, int16_t* destination, int32_t incount, int32_t outcount) {
    return resamplebufferwith(factor, source, destination, incount, outcount, false, false);
}
