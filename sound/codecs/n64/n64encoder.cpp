// N64 ADPCM frame encoder over the prediction rows of a codebook.
// Predictions are exact 64-bit integer sums floored to whole samples, so
// encoder and decoder (n64decoder.cpp) reconstruct the same values.
#include "sound/codecs/n64/n64codec.h"
#include "sound/codecs/n64/n64closedloop_plain.h"
#include "sound/codecs/n64/n64closedloop_sse2.h"
#include "sound/codecs/n64/n64openloop_avx2.h"
#include "sound/codecs/n64/n64openloop_plain.h"
#include "sound/codecs/n64/n64openloop_sse2.h"
#include "sound/codecs/n64/n64reconstruct.h"
#include "sound/core/saturate.h"
#include "sound/core/voral.h"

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

// The scale of a frame whose open-loop residuals, clamped to 16 bits, are
// lanes[k][p] (sample k) and lanes[k][N64_NPRED + p] (sample 8 + k), the
// largest of them and 0 `high`, the smallest and 0 `low`: the number of
// halvings (dividing toward zero) that bring the first residual of
// largest magnitude into -8..7, at most 12. A positive residual m fits
// after s halvings when m < 8 << s, a negative one -m when m < 9 << s.
int framescale(const int32_t lanes[N64_HALF][2 * N64_NPRED], int p, int32_t high, int32_t low) {
    int32_t m = high > -low ? high : -low;
    uint32_t eighths = uint32_t(m) >> 3;
    int scale = eighths ? 32 - __builtin_clz(eighths) : 0;
    // Only in this band does the sign matter, and only if -m occurs.
    if (scale > 0 && m < (9 << (scale - 1)) && low == -m) {
        for (int i = 0; i < N64_FRAMESAMPLES; i++) {
            int32_t v = lanes[i % N64_HALF][(i / N64_HALF) * N64_NPRED + p];
            if (v == m) break;
            if (v == -m) {
                scale--;
                break;
            }
        }
    }
    return scale > N64_MAXSCALE ? N64_MAXSCALE : scale;
}

// One closed-loop quantisation of a frame at `scale`; true when a code
// was clamped by 2 or more from its unclamped value.
bool quantise(const int32_t rows[N64_HALF][N64_ROWENTRIES], const int32_t* x, int scale, const int32_t history[2],
              int codes[N64_FRAMESAMPLES], int32_t reconstructed[N64_FRAMESAMPLES]) {
    bool far = false;
    // Rounding to nearest with halves toward zero: (v + 2^(scale-1) - 1) >>
    // scale for v >= 0 and (v + 2^(scale-1)) >> scale for v < 0 (v itself
    // at scale 0), the same integer as adding +-0.4999999 to v / 2^scale
    // in double and truncating, for |v| below 2^29 (the double sum is then
    // exact to well under 1e-7); beyond that the double form itself is
    // used.
    const int64_t bias = scale > 0 ? (int64_t{1} << (scale - 1)) - 1 : 0;
    const int64_t negative = scale > 0 ? 1 : 0;
    const double reciprocal = 1.0 / double(int64_t{1} << scale);  // exact
    reconstruct(rows, history, reconstructed, [&](int i, int64_t prediction) {
        int64_t v = x[i] - prediction;
        int64_t q;
        if (uint64_t(v + ((int64_t{1} << 29) - 1)) < uint64_t((int64_t{1} << 30) - 1)) {
            q = (v + bias + (negative & (v >> 63))) >> scale;
        } else {
            double t = double(v) * reciprocal;
            q = int64_t(t > 0.0 ? t + 0.4999999 : t - 0.4999999);
        }
        int64_t clamped = q < -8 ? -8 : q > 7 ? 7 : q;
        far |= uint64_t(q + 9) > 17;  // q outside -9..8: 2 or more from its code
        codes[i] = int(clamped);
        return clamped * (int64_t{1} << scale);
    });
    return far;
}

#if VORAL_AVX2
// Whether the AVX2 search (the 16-bit path) can take a frame: the kernel
// chooser takes AVX2, the codebook is narrow and the history fits 16 bits.
bool avx2search(const N64TABLES* tables, const int32_t history[2]) {
    return voraluseavx2() && tables->npred == N64_NPRED && tables->narrow && history[0] >= -32768 &&
           history[0] <= 32767 && history[1] >= -32768 && history[1] <= 32767;
}
#endif

// The four predictors' open-loop residuals, energies and extremes, by the
// AVX2 kernel where the kernel chooser takes AVX2 and the frame fits it,
// else by the build's; false when the frame needs 64-bit sums.
bool openloop(const N64TABLES* tables, const int32_t x[N64_FRAMESAMPLES], const int32_t history[2],
              int32_t lanes[N64_HALF][2 * N64_NPRED], float energies[N64_NPRED], int32_t extremes[2][N64_NPRED]) {
#if VORAL_AVX2
    if (avx2search(tables, history) &&
        openloopnarrow_avx2(tables, x, history[0], history[1], lanes, energies, extremes))
        return true;
#endif
    return kernel::openloopfour(tables, x, history[0], history[1], lanes, energies, extremes);
}

// The predictor of least open-loop residual energy (summed in single
// precision; the first of equal energies wins) and the scale its
// residuals, clamped to 16 bits, give, from the four predictors' search.
void choosefromsearch(const int32_t lanes[N64_HALF][2 * N64_NPRED], const float energies[N64_NPRED],
                      const int32_t extremes[2][N64_NPRED], int* chosen, int* chosenscale) {
    float best = 1e30f;
    int predictor = 0;
    for (int p = 0; p < N64_NPRED; p++) {
        if (energies[p] < best) {
            best = energies[p];
            predictor = p;
        }
    }
    *chosen = predictor;
    *chosenscale = framescale(lanes, predictor, extremes[0][predictor], extremes[1][predictor]);
}

// The same from a search of the frame by the fastest kernel that can take
// it, or the general one.
void choosepredictor(const N64TABLES* tables, const int32_t x[N64_FRAMESAMPLES], const int32_t history[2], int* chosen,
                     int* chosenscale) {
    int32_t lanes[N64_HALF][2 * N64_NPRED];
    float energies[N64_NPRED];
    int32_t extremes[2][N64_NPRED];
    if (tables->npred == N64_NPRED && openloop(tables, x, history, lanes, energies, extremes)) {
        choosefromsearch(lanes, energies, extremes, chosen, chosenscale);
        return;
    }
    float best = 1e30f;
    int predictor = 0;
    int64_t residuals[N64_FRAMESAMPLES];
    for (int p = 0; p < tables->npred; p++) {
        openloop(tables->row[p], x, history[0], history[1], residuals);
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
    openloop(tables->row[predictor], x, history[0], history[1], residuals);
    int32_t high = 0, low = 0;
    for (int k = 0; k < N64_HALF; k++) {
        lanes[k][0] = saturate16(residuals[k]);
        lanes[k][N64_NPRED] = saturate16(residuals[N64_HALF + k]);
        for (int l = 0; l < 2 * N64_NPRED; l += N64_NPRED) {
            high = lanes[k][l] > high ? lanes[k][l] : high;
            low = lanes[k][l] < low ? lanes[k][l] : low;
        }
    }
    *chosenscale = framescale(lanes, 0, high, low);
    *chosen = predictor;
}

// One closed-loop quantisation of a frame at its scale, in 32 bits where
// the codebook and history allow it (the vector kernel leaves frames at
// scale 0 to the plain one).
void closedloop(N64CLOSEDLOOP* frame) {
    if (!kernel::closedloopnarrow<1>(frame) && !plain::closedloopnarrow<1>(frame))
        frame->far = quantise(frame->tables->row[frame->predictor], frame->x, frame->scale, frame->history,
                              frame->codes, frame->reconstructed);
}

// A frame quantised with a code clamped far from its value is quantised
// again at the next scale.
void retryfar(N64CLOSEDLOOP* frame) {
    if (!frame->far) return;
    frame->scale = frame->scale + 1 > N64_MAXSCALE ? N64_MAXSCALE : frame->scale + 1;
    closedloop(frame);
}

void packframe(const N64CLOSEDLOOP& frame, uint8_t out[N64_FRAMEBYTES]) {
    out[0] = uint8_t(frame.scale << 4 | frame.predictor);
#pragma GCC unroll 8
    for (int i = 0; i < N64_FRAMESAMPLES; i += 2)
        out[1 + i / 2] = uint8_t((frame.codes[i] & 15) << 4 | (frame.codes[i + 1] & 15));
}

}  // namespace

int sencoden64(const int16_t* samples, uint8_t out[N64_FRAMEBYTES], int n, int32_t state[N64_FRAMESAMPLES],
               const N64TABLES* tables) {
    if (n > N64_FRAMESAMPLES) {
        VORAL_reporterror("sencoden64 - MAXFRAMES > 16.\n");
        return -1;
    }
    int32_t x[N64_FRAMESAMPLES];
    for (int i = 0; i < N64_FRAMESAMPLES; i++) x[i] = i < n ? samples[i] : 0;
    int codes[N64_FRAMESAMPLES];
    N64CLOSEDLOOP frame = {tables, x, {state[14], state[15]}, 0, 0, codes, state, false};
    choosepredictor(tables, x, frame.history, &frame.predictor, &frame.scale);
    closedloop(&frame);
    retryfar(&frame);
    packframe(frame, out);
    return 0;
}

void sencoden64pair(const int16_t* const samples[2], uint8_t* const out[2], int32_t* const state[2],
                    const N64TABLES* const tables[2]) {
    int32_t x[2][N64_FRAMESAMPLES];
    int codes[2][N64_FRAMESAMPLES];
    N64CLOSEDLOOP frames[2];
    bool searched[2] = {false, false};
    for (int f = 0; f < 2; f++) {
        for (int i = 0; i < N64_FRAMESAMPLES; i++) x[f][i] = samples[f][i];
        frames[f] = {tables[f], x[f], {state[f][14], state[f][15]}, 0, 0, codes[f], state[f], false};
    }
#if VORAL_AVX2
    // both tracks' searches side by side where the processor, codebooks and
    // histories allow it
    if (avx2search(tables[0], frames[0].history) && avx2search(tables[1], frames[1].history)) {
        N64OPENLOOPPAIR search;
        for (int f = 0; f < 2; f++) {
            search.tables[f] = tables[f];
            search.x[f] = x[f];
            search.history[f][0] = frames[f].history[0];
            search.history[f][1] = frames[f].history[1];
        }
        openloopnarrowpair_avx2(&search);
        for (int f = 0; f < 2; f++) {
            searched[f] = search.done[f];
            if (searched[f])
                choosefromsearch(search.residuals[f], search.energies[f], search.extremes[f], &frames[f].predictor,
                                 &frames[f].scale);
        }
    }
#endif
    for (int f = 0; f < 2; f++)
        if (!searched[f]) choosepredictor(tables[f], x[f], frames[f].history, &frames[f].predictor, &frames[f].scale);
    if (!kernel::closedloopnarrow<2>(frames)) {
        closedloop(&frames[0]);
        closedloop(&frames[1]);
    }
    for (int f = 0; f < 2; f++) {
        retryfar(&frames[f]);
        packframe(frames[f], out[f]);
    }
}
