// The CD-ROM XA module: a sequence of 2336-byte mode 2 form 2 sectors,
// each an 8-byte subheader and 18 sound groups. Only the first subheader
// is looked at: its coding byte gives the channel count and the rate.
#include "sound/codecs/xa/xasector.h"
#include "sound/codecs/sampleexport.h"
#include "sound/codecs/sampleimport.h"
#include "sound/formats/blockrun.h"
#include "sound/formats/moduleparts.h"
#include "support/gmem.h"
#include "sound/formats/formattable.h"

namespace {

enum { SUBHEADERPEEK = 4 };

SABOUT* cdxaabout() {
    // No import is declared although the module reads CD-XA files; only
    // the export list is consulted by the library.
    return newmoduleabout({{}, {}, {}, {SREP_CDXA}, 2, VORAL_ABOUT_EXPORTS, "cdxa", "CD-ROM XA"});
}

int cdxais(GFILE* file) {
    if (gsize(file) % CDXA_SECTORBYTES != 0) return 0;
    uint8_t subheader[SUBHEADERPEEK] = {};
    gseek(file, 0);
    if (gread(file, subheader, SUBHEADERPEEK) <= 0) return 0;
    bool coding = subheader[3] == 0 || subheader[3] == 1 || subheader[3] == 4 || subheader[3] == 5;
    return subheader[0] == 1 && subheader[1] == subheader[0] && subheader[2] == 0x64 && coding ? 100 : 0;
}

int cdxainfo(SINSTANCE* instance, SINFO** sinfo, int element) {
    if (!infoelementzero(sinfo, element)) return 0;
    GFILE* file = instance->file;
    uint8_t subheader[SUBHEADERPEEK] = {};
    gseek(file, 0);
    gread(file, subheader, SUBHEADERPEEK);
    // Whole sectors only: a partial one at the end is never read.
    int32_t size = gsize(file);
    int64_t sectors = (size > 0 ? size : 0) / CDXA_SECTORBYTES;
    if (sectors == 0) {
        VORAL_reporterror("The CD-XA file holds no whole sector.");
        return 0;
    }
    SINFO* made = newmodulesinfo();
    if (!made) return 0;
    STIMBRE* timbre = &made->timbre[0];
    timbre->numchannels = (subheader[3] & 1) ? 2 : 1;
    timbre->samplerate = (subheader[3] & 4) ? 18900 : 37800;
    timbre->samplerep = SREP_CDXA;
    timbre->numsamples = int32_t(sectors * CDXA_SAMPLESPERSECTOR / timbre->numchannels);
    *sinfo = made;
    return 1;
}

int cdxaread(SINSTANCE* instance, SINFO* sinfo, int) {
    STIMBRE* timbre = &sinfo->timbre[0];
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return 0;
    int result = 0;
    if (VORAL_allocsamples(timbre) == 0) {
        int32_t positions[VORAL_MAXTRACKS] = {};
        result = importsamples(instance->file, positions, 0, 0, timbre->numsamples, timbre->numchannels, SREP_CDXA,
                               states, timbre->samples);
    }
    VORAL_freestates(states);
    return result;
}

int cdxawrite(SINSTANCE* instance, SINFO* sinfo, int element) {
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return 0;
    int32_t result = 0;
    const STIMBRE* timbre = &sinfo->timbre[0];
    if (element != 0) {
        VORAL_reporterror("A CD XA file can only contain element 0.");
    } else if (timbre->samplerate != 37800 && timbre->samplerate != 18900) {
        VORAL_reporterror("CD XA files must be sampled at 18900 or 37800 Hz.");
    } else {
        gseek(instance->file, 0);
        // The registry has already made sure the timbre is in CD-XA coding.
        for (SCOMPSTATE* state : states) {
            VORAL_resetstate(state);
            state->cdxawriter = timbre->samplerate;
        }
        int32_t offsets[VORAL_MAXTRACKS] = {};
        result = exportsamples(instance->file, 0, timbre->numsamples, 0, states, offsets, sinfo);
    }
    VORAL_freestates(states);
    return result;
}

}  // namespace

int cdxablockrun(GFILE* file, const STIMBRE* timbre, BLOCKRUN* run) {
    if ((timbre->numchannels != 1 && timbre->numchannels != 2) || timbre->samplerep != SREP_CDXA) return 0;
    int32_t size = gsize(file);
    int64_t sectors = (size > 0 ? size : 0) / CDXA_SECTORBYTES;
    int32_t unitframes = CDXA_SAMPLESPERSECTOR / timbre->numchannels;
    // the whole sectors info counted
    if (timbre->numsamples < 0 || timbre->numsamples > sectors * unitframes) return 0;
    *run = {0, CDXA_SECTORBYTES, unitframes};
    return 1;
}

extern const VORALFORMAT cdxaformat;
const VORALFORMAT cdxaformat = {
    /* about  */ cdxaabout,
    /* is     */ cdxais,
    /* open   */ openmodule,
    /* info   */ cdxainfo,
    /* read   */ cdxaread,
    /* close  */ closemodule,
    /* create */ createmodule,
    /* write  */ cdxawrite,
    /* wclose */ wclosemodule,
    /* extensions */ "xa",
};
