// LUM PSX patch module (slot 12): little-endian patch file, one element of up to 32 timbres; read and written.
#include "sound/formats/moduleparts.h"
#include "sound/formats/patchmodule.h"

namespace {

using ops = PATCHMODULE<PATCH_PSX, 0>;

SABOUT* psxpatchabout(void) {
    return newmoduleabout({
        /* importset2  */ {0},
        /* importreps  */ {SREP_VAG_BLK},
        /* exportset2  */ {0},
        /* exportreps  */ {SREP_VAG_BLK},
        /* maxchannels */ 2,
        /* aboutflags  */ 0x5BFFFFB,
        /* shortname   */ "psxpatch",
        /* longname    */ "LUM PSX patch",
        /* importset1  */ {},
        /* exportset1  */ {},
        /* maxelements */ 1,
        /* maxtimbres  */ VORAL_MAXTIMBRES,
    });
}

}  // namespace

extern const VORALFORMAT psxpatchformat = {
    /* about  */ psxpatchabout,
    /* is     */ ops::is,
    /* open   */ ops::open,
    /* info   */ ops::info,
    /* read   */ ops::read,
    /* close  */ closepatch,
    /* create */ createpatchwriter,
    /* write  */ ops::write,
    /* wclose */ ops::wclose,
    /* extensions */ nullptr,
};
