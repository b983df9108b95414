// The gain kernels of the Huffman stage, plain: decoded values times the
// gain of their line, stored two (a big-value pair) or four (a count1
// quadruple, or lines that straddle a gain segment) at a time.
#pragma once
#include "sound/core/simd.h"

namespace plain {

typedef float PAIRGAIN;
VORAL_KERNEL_INLINE PAIRGAIN pairgain(float gain) { return gain; }
VORAL_KERNEL_INLINE void storepair(float* out, const float* values, float gain) {
    out[0] = values[0] * gain;
    out[1] = values[1] * gain;
}
struct QUADGAIN {
    float lanes[4];
};
VORAL_KERNEL_INLINE QUADGAIN quadgain(float gain) { return {{gain, gain, gain, gain}}; }
VORAL_KERNEL_INLINE QUADGAIN quadgainlanes(const float* gains) { return {{gains[0], gains[1], gains[2], gains[3]}}; }
VORAL_KERNEL_INLINE void storequad(float* out, const float* values, const QUADGAIN& gains) {
    for (int k = 0; k < 4; k++) out[k] = values[k] * gains.lanes[k];
}

}  // namespace plain
