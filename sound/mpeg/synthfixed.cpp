// Fixed-point synthesis: 16-bit subband samples (1.0 = 16384), 16-bit V
// history and window, 32-bit wrapping sums. The DCT is 32 dot products of
// 16 terms (even outputs from the mirrored sums, odd ones from the mirrored
// differences), each shifted right by 14 and kept to its low 16 bits; every
// window sum is shifted right by 13 and saturated. Sample 16 rounds each
// product to its upper 16 bits before summing, so it moves in steps of 8.
#include "sound/mpeg/synthesis.h"
#include "sound/mpeg/synthtables.h"

#include "sound/core/saturate.h"

// The fixed-count loops run once per call and channel; the release build
// (-O2) does not unroll them by itself, and their counters would cost as
// much as the arithmetic.
namespace {

inline int16_t wrap16(uint32_t v) { return (int16_t)(uint16_t)v; }

// Output j reads row j of the history, or row 32 - j past 16.
constexpr int rowof(int j) { return j <= 16 ? j : 32 - j; }

inline int16_t sample16(const int16_t* row, const int16_t* window) {
    int32_t highs = 0;
    for (int s = 0; s < 16; s++) highs += ((int32_t)window[s] * row[s] + SYNTH_ROUND16) >> 16;
    return saturate16((int32_t)((uint32_t)highs << 16) >> 13);
}

}  // namespace

void plain::synthfixedchannel(SYNTHFIXEDHISTORY* history, int b, const int16_t* x, int16_t* out) {
    int16_t sums[16], diffs[16], y[32];
    for (int i = 0; i < 16; i++) {
        sums[i] = wrap16((uint32_t)(x[i] + x[31 - i]));
        diffs[i] = wrap16((uint32_t)(x[i] - x[31 - i]));
    }
    for (int k = 0; k < 16; k++) {
        uint32_t even = 0, odd = 0;
        for (int i = 0; i < 16; i++) {
            even += (uint32_t)((int32_t)synthdcteven[k][i] * sums[i]);
            odd += (uint32_t)((int32_t)synthdctodd[k][i] * diffs[i]);
        }
        y[2 * k] = wrap16((uint32_t)((int32_t)(even + SYNTH_ROUND14) >> 14));
        y[2 * k + 1] = wrap16((uint32_t)((int32_t)(odd + SYNTH_ROUND14) >> 14));
    }
    // The new column in each half: y[16 + row] where the column's parity
    // is the half's (row 16 stays zero there), y[16 - row] in the other.
    int half = b & 1, pair = b >> 1;
    int16_t column[2][32];
    for (int j = 0; j < 32; j++) {
        int row = rowof(j);
        column[half][j] = row == 16 ? 0 : y[16 + row];
        column[half ^ 1][j] = y[16 - row];
    }
    for (int h = 0; h < 2; h++) {
        for (int j = 0; j < 32; j++) {
            if (half) {
                history->pending[h][j] = column[h][j];
            } else {
                history->pairs[h][pair][j][0] = column[h][j];
                history->pairs[h][pair][j][1] = history->pending[h][j];
            }
        }
    }
    history->middle[half ^ 1][b] = y[0];

    const int16_t* middle = history->middle[half];
    for (int j = 0; j < 32; j++) {
        const int16_t* w = synthwindowfixed[j] + 16 - b;
        if (j == 16) {
            out[j] = sample16(middle, w);
            continue;
        }
        uint32_t sum = SYNTH_ROUND13;
        for (int c = 0; c < 16; c++) {
            int16_t v = half && c == b ? column[half][j] : history->pairs[half][c >> 1][j][c & 1];
            sum += (uint32_t)((int32_t)w[c] * v);
        }
        out[j] = saturate16((int32_t)sum >> 13);
    }
}
