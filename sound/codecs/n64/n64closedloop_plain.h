// The N64 encoder's closed-loop quantiser for narrow codebooks, plainly:
// see n64closedloop_sse2.h for the same in SSE2.
#pragma once
#include <cstdint>

#include "sound/codecs/n64/n64codec.h"
#include "sound/core/simd.h"

namespace plain {
namespace {

// One closed-loop quantisation of a frame at `scale` with the first four
// predictors of a narrow codebook (n64codec.h), in 32-bit integers: with
// every history sample within 16 bits and every dequantised residual a
// code times 2^scale (at most 12), so within 16 bits too, no prediction
// sum leaves 32 bits, no residual to quantise reaches 2^29 and no
// reconstruction leaves 32 bits, so the results are the general
// quantiser's. Returns false, having left the frame to it, when the
// codebook is not narrow or a half's history leaves 16 bits; otherwise
// sets `far` when a code was clamped by 2 or more.
inline bool closedloopnarrowframe(N64CLOSEDLOOP* frame) {
    const N64TABLES* tables = frame->tables;
    const int predictor = frame->predictor, scale = frame->scale;
    const int32_t* x = frame->x;
    int* codes = frame->codes;
    int32_t* reconstructed = frame->reconstructed;
    if (!tables->narrow || predictor >= N64_NPRED) return false;
    const int32_t(*rows)[N64_ROWENTRIES] = tables->row[predictor];
    // rounding to nearest with halves toward zero, as the general quantiser
    const int32_t bias = scale > 0 ? (int32_t{1} << (scale - 1)) - 1 : 0;
    const int32_t negative = scale > 0 ? 1 : 0;
    bool clampedfar = false;
    int32_t h2 = frame->history[0], h1 = frame->history[1];
    for (int half = 0; half < 2; half++) {
        if (h2 < -32768 || h2 > 32767 || h1 < -32768 || h1 > 32767) return false;
        int32_t sum[N64_HALF];
        for (int k = 0; k < N64_HALF; k++) sum[k] = rows[k][0] * h2 + rows[k][1] * h1;
        for (int k = 0; k < N64_HALF; k++) {
            int i = half * N64_HALF + k;
            int32_t prediction = sum[k] >> 11;  // arithmetic shift: floor
            int32_t v = x[i] - prediction;
            int32_t q = (v + bias + (negative & (v >> 31))) >> scale;
            int32_t clamped = q < -8 ? -8 : q > 7 ? 7 : q;
            clampedfar |= uint32_t(q + 9) > 17;
            codes[i] = clamped;
            int32_t d = clamped * (int32_t{1} << scale);
            reconstructed[i] = d + prediction;
            for (int m = k + 1; m < N64_HALF; m++) sum[m] += rows[m][2 + k] * d;
        }
        h2 = reconstructed[half * N64_HALF + 6];
        h1 = reconstructed[half * N64_HALF + 7];
    }
    frame->far = clampedfar;
    return true;
}

// F frames one after the other (all or none: false leaves every frame to
// the general quantiser).
template <int F>
VORAL_KERNEL_INLINE bool closedloopnarrow(N64CLOSEDLOOP* frames) {
    for (int f = 0; f < F; f++)
        if (!closedloopnarrowframe(&frames[f])) return false;
    return true;
}

}  // namespace
}  // namespace plain
