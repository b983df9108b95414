// The raw module: sample data only, from byte 0 to the end of the file, in
// the representation, channel count and rate the caller states in the
// SINFO. A raw file is never identified; the caller names the format.
#include "sound/formats/raw.h"

#include "sound/codecs/sampleexport.h"
#include "sound/codecs/sampleimport.h"
#include "sound/formats/blockrun.h"
#include "sound/formats/moduleparts.h"
#include "support/gmem.h"
#include "sound/formats/formattable.h"
#include "sound/formats/windowexport.h"

namespace {

SABOUT* rawabout() {
    return newmoduleabout(
        {{},
         {SREP_S8_INT, SREP_S8_BLK, SREP_U8_INT, SREP_S16B_INT, SREP_S16B_BLK, SREP_S16L_INT, SREP_S16L_BLK},
         {},
         {SREP_S8_INT, SREP_S8_BLK, SREP_U8_INT, SREP_S16B_INT, SREP_S16B_BLK, SREP_S16L_INT, SREP_S16L_BLK,
          SREP_QVXA_BLK, SREP_CDXA, SREP_VAG_BLK, SREP_DVI_INT, SREP_VP_BLK},
         2,
         VORAL_ABOUT_IMPORTS | VORAL_ABOUT_EXPORTS,
         "raw",
         "RAW (no header)"});
}

int rawis(GFILE*) { return 0; }

}  // namespace

int32_t rawframes(GFILE* file, const STIMBRE* timbre) {
    // The channel count divides the file size; a count no timbre can hold
    // is the import layer's to refuse, before anything is sized by it.
    if (timbre->numchannels < 1 || timbre->numchannels > VORAL_MAXTRACKS) {
        VORAL_reporterror("Unsupported sample import format.");
        return -1;
    }
    int32_t size = gsize(file);
    int32_t frames = (size > 0 ? size : 0) / timbre->numchannels;
    switch (timbre->samplerep) {
    case SREP_S16L_INT:
    case SREP_S16B_INT:
    case SREP_S16B_BLK:
    case SREP_S16L_BLK: return frames / 2;
    case SREP_S8_INT:
    case SREP_S8_BLK:
    case SREP_U8_INT: return frames;
    default: VORAL_reporterror("Raw importer doesn't support this sample representation."); return -1;
    }
}

namespace {

int rawinfo(SINSTANCE*, SINFO** sinfo, int element) {
    if (!infoelementzero(sinfo, element)) return 0;
    SINFO* made = newmodulesinfo();
    if (!made) return 0;
    *sinfo = made;
    return 1;
}

int rawread(SINSTANCE* instance, SINFO* sinfo, int) {
    STIMBRE* timbre = &sinfo->timbre[0];
    GFILE* file = instance->file;
    int32_t frames = rawframes(file, timbre);
    if (frames < 0) {
        // a refused representation leaves the count of each track's bytes
        int32_t size = gsize(file);
        if (timbre->numchannels >= 1 && timbre->numchannels <= VORAL_MAXTRACKS)
            timbre->numsamples = (size > 0 ? size : 0) / timbre->numchannels;
        return 0;
    }
    timbre->numsamples = frames;
    // an empty file (or one shorter than a frame) is an empty sound
    if (timbre->numsamples == 0) return 1;
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return 0;
    int result = 0;
    if (VORAL_allocsamples(timbre) == 0) {
        int32_t positions[VORAL_MAXTRACKS] = {};
        result = importsamples(file, positions, 0, 0, timbre->numsamples, timbre->numchannels, timbre->samplerep,
                               states, timbre->samples);
    }
    VORAL_freestates(states);
    return result;
}

int rawwrite(SINSTANCE* instance, SINFO* sinfo, int element) {
    return rawwritewindows(instance, sinfo, element, nullptr);
}

}  // namespace

int rawwritewindows(SINSTANCE* instance, const SINFO* sinfo, int element, const SOUNDWINDOWS* source) {
    if (element != 0) {
        VORAL_reporterror("RAW files can only contain element 0.");
        return 0;
    }
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return 0;
    int32_t result = exportbufferedorwindows(instance->file, sinfo, states, source);
    VORAL_freestates(states);
    return result;
}

const VORALFORMAT rawformat = {
    /* about  */ rawabout,
    /* is     */ rawis,
    /* open   */ openmodule,
    /* info   */ rawinfo,
    /* read   */ rawread,
    /* close  */ closemodule,
    /* create */ createmodule,
    /* write  */ rawwrite,
    /* wclose */ wclosemodule,
    /* extensions */ "raw pcm",
};
