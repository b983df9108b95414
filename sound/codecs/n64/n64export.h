// Exporter of N64 ADPCM sample data, the n64_blk row of the export
// dispatcher: per track a codebook designed from the range, then 9-byte
// frames of 16 samples.
#pragma once
#include "sound/codecs/samplecodec.h"

// For each track in order: designs the codebook and leaves it in the
// timbre (`bookorder` 2, `booknpred` 4, `booksize` 128, `book` with
// big-endian entries), encodes frames start..last from a zero state, and,
// when the track's state has `vagloopend` > 0, keeps the 16 state values
// after the frame holding `vagloopstart` (clamped to +-32767, big-endian)
// in `loopstate`. Sets `encodedsize`[0] to the bytes per track. Blocks the
// timbre held before are released. Result: the bytes written, or 0 with
// the last error set.
SAMPLEEXPORTFN exportn64;

// Bytes `frames` frames of `tracks` tracks take: 9-byte frames of 16.
int64_t n64size(int64_t frames, int64_t tracks);
