// The N64 encoder's open-loop predictor search in AVX2, for processors
// that have it (n64openloop_avx2.cpp).
#pragma once
#include <cstdint>

#include "sound/codecs/n64codec.h"
#include "sound/core/simd.h"

#if VORAL_AVX2
// The 16-bit path of the SSE2 kernel's openloopfour, with the same
// results: true with every residual, energy and extreme, or false when a
// residual leaves 16 bits. The codebook must be narrow and the history
// within 16 bits.
bool openloopnarrow_avx2(const N64TABLES* tables, const int32_t* x, int32_t history2, int32_t history1,
                         int32_t residuals[N64_HALF][2 * N64_NPRED], float energies[N64_NPRED],
                         int32_t extremes[2][N64_NPRED]);
#endif
