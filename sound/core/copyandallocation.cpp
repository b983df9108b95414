// Deep copy of a SINFO and allocation of sample buffers.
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
