// LUM MAC bank module (slot 16): big-endian bank file, a table of patch elements; written only.
#include "sound/formats/moduleparts.h"
#include "sound/formats/patchmodule.h"

namespace {

using ops = BANKMODULE<PATCH_MAC, 1>;

SABOUT* macbankabout(void) {
    return newmoduleabout({
        /* importset2  */ {},
        /* importreps  */ {},
        /* exportset2  */ {1},
        /* exportreps  */ {SREP_S8_BLK, SREP_S16B_BLK, SREP_QVXA_BLK, SREP_VP_BLK, SREP_VAG_BLK},
        /* maxchannels */ 2,
        /* aboutflags  */ 0x5FFFFFA,
        /* shortname   */ "macbank",
        /* longname    */ "LUM MAC bank",
        /* importset1  */ {},
        /* exportset1  */ {4},
        /* maxelements */ 65535,
        /* maxtimbres  */ VORAL_MAXTIMBRES,
    });
}

}  // namespace

extern const VORALFORMAT macbankformat = {
    /* about  */ macbankabout,
    /* is     */ nullptr,
    /* open   */ nullptr,
    /* info   */ nullptr,
    /* read   */ nullptr,
    /* close  */ nullptr,
    /* create */ createpatchwriter,
    /* write  */ ops::write,
    /* wclose */ ops::wclose,
    /* extensions */ "bnk",
};
