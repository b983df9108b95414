// The format registry: one entry per slot, in slot order. A slot whose
// module has not been linked in is null and answers every call with that
// call's "is not supported" message.
#include "sound/core/voralint.h"

extern const VORALFORMAT aiffformat;
extern const VORALFORMAT waveformat;
extern const VORALFORMAT mpegformat;
extern const VORALFORMAT pcstreamformat;
extern const VORALFORMAT psxstreamformat;
extern const VORALFORMAT telmapsstreamformat;

const VORALFORMAT* const voralformats[VORAL_NUMFORMATS] = {
    /*  0 aiff          */ &aiffformat,
    /*  1 wave          */ &waveformat,
    /*  2 (empty)       */ nullptr,
    /*  3 cdxa          */ nullptr,
    /*  4 vag           */ nullptr,
    /*  5 mpeg          */ &mpegformat,
    /*  6 raw           */ nullptr,
    /*  7 n64hybrid     */ nullptr,
    /*  8 pcbank        */ nullptr,
    /*  9 pcpatch       */ nullptr,
    /* 10 pcstream      */ &pcstreamformat,
    /* 11 psxbank       */ nullptr,
    /* 12 psxpatch      */ nullptr,
    /* 13 psxstream     */ &psxstreamformat,
    /* 14 n64bank       */ nullptr,
    /* 15 n64patch      */ nullptr,
    /* 16 macbank       */ nullptr,
    /* 17 macpatch      */ nullptr,
    /* 18 marlvagstream */ nullptr,
    /* 19 telmapsstream */ &telmapsstreamformat,
};
