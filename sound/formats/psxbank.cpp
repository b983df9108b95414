// LUM PSX bank module (slot 11): little-endian bank file, a table of patch elements; read and written.
#include "sound/formats/moduleparts.h"
#include "sound/formats/patchmodule.h"

namespace {

using ops = BANKMODULE<PATCH_PSX, 0>;

SABOUT* psxbankabout(void) {
    return newmoduleabout({
        /* importset2  */ {0},
        /* importreps  */ {SREP_VAG_BLK},
        /* exportset2  */ {0},
        /* exportreps  */ {SREP_VAG_BLK},
        /* maxchannels */ 2,
        /* aboutflags  */ 0x5BFFFFB,
        /* shortname   */ "psxbank",
        /* longname    */ "LUM PSX bank",
        /* importset1  */ {2, 4},
        /* exportset1  */ {4},
        /* maxelements */ 65535,
        /* maxtimbres  */ VORAL_MAXTIMBRES,
    });
}

}  // namespace

extern const VORALFORMAT psxbankformat = {
    /* about  */ psxbankabout,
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
