// The bandlimited-interpolation resampler behind VORAL_resamplesound: its
// fixed-point constants, the lowpass prototype tables and the calls the
// library and its tests share.
//
// Each output sample is the sum of the input samples around its instant,
// weighted by the lowpass prototype read at the instant's fractional
// position (every 256th table entry when up-sampling; when down-sampling
// the table is stretched by the factor, so the cutoff follows the new
// Nyquist frequency). Time runs in a 32-bit register with 15 fraction bits.
#pragma once
#include <cstdint>

#include "sound/core/simd.h"
#include "sound/core/voral.h"

enum {
    RESAMPLE_TIMEBITS = 15,                 // fraction bits of the time register
    RESAMPLE_ONE = 1 << RESAMPLE_TIMEBITS,  // one input sample in the time register
    RESAMPLE_PHASEMASK = RESAMPLE_ONE - 1,
    RESAMPLE_TABLEBITS = 7,      // table phase bits below the coefficient index
    RESAMPLE_PERSAMPLE = 256,    // table entries per input-sample spacing
    RESAMPLE_PRODUCTSHIFT = 14,  // each coefficient x sample product, rounded
    RESAMPLE_GUARDBITS = 2,      // removed from the sum before the gain
    RESAMPLE_GAINSHIFT = 13,     // after the gain, rounded
    RESAMPLE_WINDOW = 4096,      // input window, in samples
    RESAMPLE_FILTERLENGTH = 65,  // zero crossings over both wings
    RESAMPLE_UNITYGAIN = 14008,  // 0.95 of unity: headroom for overshoot
    RESAMPLE_MAXGUARD = 2048,    // a guard this wide leaves no block
    RESAMPLE_WINDOWSLACK = 64,   // zeros after the window for the taps that pad a row
    LOWPASSWINGLENGTH = 32 * RESAMPLE_PERSAMPLE,
};

// One wing of the lowpass prototype (entry 0 is the centre, 32767) and the
// differences between neighbouring entries, for interpolating between them.
extern const int16_t lowpasswing[LOWPASSWINGLENGTH];
extern const int16_t lowpassdelta[LOWPASSWINGLENGTH];

// The constants of one conversion, derived from its factor (new rate / old).
struct RESAMPLEPLAN {
    double factor;
    int32_t guard;       // zeros before the first sample, and the filter's reach
    int32_t blockin;     // input samples consumed per block
    uint32_t timestep;   // spacing of the outputs in the time register
    uint32_t tablestep;  // table step per input sample when down-sampling; 0 up
    int32_t gain;        // unity gain, scaled by the factor when down-sampling
    bool interpolate;    // interpolate coefficients between table entries
};

// Fills the plan; false when the factor cannot be served: not a positive
// finite number, a guard that leaves no room in the window (factors below
// about 0.0162) or a time step below 1 (factors above 65536).
bool resampleplan(double factor, bool interpolate, RESAMPLEPLAN* plan);

// Resamples `incount` samples of `source` into exactly `outcount` samples
// of `destination` (the inputs before the first and after the last are
// zeros). Returns outcount, or 0 when the factor is refused (resampleplan)
// or memory for the coefficient rows cannot be had.
int32_t resamplebuffer(double factor, const int16_t* source, int16_t* destination, int32_t incount, int32_t outcount);
// The same with interpolated coefficients, or (`plain`) with every sum
// taken straight from the table instead of from rows gathered per phase.
int32_t resamplebufferwith(double factor, const int16_t* source, int16_t* destination, int32_t incount,
                           int32_t outcount, bool interpolate, bool plain);

// One wing's weighted sum for the output at `phase` (the time register's
// fraction): from `start` towards earlier samples (direction -1, the left
// wing, which holds the centre coefficient) or later ones (+1).
int32_t wingsum(const int16_t* start, int32_t phase, int direction, bool interpolate);
int32_t wingsumscaled(const int16_t* start, int32_t phase, int direction, uint32_t tablestep, bool interpolate);

// One weighted sample: the product rounded half up to 14 fraction bits
// fewer (adding 8192 carries into bit 14 exactly when bit 13 is set).
inline int32_t resampleproduct(int32_t coefficient, int32_t sample) {
    return (coefficient * sample + (1 << (RESAMPLE_PRODUCTSHIFT - 1))) >> RESAMPLE_PRODUCTSHIFT;
}

// Coefficient rows gathered for the phases an output grid visits, each
// row over consecutive samples from the current one + first[row]. A row
// holds twice each coefficient, so that (2c * x + 16384) >> 15, the
// product rounded as resampleproduct rounds it, is one rounding multiply
// of 16-bit lanes; coefficients of 16384 and more in size (the few next to
// the prototype's centre) do not fit doubled and are kept apart, as
// `bigstride` pairs of a tap index and the coefficient a row (rows with
// fewer fill up with coefficient 0, which weighs nothing: every row then
// takes the same steps). Rows are keyed
// by the phase's top bits (phase >> phaseshift) or, when only the table
// entries matter (up-sampling straight from the table), by the table
// phase: the entry index phase >> 7 and whether any bits are left below
// it, which decides where the right wing starts.
struct RESAMPLEROWS {
    const int16_t* coefs;  // stride entries a row, a multiple of 16, 32-byte aligned
    const int32_t* first;
    const int32_t* bigtaps;  // bigstride (index, coefficient) pairs a row
    int32_t stride;
    int32_t bigstride;
    int32_t phaseshift;
    bool tablekeyed;
    uint32_t timestep;
    int32_t gain;
};

// The largest coefficient a row holds doubled.
enum { RESAMPLE_DOUBLEDMAX = 16383 };

// One doubled-coefficient tap: equal to resampleproduct(c, x) for the
// doubled coefficient 2c.
inline int32_t resampledoubledproduct(int32_t doubled, int32_t sample) { return (doubled * sample + 16384) >> 15; }

// The taps kept apart in a row: `big` is the row's bigstride pairs.
inline int32_t resamplebigtaps(const int32_t* big, int32_t bigstride, const int16_t* x) {
    int32_t v = 0;
    for (int32_t k = 0; k < bigstride; k++) v += resampleproduct(big[2 * k + 1], x[big[2 * k]]);
    return v;
}

// A sum of both wings scaled to a sample: guard bits off, the gain,
// rounded, clamped to 16 bits.
inline int16_t resamplescale(int32_t sum, int32_t gain) {
    int64_t v = int64_t(sum >> RESAMPLE_GUARDBITS) * gain;
    v = (v + (1 << (RESAMPLE_GAINSHIFT - 1))) >> RESAMPLE_GAINSHIFT;
    return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// The fields of RESAMPLEROWS that a run reads for every output, held
// apart from the output buffer so that its stores cannot seem to change
// them (each run kernel copies them into registers).
struct RESAMPLERUNSTATE {
    explicit RESAMPLERUNSTATE(const RESAMPLEROWS* rows)
        : coefs(rows->coefs),
          first(rows->first),
          bigtaps(rows->bigtaps),
          stride(rows->stride),
          bigstride(rows->bigstride),
          phaseshift(rows->phaseshift),
          tablekeyed(rows->tablekeyed),
          timestep(rows->timestep),
          gain(rows->gain) {}
    const int16_t* coefs;
    const int32_t* first;
    const int32_t* bigtaps;
    int32_t stride, bigstride, phaseshift;
    bool tablekeyed;
    uint32_t timestep;
    int32_t gain;

    int32_t rowof(uint32_t phase) const {
        if (tablekeyed) return int32_t((phase >> RESAMPLE_TABLEBITS) << 1 | ((phase & 127) != 0));
        return int32_t(phase >> phaseshift);
    }
    // The output at time t: its row, its first sample and the row's
    // doubled coefficients.
    struct TAP {
        int32_t row;
        const int16_t* x;
        const int16_t* c;
    };
    TAP at(const int16_t* window, uint32_t t) const {
        int32_t r = rowof(t & RESAMPLE_PHASEMASK);
        return {r, window + (t >> RESAMPLE_TIMEBITS) + first[r], coefs + int64_t(r) * stride};
    }
    // The output of a sum of doubled taps, with the taps kept apart added
    // (`rowbig` of them a row: bigstride, or a constant the caller knows).
    int16_t output(int32_t doubledsum, const TAP& tap, int32_t rowbig) const {
        return resamplescale(doubledsum + resamplebigtaps(bigtaps + int64_t(tap.row) * rowbig * 2, rowbig, tap.x),
                             gain);
    }
};

// A run of outputs from gathered rows: while the time register is below
// `end` and fewer than `most` are made, the output at time t weighs
// window[(t >> 15) + first[row] ...] with the row of t's phase (rowof),
// doubled taps and the taps kept apart, and is scaled (resamplescale); t
// then steps by the time step. Leaves the next time in *time; returns the
// outputs made. The window must hold stride samples from every first
// sample a run reaches. One form per kernel set, identical results.
typedef int32_t (*RESAMPLERUN)(const RESAMPLEROWS* rows, const int16_t* window, int16_t* out, uint32_t* time,
                               uint32_t end, int32_t most);
int32_t resamplerun_plain(const RESAMPLEROWS* rows, const int16_t* window, int16_t* out, uint32_t* time, uint32_t end,
                          int32_t most);
#if VORAL_SSE2
int32_t resamplerun_sse2(const RESAMPLEROWS* rows, const int16_t* window, int16_t* out, uint32_t* time, uint32_t end,
                         int32_t most);
#endif
#if VORAL_AVX2
int32_t resamplerun_avx2(const RESAMPLEROWS* rows, const int16_t* window, int16_t* out, uint32_t* time, uint32_t end,
                         int32_t most);
#endif
// The fastest form this build and processor have, chosen once.
RESAMPLERUN resamplerunkernel();

// resamplebufferwith's gathered path with the given run kernel (which the
// kernels' tests set); the plain table walk where rows cannot be had.
int32_t resamplebufferusing(double factor, const int16_t* source, int16_t* destination, int32_t incount,
                            int32_t outcount, bool interpolate, RESAMPLERUN run);

// ---- one conversion, fed a piece of a track at a time

// What every track of one conversion shares: the plan, and the coefficient
// rows gathered for the phases its output grid visits with the run kernel
// that reads them (no rows: every sum is taken from the table).
struct RESAMPLER {
    RESAMPLEPLAN plan;
    RESAMPLEROWS rows;
    void* block;  // the rows' memory; null when the sums come from the table
    RESAMPLERUN run;
};

// A resampler for `outcount` outputs a track with the run kernel `run`
// (null: the plain table walk; rows that cannot be had fall back to it
// too). false when the factor is refused (resampleplan).
bool resamplerbegin(RESAMPLER* resampler, double factor, bool interpolate, int32_t outcount, RESAMPLERUN run);
void resamplerend(RESAMPLER* resampler);

// One track through a resampler: the `incount` inputs go in in order and
// the `outcount` outputs come out in order, the same samples as
// resamplebufferusing gives for the whole track. The window holds the
// filter's reach on both sides of one block of inputs; the outputs whose
// instants fall in the block can be taken once the window is full (or the
// track's last input is in), the next inputs put once they are all taken.
struct RESAMPLESTREAM {
    const RESAMPLER* resampler;
    int32_t incount, outcount;
    int32_t consumed, produced;
    int32_t readposition;  // where the next input goes in the window
    uint32_t time, end;    // the next output's instant, and the block's end
    bool full;             // the block's outputs can be taken
    int16_t window[RESAMPLE_WINDOW + RESAMPLE_WINDOWSLACK];
};

void resamplestreambegin(RESAMPLESTREAM* stream, const RESAMPLER* resampler, int32_t incount, int32_t outcount);

// Puts up to `count` of the next inputs into the window and returns how
// many it took: 0 while the window is full (take its outputs first), never
// more than the track has left. Once every output is made the rest of the
// track is taken and weighs nothing.
int32_t resamplestreamput(RESAMPLESTREAM* stream, const int16_t* input, int32_t count);

// The same in place, for a source that can write the inputs itself: where
// the next inputs go and (*room) how many may go there, then, once
// `count` of them (at most *room) are written, resamplestreamfilled.
int16_t* resamplestreamspace(RESAMPLESTREAM* stream, int32_t* room);
void resamplestreamfilled(RESAMPLESTREAM* stream, int32_t count);

// Takes up to `most` of the next outputs, as many as the inputs put so far
// complete; 0 when the stream waits for inputs or every output is made.
int32_t resamplestreamtake(RESAMPLESTREAM* stream, int16_t* output, int32_t most);

// ---- the change to a timbre, shared by the whole-sound and window forms

// VORAL_resamplesound's work on one timbre, decided from its header: the
// factor, the samples each track has and will have. `same` when the rate
// is the timbre's own: nothing changes.
struct RESAMPLECHANGE {
    double factor;
    int32_t rate;
    int32_t incount, outcount;
    bool interpolate;
    bool same;
};

// Fills the change; 0 with VORAL_resamplesound's message when the ratio
// is refused.
int resamplechangeof(const STIMBRE* timbre, int32_t rate, bool interpolate, RESAMPLECHANGE* change);

// The new rate, length and loop points, after the tracks are resampled.
void resamplechangeheader(STIMBRE* timbre, const RESAMPLECHANGE* change);

// Whether VORAL_filterdownsampletofitsound leaves the timbre as it is: in
// file coding, or no longer than `most` (a timbre of exactly `most`
// samples would resample to its own rate).
bool fitsalready(const STIMBRE* timbre, int32_t most);

// The rate VORAL_filterdownsampletofitsound lowers a timbre of more than
// `most` samples to; 0 where no positive rate would do.
int32_t fitrateof(const STIMBRE* timbre, int32_t most);

// VORAL_filterdownsampletofitsound's message when the lower rate still
// leaves too many samples.
extern const char* const fitfailedmessage;
