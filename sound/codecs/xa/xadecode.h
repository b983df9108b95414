// Decoders of the 4-bit ADPCM block forms: 28 samples per block, each
// predicted from the last two outputs with the block's filter and shift
// (header byte: filter in the high nibble, shift in the low nibble).
//
// Filter numbers outside a form's table decode without prediction, and VAG
// shifts 13..15 keep the same formula (a finer step), so damaged blocks
// give bounded noise instead of undefined arithmetic.
#pragma once
#include <cstdint>

#include "sound/codecs/xa/xatables.h"
#include "sound/codecs/samplecodec.h"

// Decodes ceil(n / 28) mono QV-XA blocks of 15 bytes into 28 samples each;
// hist1 / hist2 (the last and second-last output) are carried in and out.
// The output rounds toward minus infinity and saturates. n <= 0 does nothing.
void qvxadecode(int32_t n, int16_t* hist1, int16_t* hist2, const uint8_t* blocks, int16_t* out);

// The same for stereo blocks of 30 bytes; this form rounds to nearest.
void qvxadecodestereo(int32_t n, int16_t* lefthist1, int16_t* lefthist2, int16_t* righthist1, int16_t* righthist2,
                      const uint8_t* blocks, int16_t* left, int16_t* right);

// One 16-byte CD-XA sound unit into 28 samples (low nibble first).
void cdxadecodeunit(int32_t* hist2, int32_t* hist1, const uint8_t* unit, int16_t* out);

// One 16-byte VAG block into 28 samples, with the history of `state`. The
// output is the low 16 bits of each value; the history keeps 32 bits.
void vagdecodeblock(SCOMPSTATE* state, const uint8_t* block, int16_t* out);

// ceil(n / 28) VAG blocks. Loop marks found in the flag bytes (6: loop
// start at the block's first sample, 3: loop end after the block; later
// blocks win) are returned, -1 when none.
void vagdecode(int32_t n, SCOMPSTATE* state, const uint8_t* blocks, int16_t* out, int32_t* loopstart, int32_t* loopend);
