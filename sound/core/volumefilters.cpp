// Volume: every sample of every track scaled by a percentage.
#include <cstdint>

#include "sound/core/saturate.h"
#include "sound/core/sinfobounds.h"
#include "sound/core/voralint.h"

int VORAL_filtervolumesound(STIMBRE* timbre, int32_t percentage) {
    int numtracks = tracksinuse(timbre);
    for (int track = 0; track < numtracks; track++) {
        int16_t* s = timbre->samples[track];
        if (!s) continue;
        for (int32_t i = 0; i < timbre->numsamples; i++) {
            // 64-bit product: a large percentage must clamp, not wrap
            int64_t v = (int64_t)s[i] * percentage / 100;
            s[i] = saturate16(v);
        }
    }
    return 1;
}

int VORAL_filtervolumesinfo(SINFO* sinfo, int32_t percentage) {
    return eachtimbre(sinfo, VORAL_filtervolumesound, percentage);
}
