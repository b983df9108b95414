/*
 * Writes each frame's samples in track order, splitting values with shifts so the byte order does
 * not depend on the host.
 */
#include "sound/core/interleave16.h"

void plain::interleave16(const int16_t* const* tracks, int ntracks, int64_t count, bool bigendian, uint8_t* out) {
    const int high = bigendian ? 0 : 1;
    for (int64_t f = 0; f < count; ++f) {
        for (int t = 0; t < ntracks; ++t, out += 2) {
            uint16_t v = uint16_t(tracks[t][f]);
            out[high] = uint8_t(v >> 8);
            out[1 - high] = uint8_t(v);
        }
    }
}
