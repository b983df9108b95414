// Deep copy of a SINFO and allocation of sample buffers and compression
// states.
#include <cstring>

#include "sound/core/sinfobounds.h"
#include "sound/core/voralint.h"
#include "support/gmem.h"

enum { SCALETABLE_BYTES = 128 };

// A new guarded copy of `size` bytes, or null when the block cannot be
// made (including a size that galloc cannot express).
static void* duplicate(const void* block, int64_t size) {
    if (size < 0 || size > INT32_MAX) return nullptr;
    void* copy = galloc((int32_t)size);
    if (copy && size > 0) memcpy(copy, block, (size_t)size);
    return copy;
}

// Every block pointer of a timbre, so copy and cleanup walk one list.
struct timbreblock {
    void** pointer;
    int64_t size;
};

static int timbreblocks(STIMBRE* t, timbreblock* list) {
    int count = 0;
    list[count++] = {(void**)&t->scaletable18, SCALETABLE_BYTES};
    list[count++] = {(void**)&t->scaletable21, SCALETABLE_BYTES};
    list[count++] = {(void**)&t->scaletable23, SCALETABLE_BYTES};
    list[count++] = {(void**)&t->scaletable29, SCALETABLE_BYTES};
    list[count++] = {(void**)&t->scaletable32, SCALETABLE_BYTES};
    for (int track = 0; track < VORAL_MAXTRACKS; track++) {
        list[count++] = {(void**)&t->samples[track], (int64_t)t->numsamples * 2};
        list[count++] = {(void**)&t->trackblob[track], t->trackblobsize};
        list[count++] = {(void**)&t->encoded[track], t->encodedsize[track]};
        list[count++] = {(void**)&t->book[track], t->booksize[track]};
        list[count++] = {(void**)&t->loopstate[track], t->loopstatesize[track]};
    }
    return count;
}

enum { BLOCKSPERTIMBRE = 5 + 5 * VORAL_MAXTRACKS, BLOCKSPERTRACK = 5 };

int copysinfo(SINFO* destination, const SINFO* source) {
    memcpy(destination, source, sizeof(SINFO));

    // Walk the destination's pointers (still the source's blocks) in the
    // order timbre, scaling tables, tracks. Each pointer is either replaced
    // by a new block or cleared, so the copy never shares a block with the
    // source; the pointers of timbres and tracks not in use are cleared.
    bool failed = false;
    int numtimbres = timbresinuse(source);
    for (int i = 0; i < VORAL_MAXTIMBRES; i++) {
        STIMBRE* t = &destination->timbre[i];
        timbreblock blocks[BLOCKSPERTIMBRE];
        timbreblocks(t, blocks);
        int inuse = i < numtimbres ? 5 + BLOCKSPERTRACK * tracksinuse(t) : 0;
        for (int b = 0; b < BLOCKSPERTIMBRE; b++) {
            void* original = *blocks[b].pointer;
            *blocks[b].pointer = nullptr;
            if (!original || b >= inuse || failed) continue;
            void* copy = duplicate(original, blocks[b].size);
            if (!copy) {
                failed = true;
                continue;
            }
            *blocks[b].pointer = copy;
        }
    }
    if (!failed) return 1;

    // Release what was made so far; the destination is left with no blocks
    // and can go through VORAL_freesinfo without touching the source.
    for (int i = 0; i < numtimbres; i++) {
        timbreblock blocks[BLOCKSPERTIMBRE];
        timbreblocks(&destination->timbre[i], blocks);
        for (timbreblock& block : blocks) {
            if (*block.pointer) {
                gfree(*block.pointer);
                *block.pointer = nullptr;
            }
        }
    }
    VORAL_reporterror("Couldn't allocate memory for copysinfo.\n");
    return 0;
}

int VORAL_allocsamples(STIMBRE* timbre) {
    int numtracks = tracksinuse(timbre);
    int64_t bytes = (int64_t)timbre->numsamples * 2;
    int16_t* made[VORAL_MAXTRACKS] = {};
    for (int track = 0; track < numtracks; track++) {
        if (bytes >= 0 && bytes <= INT32_MAX) made[track] = static_cast<int16_t*>(galloc((int32_t)bytes));
        if (!made[track]) {
            for (int t = 0; t < track; t++) gfree(made[t]);
            VORAL_reporterror("Couldn't allocate memory for audio samples.");
            return -1;
        }
    }
    for (int track = 0; track < numtracks; track++) timbre->samples[track] = made[track];
    return 0;
}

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
