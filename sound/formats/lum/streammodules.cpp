// The three LUM stream modules: PC (slot 10), the form every ditty is
// written in; PSX (slot 13), VAG data in chunks with checksums; and the
// obsolete TELMA 2000 PS stream (slot 19), written only: the PSX stream
// form with one more header tag.
#include "sound/formats/lum/patchreader.h"
#include "sound/formats/lum/streamcontainer.h"
#include "sound/formats/moduleparts.h"
#include "sound/formats/formattable.h"

namespace {

// clang-format off
const MODULEABOUT abouts[] = {
    {{0, 1}, {SREP_S8_INT, SREP_S8_BLK, SREP_S16L_INT, SREP_S16L_BLK, SREP_QVXA_INT, SREP_QVXA_BLK, SREP_VP_BLK},
     {1}, {SREP_S8_BLK, SREP_S16L_BLK, SREP_QVXA_BLK, SREP_VP_BLK}, 4, STREAM_ABOUTFLAGS, "pcstream", "LUM PC stream"},
    {{0}, {SREP_VAG_BLK}, {0}, {SREP_VAG_BLK}, 2, STREAM_ABOUTFLAGS, "psxstream", "LUM PSX stream"},
    {{0}, {SREP_VAG_BLK}, {0}, {SREP_VAG_BLK}, 2, STREAM_ABOUTFLAGS_EXPORTONLY, "telmapsstream",
     "Obsolete TELMA 2000 PS stream"},
};
// clang-format on

// The operations of a stream module: its platform, whether its chunks carry
// checksums (the PSX forms) and the option word it writes.
template <int ROW, int PLATFORM, int CHECKSUMS, int OPTIONS>
struct STREAMMODULE {
    static SABOUT* about(void) { return newmoduleabout(abouts[ROW]); }

    static int is(GFILE* file) { return isstream(file, PLATFORM, CHECKSUMS); }

    static int info(SINSTANCE* instance, SINFO** sinfo, int element) {
        if (!infoelementzero(sinfo, element)) return 0;
        return infostream(instance, sinfo, PLATFORM, CHECKSUMS);
    }

    // the PSX form reads the one stream there is for any element number
    static int read(SINSTANCE* instance, SINFO* sinfo, int element) {
        if (PLATFORM == PATCH_PC && element != 0) {
            VORAL_reporterror("An attempt to read from an element other than 0 was made.");
            return 0;
        }
        return readstream(instance, sinfo, CHECKSUMS);
    }

    static int write(SINSTANCE* instance, SINFO* sinfo, int element) {
        if (element != 0) {
            VORAL_reporterror(PLATFORM == PATCH_PC ? "LUM PC stream files can only contain element 0."
                                                   : "LUM PSX stream files can only contain element 0.");
            return 0;
        }
        return writestream(instance, sinfo, PLATFORM, OPTIONS, CHECKSUMS);
    }
};

using pc = STREAMMODULE<0, PATCH_PC, 0, STREAM_OPTIONS_PC>;
using psx = STREAMMODULE<1, PATCH_PSX, 1, STREAM_OPTIONS_PSX>;
using telmaps = STREAMMODULE<2, PATCH_PSX, 1, STREAM_OPTIONS_TELMAPS>;

}  // namespace

extern const VORALFORMAT pcstreamformat = {pc::about,   pc::is,       openmodule, pc::info,     pc::read,
                                           closemodule, createmodule, pc::write,  wclosemodule, "asf"};
extern const VORALFORMAT psxstreamformat = {psx::about,  psx::is,      openmodule, psx::info,    psx::read,
                                            closemodule, createmodule, psx::write, wclosemodule, nullptr};
// written only
extern const VORALFORMAT telmapsstreamformat = {telmaps::about, nullptr,      nullptr,        nullptr,      nullptr,
                                                nullptr,        createmodule, telmaps::write, wclosemodule, nullptr};
