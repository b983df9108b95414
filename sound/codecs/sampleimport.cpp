// The import dispatcher: one row per sample representation. A row without
// a reader (its codec not linked in, or none exists) fails with the
// dispatcher's own message, never silently.
#include "sound/codecs/sampleimport.h"

#include "sound/codecs/xa/xaimport.h"
#include "sound/codecs/dvi/dviimport.h"
#include "sound/codecs/n64/n64import.h"
#include "sound/codecs/pcm/pcmimport.h"
#include "sound/codecs/voxpak/voxpakimport.h"
#include "sound/mpeg/mpegreaders.h"

namespace {

struct IMPORTROW {
    SAMPLEREADER reader;
    int maxtracks;  // most tracks the reader takes
};

const IMPORTROW importtable[VORAL_NUMSAMPLEREPS] = {
    /*  0 s16l_int */ {readinterleaved16le, VORAL_MAXTRACKS},
    /*  1 s16b_int */ {readinterleaved16be, VORAL_MAXTRACKS},
    /*  2 s8_int   */ {readinterleaveds8, VORAL_MAXTRACKS},
    /*  3 qvxa_int */ {readqvxainterleaved, 2},
    /*  4 vp_blk   */ {readvoxpak, VORAL_MAXTRACKS},
    /*  5 vag_blk  */ {readvag, VORAL_MAXTRACKS},
    /*  6 n64_blk  */ {readn64block, VORAL_MAXTRACKS},
    /*  7 s16b_blk */ {readblock16be, VORAL_MAXTRACKS},
    /*  8 s16l_blk */ {readblock16le, VORAL_MAXTRACKS},
    /*  9 s8_blk   */ {readblocks8, VORAL_MAXTRACKS},
    /* 10 qvxa_blk */ {readqvxablock, VORAL_MAXTRACKS},
    /* 11 u8_int   */ {readinterleavedu8, VORAL_MAXTRACKS},
    /* 12 cdxa     */ {readcdxa, 2},
    /* 13 dvi_int  */ {readdvi, 2},
    /* 14 layer1   */ {readlayer1samples, 2},
    /* 15 layer2   */ {readlayer2samples, 2},
    /* 16 layer3   */ {readlayer3samples, 2},
};

const char* const unsupportedformat = "Unsupported sample import format.";

}  // namespace

int importsamples(GFILE* file, int32_t positions[VORAL_MAXTRACKS], int32_t startframe, int32_t start, int32_t count,
                  int numchannels, int samplerep, SCOMPSTATE* states[VORAL_MAXTRACKS],
                  int16_t* buffers[VORAL_MAXTRACKS]) {
    if (startframe != 0) {
        int64_t bytesperframe;
        if (samplerep == SREP_S16B_INT) {
            bytesperframe = int64_t(numchannels) * 2;
        } else if (samplerep == SREP_S8_INT) {
            bytesperframe = numchannels;
        } else {
            VORAL_reporterror("Unsupported sample representation for computing startframedisk.");
            return 0;
        }
        int64_t advanced = positions[0] + int64_t(startframe) * bytesperframe;
        if (advanced < 0 || advanced > INT32_MAX) {
            VORAL_reporterror(samplerep == SREP_S8_INT ? "Couldn't read 8-bit samples from file."
                                                       : "Couldn't read 16-bit samples from file.");
            return 0;
        }
        positions[0] = int32_t(advanced);
    }

    gseek(file, positions[0]);

    // A range outside what 32-bit frame indexes can address, or more
    // tracks than a timbre holds, would send a reader outside its buffers.
    if (samplerep < 0 || samplerep >= VORAL_NUMSAMPLEREPS || !importtable[samplerep].reader || numchannels < 1 ||
        numchannels > importtable[samplerep].maxtracks || start < 0 || count < 0 ||
        int64_t(start) + count > INT32_MAX) {
        VORAL_reporterror(unsupportedformat);
        return 0;
    }
    int32_t last = start + count - 1;
    return importtable[samplerep].reader(file, positions, start, last, numchannels, states, buffers);
}
