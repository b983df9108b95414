// The polyphase synthesis filterbank on its two number formats.
//
// The float path keeps the V history of each channel in two halves of 17
// rows by 16 ring columns. A new slot at ring column b stores the 33 DCT
// outputs that the matrixing's symmetries leave independent: y[16..31]
// (rows 0..15) in half b & 1 and y[16..0] (rows 0..16) in the other half.
// Reading half b & 1 then gives, in every column, exactly the values its
// slot contributes at its age (even ages the first set, odd ages the
// second), so output sample j is one 16-term dot product of a row with a
// rotated window row.
#pragma once
#include <cstdint>

#include "sound/core/simd.h"

enum { SYNTH_HALF = 288 };  // 17 rows of 16 columns, padded

// The 16-bit path's right shifts round to nearest (half added first):
// plain truncation toward minus infinity biases each stage by half a unit,
// which adds up to about 2 units on every sample and 40 on sample 16, well
// past the limited-accuracy bound.
constexpr int32_t SYNTH_ROUND13 = 1 << 12, SYNTH_ROUND14 = 1 << 13, SYNTH_ROUND16 = 1 << 15;

// The 16-bit path keeps the same values, each column's 17 rows spread out
// to the 32 output samples that read them (output j reads row j, or 32 - j
// past 16), with the columns of a ring pair 2p, 2p + 1 side by side: one
// multiply-add then takes two columns of four outputs, and a new slot's
// values are stored in whole vectors. The pair of an odd column is stored
// with the next call's (even) column; meanwhile its values wait in
// `pending`. Output 16 reads `middle`, row 16 of each half.
struct SYNTHFIXEDHISTORY {
    alignas(16) int16_t pairs[2][8][32][2];  // [half][column pair][output][column within the pair]
    alignas(16) int16_t pending[2][32];      // [half][output]
    alignas(16) int16_t middle[2][16];       // [half][column]
};

// One channel's step: `halves` or `history` is the channel's history, `b`
// the ring index already moved to the new slot (one below the last call's,
// modulo 16, as the decoder steps it), `x` the channel's 32 subband
// samples; the 32 samples go to out[0..31].
void synthfloatchannel(float (*halves)[SYNTH_HALF], int b, const float* x, int16_t* out);

// The two kernels of the 16-bit path's step; both give the same samples
// and leave the same history.
namespace plain {
void synthfixedchannel(SYNTHFIXEDHISTORY* history, int b, const int16_t* x, int16_t* out);
}
#if VORAL_SSE2
namespace sse2 {
void synthfixedchannel(SYNTHFIXEDHISTORY* history, int b, const int16_t* x, int16_t* out);
}
#endif

inline void synthfixedchannel(SYNTHFIXEDHISTORY* history, int b, const int16_t* x, int16_t* out) {
    kernel::synthfixedchannel(history, b, x, out);
}
