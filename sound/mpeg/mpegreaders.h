// Sample readers of the representations layer1, layer2 and layer3: gather
// the frames that cover samples first..last from the file's position,
// decode them from memory and store them de-interleaved in the track buffers.
#pragma once
#include "sound/codecs/samplecodec.h"

// Positions and states are not used.
SAMPLEREADFN readlayer1samples;
SAMPLEREADFN readlayer2samples;
SAMPLEREADFN readlayer3samples;
