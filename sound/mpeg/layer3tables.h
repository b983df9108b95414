// Constant tables of layer III: the standard's published values and the
// values computed from its formulas (powers, windows, transform constants).
#pragma once
#include <cstdint>

#include "sound/mpeg/layer3internal.h"

extern const LAYER3BANDS layer3bandtable[7];  // 44.1, 48, 32, 22.05, 24, 16, 8 kHz
extern const uint8_t layer3slen[2][16];       // MPEG-1 slen1, slen2 by scalefac_compress
extern const uint8_t layer3pretab[22];
extern const uint8_t layer3lsfbandcounts[6][3][4];  // MPEG-2 bands per slen group: [row][long, short, mixed][group]

// Tables computed once from the standard's formulas.
struct LAYER3COMPUTED {
    float pow43[8192];        // |x|^(4/3)
    float pow2half[64];       // 2^(-k/2)
    float intensity1[7][2];   // MPEG-1 left and right factors by position
    float intensity2[2][32];  // MPEG-2 2^(-k/4), 2^(-k/2) by intensity_scale
    float aliascs[8], aliasca[8];
    float window[4][36];  // IMDCT windows by block type (type 2: 12 values)
    float cos9[9][9];     // cos(pi i (2m + 1) / 18): the 9-point DCT-III of the IMDCT
    float twiddle9[9];    // 1 / (2 cos((2m + 1) pi / 36))
    float twiddle18[18];  // 1 / (2 cos((2m + 1) pi / 72))
    float cos6[6][6];     // 6-point transform of the 12-point IMDCT
};

const LAYER3COMPUTED* layer3computed();
