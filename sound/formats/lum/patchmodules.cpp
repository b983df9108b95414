// The eight LUM patch and bank modules, one per platform and file kind.
// A patch file holds one element of up to 32 timbres, a bank file a table
// of patch elements (its sets 1 name the bank's element lists). The PC and
// PSX files are little-endian, the N64 and MAC ones big-endian; the MAC
// modules are written only.
#include "sound/formats/lum/lumcontainer.h"
#include "sound/formats/moduleparts.h"
#include "sound/formats/lum/patchmodule.h"
#include "sound/formats/formattable.h"

namespace {

// The about lists in slot order: importset2, importreps, exportset2,
// exportreps, maxchannels, aboutflags, shortname, longname, importset1,
// exportset1, maxelements, maxtimbres.
// clang-format off
const MODULEABOUT abouts[] = {
    /* slot 8 */ {{0, 1}, {SREP_S16L_BLK, SREP_S8_BLK, SREP_QVXA_BLK, SREP_VP_BLK, SREP_S16L_INT, SREP_S8_INT, SREP_QVXA_INT},
                  {1}, {SREP_S16L_BLK, SREP_S8_BLK, SREP_QVXA_BLK, SREP_VP_BLK},
                  4, PATCH_ABOUTFLAGS_PC, "pcbank", "LUM PC bank", {2, 4}, {4}, 65535, VORAL_MAXTIMBRES},
    /* slot 9 */ {{0, 1}, {SREP_S8_INT, SREP_S8_BLK, SREP_S16L_INT, SREP_S16L_BLK, SREP_QVXA_INT, SREP_QVXA_BLK, SREP_VP_BLK},
                  {1}, {SREP_S8_BLK, SREP_S16L_BLK, SREP_QVXA_BLK, SREP_VP_BLK},
                  4, PATCH_ABOUTFLAGS_PC, "pcpatch", "LUM PC patch", {}, {}, 1, VORAL_MAXTIMBRES},
    /* slot 11 */ {{0}, {SREP_VAG_BLK}, {0}, {SREP_VAG_BLK},
                   2, PATCH_ABOUTFLAGS_PSX, "psxbank", "LUM PSX bank", {2, 4}, {4}, 65535, VORAL_MAXTIMBRES},
    /* slot 12 */ {{0}, {SREP_VAG_BLK}, {0}, {SREP_VAG_BLK},
                   2, PATCH_ABOUTFLAGS_PSX, "psxpatch", "LUM PSX patch", {}, {}, 1, VORAL_MAXTIMBRES},
    /* slot 14 */ {{0}, {SREP_S16B_BLK, SREP_VP_BLK}, {0}, {SREP_S16B_BLK, SREP_N64_BLK, SREP_VP_BLK},
                   2, PATCH_ABOUTFLAGS_N64, "n64bank", "LUM N64 bank", {2, 4}, {4}, 65535, VORAL_MAXTIMBRES},
    /* slot 15 */ {{0}, {SREP_S16B_BLK, SREP_N64_BLK, SREP_VP_BLK}, {0}, {SREP_S16B_BLK, SREP_N64_BLK, SREP_VP_BLK},
                   2, PATCH_ABOUTFLAGS_N64, "n64patch", "LUM N64 patch", {}, {}, 1, VORAL_MAXTIMBRES},
    /* slot 16 */ {{}, {}, {1}, {SREP_S8_BLK, SREP_S16B_BLK, SREP_QVXA_BLK, SREP_VP_BLK, SREP_VAG_BLK},
                   2, MACBANK_ABOUTFLAGS, "macbank", "LUM MAC bank", {}, {4}, 65535, VORAL_MAXTIMBRES},
    /* slot 17 */ {{}, {}, {1}, {SREP_S8_BLK, SREP_S16B_BLK, SREP_QVXA_BLK, SREP_VP_BLK, SREP_VAG_BLK},
                   4, MACPATCH_ABOUTFLAGS, "macpatch", "LUM MAC patch", {}, {}, 1, VORAL_MAXTIMBRES},
};
// clang-format on

template <int ROW>
SABOUT* about(void) {
    return newmoduleabout(abouts[ROW]);
}

// A module that reads and writes its files, through OPS (a PATCHMODULE or
// BANKMODULE); files of `extensions` (null: none of their own).
template <class OPS, int ROW>
constexpr VORALFORMAT readwrite(const char* extensions) {
    return {about<ROW>, OPS::is,           OPS::open,  OPS::info,   OPS::read,
            closepatch, createpatchwriter, OPS::write, OPS::wclose, extensions};
}

// A module that only writes its files.
template <class OPS, int ROW>
constexpr VORALFORMAT writeonly(const char* extensions) {
    return {about<ROW>, nullptr,           nullptr,    nullptr,     nullptr,
            nullptr,    createpatchwriter, OPS::write, OPS::wclose, extensions};
}

}  // namespace

extern const VORALFORMAT pcbankformat = readwrite<BANKMODULE<PATCH_PC, 0>, 0>("bnk");
extern const VORALFORMAT pcpatchformat = readwrite<PATCHMODULE<PATCH_PC, 0>, 1>(nullptr);
extern const VORALFORMAT psxbankformat = readwrite<BANKMODULE<PATCH_PSX, 0>, 2>("bnk");
extern const VORALFORMAT psxpatchformat = readwrite<PATCHMODULE<PATCH_PSX, 0>, 3>(nullptr);
extern const VORALFORMAT n64bankformat = readwrite<BANKMODULE<PATCH_N64, 1>, 4>("bnk");
extern const VORALFORMAT n64patchformat = readwrite<PATCHMODULE<PATCH_N64, 1>, 5>(nullptr);
extern const VORALFORMAT macbankformat = writeonly<BANKMODULE<PATCH_MAC, 1>, 6>("bnk");
extern const VORALFORMAT macpatchformat = writeonly<PATCHMODULE<PATCH_MAC, 1>, 7>(nullptr);
