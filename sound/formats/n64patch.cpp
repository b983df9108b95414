// LUM N64 patch module (slot 15): big-endian patch file, one element of up to 32 timbres; read and written.
#include "sound/formats/moduleparts.h"
#include "sound/formats/patchmodule.h"

namespace {

using ops = PATCHMODULE<PATCH_N64, 1>;

SABOUT* n64patchabout(void) {
    return newmoduleabout({
        /* importset2  */ {0},
        /* importreps  */ {SREP_S16B_BLK, SREP_N64_BLK, SREP_VP_BLK},
        /* exportset2  */ {0},
        /* exportreps  */ {SREP_S16B_BLK, SREP_N64_BLK, SREP_VP_BLK},
        /* maxchannels */ 2,
        /* aboutflags  */ 0x1BFFFFB,
        /* shortname   */ "n64patch",
        /* longname    */ "LUM N64 patch",
        /* importset1  */ {},
        /* exportset1  */ {},
        /* maxelements */ 1,
        /* maxtimbres  */ VORAL_MAXTIMBRES,
    });
}

}  // namespace

extern const VORALFORMAT n64patchformat = {
    /* about  */ n64patchabout,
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
