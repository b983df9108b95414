// The codecs' shared pieces: the export sink, the block exporters'
// progress and the compression states.
#include "sound/codecs/samplecodec.h"

#include <cstring>

#include "support/gmem.h"

// Prepares and releases the per-track codec memory, and moves encoded bytes to a file or a bounded
// memory block. States are allocated as a full set of VORAL_MAXTRACKS and reset before use, then
// carried between calls until freed. Exporters either copy through putexport, or ask exportroom
// for space, build in place and claim it with takeexport. Both ways record a shortfall in the
// sink's lost flag.
void VORAL_resetstate(SCOMPSTATE* state) {
    state->hist1 = 0;
    state->hist2 = 0;
    state->err1 = 0.0;
    state->err2 = 0.0;
    state->stepindex = 0;
    state->vagloopstart = -1;
    state->vagloopend = -1;
    state->streaming = 0;
    state->cdxawriter = 0;
    state->vpwaiting = 0;
    state->book = nullptr;
    state->booksize = 0;
    state->booknpred = 0;
    state->bookorder = 0;
    memset(state->loopstate, 0, sizeof state->loopstate);
    state->loopstatesize = 0;
    // The VoxPak memories start cleared, so that a range which does not
    // begin at the first sample still decodes deterministically.
    state->vpposition = 0;
    memset(&state->vpencoder, 0, sizeof state->vpencoder);
    memset(&state->vpdecoder, 0, sizeof state->vpdecoder);
}

int VORAL_allocstates(SCOMPSTATE* states[VORAL_MAXTRACKS]) {
    for (int i = 0; i < VORAL_MAXTRACKS; i++) {
        states[i] = static_cast<SCOMPSTATE*>(galloc(sizeof(SCOMPSTATE)));
        if (!states[i]) {
            // Only entries before i hold memory; entry i is already null, so the whole array up to
            // it ends null.
            for (int made = 0; made < i; made++) {
                gfree(states[made]);
                states[made] = nullptr;
            }
            VORAL_reporterror("Couldn't allocate memory for compression state info.");
            return -1;
        }
        VORAL_resetstate(states[i]);
    }
    return 0;
}

void VORAL_freestates(SCOMPSTATE* states[VORAL_MAXTRACKS]) {
    for (int i = 0; i < VORAL_MAXTRACKS; i++) {
        if (states[i]) {
            gfree(states[i]);
            states[i] = nullptr;
        }
    }
}

int32_t putexport(exportsink* sink, const void* bytes, int32_t n) {
    if (n <= 0) return 0;
    if (sink->file) {
        int32_t written = gwrite(sink->file, bytes, n);
        if (written != n) sink->lost = 1;
        return written;
    }
    // What fits is still copied: with 10 bytes of room, 16 bytes place 10, set lost and return 10.
    int32_t room = int32_t(sink->end - sink->cursor);
    int32_t take = n;
    if (take > room) {
        take = room;
        sink->lost = 1;
    }
    if (take > 0) {
        memcpy(sink->cursor, bytes, size_t(take));
        sink->cursor += take;
    }
    return take;
}

uint8_t* exportroom(exportsink* sink, int64_t n) {
    // Comparing n with the remaining distance avoids forming a pointer beyond the block.
    if (sink->file || !sink->cursor || n < 0 || n > sink->end - sink->cursor) return nullptr;
    return sink->cursor;
}

void takeexport(exportsink* sink, int32_t n) {
    // Unlike putexport, a claim that is too large takes nothing and leaves the cursor in place.
    if (n > sink->end - sink->cursor) {
        sink->lost = 1;
        return;
    }
    sink->cursor += n;
}

void blockexportprogress(const STIMBRE* timbre, bool streaming, int t, int64_t reached) {
    int64_t numsamples = timbre->numsamples;
    if (streaming) {
        if (t == 0) VORAL_progress(static_cast<int>(reached * 100 / numsamples));
    } else {
        // Tracks count one after another: with two tracks of 1000 samples, reaching 500 in track 1
        // gives 1500 of 2000, or 75.
        VORAL_progress(static_cast<int>((reached + t * numsamples) * 100 / (numsamples * timbre->numchannels)));
    }
}
