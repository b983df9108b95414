// The Microsoft Wave module (slot 1): uncompressed 8-bit unsigned and
// 16-bit signed little-endian PCM, one element, one timbre, up to 2 tracks.
#pragma once
#include <cstdint>

#include "sound/formats/formattable.h"
#include "sound/core/soundwindows.h"
#include "sound/formats/pcmrun.h"

extern const VORALFORMAT waveformat;

// Where the frames of the element waveinfo described lie: 1, or 0 when
// they cannot be read a window at a time.
int wavepcmrun(GFILE* file, const STIMBRE* timbre, PCMRUN* run);

// Position of the first occurrence of the four bytes of `identifier`
// (read big-endian, so "data" is 0x64617461) anywhere in the file, with
// the file left there; -1 when there is none.
int32_t findchunk(GFILE* file, uint32_t identifier);

// The first loop of the file's sampler chunk ("smpl"), as inclusive sample
// frames: 1 with the loop, 0 when there is no chunk or it holds no loop,
// -1 for a chunk cut short or a loop that ends before it starts.
int wavereadloop(GFILE* file, int32_t* start, int32_t* end);

// Appends a sampler chunk of one forward loop, played for ever, to a Wave
// file the module has written, and patches the RIFF size. 1, or 0 with a
// message.
int waveappendloop(GFILE* file, int32_t start, int32_t end, int32_t samplerate);

// The module's write of element `element`, its samples from the source's
// windows instead of the timbre's buffers when `source` is given: the same
// bytes, the same checks and messages.
int wavewritewindows(SINSTANCE* instance, const SINFO* sinfo, int element, const SOUNDWINDOWS* source);
