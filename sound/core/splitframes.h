// Splitting interleaved 16-bit stereo frames into two track buffers, the
// last step of every stereo decode.
#pragma once
#include <cstdint>

// `count` frames of host-order 16-bit values, left then right.
void splitstereo16(const void* frames, int64_t count, int16_t* left, int16_t* right);
