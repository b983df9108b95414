// The dvi_int row of the export dispatcher.
#pragma once
#include "sound/codecs/samplecodec.h"

// Encodes frames start..last of one or two tracks: one channel packs
// sample pairs high nibble first (an odd last sample leaves the low nibble
// 0), two channels put one frame in a byte, track 0 high. Returns -1, or 0
// for any other track count.
SAMPLEEXPORTFN exportdvi;

// Bytes `frames` frames of `tracks` tracks take: two codes a byte, an odd
// mono frame count filled up to a whole byte.
int64_t dvisize(int64_t frames, int64_t tracks);
