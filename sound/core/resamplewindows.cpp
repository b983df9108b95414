// The window form of the resampler: one stream a track over one shared
// resampler, fed from the source a piece at a time.
#include "sound/core/resamplewindows.h"

#include <cstring>

#include "sound/core/resample.h"
#include "sound/core/sinfobounds.h"
#include "support/gmem.h"

namespace {

// The source writes its frames straight into the streams' windows where
// they have room for this many; into a piece of this size and on from
// there where they have less (steep down-sampling, whose blocks are short).
const int32_t DIRECT = 1024;
const int32_t PIECE = RESAMPLE_WINDOW;

}  // namespace

struct RESAMPLEDWINDOWS {
    SOUNDWINDOWS windows;  // what the caller pulls
    const SOUNDWINDOWS* source;
    bool passthrough;  // nothing to resample: the windows are the source's
    int numtracks;
    int32_t incount, outcount;
    int32_t read;            // source frames asked for
    int32_t given;           // frames handed on
    int32_t pieced, placed;  // frames in the piece, and those put into the streams
    RESAMPLER resampler;
    RESAMPLESTREAM streams[VORAL_MAXTRACKS];
    int16_t piece[VORAL_MAXTRACKS][PIECE];
};

namespace {

// The source's next frames straight into every stream's window, where it
// has room for enough of them: 1, or 0 with the source's message; -1 when
// the windows have too little room.
int readdirect(RESAMPLEDWINDOWS* r) {
    int32_t room = 0;
    int16_t* tracks[VORAL_MAXTRACKS];
    for (int t = 0; t < VORAL_MAXTRACKS; t++)
        tracks[t] = t < r->numtracks ? resamplestreamspace(&r->streams[t], &room) : r->piece[t];
    if (room < DIRECT) return -1;
    if (!r->source->next(r->source->context, r->read, room, tracks)) return 0;
    r->read += room;
    for (int t = 0; t < r->numtracks; t++) resamplestreamfilled(&r->streams[t], room);
    return 1;
}

// The source's next piece; 0 with its message when it fails.
int readpiece(RESAMPLEDWINDOWS* r) {
    int32_t n = r->incount - r->read < PIECE ? r->incount - r->read : PIECE;
    int16_t* tracks[VORAL_MAXTRACKS];
    for (int t = 0; t < VORAL_MAXTRACKS; t++) tracks[t] = r->piece[t];
    if (n > 0 && !r->source->next(r->source->context, r->read, n, tracks)) return 0;
    r->read += n;
    r->pieced = n;
    r->placed = 0;
    return 1;
}

// Every track is resampled with the same plan from the same number of
// inputs, so each has the room, takes and gives what the first does.
int nextwindow(void* context, int32_t start, int32_t count, int16_t* tracks[VORAL_MAXTRACKS]) {
    RESAMPLEDWINDOWS* r = static_cast<RESAMPLEDWINDOWS*>(context);
    if (start != r->given || count < 0 || count > r->outcount - r->given) {
        VORAL_reporterror("Re-sampled windows must be asked for in order and within the sound.");
        return 0;
    }
    int32_t filled = r->numtracks > 0 ? 0 : count;
    while (filled < count) {
        int32_t made = 0;
        for (int t = 0; t < r->numtracks; t++)
            made = resamplestreamtake(&r->streams[t], tracks[t] + filled, count - filled);
        filled += made;
        if (made > 0) continue;
        if (r->placed == r->pieced) {
            int direct = readdirect(r);
            if (direct == 0) return 0;
            if (direct == 1) continue;
            if (!readpiece(r)) return 0;
        }
        int32_t put = 0;
        for (int t = 0; t < r->numtracks; t++)
            put = resamplestreamput(&r->streams[t], r->piece[t] + r->placed, r->pieced - r->placed);
        if (put == 0) {
            VORAL_reporterror("The re-sampler ran out of input before its last output.");
            return 0;
        }
        r->placed += put;
    }
    r->given += count;
    return 1;
}

RESAMPLEDWINDOWS* openwindows(STIMBRE* timbre, const RESAMPLECHANGE* change, const SOUNDWINDOWS* source) {
    RESAMPLEDWINDOWS* r = static_cast<RESAMPLEDWINDOWS*>(galloc(sizeof(RESAMPLEDWINDOWS)));
    if (!r) {
        VORAL_reporterror("Couldn't allocate memory needed for re-sampling.");
        return nullptr;
    }
    memset(static_cast<void*>(r), 0, sizeof *r);
    r->source = source;
    r->passthrough = change->same;
    if (r->passthrough) return r;
    r->windows = {nextwindow, r};
    r->numtracks = tracksinuse(timbre);
    r->incount = change->incount;
    r->outcount = change->outcount;
    resamplerbegin(&r->resampler, change->factor, change->interpolate, change->outcount, resamplerunkernel());
    for (int t = 0; t < r->numtracks; t++)
        resamplestreambegin(&r->streams[t], &r->resampler, change->incount, change->outcount);
    resamplechangeheader(timbre, change);
    return r;
}

}  // namespace

RESAMPLEDWINDOWS* VORAL_resamplewindowsopen(STIMBRE* timbre, int32_t rate, bool interpolate,
                                            const SOUNDWINDOWS* source) {
    RESAMPLECHANGE change;
    if (!resamplechangeof(timbre, rate, interpolate, &change)) return nullptr;
    return openwindows(timbre, &change, source);
}

RESAMPLEDWINDOWS* VORAL_fitwindowsopen(STIMBRE* timbre, int32_t most, const SOUNDWINDOWS* source) {
    RESAMPLECHANGE change = {};
    change.same = true;
    if (!fitsalready(timbre, most)) {
        if (!resamplechangeof(timbre, fitrateof(timbre, most), false, &change)) return nullptr;
        if (change.outcount > most) {
            VORAL_reporterror(fitfailedmessage);
            return nullptr;
        }
    }
    return openwindows(timbre, &change, source);
}

const SOUNDWINDOWS* VORAL_resampledwindows(RESAMPLEDWINDOWS* resampled) {
    return resampled->passthrough ? resampled->source : &resampled->windows;
}

void VORAL_resamplewindowsclose(RESAMPLEDWINDOWS* resampled) {
    if (!resampled) return;
    resamplerend(&resampled->resampler);
    gfree(resampled);
}
