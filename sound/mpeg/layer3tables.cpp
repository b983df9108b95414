/*
 * Supplies the constants that the layer III stages look up. Band boundaries, bit widths and band
 * counts are literal tables, while powers, stereo ratios, windows and transform cosines are
 * computed once on first use and then shared read-only. layer3bands maps a sampling frequency
 * index to its row of boundaries, and layer3computed hands out the computed set. Requantisation
 * and stereo limit their indices to the sizes filled in here, so a table and the limit at its
 * users must change together.
 */
#include "sound/mpeg/layer3tables.h"

#include <cmath>

// The rows keep the layout of the tables they come from.
// clang-format off

// Scale factor band boundaries, ISO/IEC 11172-3 table B.8 and ISO/IEC
// 13818-3 table B.2; for MPEG-2.5 at 8 kHz the extension's boundaries,
// bands twice as wide as at 16 kHz, the last ones squeezed to 2 lines.
const LAYER3BANDS layer3bandtable[7] = {
    {{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
     {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192}},
    {{0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
     {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192}},
    {{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
     {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192}},
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192}},
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192}},
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
    {{0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
     {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192}},
};

// Indexed by the 4-bit MPEG-1 scalefaccompress; the first row is the width for long bands 0 to 10,
// the second for bands 11 to 20. Index 11 costs a long granule 11 * 3 + 10 * 1 = 43 bits when
// nothing is reused.
const uint8_t layer3slen[2][16] = {
    {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
    {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3},
};

// Added to the long-band factors when preflag is set. Band 17 with factor 2 and scalefacscale 0
// gives k = 2 + 3 = 5, a gain of 2^(-2.5).
const uint8_t layer3pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// ISO/IEC 13818-3 table B.1 (nr_of_sfb_block); rows 3-5 serve the right
// channel under intensity stereo.
const uint8_t layer3lsfbandcounts[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

// clang-format on

static LAYER3COMPUTED computetables() {
    LAYER3COMPUTED t;
    const double pi = 3.14159265358979323846;
    for (int x = 0; x < 8192; x++) t.pow43[x] = (float)pow((double)x, 4.0 / 3.0);
    // Requantisation counts attenuation in half powers of two and caps it at 63. One step of
    // subblock gain adds 4, which is a factor of 1/4.
    for (int k = 0; k < 64; k++) t.pow2half[k] = (float)pow(2.0, -k / 2.0);
    for (int p = 0; p < 7; p++) {
        // The tangent is unbounded at p = 6, a right angle, so the limit of the ratio is stored
        // directly: everything left, nothing right.
        if (p == 6) {
            t.intensity1[p][0] = 1.0f;
            t.intensity1[p][1] = 0.0f;
        } else {
            double ratio = tan(p * pi / 12.0);
            t.intensity1[p][0] = (float)(ratio / (1.0 + ratio));
            t.intensity1[p][1] = (float)(1.0 / (1.0 + ratio));
        }
    }
    for (int k = 0; k < 32; k++) {
        t.intensity2[0][k] = (float)pow(2.0, -k / 4.0);
        t.intensity2[1][k] = (float)pow(2.0, -k / 2.0);
    }
    // ISO/IEC 11172-3 table B.9: the alias-reduction coefficients c[i]
    static const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; i++) {
        // Dividing by sq makes cs^2 + ca^2 = 1, so each alias butterfly is a rotation. For c =
        // -0.6, cs is about 0.857 and ca about -0.514.
        double sq = sqrt(1.0 + c[i] * c[i]);
        t.aliascs[i] = (float)(1.0 / sq);
        t.aliasca[i] = (float)(c[i] / sq);
    }
    // The first index is the block type. Type 1 starts with the long slope and ends with the short
    // one, type 3 is its mirror image, and type 2 uses only 12 entries. The slopes must match
    // across neighbouring blocks: in the long window, the squares of entries i and i + 18 add up
    // to 1, which overlap-adding relies on.
    for (int i = 0; i < 36; i++) {
        double longwin = sin(pi / 36.0 * (i + 0.5));
        t.window[0][i] = (float)longwin;
        t.window[1][i] = (float)(i < 18 ? longwin : i < 24 ? 1.0 : i < 30 ? sin(pi / 12.0 * (i - 18 + 0.5)) : 0.0);
        t.window[3][i] = (float)(i < 6 ? 0.0 : i < 12 ? sin(pi / 12.0 * (i - 6 + 0.5)) : i < 18 ? 1.0 : longwin);
        t.window[2][i] = (float)(i < 12 ? sin(pi / 12.0 * (i + 0.5)) : 0.0);
    }
    for (int m = 0; m < 9; m++) {
        for (int i = 0; i < 9; i++) t.cos9[m][i] = (float)cos(pi * i * (2 * m + 1) / 18.0);
        // The angles stay below a right angle, at most 17 pi / 36 here and 35 pi / 72 for
        // twiddle18, so the divisions never meet a zero cosine.
        t.twiddle9[m] = (float)(0.5 / cos(pi * (2 * m + 1) / 36.0));
    }
    for (int m = 0; m < 18; m++) t.twiddle18[m] = (float)(0.5 / cos(pi * (2 * m + 1) / 72.0));
    for (int n = 0; n < 6; n++) {
        for (int k = 0; k < 6; k++) t.cos6[n][k] = (float)cos(pi / 6.0 * (n + 0.5) * (k + 0.5));
    }
    return t;
}

// The local static is built by the first call, and C++ guarantees that this happens once even if
// threads race for it. The pointer stays valid until the program ends, so callers may keep it but
// must not free it.
const LAYER3COMPUTED* layer3computed() {
    static const LAYER3COMPUTED tables = computetables();
    return &tables;
}

// Nine sampling frequency indices share seven rows. An index outside 0 to 8 gets the first row, so
// the result is never null.
const LAYER3BANDS* layer3bands(int sampleindex) {
    // MPEG-2.5 at 11.025 and 12 kHz keeps the 16 kHz boundaries
    if (sampleindex == 6 || sampleindex == 7) return &layer3bandtable[5];
    if (sampleindex == 8) return &layer3bandtable[6];
    return &layer3bandtable[sampleindex >= 0 && sampleindex < 6 ? sampleindex : 0];
}
