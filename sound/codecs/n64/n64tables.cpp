// The prediction rows of an N64 ADPCM codebook, the tables the encoder
// and the decoder predict from.
#include <cstring>

#include "sound/codecs/n64/n64codec.h"
#include "support/gmem.h"

// Expands each predictor's two coefficient columns into rows of weights over (h2, h1, e0, e1,
// ...), then lays them out for the open-loop and closed-loop kernels. Predictors from N64_NPRED up
// get rows alone.
void n64tablesfrombook(const int16_t* book, int npred, N64TABLES* tables) {
    memset(tables, 0, sizeof *tables);
    tables->npred = npred;
    bool narrow = npred >= N64_NPRED;
    for (int p = 0; p < npred; p++) {
        const int16_t* c2 = book + p * 2 * N64_HALF;
        const int16_t* c1 = c2 + N64_HALF;
        for (int k = 0; k < N64_HALF; k++) {
            int32_t* row = tables->row[p][k];
            row[0] = c2[k];
            row[1] = c1[k];
            // The nearest residual takes c1[0]: position 2 weighs e0 by c1[1] and e1 by c1[0].
            for (int j = 0; j < k; j++) row[2 + j] = c1[k - 1 - j];
            row[k + 2] = 2048;
            if (p < N64_NPRED) {
                int32_t magnitude = 0;
                for (int m = 0; m < N64_ROWENTRIES; m++) {
                    tables->side[k][m][p] = tables->side[k][m][N64_NPRED + p] = row[m] / 2048.0;
                    // The position's own 2048 stays out of the pairs, which sum the prediction
                    // alone.
                    int32_t used = m < k + 2 ? row[m] : 0;
                    tables->pairs[k][m / 2][p][m % 2] = int16_t(used);
                    magnitude += used < 0 ? -used : used;
                }
                for (int j = 0; j < N64_HALF; j++) {
                    // Column j above 0 weighs residual j - 1, so positions before j get 0.
                    tables->closed[p][j][k][0] = int16_t(j == 0 ? row[0] : k >= j ? row[1 + j] : 0);
                    tables->closed[p][j][k][1] = int16_t(j == 0 ? row[1] : 0);
                }
                // 65535 * 32768 = 2147450880 still fits 32 bits, so sums over 16-bit operands
                // cannot overflow.
                if (magnitude > 65535) narrow = false;
                if (k < N64_HALF - 1) tables->later[k][p][0] = c1[k];
            }
        }
    }
    tables->narrow = narrow ? 1 : 0;
}

void n64freetables(N64TABLES* tables) {
    if (tables) gfree(tables);
}
