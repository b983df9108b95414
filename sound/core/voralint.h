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

// Most-significant-first bit reader over the first `bitlimit` bits of a
// byte string. It fails soft: a read that would pass the limit returns 0
// and touches no byte, and the position still moves on, so a caller checks
// bitpos > bitlimit once per stage instead of testing every read.
struct bitreader {
    const uint8_t* bytes;
    uint32_t bitpos;
    uint32_t bitlimit;
};
uint32_t getbits(bitreader* reader, int n);  // 1 <= n <= 25
