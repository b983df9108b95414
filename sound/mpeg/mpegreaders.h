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

// The same decode a window at a time, through the file: the frames from the
// file's position are read a block at a time, so a stream of any length
// holds only one block. Opens with the first `skip` samples dropped;
// `count` samples per channel follow, decoded `chunk` samples a call as
// the layer's reader decodes them (the same samples, damaged frames too).
// Null after reporting why.
struct MPEGSTREAM;
MPEGSTREAM* mpegopenstream(GFILE* file, int32_t skip, int32_t count, int numchannels, int32_t chunk);

// The next `count` samples per channel into buffers[t] + at. 1, or 0 with
// the last error set.
int mpegreadstream(MPEGSTREAM* stream, int32_t count, int16_t* buffers[VORAL_MAXTRACKS], int32_t at);

void mpegclosestream(MPEGSTREAM* stream);
