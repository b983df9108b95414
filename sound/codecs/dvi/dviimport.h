// Readers of dvi_int sample data (two codes per byte, no block headers)
// for the sample import dispatcher. The file is positioned at the first
// data byte; `first` and `last` are inclusive sample indices; `states` holds
// one reset-before-use SCOMPSTATE per channel and `buffers` the channels'
// 16-bit sample buffers.
#pragma once
#include "sound/codecs/samplecodec.h"

// One channel: sample 2k in the high nibble of byte k, 2k+1 in the low.
int readdvimono(GFILE* file, int32_t first, int32_t last, SCOMPSTATE* const* states, int16_t* const* buffers);

// Two channels: one byte per frame, channel 0 in the high nibble.
int readdvistereo(GFILE* file, int32_t first, int32_t last, SCOMPSTATE* const* states, int16_t* const* buffers);

// The dvi_int row of the import dispatcher: the mono reader for one track,
// the stereo reader for two (the dispatcher refuses any other count).
SAMPLEREADFN readdvi;
