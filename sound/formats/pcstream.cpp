// LUM PC stream module (slot 10): the form every ditty is written in.
#include "sound/formats/patchreader.h"
#include "sound/formats/streamcontainer.h"
#include "sound/formats/moduleparts.h"

namespace {

// Binds the shared stream container steps to the PC platform code with checksums off and gathers
// them in one function table at the end. The info, read and write adapters refuse elements other
// than 0 before they touch the container. Identify, info, read and write must all pass the same
// checksum switch, 0, so that the module reads back the layout it writes.
const int pcoptions = STREAM_OPTIONS_PC;

SABOUT* pcstreamabout(void) {
    // Values go by position, so their order matters. The element and timbre limits that the bank
    // and patch modules set after the long name are left at their defaults here.
    return newmoduleabout({
        {0, 1},
        {SREP_S8_INT, SREP_S8_BLK, SREP_S16L_INT, SREP_S16L_BLK, SREP_QVXA_INT, SREP_QVXA_BLK, SREP_VP_BLK},
        {1},
        {SREP_S8_BLK, SREP_S16L_BLK, SREP_QVXA_BLK, SREP_VP_BLK},
        4,
        STREAM_ABOUTFLAGS,
        "pcstream",
        "LUM PC stream",
    });
}

int pcstreamis(GFILE* file) { return isstream(file, PATCH_PC, 0); }

int pcstreamopen(SINSTANCE** instance, GFILE* file) { return newmoduleinstance(instance, file, 1); }

// Clearing *sinfo before the element check leaves the caller with null, not a stale pointer, when
// the element is refused.
int pcstreaminfo(SINSTANCE* instance, SINFO** sinfo, int element) {
    *sinfo = nullptr;
    if (element != 0) {
        VORAL_reporterror("An attempt to get info from an element other than 0 was made.");
        return 0;
    }
    return infostream(instance, sinfo, PATCH_PC, 0);
}

int pcstreamread(SINSTANCE* instance, SINFO* sinfo, int element) {
    if (element != 0) {
        VORAL_reporterror("An attempt to read from an element other than 0 was made.");
        return 0;
    }
    return readstream(instance, sinfo, 0);
}

int pcstreamclose(SINSTANCE* instance) { return releasemoduleinstance(instance, true); }

int pcstreamcreate(SINSTANCE** instance, GFILE* file) { return newmoduleinstance(instance, file, 0); }

int pcstreamwrite(SINSTANCE* instance, SINFO* sinfo, int element) {
    if (element != 0) {
        VORAL_reporterror("LUM PC stream files can only contain element 0.");
        return 0;
    }
    return writestream(instance, sinfo, PATCH_PC, pcoptions, 0);
}

int pcstreamwclose(SINSTANCE* instance) { return releasemoduleinstance(instance, false); }

}  // namespace

extern const VORALFORMAT pcstreamformat = {
    /* about  */ pcstreamabout,
    /* is     */ pcstreamis,
    /* open   */ pcstreamopen,
    /* info   */ pcstreaminfo,
    /* read   */ pcstreamread,
    /* close  */ pcstreamclose,
    /* create */ pcstreamcreate,
    /* write  */ pcstreamwrite,
    /* wclose */ pcstreamwclose,
    /* extensions */ "asf",
};
