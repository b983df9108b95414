// DVI (IMA) ADPCM: one 4-bit code per 16-bit sample, a continuous
// predictor per channel held in the channel's SCOMPSTATE (`hist1` the
// predictor, `stepindex` 0..88). A reset state is the start of every
// stream; nothing else is stored with the data.
#pragma once
#include <cstdint>

#include "sound/codecs/samplecodec.h"

// Code 0..15 for a difference at the given step: bit 3 the sign, bits 2..0
// the magnitude in quarters of the step.
int dviquantize(int32_t step, int32_t diff);

// The signed difference a code stands for at the given step.
int32_t dvidequantize(int32_t step, int code);

// Encodes one sample and advances the state; returns the code.
int dviencode(int32_t sample, SCOMPSTATE* state);

// Decodes the low four bits of `code` and advances the state; returns the
// reconstructed sample.
int32_t dvidecode(int code, SCOMPSTATE* state);
