// Scale factors: MPEG-1 by slen1/slen2 and scfsi reuse, MPEG-2 by the four
// slen groups of the low-sampling-frequency extension.
#include <cstring>

#include "sound/mpeg/layer3internal.h"
#include "sound/mpeg/layer3tables.h"

// MPEG-1 stores a 4-bit index that selects two bit widths: slen1 for the lower bands and slen2 for
// the upper ones. Index 11, for example, gives 3 bits and 1 bit. Bands that a block layout doesn't
// use keep their old contents, which is harmless because requantisation skips them for the same
// layout.
static void readmpeg1(const LAYER3GRANULE* g, int gr, int scfsi, LAYER3BITS* bits, LAYER3SCALEFACTORS* sf) {
    int slen1 = layer3slen[0][g->scalefaccompress];
    int slen2 = layer3slen[1][g->scalefaccompress];
    if (g->blocktype == 2) {
        int firstshort = 0;
        if (g->mixedblock) {
            for (int b = 0; b < 8; b++) sf->longband[b] = layer3getbits(bits, slen1);
            firstshort = 3;
        }
        for (int b = firstshort; b < 12; b++) {
            int slen = b < 6 ? slen1 : slen2;
            for (int w = 0; w < 3; w++) sf->shortband[b][w] = layer3getbits(bits, slen);
        }
        // No factor is transmitted for the top short band, but requantisation still reads its
        // entry, so it must be zero rather than a leftover.
        memset(sf->shortband[12], 0, 3);
        return;
    }
    static const int groupstart[5] = {0, 6, 11, 16, 21};
    // The highest of the four scfsi bits belongs to the lowest group. With scfsi = 8, granule 1
    // reads nothing for bands 0 to 5 and reads bands 6 to 20 afresh. This works only if both
    // granules are read in order into the same record.
    for (int group = 0; group < 4; group++) {
        if (gr == 1 && (scfsi & (8 >> group))) continue;  // granule 0's values stand
        int slen = group < 2 ? slen1 : slen2;
        for (int b = groupstart[group]; b < groupstart[group + 1]; b++) sf->longband[b] = layer3getbits(bits, slen);
    }
    sf->longband[21] = sf->longband[22] = 0;
}

// Splits MPEG-2 scalefac_compress into the four slen values and the row of
// the band-count table; the right channel of an intensity-coded granule has
// its own split.
static int lsfsplit(int compress, bool intensityright, int slen[4], int* preflag) {
    *preflag = 0;
    // Rows 1 and 4 still count bands in the fourth group, so its width must be defined even where
    // the split yields only three widths.
    slen[3] = 0;
    if (intensityright) {
        // The low bit is dropped here because it isn't part of the split: the stereo stage uses it
        // to choose the intensity step. The remaining value, 0 to 255, is a mixed-radix number; c
        // = 179 gives widths 4, 5 and 5.
        int c = compress >> 1;
        if (c < 180) {
            slen[0] = c / 36;
            slen[1] = c % 36 / 6;
            slen[2] = c % 36 % 6;
            return 3;
        }
        if (c < 244) {
            c -= 180;
            slen[0] = (c & 63) >> 4;
            slen[1] = (c & 15) >> 2;
            slen[2] = c & 3;
            return 4;
        }
        c -= 244;
        slen[0] = c / 3;
        slen[1] = c % 3;
        slen[2] = 0;
        return 5;
    }
    // Compress 399 gives 24 in the upper bits, hence widths 4 and 4, and 15 in the lower four,
    // hence 3 and 3.
    if (compress < 400) {
        slen[0] = (compress >> 4) / 5;
        slen[1] = (compress >> 4) % 5;
        slen[2] = (compress & 15) >> 2;
        slen[3] = compress & 3;
        return 0;
    }
    if (compress < 500) {
        int c = compress - 400;
        slen[0] = (c >> 2) / 5;
        slen[1] = (c >> 2) % 5;
        slen[2] = c & 3;
        return 1;
    }
    int c = compress - 500;
    slen[0] = c / 3;
    slen[1] = c % 3;
    slen[2] = 0;
    *preflag = 1;
    return 2;
}

static void readmpeg2(const LAYER3HEADER* header, LAYER3GRANULE* g, int ch, LAYER3BITS* bits, LAYER3SCALEFACTORS* sf) {
    bool intensityright = ch == 1 && header->mode == 1 && (header->modeext & 1);
    int slen[4];
    // The preflag left at 0 by the side information gets its real value here, so requantisation
    // must run after this stage.
    int row = lsfsplit(g->scalefaccompress, intensityright, slen, &g->preflag);
    int form = g->blocktype == 2 ? (g->mixedblock ? 2 : 1) : 0;
    // Each row of the band-count table adds up to 21 values for long, 36 for short and 33 for
    // mixed granules, so 45 entries are enough.
    uint8_t values[45], illegal[45];
    int n = 0;
    for (int group = 0; group < 4; group++) {
        int count = layer3lsfbandcounts[row][form][group];
        for (int k = 0; k < count; k++, n++) {
            values[n] = (uint8_t)layer3getbits(bits, slen[group]);
            illegal[n] = 7;
        }
    }
    // Nothing carries over from an earlier granule in MPEG-2; clearing first also leaves the top
    // bands, which have no factor, at zero.
    memset(sf->longband, 0, sizeof sf->longband);
    memset(sf->shortband, 0, sizeof sf->shortband);
    memset(sf->illegallong, 255, sizeof sf->illegallong);
    memset(sf->illegalshort, 255, sizeof sf->illegalshort);
    int k = 0;
    if (form == 0) {
        for (int b = 0; b < 21; b++, k++) {
            sf->longband[b] = values[k];
            sf->illegallong[b] = illegal[k];
        }
        return;
    }
    int firstshort = 0;
    if (form == 2) {  // the long part is 36 lines: six bands at these rates
        for (int b = 0; b < 6; b++, k++) {
            sf->longband[b] = values[k];
            sf->illegallong[b] = illegal[k];
        }
        firstshort = 3;
    }
    for (int b = firstshort; b < 12; b++) {
        for (int w = 0; w < 3; w++, k++) sf->shortband[b][w] = values[k];
        sf->illegalshort[b] = illegal[k - 1];
    }
}

void layer3readscalefactors(const LAYER3HEADER* header, LAYER3GRANULE* granule, int ch, int gr, int scfsi,
                            LAYER3BITS* bits, LAYER3SCALEFACTORS* scalefactors) {
    if (header->lsf) {
        readmpeg2(header, granule, ch, bits, scalefactors);
        return;
    }
    readmpeg1(granule, gr, scfsi, bits, scalefactors);
    memset(scalefactors->illegallong, 7, sizeof scalefactors->illegallong);
    memset(scalefactors->illegalshort, 7, sizeof scalefactors->illegalshort);
}
