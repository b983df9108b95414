// Readers of uncompressed PCM sample data, rows of the import dispatcher.
#pragma once
#include "sound/codecs/samplecodec.h"

// Interleaved: one frame after another, one value per track in track order.
SAMPLEREADFN readinterleaved16le;
SAMPLEREADFN readinterleaved16be;
SAMPLEREADFN readinterleaveds8;
SAMPLEREADFN readinterleavedu8;

// Block: each track's values as one run.
SAMPLEREADFN readblock16be;
SAMPLEREADFN readblock16le;
SAMPLEREADFN readblocks8;
