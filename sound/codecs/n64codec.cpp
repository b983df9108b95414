// N64 ADPCM frame encoder and decoder over the prediction rows of a
// codebook. Predictions are exact 64-bit integer sums floored to whole
// samples, so encoder and decoder reconstruct the same values.
#include <cstring>

#include "sound/codecs/n64codec.h"
#include "sound/core/saturate.h"
#include "sound/core/voral.h"
#include "support/gmem.h"

namespace {

// Prediction of sample k of a half from the history (h2, h1) and the k
// residuals before it: floor(sum / 2048).
inline int64_t predict(const int32_t row[N64_ROWENTRIES], int k, int64_t h2, int64_t h1, const int64_t* residuals) {
    int64_t sum = row[0] * h2 + row[1] * h1;
    for (int j = 0; j < k; j++) sum += row[2 + j] * residuals[j];
    return sum >> 11;  // arithmetic shift: floor
}

// Open-loop residuals of a whole frame: the first half predicted from the
// state's last two samples, the second from input samples 6 and 7.
const int64_t openlooplimit = int64_t{1} << 40;

void openloop(const int32_t rows[N64_HALF][N64_ROWENTRIES], const int32_t* x, int64_t h2, int64_t h1,
              int64_t residuals[N64_FRAMESAMPLES]) {
    for (int half = 0; half < 2; half++) {
        const int32_t* in = x + half * N64_HALF;
        int64_t* e = residuals + half * N64_HALF;
        if (half == 1) {
            h2 = x[6];
            h1 = x[7];
        }
        for (int k = 0; k < N64_HALF; k++) {
            // Open-loop residuals feed the predictions that follow; held
            // to 2^40, no sum can leave 64 bits. Only a codebook far
            // outside any the designer makes comes near that.
            int64_t r = in[k] - predict(rows[k], k, h2, h1, e);
            e[k] = r > openlooplimit ? openlooplimit : r < -openlooplimit ? -openlooplimit : r;
        }
    }
}

// Open-loop residuals and their single-precision energies for the four
// predictors, in doubles, with both halves of the frame side by side (the
// second half is predicted from the input, so the halves do not wait for
// each other). Every prediction sum is an integer S; floor(S / 2048) is
// S / 2048 - 2047/4096 rounded to nearest, which never ties, and the
// rounding is done by adding 1.5 * 2^52: with R that constant, x -
// floor(S / 2048) = (x + R) - (S / 2048 - 2047/4096 + R), every step exact.
// The results equal the 64-bit integer sums as long as no residual or
// history value reaches 2^33 (no sum then reaches 2^52); false when one
// does.
bool openloopfour(const N64TABLES* tables, const int32_t* x, int32_t history2, int32_t history1,
                  double residuals[N64_FRAMESAMPLES][N64_NPRED], float energies[N64_NPRED]) {
    const int lanes = 2 * N64_NPRED;
    // (the lane loops are unrolled so that the sums stay in registers)
    const double rounder = 6755399441055744.0, limit = 8589934592.0, down = -2047.0 / 4096.0;
    double h2[lanes], h1[lanes];
    double e[N64_HALF][lanes], target[N64_HALF][lanes];
    for (int l = 0; l < lanes; l++) {
        bool second = l >= N64_NPRED;
        h2[l] = second ? x[6] : history2;
        h1[l] = second ? x[7] : history1;
        for (int k = 0; k < N64_HALF; k++) target[k][l] = x[(second ? N64_HALF : 0) + k] + rounder;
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
        for (int l = 0; l < lanes; l++) e[k][l] = target[k][l] - (sum[l] + rounder);
    }
    double largest[lanes] = {};
    float energy[N64_NPRED] = {};
    for (int i = 0; i < N64_FRAMESAMPLES; i++) {
        const double* lane = e[i % N64_HALF] + (i < N64_HALF ? 0 : N64_NPRED);
        for (int p = 0; p < N64_NPRED; p++) {
            residuals[i][p] = lane[p];
            float f = float(lane[p]);
            energy[p] += f * f;
        }
    }
    for (int k = 0; k < N64_HALF; k++)
        for (int l = 0; l < lanes; l++) {
            double m = e[k][l] < 0.0 ? -e[k][l] : e[k][l];
            largest[l] = m > largest[l] ? m : largest[l];
        }
    bool exact = true;
    for (int l = 0; l < lanes; l++) exact = exact && largest[l] < limit;
    for (int p = 0; p < N64_NPRED; p++) energies[p] = energy[p];
    double g2 = history2, g1 = history1;
    return exact && g2 < limit && -g2 < limit && g1 < limit && -g1 < limit;
}

// The reconstruction is held in 32 bits; only a codebook far outside any
// the designer makes could drive it that far.
inline int32_t saturate32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// The reconstruction of one frame, shared by the encoder's closed loop
// and the decoder so that both hold the same state: for each half and
// each position k, the prediction from the history (the state's last two
// samples for the first half, this frame's samples 6 and 7 for the
// second) and the half's residuals so far; `residual`(i, prediction)
// gives sample i's quantised residual. `history` is read before the frame
// overwrites the state.
template <typename RESIDUAL>
void reconstruct(const int32_t rows[N64_HALF][N64_ROWENTRIES], const int32_t history[2],
                 int32_t state[N64_FRAMESAMPLES], RESIDUAL residual) {
    for (int half = 0; half < 2; half++) {
        int64_t h2 = half == 0 ? history[0] : state[6];
        int64_t h1 = half == 0 ? history[1] : state[7];
        int64_t d[N64_HALF];
        for (int k = 0; k < N64_HALF; k++) {
            int i = half * N64_HALF + k;
            int64_t prediction = predict(rows[k], k, h2, h1, d);
            d[k] = residual(i, prediction);
            state[i] = saturate32(d[k] + prediction);
        }
    }
}

// One closed-loop quantisation of a frame at `scale`; returns the largest
// distance between a code and its unclamped value.
int64_t quantise(const int32_t rows[N64_HALF][N64_ROWENTRIES], const int32_t* x, int scale, const int32_t history[2],
                 int codes[N64_FRAMESAMPLES], int32_t reconstructed[N64_FRAMESAMPLES]) {
    int64_t worst = 0;
    // Rounding to nearest with halves toward zero, as (|v| + bias) >> scale
    // with the sign put back: the same integer as adding +-0.4999999 to
    // v / 2^scale in double and truncating, for |v| below 2^29 (the double
    // sum is then exact to well under 1e-7); beyond that the double form
    // itself is used.
    const int64_t bias = scale > 0 ? (int64_t{1} << (scale - 1)) - 1 : 0;
    const double reciprocal = 1.0 / double(int64_t{1} << scale);  // exact
    reconstruct(rows, history, reconstructed, [&](int i, int64_t prediction) {
        int64_t v = x[i] - prediction;
        int64_t magnitude = v < 0 ? -v : v;
        int64_t q;
        if (magnitude < (int64_t{1} << 29)) {
            q = (magnitude + bias) >> scale;
            q = v < 0 ? -q : q;
        } else {
            double t = double(v) * reciprocal;
            q = int64_t(t > 0.0 ? t + 0.4999999 : t - 0.4999999);
        }
        int64_t clamped = q < -8 ? -8 : q > 7 ? 7 : q;
        int64_t distance = clamped > q ? clamped - q : q - clamped;
        worst = distance > worst ? distance : worst;
        codes[i] = int(clamped);
        return clamped * (int64_t{1} << scale);
    });
    return worst;
}

}  // namespace

void n64tablesfrombook(const int16_t* book, int npred, N64TABLES* tables) {
    memset(tables, 0, sizeof *tables);
    tables->npred = npred;
    for (int p = 0; p < npred; p++) {
        const int16_t* c2 = book + p * 2 * N64_HALF;
        const int16_t* c1 = c2 + N64_HALF;
        for (int k = 0; k < N64_HALF; k++) {
            int32_t* row = tables->row[p][k];
            row[0] = c2[k];
            row[1] = c1[k];
            for (int j = 0; j < k; j++) row[2 + j] = c1[k - 1 - j];
            row[k + 2] = 2048;
            if (p < N64_NPRED)
                for (int m = 0; m < N64_ROWENTRIES; m++)
                    tables->side[k][m][p] = tables->side[k][m][N64_NPRED + p] = row[m] / 2048.0;
        }
    }
}

void n64freetables(N64TABLES* tables) {
    if (tables) gfree(tables);
}

int sencoden64(const int16_t* samples, uint8_t out[N64_FRAMEBYTES], int n, int32_t state[N64_FRAMESAMPLES],
               const N64TABLES* tables) {
    if (n > N64_FRAMESAMPLES) {
        VORAL_reporterror("sencoden64 - MAXFRAMES > 16.\n");
        return -1;
    }
    int32_t x[N64_FRAMESAMPLES] = {};
    for (int i = 0; i < n; i++) x[i] = samples[i];

    // Predictor choice on open-loop residual energies, summed in single
    // precision; the first of equal energies wins.
    int64_t residuals[N64_FRAMESAMPLES];
    float best = 1e30f;
    int predictor = 0;
    double side[N64_FRAMESAMPLES][N64_NPRED];
    float energies[N64_NPRED];
    if (tables->npred == N64_NPRED && openloopfour(tables, x, state[14], state[15], side, energies)) {
        for (int p = 0; p < N64_NPRED; p++) {
            if (energies[p] < best) {
                best = energies[p];
                predictor = p;
            }
        }
        for (int i = 0; i < N64_FRAMESAMPLES; i++) residuals[i] = int64_t(side[i][predictor]);
    } else {
        for (int p = 0; p < tables->npred; p++) {
            openloop(tables->row[p], x, state[14], state[15], residuals);
            float energy = 0.0f;
            for (int i = 0; i < N64_FRAMESAMPLES; i++) {
                float e = float(residuals[i]);
                energy += e * e;
            }
            if (energy < best) {
                best = energy;
                predictor = p;
            }
        }
        openloop(tables->row[predictor], x, state[14], state[15], residuals);
    }

    // Scale: halvings of the first largest residual until it fits 4 bits.
    int64_t largest = 0, magnitude = 0;
    for (int i = 0; i < N64_FRAMESAMPLES; i++) {
        int64_t v = saturate16(residuals[i]);
        int64_t m = v < 0 ? -v : v;
        if (m > magnitude) {
            magnitude = m;
            largest = v;
        }
    }
    int scale = 0;
    while ((largest < -8 || largest > 7) && scale < 13) {
        largest /= 2;
        scale++;
    }
    if (scale > N64_MAXSCALE) scale = N64_MAXSCALE;

    const int32_t history[2] = {state[14], state[15]};
    int codes[N64_FRAMESAMPLES];
    if (quantise(tables->row[predictor], x, scale, history, codes, state) >= 2) {
        scale = scale + 1 > N64_MAXSCALE ? N64_MAXSCALE : scale + 1;
        quantise(tables->row[predictor], x, scale, history, codes, state);
    }

    out[0] = uint8_t(scale << 4 | predictor);
    for (int i = 0; i < N64_FRAMESAMPLES; i += 2) out[1 + i / 2] = uint8_t((codes[i] & 15) << 4 | (codes[i + 1] & 15));
    return 0;
}

int n64decodeframe(const uint8_t frame[N64_FRAMEBYTES], int16_t out[N64_FRAMESAMPLES], int32_t state[N64_FRAMESAMPLES],
                   const N64TABLES* tables) {
    int scale = frame[0] >> 4;
    int predictor = frame[0] & 15;
    if (predictor >= tables->npred) return 0;
    // Every residual is known up front, so the predictions of a half do
    // not wait for each other; the reconstruction is the encoder's.
    int64_t d[N64_FRAMESAMPLES];
    for (int i = 0; i < N64_FRAMESAMPLES; i += 2) {
        int byte = frame[1 + i / 2];
        d[i] = int64_t(((byte >> 4) ^ 8) - 8) * (int64_t{1} << scale);
        d[i + 1] = int64_t(((byte & 15) ^ 8) - 8) * (int64_t{1} << scale);
    }
    const int32_t history[2] = {state[14], state[15]};
    reconstruct(tables->row[predictor], history, state, [&](int i, int64_t) { return d[i]; });
    for (int i = 0; i < N64_FRAMESAMPLES; i++) out[i] = saturate16(state[i]);
    return 1;
}
