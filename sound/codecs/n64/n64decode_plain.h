// The N64 decoder's reconstruction for narrow codebooks, plainly: see
// n64decode_sse2.h for the same in SSE2.
#pragma once
#include <cstdint>

#include "sound/codecs/n64/n64codec.h"
#include "sound/core/simd.h"

namespace plain {
namespace {

// Reconstructs one frame (`codes`: its eight code bytes, two codes each,
// high nibble first) with one of the first four predictors of a narrow
// codebook (n64codec.h) in 32-bit integers: with every history sample and
// every dequantised residual (a code times 2^scale, scale at most 12)
// within 16 bits, no prediction sum leaves 32 bits, so the state is the
// general decoder's. Returns false, leaving the frame to that decoder,
// when the codebook is not narrow, the scale is above 12 or a half's
// history leaves 16 bits; the state may then be partly overwritten.
VORAL_KERNEL_INLINE bool decodenarrow(const N64TABLES* tables, int predictor, int scale, const uint8_t* codes,
                                      const int32_t history[2], int32_t state[N64_FRAMESAMPLES]) {
    if (!tables->narrow || predictor >= N64_NPRED || scale > N64_MAXSCALE) return false;
    const int32_t(*rows)[N64_ROWENTRIES] = tables->row[predictor];
    int32_t d[N64_FRAMESAMPLES];
    for (int i = 0; i < N64_FRAMESAMPLES; i++) {
        int nibble = i & 1 ? codes[i / 2] & 15 : codes[i / 2] >> 4;
        d[i] = ((nibble ^ 8) - 8) * (int32_t{1} << scale);
    }
    int32_t h2 = history[0], h1 = history[1];
    for (int half = 0; half < 2; half++) {
        if (h2 < -32768 || h2 > 32767 || h1 < -32768 || h1 > 32767) return false;
        const int32_t* e = d + half * N64_HALF;
        for (int k = 0; k < N64_HALF; k++) {
            int32_t sum = rows[k][0] * h2 + rows[k][1] * h1;
            for (int j = 0; j < k; j++) sum += rows[k][2 + j] * e[j];
            state[half * N64_HALF + k] = e[k] + (sum >> 11);  // arithmetic shift: floor
        }
        h2 = state[half * N64_HALF + 6];
        h1 = state[half * N64_HALF + 7];
    }
    return true;
}

}  // namespace
}  // namespace plain
