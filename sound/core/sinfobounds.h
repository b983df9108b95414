// How many timbres and tracks of a record are in use, limited to the
// arrays' sizes: the counts come from file headers, and a loop over them
// must never leave the record.
#pragma once
#include "sound/core/voral.h"

inline int timbresinuse(const SINFO* sinfo) {
    int numtimbres = sinfo->numtimbres;
    return numtimbres < (int)VORAL_MAXTIMBRES ? numtimbres : (int)VORAL_MAXTIMBRES;
}

inline int tracksinuse(const STIMBRE* timbre) {
    int numchannels = timbre->numchannels;
    if (numchannels < 0) return 0;
    return numchannels < (int)VORAL_MAXTRACKS ? numchannels : (int)VORAL_MAXTRACKS;
}

// Runs a one-timbre call on every timbre in use, in order, and stops at the
// first that fails: 1, or 0 with that call's message.
template <class... PARAMS, class... ARGS>
int eachtimbre(SINFO* sinfo, int (*call)(STIMBRE*, PARAMS...), ARGS... args) {
    int numtimbres = timbresinuse(sinfo);
    for (int i = 0; i < numtimbres; i++)
        if (!call(&sinfo->timbre[i], args...)) return 0;
    return 1;
}
