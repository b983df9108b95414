// Constant tables of the DVI (IMA) ADPCM codec.
#pragma once
#include <cstdint>

enum { DVI_NUMSTEPS = 89 };

extern const int32_t dvisteptable[DVI_NUMSTEPS];
extern const int32_t dviindextable[8];
