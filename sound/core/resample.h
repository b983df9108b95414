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

// The tap sum every output reduces to, over coefficients and samples
// stored as pairs of 16-bit halves (low half first): the coefficient with
// RESAMPLE_ROUNDING and the sample with 1, so that the sum of the halves'
// products, c * x + 8192, is the product ready to shift. Returns the sum
// over i < count of (c[i] * x[i] + r[i] * o[i]) >> 14. A plain and a
// vectorised forms with identical results.
enum { RESAMPLE_ROUNDING = 1 << (RESAMPLE_PRODUCTSHIFT - 1) };

inline int32_t resampletappair(int16_t low, int16_t high) {
    return int32_t(uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16);
}

typedef int32_t (*RESAMPLETAPSUM)(const int32_t* coefs, const int32_t* samples, int32_t count);
int32_t resampletapsum_plain(const int32_t* coefs, const int32_t* samples, int32_t count);
#if VORAL_SSE2
int32_t resampletapsum_sse2(const int32_t* coefs, const int32_t* samples, int32_t count);
#endif
#if VORAL_AVX2
int32_t resampletapsum_avx2(const int32_t* coefs, const int32_t* samples, int32_t count);
#endif
// The form the kernel chooser takes for this build and processor.
RESAMPLETAPSUM resampletapsumkernel();
