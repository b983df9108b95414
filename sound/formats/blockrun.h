// Where a file's sample data lie for reading them a window at a time, for
// the formats whose codecs decode whole units (ADPCM blocks, CD-XA
// sectors) and for raw files: what each module tells the window reader of
// the element its info last described.
#pragma once
#include <cstdint>

#include "sound/codecs/samplecodec.h"

struct BLOCKRUN {
    int32_t position;    // the first byte of unit 0
    int32_t unitbytes;   // bytes of one unit, every track's share
    int32_t unitframes;  // frames of every track one unit holds
};

// The units of the timbre's frames: 1, or 0 when they cannot be read a
// window at a time (the read of the whole sound then gives the reason).
int vagblockrun(GFILE* file, const STIMBRE* timbre, BLOCKRUN* run);
int cdxablockrun(GFILE* file, const STIMBRE* timbre, BLOCKRUN* run);

// The frames a raw file holds in the representation and channel count the
// caller put in the timbre, as its read counts them; -1 for a description
// it refuses (with the read's message).
int32_t rawframes(GFILE* file, const STIMBRE* timbre);
