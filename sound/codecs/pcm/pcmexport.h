// Exporters of uncompressed PCM sample data, rows of the export dispatcher.
#pragma once
#include "sound/codecs/sampleexport.h"

// Interleaved: results -1, offsets untouched.
SAMPLEEXPORTFN exportinterleaved16le;
SAMPLEEXPORTFN exportinterleaved16be;
SAMPLEEXPORTFN exportinterleaveds8;
SAMPLEEXPORTFN exportinterleavedu8;

// Block: results -1, offsets[t] = where track t starts.
SAMPLEEXPORTFN exportblock16be;
SAMPLEEXPORTFN exportblock16le;
SAMPLEEXPORTFN exportblocks8;
