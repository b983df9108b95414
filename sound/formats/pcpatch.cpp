// LUM PC patch module (slot 9): little-endian patch file, one element of up to 32 timbres; read and written.
#include "sound/formats/moduleparts.h"
#include "sound/formats/patchmodule.h"

namespace {

using ops = PATCHMODULE<PATCH_PC, 0>;

SABOUT* pcpatchabout(void) {
    return newmoduleabout({
        /* importset2  */ {0, 1},
        /* importreps  */
        {SREP_S8_INT, SREP_S8_BLK, SREP_S16L_INT, SREP_S16L_BLK, SREP_QVXA_INT, SREP_QVXA_BLK, SREP_VP_BLK},
        /* exportset2  */ {1},
        /* exportreps  */ {SREP_S8_BLK, SREP_S16L_BLK, SREP_QVXA_BLK, SREP_VP_BLK},
        /* maxchannels */ 4,
        /* aboutflags  */ 0x9BFFFFB,
        /* shortname   */ "pcpatch",
        /* longname    */ "LUM PC patch",
        /* importset1  */ {},
        /* exportset1  */ {},
        /* maxelements */ 1,
        /* maxtimbres  */ VORAL_MAXTIMBRES,
    });
}

}  // namespace

extern const VORALFORMAT pcpatchformat = {
    /* about  */ pcpatchabout,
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
