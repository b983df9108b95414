// Reader of N64 ADPCM sample data, the n64_blk row of the import
// dispatcher.
#pragma once
#include "sound/codecs/samplecodec.h"

// For each track: seeks to a non-zero position entry, then decodes 9-byte
// frames of 16 samples from `first` to `last` with the codebook the
// caller put in the track's state (`book`, `booksize`, `booknpred`,
// `bookorder`). The state's `hist2`/`hist1` carry the last two
// reconstructed samples (unclamped) between calls. When the state's
// `vagloopend` > 0, the 16 state values after the frame holding
// `vagloopstart` are kept in its `loopstate` in the form the exporter
// gives the timbre. Returns 1, or 0 with the last error set.
SAMPLEREADFN readn64block;
