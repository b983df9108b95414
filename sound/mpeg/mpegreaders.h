// Sample readers of the representations layer1, layer2 and layer3: gather
// the frames that cover samples first..last from the file's position,
// decode them from memory and store them de-interleaved in the track buffers.
#pragma once
#include <cstdint>

#include "support/gfile.h"

int readlayer1samples(GFILE* file, int32_t first, int32_t last, int numchannels, int16_t** buffers);
int readlayer2samples(GFILE* file, int32_t first, int32_t last, int numchannels, int16_t** buffers);
int readlayer3samples(GFILE* file, int32_t first, int32_t last, int numchannels, int16_t** buffers);
