// The resampler's tap sum, one pair of halves at a time.
#include "sound/core/resample.h"

static int32_t tapsum(const int32_t* coefs, const int32_t* samples, int32_t count) {
    uint32_t v = 0;
    for (int32_t i = 0; i < count; i++) {
        // the halves' products added as the vector form adds them, wrapping
        // only where it wraps (both halves -32768 squared)
        uint32_t low = uint32_t(int32_t(int16_t(coefs[i])) * int16_t(samples[i]));
        uint32_t high = uint32_t(int32_t(int16_t(coefs[i] >> 16)) * int16_t(samples[i] >> 16));
        v += uint32_t(int32_t(low + high) >> RESAMPLE_PRODUCTSHIFT);
    }
    return int32_t(v);
}

int32_t resampletapsum_plain(const int32_t* coefs, const int32_t* samples, int32_t count) {
    return tapsum(coefs, samples, count);
}

int32_t resamplerun_plain(const RESAMPLEROWS* rows, const int16_t* window, int16_t* out, uint32_t* time, uint32_t end,
                          int32_t most) {
    const RESAMPLERUNSTATE k(rows);
    uint32_t t = *time;
    int32_t n = 0;
    for (; t < end && n < most; t += k.timestep) {
        const RESAMPLERUNSTATE::TAP tap = k.at(window, t);
        int32_t v = 0;
        for (int32_t j = 0; j < k.stride; j++) v += resampledoubledproduct(tap.c[j], tap.x[j]);
        out[n++] = k.output(v, tap, k.bigstride);
    }
    *time = t;
    return n;
}

RESAMPLERUN resamplerunkernel() {
#if RESAMPLE_AVX2
    if (voralhasavx2()) return resamplerun_avx2;
#endif
#if VORAL_SSE2
    return resamplerun_sse2;
#else
    return resamplerun_plain;
#endif
}

RESAMPLETAPSUM resampletapsumkernel() {
#if RESAMPLE_AVX2
    if (voralhasavx2()) return resampletapsum_avx2;
#endif
#if VORAL_SSE2
    return resampletapsum_sse2;
#else
    return resampletapsum_plain;
#endif
}
