// Internal interface of VORAL shared by the core, the codecs and the
// format modules: the SINFO utilities and the bit reader.
#pragma once
#include <cstdint>

#include "sound/core/voral.h"

int copysinfo(SINFO* destination, const SINFO* source);
int VORAL_allocsamples(STIMBRE* timbre);
void defaulttrackangles(STIMBRE* timbre);
// The standard direction of `track` among `numchannels` tracks (1..4), in
// 1/65536 turn; 0 outside that range.
int32_t standardtrackangle(int numchannels, int track);
