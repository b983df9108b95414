// The sample representation for a patch header that states bits per
// sample and a compression code instead of a representation.
#include "sound/formats/lum/samplerepfrombits.h"
#include "sound/core/voralint.h"
#include "sound/formats/lum/lumcontainer.h"

// The first code of a -1-terminated list that the format can export.
static int firstexportable(int format, const int* codes) {
    for (; *codes >= 0; codes++)
        if (VORAL_canexport(format, *codes)) return *codes;
    return -1;
}

static int choose(int format, int bits, int compression) {
    // the PlayStation formats and CD-XA know only one coding
    switch (format) {
    case VORAL_FMT_VAG:
    case VORAL_FMT_PSXBANK:
    case VORAL_FMT_PSXPATCH:
    case VORAL_FMT_PSXSTREAM: return SREP_VAG_BLK;
    case VORAL_FMT_CDXA: return SREP_CDXA;
    }

    static const int pcm16[] = {SREP_S16B_BLK, SREP_S16L_BLK, SREP_S16L_INT, SREP_S16B_INT, -1};
    static const int pcm8[] = {SREP_S8_BLK, SREP_S8_INT, SREP_U8_INT, -1};
    static const int qvxa[] = {SREP_QVXA_BLK, SREP_QVXA_INT, -1};
    switch (compression) {
    case COMPRESSION_PCM:
        if (bits == 16) return firstexportable(format, pcm16);
        if (bits == 8) return firstexportable(format, pcm8);
        return -1;
    case COMPRESSION_QVXA: return firstexportable(format, qvxa);
    }

    int code;
    switch (compression) {
    case COMPRESSION_DVI: code = SREP_DVI_INT; break;
    case COMPRESSION_N64: code = SREP_N64_BLK; break;
    case COMPRESSION_VAG: code = SREP_VAG_BLK; break;
    case COMPRESSION_VOXPAK: code = SREP_VP_BLK; break;
    case COMPRESSION_CDXA: code = SREP_CDXA; break;
    default: return -1;
    }
    return VORAL_canexport(format, code) ? code : -1;
}

int VORAL_samplerepfrombits(int format, int bits, int compression) {
    int code = choose(format, bits, compression);
    if (code < 0) VORAL_reporterror("Couldn't convert bits/compression to samplerep.");
    return code;
}
