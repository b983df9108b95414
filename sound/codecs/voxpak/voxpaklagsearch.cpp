// The plain pitch pre-search kernel, and the choice of kernel.
#include "sound/codecs/voxpak/voxpaklagsearch.h"

void vplagsearchplain(const float history[VP_HISTORY], const float target[VP_SUBFRAME], double c[VP_MAXLAG + 1]) {
    for (int lag = 0; lag <= VP_MAXLAG; lag++) {
        // Lag 0 reads history[216] up to history[320] and lag 216 starts at history[0], so every
        // read stays inside the 324 values kept.
        const float* source = history + VP_MAXLAG - lag;
        double sum = 0.0;
        for (int n = 0; n < VP_SUBFRAME; n += VP_LAGSTEP) sum += double(source[n]) * target[n];
        c[lag] = sum;
    }
}

#if VORAL_SSE2
const VPLAGSEARCH vplagsearch = vplagsearchsse2;
#else
const VPLAGSEARCH vplagsearch = vplagsearchplain;
#endif
