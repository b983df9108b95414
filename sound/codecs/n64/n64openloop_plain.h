// The N64 encoder's open-loop predictor search, plainly: see
// n64openloop_sse2.h for the same in SSE2.
#pragma once
#include <cstdint>

#include "sound/codecs/n64/n64codec.h"
#include "sound/core/simd.h"

namespace plain {
namespace {

// Open-loop residuals (clamped to 16 bits) and their single-precision
// energies for the four predictors, worked out in doubles, with both halves of the frame side by side (the
// second half is predicted from the input, so the halves do not wait for
// each other). Every prediction sum is an integer S; floor(S / 2048) is
// S / 2048 - 2047/4096 rounded to nearest, which never ties, and the
// rounding is done by adding 1.5 * 2^52: with R that constant, x -
// floor(S / 2048) = (x + R) - (S / 2048 - 2047/4096 + R), every step exact.
// The results equal the 64-bit integer sums as long as no residual or
// history value reaches 2^33 (no sum then reaches 2^52); false when a
// residual does (a 32-bit history never does).
// extremes[0][p] and extremes[1][p] receive the largest and the smallest
// of predictor p's clamped residuals and 0.
VORAL_KERNEL_INLINE bool openloopfour(const N64TABLES* tables, const int32_t* x, int32_t history2, int32_t history1,
                                      int32_t residuals[N64_HALF][2 * N64_NPRED], float energies[N64_NPRED],
                                      int32_t extremes[2][N64_NPRED]) {
    const int lanes = 2 * N64_NPRED;
    // (the loops are unrolled so that the sums stay in registers)
    const double rounder = 6755399441055744.0, down = -2047.0 / 4096.0;
    double h2[lanes], h1[lanes], e[N64_HALF][lanes];
#pragma GCC unroll 8
    for (int l = 0; l < lanes; l++) {
        bool second = l >= N64_NPRED;
        h2[l] = second ? x[6] : history2;
        h1[l] = second ? x[7] : history1;
    }
    for (int k = 0; k < N64_HALF; k++) {
        const double(*row)[lanes] = tables->side[k];
        double sum[lanes];
#pragma GCC unroll 8
        for (int l = 0; l < lanes; l++) sum[l] = down + row[0][l] * h2[l] + row[1][l] * h1[l];
        for (int j = 0; j < k; j++)
#pragma GCC unroll 8
            for (int l = 0; l < lanes; l++) sum[l] += row[2 + j][l] * e[j][l];
#pragma GCC unroll 8
        for (int l = 0; l < lanes; l++) {
            double target = x[(l >= N64_NPRED ? N64_HALF : 0) + k] + rounder;
            e[k][l] = target - (sum[l] + rounder);
        }
    }
    for (int k = 0; k < N64_HALF; k++)
        for (int l = 0; l < lanes; l++) {
            double r = e[k][l];
            residuals[k][l] = int32_t(r < -32768.0 ? -32768.0 : r > 32767.0 ? 32767.0 : r);
        }
    for (int p = 0; p < N64_NPRED; p++) {
        int32_t high = 0, low = 0;
        for (int k = 0; k < N64_HALF; k++)
            for (int l = p; l < 2 * N64_NPRED; l += N64_NPRED) {
                high = residuals[k][l] > high ? residuals[k][l] : high;
                low = residuals[k][l] < low ? residuals[k][l] : low;
            }
        extremes[0][p] = high;
        extremes[1][p] = low;
    }
    // Single-precision energies, each summed over the frame's samples in
    // order (the first half's lanes, then the second's).
    float f[N64_FRAMESAMPLES][N64_NPRED];
#pragma GCC unroll 8
    for (int k = 0; k < N64_HALF; k++)
#pragma GCC unroll 4
        for (int p = 0; p < N64_NPRED; p++) {
            f[k][p] = float(e[k][p]);
            f[N64_HALF + k][p] = float(e[k][N64_NPRED + p]);
        }
    float energy[N64_NPRED] = {};
    for (int i = 0; i < N64_FRAMESAMPLES; i++)
        for (int p = 0; p < N64_NPRED; p++) energy[p] += f[i][p] * f[i][p];
    // Every energy below 2^66 shows every residual below 2^33 (the sums
    // of non-negative terms only grow); a larger one sends the frame to
    // the 64-bit path, which gives the same results without the bound.
    const float bound = 73786976294838206464.0f;  // 2^66
    bool exact = true;
    for (int p = 0; p < N64_NPRED; p++) {
        energies[p] = energy[p];
        exact = exact && energy[p] < bound;
    }
    return exact;
}

}  // namespace
}  // namespace plain
