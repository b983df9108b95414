// The resampler's tap sum, one pair of halves at a time.
#include "sound/core/resample.h"

int32_t resampletapsum_plain(const int32_t* coefs, const int32_t* samples, int32_t count) {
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

RESAMPLETAPSUM resampletapsumkernel() { return VORAL_CHOOSEKERNEL(resampletapsum); }
