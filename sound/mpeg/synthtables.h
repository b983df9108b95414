// Constant tables of the synthesis filterbank (synthtables.cpp).
#pragma once
#include <cstdint>

extern const double synthwindowdouble[32][32];
extern const int16_t synthwindowfixed[32][32];
extern const double synthdctbutterfly[31];
extern const int16_t synthdcteven[16][16];
extern const int16_t synthdctodd[16][16];
