// The resampler's tap sum, one product at a time.
#include "sound/core/resample.h"

int32_t resampletapsum_plain(const int16_t* coefs, const int16_t* samples, int32_t count)
{
    int32_t v = 0;
    for (int32_t i = 0; i < count; i++)
        v += resampleproduct(coefs[i], samples[i]);
    return v;
}
