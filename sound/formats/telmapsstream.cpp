// Obsolete TELMA 2000 PS stream module (slot 19), write only: the PSX
// stream form with one more header tag.
#include "sound/formats/patchreader.h"
#include "sound/formats/streamcontainer.h"
#include "sound/formats/moduleparts.h"

namespace {

const int telmaoptions = STREAM_OPTIONS_TELMAPS;

SABOUT* telmapsstreamabout(void) {
    return newmoduleabout({
        {0},
        {SREP_VAG_BLK},
        {0},
        {SREP_VAG_BLK},
        2,
        STREAM_ABOUTFLAGS_EXPORTONLY,
        "telmapsstream",
        "Obsolete TELMA 2000 PS stream",
    });
}

int telmapsstreamcreate(SINSTANCE** instance, GFILE* file) { return newmoduleinstance(instance, file, 0); }

int telmapsstreamwrite(SINSTANCE* instance, SINFO* sinfo, int element) {
    if (element != 0) {
        VORAL_reporterror("LUM PSX stream files can only contain element 0.");
        return 0;
    }
    return writestream(instance, sinfo, PATCH_PSX, telmaoptions, 1);
}

int telmapsstreamwclose(SINSTANCE* instance) { return releasemoduleinstance(instance, false); }

}  // namespace

extern const VORALFORMAT telmapsstreamformat = {
    /* about  */ telmapsstreamabout,
    /* is     */ nullptr,
    /* open   */ nullptr,
    /* info   */ nullptr,
    /* read   */ nullptr,
    /* close  */ nullptr,
    /* create */ telmapsstreamcreate,
    /* write  */ telmapsstreamwrite,
    /* wclose */ telmapsstreamwclose,
    /* extensions */ nullptr,
};
