// The resampler's run of outputs between row changes, plain, and the
// choice of the widest form this build and processor have.
#include "sound/core/resample.h"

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

RESAMPLERUN resamplerunkernel() { return VORAL_CHOOSEKERNEL(resamplerun); }
