// Sample representations: their names, which formats can export them, and
// the nearest exportable code for a timbre.
#include "sound/core/voralint.h"
#include "support/gmem.h"

// Both name tables keep 40-character slots.
static const char shortnames[VORAL_NUMSAMPLEREPS][40] = {
    "s16l_int", "s16b_int", "s8_int", "qvxa_int", "vp_blk",  "vag_blk", "n64_blk", "s16b_blk", "s16l_blk",
    "s8_blk",   "qvxa_blk", "u8_int", "cdxa",     "dvi_int", "layer1",  "layer2",  "layer3",
};

static const char longnames[VORAL_NUMSAMPLEREPS][40] = {
    "Signed 16-Bit Little-Endian Interleaved",
    "Signed 16-Bit Big-Endian Interleaved",
    "Signed 8-Bit Interleaved",
    "QV-XA Interleaved (3.7:1)",
    "VoxPak Block (10:1)",
    "Sony VAG Block (3.5:1)",
    "N64 Block (3.5:1)",
    "Signed 16-Bit Big-Endian Block",
    "Signed 16-Bit Little-Endian Block",
    "Signed 8-Bit Block",
    "QV-XA Block (3.7:1)",
    "Unsigned 8-Bit Interleaved",
    "CD-XA Interleaved (3.5:1)",
    "DVI Interleaved (4:1)",
    "MPEG Layer 1",
    "MPEG Layer 2",
    "MPEG Layer 3",
};

static const char unknownname[40] = "Unknown";

// Row = a timbre's current code; each row lists all 17 codes, best first.
static const int8_t preferences[VORAL_NUMSAMPLEREPS][VORAL_NUMSAMPLEREPS] = {
    /*  0 */ {0, 1, 8, 7, 2, 9, 11, 3, 10, 13, 5, 6, 12, 14, 15, 16, 4},
    /*  1 */ {1, 0, 7, 8, 2, 9, 11, 3, 10, 13, 5, 6, 12, 14, 15, 16, 4},
    /*  2 */ {2, 9, 11, 0, 1, 8, 7, 3, 10, 13, 5, 6, 12, 14, 15, 16, 4},
    /*  3 */ {3, 10, 12, 5, 6, 13, 14, 15, 16, 0, 1, 8, 7, 2, 9, 11, 4},
    /*  4 */ {4, 16, 15, 14, 13, 3, 10, 12, 5, 6, 0, 1, 8, 7, 2, 9, 11},
    /*  5 */ {5, 3, 10, 12, 6, 13, 14, 15, 16, 0, 1, 8, 7, 2, 9, 11, 4},
    /*  6 */ {6, 5, 3, 10, 12, 13, 14, 15, 16, 0, 1, 8, 7, 2, 9, 11, 4},
    /*  7 */ {7, 8, 1, 0, 2, 9, 11, 3, 10, 13, 5, 6, 12, 14, 15, 16, 4},
    /*  8 */ {8, 7, 0, 1, 2, 9, 11, 3, 10, 13, 5, 6, 12, 14, 15, 16, 4},
    /*  9 */ {9, 2, 11, 8, 7, 0, 1, 10, 3, 5, 6, 12, 13, 14, 15, 16, 4},
    /* 10 */ {10, 3, 12, 5, 6, 13, 8, 7, 0, 1, 2, 9, 11, 14, 15, 16, 4},
    /* 11 */ {11, 2, 9, 0, 1, 8, 7, 3, 10, 13, 5, 6, 12, 14, 15, 16, 4},
    /* 12 */ {12, 3, 10, 5, 6, 13, 14, 15, 16, 0, 1, 8, 7, 2, 9, 11, 4},
    /* 13 */ {13, 12, 3, 10, 5, 6, 14, 15, 16, 0, 1, 8, 7, 2, 9, 11, 4},
    /* 14 */ {14, 15, 16, 12, 3, 10, 5, 6, 13, 0, 1, 8, 7, 2, 9, 11, 4},
    /* 15 */ {15, 16, 14, 12, 3, 10, 5, 6, 13, 0, 1, 8, 7, 2, 9, 11, 4},
    /* 16 */ {16, 15, 14, 12, 3, 10, 5, 6, 13, 0, 1, 8, 7, 2, 9, 11, 4},
};

static bool validsamplerep(int samplerep) { return samplerep >= 0 && samplerep < VORAL_NUMSAMPLEREPS; }

const char* VORAL_samplerepname(int samplerep) {
    return validsamplerep(samplerep) ? longnames[samplerep] : unknownname;
}

const char* VORAL_samplerepshortname(int samplerep) {
    return validsamplerep(samplerep) ? shortnames[samplerep] : unknownname;
}

int VORAL_canexport(int format, int samplerep) {
    SABOUT* about = VORAL_about(format);
    if (!about) return 0;
    int found = 0;
    for (int i = 0; i < (int)sizeof(about->exportreps); i++) {
        int8_t code = about->exportreps[i];
        if (code < 0) break;
        if (code == samplerep) {
            found = 1;
            break;
        }
    }
    gfree(about);
    return found;
}

int VORAL_closestsamplerepsound(STIMBRE* timbre, int format) {
    int current = timbre->samplerep;
    if (validsamplerep(current)) {
        for (int8_t code : preferences[current]) {
            if (VORAL_canexport(format, code)) {
                timbre->samplerep = code;
                return 1;
            }
        }
    }
    VORAL_reporterror("Couldn't find appropriate samplerep in VORAL_closestsamplerepsound.");
    return 0;
}
