// The Microsoft Wave module (slot 1): uncompressed 8-bit unsigned and
// 16-bit signed little-endian PCM, one element, one timbre, up to 2 tracks.
#pragma once
#include <cstdint>

#include "sound/formats/formattable.h"

extern const VORALFORMAT waveformat;

// Position of the first occurrence of the four bytes of `identifier`
// (read big-endian, so "data" is 0x64617461) anywhere in the file, with
// the file left there; -1 when there is none.
int32_t findchunk(GFILE* file, uint32_t identifier);
