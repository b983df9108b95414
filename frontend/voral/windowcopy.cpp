/*
 * Feeds an element's frames to the library's writer through a chain of window callbacks, each
 * pulling from the one before: the reader, then optional resampling and fitting, then a wrapper
 * that draws progress. VORAL_writewindows drives the chain, so a failed read surfaces as a failed
 * write, and the reader's flag tells the two apart.
 */
#include "frontend/voral/windowcopy.h"

#include <cstdint>

#include "frontend/voral/progress.h"

namespace {

// The start position is ignored: the reader just goes on from where it is, so windows must be
// asked for in order.
int readnext(void* context, int32_t, int32_t count, int16_t* tracks[VORAL_MAXTRACKS]) {
    READERWINDOWS* input = static_cast<READERWINDOWS*>(context);
    if (VORAL_readwindow(input->reader, count, tracks)) return 1;
    input->failed = true;
    return 0;
}

// The source's windows, with the reading line drawn at each one's start.
struct SHOWNWINDOWS {
    const SOUNDWINDOWS* source;
    int32_t numsamples;
};

int shownnext(void* context, int32_t start, int32_t count, int16_t* tracks[VORAL_MAXTRACKS]) {
    const SHOWNWINDOWS* shown = static_cast<const SHOWNWINDOWS*>(context);
    // Widened before multiplying, since 30000000 * 100 no longer fits 32 bits.
    voral_progressdraw(int(int64_t{start} * 100 / shown->numsamples));
    return shown->source->next(shown->source->context, start, count, tracks);
}

}  // namespace

// The fitting stage draws on the resampled windows, so it is closed first.
RESIZEDWINDOWS::~RESIZEDWINDOWS() {
    if (fitted) VORAL_resamplewindowsclose(fitted);
    if (resampled) VORAL_resamplewindowsclose(resampled);
}

int RESIZEDWINDOWS::open(STIMBRE* timbre, int32_t rate, bool interpolate, int32_t most, const SOUNDWINDOWS* frames) {
    source = frames;
    if (rate) {
        if (!(resampled = VORAL_resamplewindowsopen(timbre, rate, interpolate, source))) return 0;
        source = VORAL_resampledwindows(resampled);
    }
    // Runs second, so the limit applies to the length after the rate change.
    if (most) {
        if (!(fitted = VORAL_fitwindowsopen(timbre, most, source))) return 0;
        source = VORAL_resampledwindows(fitted);
    }
    return 1;
}

// The windows keep a pointer to this object, so it must stay where it was built.
READERWINDOWS::READERWINDOWS(SOUNDREADER* reader) : reader(reader), windows{readnext, this} {}

WINDOWCOPY voral_copywindows(const SOUNDWINDOWS* source, const READERWINDOWS& input, SINSTANCE* output, SINFO* sinfo,
                             const std::string& inpath, const std::string& outpath) {
    SHOWNWINDOWS shown = {source, sinfo->timbre[0].numsamples};
    SOUNDWINDOWS windows = {shownnext, &shown};
    voral_progressfollow("reading", inpath);
    int written = VORAL_writewindows(output, sinfo, 0, &windows);
    voral_progressend(written != 0);
    if (!written) return input.failed ? WINDOWS_READFAILED : WINDOWS_WRITEFAILED;
    // the data are on their way to the disk; what is left is the file's end
    voral_progressfollow("writing", outpath);
    voral_progressend(true);
    return WINDOWS_COPIED;
}
