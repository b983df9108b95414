/*
 * Splits frame by frame through memcpy, so the input needs no alignment; the SSE2 version hands
 * its last 0 to 7 frames here.
 */
#include "sound/core/splitframes.h"

#include <cstring>

void plain::splitstereo16(const void* frames, int64_t count, int16_t* left, int16_t* right) {
    const uint8_t* p = static_cast<const uint8_t*>(frames);
    for (int64_t f = 0; f < count; ++f) {
        int16_t pair[2];
        memcpy(pair, p + 4 * f, sizeof pair);
        left[f] = pair[0];
        right[f] = pair[1];
    }
}
