// Sample readers of the representations layer1, layer2 and layer3: gather
// the frames that cover samples first..last from the file's position,
// decode them from memory and store them de-interleaved in the track buffers.
#pragma once
#include <cstdint>

#include "sound/core/voralint.h"

// The dispatcher's reader shape (SAMPLEREADER); positions and states are not used.
int readlayer1samples(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last,
                      int numchannels, SCOMPSTATE* states[VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]);
int readlayer2samples(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last,
                      int numchannels, SCOMPSTATE* states[VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]);
int readlayer3samples(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last,
                      int numchannels, SCOMPSTATE* states[VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]);
