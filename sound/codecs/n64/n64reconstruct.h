// The reconstruction of an N64 ADPCM frame, the one the encoder's closed
// loop and the decoder share so that both hold the same state.
#pragma once
#include <cstdint>

#include "sound/codecs/n64/n64codec.h"

namespace {

// The reconstruction is held in 32 bits; only a codebook far outside any
// the designer makes could drive it that far.
inline int32_t saturate32(int64_t v) {
    if (__builtin_expect(int32_t(v) == v, 1)) return int32_t(v);
    return v > 0 ? INT32_MAX : INT32_MIN;
}

// The reconstruction of one frame, shared by the encoder's closed loop
// and the decoder so that both hold the same state: for each half and
// each position k, the prediction from the history (the state's last two
// samples for the first half, this frame's samples 6 and 7 for the
// second) and the half's residuals so far; `residual`(i, prediction)
// gives sample i's quantised residual. `history` is read before the frame
// overwrites the state. Each residual is added into the sums of the
// positions after it as soon as it is known, so a position's prediction
// waits only for the residual just before it; the sums are exact
// integers, so their order does not matter.
template <typename RESIDUAL>
inline __attribute__((always_inline)) void reconstruct(const int32_t rows[N64_HALF][N64_ROWENTRIES],
                                                       const int32_t history[2], int32_t state[N64_FRAMESAMPLES],
                                                       RESIDUAL residual) {
    for (int half = 0; half < 2; half++) {
        int64_t h2 = half == 0 ? history[0] : state[6];
        int64_t h1 = half == 0 ? history[1] : state[7];
        int64_t sum[N64_HALF];
#pragma GCC unroll 8
        for (int k = 0; k < N64_HALF; k++) sum[k] = rows[k][0] * h2 + rows[k][1] * h1;
#pragma GCC unroll 8
        for (int k = 0; k < N64_HALF; k++) {
            int i = half * N64_HALF + k;
            int64_t prediction = sum[k] >> 11;  // arithmetic shift: floor
            int64_t d = residual(i, prediction);
            state[i] = saturate32(d + prediction);
#pragma GCC unroll 8
            for (int m = k + 1; m < N64_HALF; m++) sum[m] += rows[m][2 + k] * d;
        }
    }
}

}  // namespace
