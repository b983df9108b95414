// The N64 encoder's open-loop predictor search in AVX2, for processors
// that have it (n64openloop_avx2.cpp).
#pragma once
#include <cstdint>

#include "sound/codecs/n64/n64codec.h"
#include "sound/core/simd.h"

#if VORAL_AVX2
// The 16-bit path of the SSE2 kernel's openloopfour, with the same
// results: true with every residual, energy and extreme, or false when a
// residual leaves 16 bits. The codebook must be narrow and the history
// within 16 bits.
bool openloopnarrow_avx2(const N64TABLES* tables, const int32_t* x, int32_t history2, int32_t history1,
                         int32_t residuals[N64_HALF][2 * N64_NPRED], float energies[N64_NPRED],
                         int32_t extremes[2][N64_NPRED]);

// The searches of one frame of each of two tracks side by side, each
// track's the same as openloopnarrow_avx2's: done[t] false when a
// residual of track t left 16 bits (its other results are then not to be
// used). Both codebooks narrow, both histories within 16 bits.
struct N64OPENLOOPPAIR {
    const N64TABLES* tables[2];
    const int32_t* x[2];
    int32_t history[2][2];
    int32_t residuals[2][N64_HALF][2 * N64_NPRED];
    float energies[2][N64_NPRED];
    int32_t extremes[2][2][N64_NPRED];
    bool done[2];
};
void openloopnarrowpair_avx2(N64OPENLOOPPAIR* pair);
#endif
