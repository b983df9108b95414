// Constant tables of the layer I and II decoders.
#pragma once
#include <cstdint>

// Quantiser step times scale factor, by row (quantiser class) and scale
// factor index; see layer12tables.cpp for the rows.
extern const float requantfloat[27][64];
extern const int32_t requantfixed[27][64];
// requantfixed's entries as 16-bit subband samples, for the grouped levels.
extern const int16_t requantgrouped16[27][64];

// Grouped codewords to the rows of their three levels.
extern const uint8_t degroup3[32][3];
extern const uint8_t degroup5[128][3];
extern const uint8_t degroup9[1024][3];

// One allocation code of a layer II subband: a grouped quantiser (levels 3,
// 5 or 9, one `bits`-bit codeword for three samples) or an ungrouped one
// (three `bits`-bit codes x, each standing for the level x + cls, cls < 0).
struct L2QUANT {
    int16_t bits;
    int16_t cls;
};

// A subband's allocation field width and its codes 1 .. 2^nbal - 1.
struct L2SUBBAND {
    int nbal;
    const L2QUANT* codes;  // codes[k - 1] describes allocation code k
};

struct L2ALLOCTABLE {
    int sblimit;
    const L2SUBBAND* subbands;
};

// The four MPEG-1 tables (11172-3 Table 3-B.2a to d) and the
// low-sampling-frequency table of 13818-3.
extern const L2ALLOCTABLE layer2alloctables[5];
enum { L2TABLE_A = 0, L2TABLE_B = 1, L2TABLE_C = 2, L2TABLE_D = 3, L2TABLE_LSF = 4 };

// MPEG-1 table choice by [sampling index * 2 + (two channels)][bitrate index].
extern const uint8_t layer2tablechoice[6][16];
