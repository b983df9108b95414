// LUM N64 bank module (slot 14): big-endian bank file, a table of patch elements; read and written.
#include "sound/formats/moduleparts.h"
#include "sound/formats/patchmodule.h"

namespace {

using ops = BANKMODULE<PATCH_N64, 1>;

SABOUT* n64bankabout(void) {
    return newmoduleabout({
        /* importset2  */ {0},
        /* importreps  */ {SREP_S16B_BLK, SREP_VP_BLK},
        /* exportset2  */ {0},
        /* exportreps  */ {SREP_S16B_BLK, SREP_N64_BLK, SREP_VP_BLK},
        /* maxchannels */ 2,
        /* aboutflags  */ 0x1BFFFFB,
        /* shortname   */ "n64bank",
        /* longname    */ "LUM N64 bank",
        /* importset1  */ {2, 4},
        /* exportset1  */ {4},
        /* maxelements */ 65535,
        /* maxtimbres  */ VORAL_MAXTIMBRES,
    });
}

}  // namespace

extern const VORALFORMAT n64bankformat = {
    /* about  */ n64bankabout,
    /* is     */ ops::is,
    /* open   */ ops::open,
    /* info   */ ops::info,
    /* read   */ ops::read,
    /* close  */ closepatch,
    /* create */ createpatchwriter,
    /* write  */ ops::write,
    /* wclose */ ops::wclose,
    /* extensions */ "bnk",
};
