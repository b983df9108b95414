// N64 ADPCM frame encoder and decoder over the prediction rows of a
// codebook. Predictions are exact 64-bit integer sums floored to whole
// samples, so encoder and decoder reconstruct the same values.
#include <cstring>

#include "sound/codecs/n64codec.h"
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
void openloop(const int32_t rows[N64_HALF][N64_ROWENTRIES], const int32_t* x, int64_t h2, int64_t h1,
              int64_t residuals[N64_FRAMESAMPLES]) {
    for (int half = 0; half < 2; half++) {
        const int32_t* in = x + half * N64_HALF;
        int64_t* e = residuals + half * N64_HALF;
        if (half == 1) {
            h2 = x[6];
            h1 = x[7];
        }
        for (int k = 0; k < N64_HALF; k++) e[k] = in[k] - predict(rows[k], k, h2, h1, e);
    }
}

// The reconstruction is held in 32 bits; only a codebook far outside any
// the designer makes could drive it that far.
inline int32_t saturate32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// One closed-loop quantisation of a frame at `scale`; returns the largest
// distance between a code and its unclamped value.
int64_t quantise(const int32_t rows[N64_HALF][N64_ROWENTRIES], const int32_t* x, int scale,
                 const int32_t history[2], int codes[N64_FRAMESAMPLES], int32_t reconstructed[N64_FRAMESAMPLES]) {
    int64_t worst = 0;
    double step = double(int64_t{1} << scale);
    for (int half = 0; half < 2; half++) {
        int64_t h2 = half == 0 ? history[0] : reconstructed[6];
        int64_t h1 = half == 0 ? history[1] : reconstructed[7];
        int64_t d[N64_HALF];
        for (int k = 0; k < N64_HALF; k++) {
            int i = half * N64_HALF + k;
            int64_t prediction = predict(rows[k], k, h2, h1, d);
            // to nearest, halves toward zero
            double t = double(x[i] - prediction) / step;
            t = t > 0.0 ? t + 0.4999999 : t - 0.4999999;
            int64_t q = int64_t(t);
            int64_t clamped = q < -8 ? -8 : q > 7 ? 7 : q;
            int64_t distance = clamped > q ? clamped - q : q - clamped;
            if (distance > worst) worst = distance;
            codes[i] = int(clamped);
            d[k] = clamped * (int64_t{1} << scale);
            reconstructed[i] = saturate32(d[k] + prediction);
        }
    }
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

    // Scale: halvings of the first largest residual until it fits 4 bits.
    openloop(tables->row[predictor], x, state[14], state[15], residuals);
    int64_t largest = 0, magnitude = 0;
    for (int i = 0; i < N64_FRAMESAMPLES; i++) {
        int64_t v = residuals[i] < -32768 ? -32768 : residuals[i] > 32767 ? 32767 : residuals[i];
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
    for (int i = 0; i < N64_FRAMESAMPLES; i += 2)
        out[1 + i / 2] = uint8_t((codes[i] & 15) << 4 | (codes[i + 1] & 15));
    return 0;
}

int n64decodeframe(const uint8_t frame[N64_FRAMEBYTES], int16_t out[N64_FRAMESAMPLES],
                   int32_t state[N64_FRAMESAMPLES], const N64TABLES* tables) {
    int scale = frame[0] >> 4;
    int predictor = frame[0] & 15;
    if (predictor >= tables->npred) return 0;
    const int32_t(*rows)[N64_ROWENTRIES] = tables->row[predictor];
    for (int half = 0; half < 2; half++) {
        // read before the frame overwrites them
        int64_t h2 = half == 0 ? state[14] : state[6];
        int64_t h1 = half == 0 ? state[15] : state[7];
        int64_t d[N64_HALF];
        for (int k = 0; k < N64_HALF; k++) {
            int i = half * N64_HALF + k;
            int byte = frame[1 + i / 2];
            int code = (i & 1) ? byte & 15 : byte >> 4;
            d[k] = int64_t((code ^ 8) - 8) * (int64_t{1} << scale);
            int64_t prediction = predict(rows[k], k, h2, h1, d);
            state[i] = saturate32(d[k] + prediction);
            int32_t v = state[i];
            out[i] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
        }
    }
    return 1;
}
