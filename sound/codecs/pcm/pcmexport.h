// Exporters of uncompressed PCM sample data, rows of the export dispatcher.
#pragma once
#include "sound/codecs/samplecodec.h"

// Interleaved: results -1, offsets untouched.
SAMPLEEXPORTFN exportinterleaved16le;
SAMPLEEXPORTFN exportinterleaved16be;
SAMPLEEXPORTFN exportinterleaveds8;
SAMPLEEXPORTFN exportinterleavedu8;

// Block: results -1, offsets[t] = where track t starts.
SAMPLEEXPORTFN exportblock16be;
SAMPLEEXPORTFN exportblock16le;
SAMPLEEXPORTFN exportblocks8;

// Bytes `frames` frames of `tracks` tracks take in 16-bit and 8-bit forms.
int64_t pcm16size(int64_t frames, int64_t tracks);
int64_t pcm8size(int64_t frames, int64_t tracks);
