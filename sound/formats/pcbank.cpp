// LUM PC bank module (slot 8): little-endian bank file, a table of patch elements; read and written.
#include "sound/formats/moduleparts.h"
#include "sound/formats/patchmodule.h"

namespace {

using ops = BANKMODULE<PATCH_PC, 0>;

SABOUT* pcbankabout(void) {
    return newmoduleabout({
        /* importset2  */ {0, 1},
        /* importreps  */
        {SREP_S16L_BLK, SREP_S8_BLK, SREP_QVXA_BLK, SREP_VP_BLK, SREP_S16L_INT, SREP_S8_INT, SREP_QVXA_INT},
        /* exportset2  */ {1},
        /* exportreps  */ {SREP_S16L_BLK, SREP_S8_BLK, SREP_QVXA_BLK, SREP_VP_BLK},
        /* maxchannels */ 4,
        /* aboutflags  */ 0x9BFFFFB,
        /* shortname   */ "pcbank",
        /* longname    */ "LUM PC bank",
        /* importset1  */ {2, 4},
        /* exportset1  */ {4},
        /* maxelements */ 65535,
        /* maxtimbres  */ VORAL_MAXTIMBRES,
    });
}

}  // namespace

extern const VORALFORMAT pcbankformat = {
    /* about  */ pcbankabout,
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
