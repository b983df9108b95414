// Loop filters: cut what follows the loop, keep only the loop, move the
// loop start onto a 28-sample block boundary, and the length a VAG export
// of a timbre covers.
#include <cstdint>
#include <cstring>

#include "sound/core/sinfobounds.h"
#include "sound/core/voralint.h"
#include "support/gmem.h"

enum { VAGBLOCKSAMPLES = 28 };

namespace {

bool trimmable(const STIMBRE* timbre) { return timbre->looptrim == 1 && !timbre->encoded[0] && timbre->loopend > 0; }

// Replaces every track by samples first .. first+length-1 of it. All new
// buffers are made before any old one goes, so a failure changes nothing.
bool keepsection(STIMBRE* timbre, int32_t first, int32_t length) {
    int numtracks = tracksinuse(timbre);
    int16_t* fresh[VORAL_MAXTRACKS] = {};
    for (int track = 0; track < numtracks; track++) {
        if (!timbre->samples[track]) continue;
        fresh[track] = static_cast<int16_t*>(galloc(length * 2));
        if (!fresh[track]) {
            for (int made = 0; made < track; made++)
                if (fresh[made]) gfree(fresh[made]);
            return false;
        }
    }
    for (int track = 0; track < numtracks; track++) {
        if (!fresh[track]) continue;
        memcpy(fresh[track], timbre->samples[track] + first, (size_t)length * 2);
        gfree(timbre->samples[track]);
        timbre->samples[track] = fresh[track];
    }
    timbre->numsamples = length;
    return true;
}

}  // namespace

int VORAL_filtertruncateloopendsound(STIMBRE* timbre, int32_t granule) {
    if (!trimmable(timbre)) return 1;
    int64_t loopedlength = (int64_t)timbre->loopend + 1;
    if (timbre->numsamples <= loopedlength + granule) return 1;
    int64_t length = loopedlength;
    if (granule > 0) length = (loopedlength + granule - 1) / granule * granule;
    // a negative granule or a loop past the end could ask for more than
    // the tracks hold
    if (length >= timbre->numsamples) return 1;
    if (!keepsection(timbre, 0, (int32_t)length)) {
        VORAL_reporterror("Couldn't allocate memory to truncate loop end.");
        return 0;
    }
    return 1;
}

int VORAL_filtertruncateloopendsinfo(SINFO* sinfo, int32_t granule) {
    return eachtimbre(sinfo, VORAL_filtertruncateloopendsound, granule);
}

int VORAL_filtertruncateloopsectionsinfo(SINFO* sinfo) {
    int numtimbres = timbresinuse(sinfo);
    for (int i = 0; i < numtimbres; i++) {
        STIMBRE* t = &sinfo->timbre[i];
        if (!trimmable(t)) continue;
        if ((t->loopstart == 0 && t->loopend == t->numsamples - 1) || t->loopend >= t->numsamples) continue;
        // a loop start outside the loop names no section the tracks hold
        if (t->loopstart < 0 || t->loopstart > t->loopend) continue;
        if (!keepsection(t, t->loopstart, t->loopend - t->loopstart + 1)) {
            VORAL_reporterror("Couldn't allocate memory to truncate loop section.");
            return 0;
        }
        t->loopend -= t->loopstart;
        t->loopstart = 0;
    }
    return 1;
}

int VORAL_filteralignloopsound(STIMBRE* timbre) {
    if (timbre->loopend <= 0) return 1;
    int32_t r = timbre->loopstart % VAGBLOCKSAMPLES;
    int64_t length = (int64_t)timbre->numsamples - r + VAGBLOCKSAMPLES;
    length = (length + VAGBLOCKSAMPLES - 1) / VAGBLOCKSAMPLES * VAGBLOCKSAMPLES;
    if (length <= INT32_MAX) VORAL_filterclipsectionsound(timbre, r - VAGBLOCKSAMPLES, (int32_t)length);
    return 1;
}

int VORAL_filteralignloopsinfo(SINFO* sinfo) {
    int numtimbres = timbresinuse(sinfo);
    for (int i = 0; i < numtimbres; i++) VORAL_filteralignloopsound(&sinfo->timbre[i]);
    return 1;
}

int32_t VORAL_paddedlength(const STIMBRE* timbre) {
    int64_t n = timbre->numsamples;
    if (timbre->loopend > 0) return (int32_t)(n + VAGBLOCKSAMPLES);
    return (int32_t)((n + VAGBLOCKSAMPLES - 1) / VAGBLOCKSAMPLES * VAGBLOCKSAMPLES + 2 * VAGBLOCKSAMPLES);
}
