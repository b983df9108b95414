// Sample readers of the representations layer1, layer2 and layer3: gather
// the frames that cover samples first..last from the file's position,
// decode them from memory and store them de-interleaved in the track buffers.
#pragma once
#include "sound/codecs/samplecodec.h"

// Positions and states are not used.
SAMPLEREADFN readlayer1samples;
SAMPLEREADFN readlayer2samples;
SAMPLEREADFN readlayer3samples;

// The same decode with the stream's first `skip` samples dropped: `count`
// samples per channel from sample `skip` on into buffers[0..numchannels-1]
// (1 or 2). 1, or 0 with the last error set.
int readmpegafter(GFILE* file, int32_t skip, int32_t count, int numchannels, int16_t* buffers[VORAL_MAXTRACKS]);
