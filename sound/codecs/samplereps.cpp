// The sample representations, one row each, and the calls that read their
// names.
#include "sound/codecs/samplereps.h"

#include "sound/codecs/dvi/dviexport.h"
#include "sound/codecs/dvi/dviimport.h"
#include "sound/codecs/n64/n64export.h"
#include "sound/codecs/n64/n64import.h"
#include "sound/codecs/pcm/pcmexport.h"
#include "sound/codecs/pcm/pcmimport.h"
#include "sound/codecs/voxpak/voxpakexport.h"
#include "sound/codecs/voxpak/voxpakimport.h"
#include "sound/codecs/xa/xaexport.h"
#include "sound/codecs/xa/xaimport.h"
#include "sound/mpeg/mpegreaders.h"

// Row by row: short and long name; reader and its most tracks; exporter,
// its most tracks and where it writes; size predictor and worst case;
// stream granule; most frames in a byte; then every code, best first, as
// the nearest exportable form of a timbre in this representation. The
// MPEG rows keep the density bound of the others: no header that is
// checked against it describes MPEG data.
// clang-format off
static const SAMPLEREPROW rows[VORAL_NUMSAMPLEREPS] = {
    /*  0 */ {"s16l_int", "Signed 16-Bit Little-Endian Interleaved",
             readinterleaved16le, VORAL_MAXTRACKS, exportinterleaved16le, VORAL_MAXTRACKS, EXPORTTO_ANY,
             pcm16size, nullptr, 1, 3,
             {SREP_S16L_INT, SREP_S16B_INT, SREP_S16L_BLK, SREP_S16B_BLK, SREP_S8_INT, SREP_S8_BLK, SREP_U8_INT,
              SREP_QVXA_INT, SREP_QVXA_BLK, SREP_DVI_INT, SREP_VAG_BLK, SREP_N64_BLK, SREP_CDXA, SREP_LAYER1,
              SREP_LAYER2, SREP_LAYER3, SREP_VP_BLK}},
    /*  1 */ {"s16b_int", "Signed 16-Bit Big-Endian Interleaved",
             readinterleaved16be, VORAL_MAXTRACKS, exportinterleaved16be, VORAL_MAXTRACKS, EXPORTTO_ANY,
             pcm16size, nullptr, 1, 3,
             {SREP_S16B_INT, SREP_S16L_INT, SREP_S16B_BLK, SREP_S16L_BLK, SREP_S8_INT, SREP_S8_BLK, SREP_U8_INT,
              SREP_QVXA_INT, SREP_QVXA_BLK, SREP_DVI_INT, SREP_VAG_BLK, SREP_N64_BLK, SREP_CDXA, SREP_LAYER1,
              SREP_LAYER2, SREP_LAYER3, SREP_VP_BLK}},
    /*  2 */ {"s8_int", "Signed 8-Bit Interleaved",
             readinterleaveds8, VORAL_MAXTRACKS, exportinterleaveds8, VORAL_MAXTRACKS, EXPORTTO_ANY,
             pcm8size, nullptr, 1, 3,
             {SREP_S8_INT, SREP_S8_BLK, SREP_U8_INT, SREP_S16L_INT, SREP_S16B_INT, SREP_S16L_BLK, SREP_S16B_BLK,
              SREP_QVXA_INT, SREP_QVXA_BLK, SREP_DVI_INT, SREP_VAG_BLK, SREP_N64_BLK, SREP_CDXA, SREP_LAYER1,
              SREP_LAYER2, SREP_LAYER3, SREP_VP_BLK}},
    /*  3 */ {"qvxa_int", "QV-XA Interleaved (3.7:1)",
             readqvxainterleaved, 2, nullptr, VORAL_MAXTRACKS, EXPORTTO_ANY,
             qvxasize, nullptr, 1, 3,
             {SREP_QVXA_INT, SREP_QVXA_BLK, SREP_CDXA, SREP_VAG_BLK, SREP_N64_BLK, SREP_DVI_INT, SREP_LAYER1,
              SREP_LAYER2, SREP_LAYER3, SREP_S16L_INT, SREP_S16B_INT, SREP_S16L_BLK, SREP_S16B_BLK, SREP_S8_INT,
              SREP_S8_BLK, SREP_U8_INT, SREP_VP_BLK}},
    /*  4 */ {"vp_blk", "VoxPak Block (10:1)",
             readvoxpak, VORAL_MAXTRACKS, exportvoxpak, VORAL_MAXTRACKS, EXPORTTO_ANY,
             voxpaksize, voxpakworstcase, 432, 18,
             {SREP_VP_BLK, SREP_LAYER3, SREP_LAYER2, SREP_LAYER1, SREP_DVI_INT, SREP_QVXA_INT, SREP_QVXA_BLK,
              SREP_CDXA, SREP_VAG_BLK, SREP_N64_BLK, SREP_S16L_INT, SREP_S16B_INT, SREP_S16L_BLK, SREP_S16B_BLK,
              SREP_S8_INT, SREP_S8_BLK, SREP_U8_INT}},
    /*  5 */ {"vag_blk", "Sony VAG Block (3.5:1)",
             readvag, VORAL_MAXTRACKS, exportvag, VORAL_MAXTRACKS, EXPORTTO_ANY,
             vagsize, nullptr, 28, 3,
             {SREP_VAG_BLK, SREP_QVXA_INT, SREP_QVXA_BLK, SREP_CDXA, SREP_N64_BLK, SREP_DVI_INT, SREP_LAYER1,
              SREP_LAYER2, SREP_LAYER3, SREP_S16L_INT, SREP_S16B_INT, SREP_S16L_BLK, SREP_S16B_BLK, SREP_S8_INT,
              SREP_S8_BLK, SREP_U8_INT, SREP_VP_BLK}},
    /*  6 */ {"n64_blk", "N64 Block (3.5:1)",
             readn64block, VORAL_MAXTRACKS, exportn64, VORAL_MAXTRACKS, EXPORTTO_ANY,
             n64size, nullptr, 1, 3,
             {SREP_N64_BLK, SREP_VAG_BLK, SREP_QVXA_INT, SREP_QVXA_BLK, SREP_CDXA, SREP_DVI_INT, SREP_LAYER1,
              SREP_LAYER2, SREP_LAYER3, SREP_S16L_INT, SREP_S16B_INT, SREP_S16L_BLK, SREP_S16B_BLK, SREP_S8_INT,
              SREP_S8_BLK, SREP_U8_INT, SREP_VP_BLK}},
    /*  7 */ {"s16b_blk", "Signed 16-Bit Big-Endian Block",
             readblock16be, VORAL_MAXTRACKS, exportblock16be, VORAL_MAXTRACKS, EXPORTTO_ANY,
             pcm16size, nullptr, 1, 3,
             {SREP_S16B_BLK, SREP_S16L_BLK, SREP_S16B_INT, SREP_S16L_INT, SREP_S8_INT, SREP_S8_BLK, SREP_U8_INT,
              SREP_QVXA_INT, SREP_QVXA_BLK, SREP_DVI_INT, SREP_VAG_BLK, SREP_N64_BLK, SREP_CDXA, SREP_LAYER1,
              SREP_LAYER2, SREP_LAYER3, SREP_VP_BLK}},
    /*  8 */ {"s16l_blk", "Signed 16-Bit Little-Endian Block",
             readblock16le, VORAL_MAXTRACKS, exportblock16le, VORAL_MAXTRACKS, EXPORTTO_ANY,
             pcm16size, nullptr, 1, 3,
             {SREP_S16L_BLK, SREP_S16B_BLK, SREP_S16L_INT, SREP_S16B_INT, SREP_S8_INT, SREP_S8_BLK, SREP_U8_INT,
              SREP_QVXA_INT, SREP_QVXA_BLK, SREP_DVI_INT, SREP_VAG_BLK, SREP_N64_BLK, SREP_CDXA, SREP_LAYER1,
              SREP_LAYER2, SREP_LAYER3, SREP_VP_BLK}},
    /*  9 */ {"s8_blk", "Signed 8-Bit Block",
             readblocks8, VORAL_MAXTRACKS, exportblocks8, VORAL_MAXTRACKS, EXPORTTO_ANY,
             pcm8size, nullptr, 1, 3,
             {SREP_S8_BLK, SREP_S8_INT, SREP_U8_INT, SREP_S16L_BLK, SREP_S16B_BLK, SREP_S16L_INT, SREP_S16B_INT,
              SREP_QVXA_BLK, SREP_QVXA_INT, SREP_VAG_BLK, SREP_N64_BLK, SREP_CDXA, SREP_DVI_INT, SREP_LAYER1,
              SREP_LAYER2, SREP_LAYER3, SREP_VP_BLK}},
    /* 10 */ {"qvxa_blk", "QV-XA Block (3.7:1)",
             readqvxablock, VORAL_MAXTRACKS, exportqvxablock, VORAL_MAXTRACKS, EXPORTTO_ANY,
             qvxasize, nullptr, 28, 3,
             {SREP_QVXA_BLK, SREP_QVXA_INT, SREP_CDXA, SREP_VAG_BLK, SREP_N64_BLK, SREP_DVI_INT, SREP_S16L_BLK,
              SREP_S16B_BLK, SREP_S16L_INT, SREP_S16B_INT, SREP_S8_INT, SREP_S8_BLK, SREP_U8_INT, SREP_LAYER1,
              SREP_LAYER2, SREP_LAYER3, SREP_VP_BLK}},
    /* 11 */ {"u8_int", "Unsigned 8-Bit Interleaved",
             readinterleavedu8, VORAL_MAXTRACKS, exportinterleavedu8, VORAL_MAXTRACKS, EXPORTTO_ANY,
             pcm8size, nullptr, 1, 3,
             {SREP_U8_INT, SREP_S8_INT, SREP_S8_BLK, SREP_S16L_INT, SREP_S16B_INT, SREP_S16L_BLK, SREP_S16B_BLK,
              SREP_QVXA_INT, SREP_QVXA_BLK, SREP_DVI_INT, SREP_VAG_BLK, SREP_N64_BLK, SREP_CDXA, SREP_LAYER1,
              SREP_LAYER2, SREP_LAYER3, SREP_VP_BLK}},
    /* 12 */ {"cdxa", "CD-XA Interleaved (3.5:1)",
             readcdxa, 2, exportcdxa, 2, EXPORTTO_FILES,
             nullptr, nullptr, 1, 3,
             {SREP_CDXA, SREP_QVXA_INT, SREP_QVXA_BLK, SREP_VAG_BLK, SREP_N64_BLK, SREP_DVI_INT, SREP_LAYER1,
              SREP_LAYER2, SREP_LAYER3, SREP_S16L_INT, SREP_S16B_INT, SREP_S16L_BLK, SREP_S16B_BLK, SREP_S8_INT,
              SREP_S8_BLK, SREP_U8_INT, SREP_VP_BLK}},
    /* 13 */ {"dvi_int", "DVI Interleaved (4:1)",
             readdvi, 2, exportdvi, VORAL_MAXTRACKS, EXPORTTO_ANY,
             dvisize, nullptr, 1, 3,
             {SREP_DVI_INT, SREP_CDXA, SREP_QVXA_INT, SREP_QVXA_BLK, SREP_VAG_BLK, SREP_N64_BLK, SREP_LAYER1,
              SREP_LAYER2, SREP_LAYER3, SREP_S16L_INT, SREP_S16B_INT, SREP_S16L_BLK, SREP_S16B_BLK, SREP_S8_INT,
              SREP_S8_BLK, SREP_U8_INT, SREP_VP_BLK}},
    /* 14 */ {"layer1", "MPEG Layer 1",
             readlayer1samples, 2, nullptr, VORAL_MAXTRACKS, EXPORTTO_ANY,
             nullptr, nullptr, 1, 3,
             {SREP_LAYER1, SREP_LAYER2, SREP_LAYER3, SREP_CDXA, SREP_QVXA_INT, SREP_QVXA_BLK, SREP_VAG_BLK,
              SREP_N64_BLK, SREP_DVI_INT, SREP_S16L_INT, SREP_S16B_INT, SREP_S16L_BLK, SREP_S16B_BLK, SREP_S8_INT,
              SREP_S8_BLK, SREP_U8_INT, SREP_VP_BLK}},
    /* 15 */ {"layer2", "MPEG Layer 2",
             readlayer2samples, 2, nullptr, VORAL_MAXTRACKS, EXPORTTO_ANY,
             nullptr, nullptr, 1, 3,
             {SREP_LAYER2, SREP_LAYER3, SREP_LAYER1, SREP_CDXA, SREP_QVXA_INT, SREP_QVXA_BLK, SREP_VAG_BLK,
              SREP_N64_BLK, SREP_DVI_INT, SREP_S16L_INT, SREP_S16B_INT, SREP_S16L_BLK, SREP_S16B_BLK, SREP_S8_INT,
              SREP_S8_BLK, SREP_U8_INT, SREP_VP_BLK}},
    /* 16 */ {"layer3", "MPEG Layer 3",
             readlayer3samples, 2, nullptr, VORAL_MAXTRACKS, EXPORTTO_ANY,
             nullptr, nullptr, 1, 3,
             {SREP_LAYER3, SREP_LAYER2, SREP_LAYER1, SREP_CDXA, SREP_QVXA_INT, SREP_QVXA_BLK, SREP_VAG_BLK,
              SREP_N64_BLK, SREP_DVI_INT, SREP_S16L_INT, SREP_S16B_INT, SREP_S16L_BLK, SREP_S16B_BLK, SREP_S8_INT,
              SREP_S8_BLK, SREP_U8_INT, SREP_VP_BLK}},
};
// clang-format on

static const char unknownname[40] = "Unknown";

// The code is used directly as the index into `rows`, with no search and no code stored in the
// row, so the order of the table is the mapping. A row inserted in the middle or moved would
// silently give every later code the wrong reader, names and sizes. Each row's preference list
// starts with its own code, which gives a quick check that a row sits in its place. The pointer
// leads into static constant data: it stays valid for the whole run and is not the caller's to
// free.
const SAMPLEREPROW* samplereprow(int samplerep) {
    // Both bounds are tested before the address is formed, and the parameter is a signed int, so a
    // negative code from a damaged header needs the first test. The rows written out run from 0 to
    // 16: 16 gives the layer3 row, while -1 gives null. Raising VORAL_NUMSAMPLEREPS without adding
    // a row still compiles, since C++ fills the remaining entries with zeros. Such a row has empty
    // names and a null reader, which `importsamples` rejects just as it does a null row.
    return samplerep >= 0 && samplerep < VORAL_NUMSAMPLEREPS ? &rows[samplerep] : nullptr;
}

// Gives the descriptive name, for example "VoxPak Block (10:1)" for code 4. The result is not null
// even for a code outside the table, so it can go straight into a message. It points at constant
// static storage, so callers neither free it nor write to it, and a later call does not overwrite
// it.
const char* VORAL_samplerepname(int samplerep) {
    // The range check is left to `samplereprow`, so the row may be null here and has to be tested
    // before a name is taken from it.
    const SAMPLEREPROW* row = samplereprow(samplerep);
    // Both outcomes are arrays of 40 characters, zero-filled after the text, so code that copies a
    // whole 40-byte slot stays in bounds for the fallback too. The slot has no room to spare:
    // "Signed 16-Bit Little-Endian Interleaved" is 39 characters and its terminator takes the last
    // byte. A longer literal in a row is a compile error in C++, not a truncated name.
    return row ? row->longname : unknownname;
}

// The counterpart of `VORAL_samplerepname` for the compact identifier, for example "vp_blk" for
// code 4 where the other call gives the long form. The lifetime and ownership of the result are
// the same.
const char* VORAL_samplerepshortname(int samplerep) {
    // It goes through the same lookup as the long name, so both calls accept exactly the same
    // codes and their two names come from one row.
    const SAMPLEREPROW* row = samplereprow(samplerep);
    // An out-of-range code yields the same "Unknown" text as the long-name call, not an empty
    // string or an error. No row uses that text as a short name, so a caller can recognise the
    // fallback by comparing the characters. Code that needs to tell a valid code from an invalid
    // one gets a plainer answer from a null check on `samplereprow`.
    return row ? row->shortname : unknownname;
}
