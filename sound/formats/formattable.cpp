// The format registry: one entry per slot, in slot order. A slot whose
// module has not been linked in is null and answers every call with that
// call's "is not supported" message: slot 2 holds the FFmpeg module in a
// build with it (VORAL_FFMPEG) and is empty otherwise.
#include "sound/formats/formattable.h"

extern const VORALFORMAT aiffformat;
extern const VORALFORMAT waveformat;
extern const VORALFORMAT cdxaformat;
extern const VORALFORMAT vagformat;
extern const VORALFORMAT mpegformat;
extern const VORALFORMAT rawformat;
extern const VORALFORMAT pcstreamformat;
extern const VORALFORMAT psxstreamformat;
extern const VORALFORMAT telmapsstreamformat;
extern const VORALFORMAT n64hybridformat;
extern const VORALFORMAT pcbankformat;
extern const VORALFORMAT pcpatchformat;
extern const VORALFORMAT psxbankformat;
extern const VORALFORMAT psxpatchformat;
extern const VORALFORMAT n64bankformat;
extern const VORALFORMAT n64patchformat;
extern const VORALFORMAT macbankformat;
extern const VORALFORMAT macpatchformat;
extern const VORALFORMAT marlvagstreamformat;
#if VORAL_FFMPEG
extern const VORALFORMAT ffmpegformat;
#define VORAL_SLOT2 &ffmpegformat
#else
#define VORAL_SLOT2 nullptr
#endif

const VORALFORMAT* const voralformats[VORAL_NUMFORMATS] = {
    /*  0 aiff          */ &aiffformat,
    /*  1 wave          */ &waveformat,
    /*  2 ffmpeg        */ VORAL_SLOT2,
    /*  3 cdxa          */ &cdxaformat,
    /*  4 vag           */ &vagformat,
    /*  5 mpeg          */ &mpegformat,
    /*  6 raw           */ &rawformat,
    /*  7 n64hybrid     */ &n64hybridformat,
    /*  8 pcbank        */ &pcbankformat,
    /*  9 pcpatch       */ &pcpatchformat,
    /* 10 pcstream      */ &pcstreamformat,
    /* 11 psxbank       */ &psxbankformat,
    /* 12 psxpatch      */ &psxpatchformat,
    /* 13 psxstream     */ &psxstreamformat,
    /* 14 n64bank       */ &n64bankformat,
    /* 15 n64patch      */ &n64patchformat,
    /* 16 macbank       */ &macbankformat,
    /* 17 macpatch      */ &macpatchformat,
    /* 18 marlvagstream */ &marlvagstreamformat,
    /* 19 telmapsstream */ &telmapsstreamformat,
};
