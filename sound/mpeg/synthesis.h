// The polyphase synthesis filterbank on its two number formats.
//
// The V history of each channel lives in two halves of 17 rows by 16 ring
// columns. A new slot at ring column b stores the 33 DCT outputs that the
// matrixing's symmetries leave independent: y[16..31] (rows 0..15) in half
// b & 1 and y[16..0] (rows 0..16) in the other half. Reading half b & 1
// then gives, in every column, exactly the values its slot contributes at
// its age (even ages the first set, odd ages the second), so output sample
// j is one 16-term dot product of a row with a rotated window row.
#pragma once
#include <cstdint>

enum { SYNTH_HALF = 288 };  // 17 rows of 16 columns, padded

// 1 when the 16-bit path is in use; set before main by the processor probe
// and the VORAL_SYNTH environment variable ("float" or "fixed").
extern int mmxpresent;
int probemmx();

// One channel's step: `halves` is the channel's history, `b` the ring index
// already moved to the new slot, `x` the channel's 32 subband samples; the
// 32 samples go to out[0..31].
void synthfloatchannel(float (*halves)[SYNTH_HALF], int b, const float* x, int16_t* out);
void synthfixedchannel(int16_t (*halves)[SYNTH_HALF], int b, const int16_t* x, int16_t* out);

// The two implementations of the 16-bit path; synthfixedchannel uses the
// first where the processor has SSE2. Both give the same samples.
void synthfixedchannelsse2(int16_t (*halves)[SYNTH_HALF], int b, const int16_t* x, int16_t* out);
void synthfixedchannelplain(int16_t (*halves)[SYNTH_HALF], int b, const int16_t* x, int16_t* out);
