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
