// SINFO records with given tracks, for the filter tests.
#pragma once
#include <cstring>
#include <vector>

#include "sound/core/voralint.h"
#include "support/gmem.h"

// A one-timbre SINFO whose tracks hold the given samples (all tracks the
// same length). Released with VORAL_freesinfo.
inline SINFO* sinfowithtracks(const std::vector<std::vector<int16_t>>& tracks) {
    SINFO* sinfo = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    VORAL_initsinfo(sinfo);
    STIMBRE* t = &sinfo->timbre[0];
    t->numchannels = int8_t(tracks.size());
    t->numsamples = tracks.empty() ? 0 : int32_t(tracks[0].size());
    t->samplerate = 22050;
    VORAL_allocsamples(t);
    for (size_t i = 0; i < tracks.size(); ++i)
        if (!tracks[i].empty()) memcpy(t->samples[i], tracks[i].data(), tracks[i].size() * 2);
    return sinfo;
}

inline std::vector<int16_t> track(const STIMBRE& t, int n) {
    return std::vector<int16_t>(t.samples[n], t.samples[n] + t.numsamples);
}

// 0, 1, 2, ... n-1
inline std::vector<int16_t> ramp(int n) {
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = int16_t(i);
    return v;
}
