// LUM MAC patch module (slot 17): big-endian patch file, one element of up to 32 timbres; written only.
#include "sound/formats/moduleparts.h"
#include "sound/formats/patchmodule.h"

namespace {

using ops = PATCHMODULE<PATCH_MAC, 1>;

SABOUT* macpatchabout(void) {
    return newmoduleabout({
        /* importset2  */ {},
        /* importreps  */ {},
        /* exportset2  */ {1},
        /* exportreps  */ {SREP_S8_BLK, SREP_S16B_BLK, SREP_QVXA_BLK, SREP_VP_BLK, SREP_VAG_BLK},
        /* maxchannels */ 4,
        /* aboutflags  */ 0x5BFFFFA,
        /* shortname   */ "macpatch",
        /* longname    */ "LUM MAC patch",
        /* importset1  */ {},
        /* exportset1  */ {},
        /* maxelements */ 1,
        /* maxtimbres  */ VORAL_MAXTIMBRES,
    });
}

}  // namespace

extern const VORALFORMAT macpatchformat = {
    /* about  */ macpatchabout,
    /* is     */ nullptr,
    /* open   */ nullptr,
    /* info   */ nullptr,
    /* read   */ nullptr,
    /* close  */ nullptr,
    /* create */ createpatchwriter,
    /* write  */ ops::write,
    /* wclose */ ops::wclose,
    /* extensions */ nullptr,
};
