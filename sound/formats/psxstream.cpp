// LUM PSX stream module (slot 13): VAG data in chunks with checksums.
#include "sound/formats/patchreader.h"
#include "sound/formats/streamcontainer.h"
#include "sound/formats/moduleparts.h"

namespace {

// Binds the same container steps as the PC stream module to the PSX platform code, with checksums
// switched on and VAG blocks as the sole sample representation. Identify, info, read and write all
// pass 1 as the checksum switch, and changing it in one place would make the module disagree with
// its own files.
const int psxoptions = STREAM_OPTIONS_PSX;

SABOUT* psxstreamabout(void) {
    return newmoduleabout({
        {0},
        {SREP_VAG_BLK},
        {0},
        {SREP_VAG_BLK},
        2,
        STREAM_ABOUTFLAGS,
        "psxstream",
        "LUM PSX stream",
    });
}

int psxstreamis(GFILE* file) { return isstream(file, PATCH_PSX, 1); }

int psxstreamopen(SINSTANCE** instance, GFILE* file) { return newmoduleinstance(instance, file, 1); }

// A refused element, say 1, returns 0 with *sinfo already null; psxstreamread has no such check.
int psxstreaminfo(SINSTANCE* instance, SINFO** sinfo, int element) {
    *sinfo = nullptr;
    if (element != 0) {
        VORAL_reporterror("An attempt to get info from an element other than 0 was made.");
        return 0;
    }
    return infostream(instance, sinfo, PATCH_PSX, 1);
}

// any element number reads the one stream there is
int psxstreamread(SINSTANCE* instance, SINFO* sinfo, int) { return readstream(instance, sinfo, 1); }

int psxstreamclose(SINSTANCE* instance) { return releasemoduleinstance(instance, true); }

// Passes 0 where psxstreamopen passes 1, so create and open are not interchangeable in the table.
int psxstreamcreate(SINSTANCE** instance, GFILE* file) { return newmoduleinstance(instance, file, 0); }

int psxstreamwrite(SINSTANCE* instance, SINFO* sinfo, int element) {
    if (element != 0) {
        VORAL_reporterror("LUM PSX stream files can only contain element 0.");
        return 0;
    }
    return writestream(instance, sinfo, PATCH_PSX, psxoptions, 1);
}

// The false here against true in psxstreamclose likewise keeps the two closing steps distinct.
int psxstreamwclose(SINSTANCE* instance) { return releasemoduleinstance(instance, false); }

}  // namespace

extern const VORALFORMAT psxstreamformat = {
    /* about  */ psxstreamabout,
    /* is     */ psxstreamis,
    /* open   */ psxstreamopen,
    /* info   */ psxstreaminfo,
    /* read   */ psxstreamread,
    /* close  */ psxstreamclose,
    /* create */ psxstreamcreate,
    /* write  */ psxstreamwrite,
    /* wclose */ psxstreamwclose,
    /* extensions */ nullptr,
};
