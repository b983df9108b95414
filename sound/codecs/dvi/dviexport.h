// The dvi_int row of the export dispatcher.
#pragma once
#include "sound/codecs/sampleexport.h"

// Encodes frames start..last of one or two tracks: one channel packs
// sample pairs high nibble first (an odd last sample leaves the low nibble
// 0), two channels put one frame in a byte, track 0 high. Returns -1, or 0
// for any other track count.
SAMPLEEXPORTFN exportdvi;
