// Default values of a timbre and a SINFO, and the release of a SINFO with
// every block it owns.
#include <cstring>

#include "sound/core/sinfobounds.h"
#include "sound/core/voralint.h"
#include "support/gmem.h"

// Puts timbres and whole SINFO records into a known empty state and later releases them.
// VORAL_initsinfo builds on VORAL_initsound, and VORAL_freesinfo relies on the null pointers both
// leave to tell which blocks exist. VORAL_initsound overwrites block pointers without freeing
// them, so a timbre that still owns blocks must give them up first.
void VORAL_initsound(STIMBRE* t) {
    // envelope points 1..7, bookorder and booknpred keep what they held
    t->envelope[0].time = 0x7FFFFFFF;
    t->envelope[0].level = 127;
    t->dataoffset = -1;
    // Every track slot is cleared, not just those in use, so a track added later starts with null
    // pointers.
    for (int track = 0; track < VORAL_MAXTRACKS; track++) {
        t->trackangle[track] = -1;
        t->samples[track] = nullptr;
        t->trackblob[track] = nullptr;
        t->book[track] = nullptr;
        t->booksize[track] = 0;
        t->loopstate[track] = nullptr;
        t->loopstatesize[track] = 0;
        t->encoded[track] = nullptr;
        t->encodedsize[track] = 0;
    }
    t->param1 = 0;
    t->param2 = 127;
    t->param3 = 0;
    t->param4 = 127;
    t->param16 = 0;
    t->param17 = 0;
    t->param12 = 64;
    t->param13 = 0;
    t->param37 = 1;
    t->param14 = 127;
    t->directrep = 0;
    t->param15 = 0;
    t->param28 = 127;
    t->param145 = 0;
    t->param7 = 60;
    t->spareparam = 64;
    t->param10 = 0;
    t->numenvpoints = 1;
    t->param8 = -1;
    t->param6 = 0;
    t->reverb = 0;
    t->forcevag = 0;
    t->samplerep = -1;
    t->numchannels = 0;
    t->method3d = 0;
    // The loop filters trim a timbre only while this is 1.
    t->looptrim = 1;
    t->param5 = -1;
    t->scaletable18 = nullptr;
    t->scaletable21 = nullptr;
    t->scaletable23 = nullptr;
    t->param30 = 0;
    t->param33 = 0;
    t->param31 = 0;
    t->param35 = 0;
    t->param34 = 0;
    t->scaletable29 = nullptr;
    t->scaletable32 = nullptr;
    t->samplerate = 0;
    t->numsamples = 0;
    // The filters take a loop end above 0 as a loop, so -1 means none.
    t->loopstart = -1;
    t->loopend = -1;
    t->trackblobsize = 0;
}

void VORAL_initsinfo(SINFO* sinfo) {
    // the padding too: VORAL_write compares whole records byte for byte
    memset(sinfo, 0, sizeof(SINFO));
    sinfo->sinforeserved = -1;
    sinfo->chunkrate = 15.0f;
    sinfo->bankparam36 = 0;
    sinfo->numtimbres = 1;
    // every timbre starts from the same zeroed bytes, so one made is all made
    VORAL_initsound(&sinfo->timbre[0]);
    // Copying the pointers shares no block, since all of them are null here.
    for (int i = 1; i < VORAL_MAXTIMBRES; i++) memcpy(&sinfo->timbre[i], &sinfo->timbre[0], sizeof(STIMBRE));
}

static void releaseif(void* block) {
    if (block) gfree(block);
}

int VORAL_freesinfo(SINFO* sinfo) {
    if (!sinfo) return 0;
    int numtimbres = timbresinuse(sinfo);
    // Only timbres and tracks counted as in use are visited; lowering a count beforehand would
    // leak the blocks beyond it.
    for (int i = 0; i < numtimbres; i++) {
        STIMBRE* t = &sinfo->timbre[i];
        releaseif(t->scaletable18);
        releaseif(t->scaletable21);
        releaseif(t->scaletable23);
        releaseif(t->scaletable29);
        releaseif(t->scaletable32);
        int numtracks = tracksinuse(t);
        for (int track = 0; track < numtracks; track++) {
            releaseif(t->samples[track]);
            releaseif(t->trackblob[track]);
            releaseif(t->book[track]);
            releaseif(t->loopstate[track]);
            releaseif(t->encoded[track]);
        }
    }
    // The record itself goes last, so it must come from galloc and the caller's pointer is dead
    // afterwards.
    gfree(sinfo);
    return 1;
}
