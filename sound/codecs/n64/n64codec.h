// N64 ADPCM: 16 samples per 9-byte frame (scale and predictor in the first
// byte, then sixteen 4-bit residual codes, the earlier sample in the high
// nibble), predicted with an order-2 codebook of up to 16 predictors that
// travels with the sound. The encoder designs a 4-predictor codebook for
// each track; the decoder rebuilds the encoder's reconstruction exactly.
#pragma once
#include <cstdint>

constexpr int N64_FRAMESAMPLES = 16;
constexpr int N64_FRAMEBYTES = 9;
constexpr int N64_HALF = 8;
constexpr int N64_ROWENTRIES = 10;
constexpr int N64_ORDER = 2;
constexpr int N64_NPRED = 4;         // predictors the encoder designs
constexpr int N64_MAXPRED = 16;      // predictors a frame's index nibble can name
constexpr int N64_BOOKENTRIES = 64;  // 4 predictors x 16 entries
constexpr int N64_BOOKBYTES = 128;
constexpr int N64_LOOPSTATEBYTES = 32;
constexpr int N64_MAXSCALE = 12;

// Prediction rows, per predictor and position k in a half frame: c2[k],
// c1[k], c1[k-1] .. c1[0], 2048, then zeros. The first k + 2 entries
// predict sample k from the two history samples and the k residuals
// before it, in units of 1/2048.
struct N64TABLES {
    int32_t npred;
    int32_t row[N64_MAXPRED][N64_HALF][N64_ROWENTRIES];
    // The rows of the first four predictors divided by 2048, as doubles,
    // for the encoder's predictor search: both halves of a frame and all
    // four predictors side by side (lane = half * 4 + predictor).
    double side[N64_HALF][N64_ROWENTRIES][2 * N64_NPRED];
    // The same rows as 16-bit pairs for multiply-adds of 16-bit operands:
    // pairs[k][t][p] holds entries 2t and 2t + 1 of predictor p's row k,
    // entries past the k + 2 a prediction uses set to zero. `narrow` is 1
    // when no used row's entries add up to 65536 in magnitude, so that no
    // prediction from 16-bit operands leaves 32 bits.
    int16_t pairs[N64_HALF][N64_ROWENTRIES / 2][N64_NPRED][2];
    // later[j][p] holds (c1[j], 0) of predictor p: the weight of a residual
    // in the sum of the j + 1-th position after it.
    int16_t later[N64_HALF - 1][N64_NPRED][2];
    int32_t narrow;
    // The rows of the first four predictors by column, for the closed-loop
    // quantiser's 16-bit multiply-adds: closed[p][0][k] holds (c2[k],
    // c1[k]), the weights of the history (h2, h1) in position k's sum;
    // closed[p][1 + j][k] holds (weight of residual j, 0), zero where k <= j.
    int16_t closed[N64_NPRED][N64_HALF][N64_HALF][2];
};

// One frame's closed-loop quantisation as the encoder's kernels take it:
// the frame's 16 input samples, the previous frame's last two
// reconstructed samples, the chosen predictor and scale; the kernel fills
// in the codes and the reconstruction, and sets `far` when a code was
// clamped by 2 or more from its unclamped value.
struct N64CLOSEDLOOP {
    const N64TABLES* tables;
    const int32_t* x;
    int32_t history[2];
    int predictor, scale;
    int* codes;
    int32_t* reconstructed;
    bool far;
};

// Designs the 4-predictor codebook of `count` samples (host-order Q11
// entries: predictor p's c2[0..7] at 16p, its c1[0..7] at 16p + 8) and the
// encoder tables built from it, a galloc block released with
// n64freetables. `workspace`, when given, holds n64designworkspace(count)
// bytes aligned to 8 that the design may overwrite; without it the design
// allocates its own. Returns 1, or 0 when memory runs out (last error set).
int n64designbook(const int16_t* samples, int32_t count, int16_t book[N64_BOOKENTRIES], N64TABLES** tables,
                  void* workspace = nullptr);

// The workspace the design of `count` samples uses: 16 bytes for each
// frame it analyses.
int64_t n64designworkspace(int32_t count);

// The rows of a codebook of `npred` order-2 predictors (1..16), 16
// host-order entries each.
void n64tablesfrombook(const int16_t* book, int npred, N64TABLES* tables);

void n64freetables(N64TABLES* tables);

// Encodes n <= 16 samples (zeros fill the frame) into 9 bytes. `state`
// holds the 16 reconstructed samples of the previous frame (zeros before
// the first) and receives this frame's. Returns 0, or -1 with
// "sencoden64 - MAXFRAMES > 16.\n" when n > 16.
int sencoden64(const int16_t* samples, uint8_t out[N64_FRAMEBYTES], int n, int32_t state[N64_FRAMESAMPLES],
               const N64TABLES* tables);

// Encodes one whole frame of each of two tracks, side by side so that
// their dependency chains overlap: the same bytes and states as
// sencoden64 on each.
void sencoden64pair(const int16_t* const samples[2], uint8_t* const out[2], int32_t* const state[2],
                    const N64TABLES* const tables[2]);

// Decodes one frame with the same state the encoder keeps: the history
// runs unclamped, only the 16-bit output is clamped. Returns 1, or 0 when
// the frame names a predictor the codebook does not hold.
int n64decodeframe(const uint8_t frame[N64_FRAMEBYTES], int16_t out[N64_FRAMESAMPLES], int32_t state[N64_FRAMESAMPLES],
                   const N64TABLES* tables);
