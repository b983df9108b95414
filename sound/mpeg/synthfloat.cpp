// Floating-point synthesis: single-precision V history, window values that
// are exact floats, products and sums in double precision, round to nearest
// (ties to even) and clip.
#include "sound/mpeg/synthesis.h"
#include "sound/mpeg/synthtables.h"

#include "sound/mpeg/synthfloat_plain.h"
#include "sound/mpeg/synthfloat_sse2.h"

// The fixed-count loops run once per call and channel; the release build
// (-O2) does not unroll them by itself, and their counters would cost as
// much as the arithmetic.
namespace {

// The fast DCT y[k] = sum x[n] cos((2n + 1) k pi / 64): each stage splits
// every block of N values into the sums and the scaled differences of its
// mirrored pairs (the differences scaled by 1 / (2 cos((2n + 1) pi / 2N))),
// down to blocks of 2; then every level is recombined, the even outputs
// from the sums' transform and the odd ones as adjacent pairs of the
// differences' transform. Results are stored as floats between the stages;
// a float sum rounded from double is the float sum, so sums use float
// arithmetic while the differences and their products use double.
template <int n>
inline void dctjoin(const float* t, float* y) {
    constexpr int half = n / 2;
#pragma GCC unroll 16
    for (int k = 0; k < half - 1; k++) {
        y[2 * k] = t[k];
        y[2 * k + 1] = t[half + k] + t[half + k + 1];
    }
    y[n - 2] = t[half - 1];
    y[n - 1] = t[n - 1];
}

void fastdct32(const float* x, float* y) {
    alignas(16) float a[32], b[32];
    kernel::synthdctsplit<32>(x, a, synthdctbutterfly);
#pragma GCC unroll 16
    for (int o = 0; o < 32; o += 16) kernel::synthdctsplit<16>(a + o, b + o, synthdctbutterfly + 16);
#pragma GCC unroll 16
    for (int o = 0; o < 32; o += 8) kernel::synthdctsplit<8>(b + o, a + o, synthdctbutterfly + 24);
#pragma GCC unroll 16
    for (int o = 0; o < 32; o += 4) kernel::synthdctsplit<4>(a + o, b + o, synthdctbutterfly + 28);
#pragma GCC unroll 16
    for (int o = 0; o < 32; o += 2) kernel::synthdctsplit<2>(b + o, a + o, synthdctbutterfly + 30);
// Blocks of 2 need no joining: their transform is (sum, scaled difference).
#pragma GCC unroll 16
    for (int o = 0; o < 32; o += 4) dctjoin<4>(a + o, b + o);
#pragma GCC unroll 16
    for (int o = 0; o < 32; o += 8) dctjoin<8>(b + o, a + o);
#pragma GCC unroll 16
    for (int o = 0; o < 32; o += 16) dctjoin<16>(a + o, b + o);
    dctjoin<32>(b, y);
}

}  // namespace

void synthfloatchannel(float (*halves)[SYNTH_HALF], int b, const float* x, int16_t* out) {
    float y[32];
    fastdct32(x, y);

    float* recent = halves[b & 1];
    float* older = halves[(b & 1) ^ 1];
#pragma GCC unroll 16
    for (int r = 0; r < 16; r++) recent[r * 16 + b] = y[16 + r];
#pragma GCC unroll 16
    for (int r = 0; r <= 16; r++) older[r * 16 + b] = y[16 - r];

    // Output j reads row j (j <= 16) or row 32 - j. Row 16's even-age
    // columns were never written and stay zero, so sample 16's sum holds
    // only its eight odd-age products.
    kernel::synthwindow(recent, 16 - b, out);
}
