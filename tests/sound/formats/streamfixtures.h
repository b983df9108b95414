// Sounds to write as streams, and the library calls that write and read
// them, shared by the stream tests.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sound/core/voralint.h"
#include "support/gmem.h"

namespace streamfixtures {

using bytes = std::vector<uint8_t>;

// A SINFO of one timbre whose tracks hold a music-like signal: two
// partials per track with a slow swell, plus a little noise.
class sound {
public:
    sound(int channels, int32_t samplerate, int32_t numsamples, int samplerep) {
        sinfo = static_cast<SINFO*>(galloc((int32_t)sizeof(SINFO)));
        VORAL_initsinfo(sinfo);
        STIMBRE& t = sinfo->timbre[0];
        t.numchannels = (int8_t)channels;
        t.samplerate = samplerate;
        t.numsamples = numsamples;
        t.samplerep = (int8_t)samplerep;
        if (numsamples > 0) {
            EXPECT_EQ(VORAL_allocsamples(&t), 0);
            uint32_t noise = 12345;
            for (int c = 0; c < channels; ++c) {
                for (int32_t i = 0; i < numsamples; ++i) {
                    double x = (double)i / samplerate;
                    double swell = 0.6 + 0.4 * std::sin(2 * M_PI * 0.7 * x);
                    double v = swell * (9000 * std::sin(2 * M_PI * (220.0 + 110 * c) * x) +
                                        4000 * std::sin(2 * M_PI * 1375.0 * x + c));
                    noise = noise * 1103515245u + 12345u;
                    v += (double)((int32_t)(noise >> 16) % 601 - 300);
                    t.samples[c][i] = (int16_t)std::lround(v);
                }
            }
        }
    }
    ~sound() { VORAL_freesinfo(sinfo); }
    sound(const sound&) = delete;
    sound& operator=(const sound&) = delete;

    STIMBRE& timbre() { return sinfo->timbre[0]; }
    SINFO* sinfo;
};

// Writes element 0 through module `format` into `path`; the result of
// VORAL_write (every other step must succeed).
inline int writesound(const std::string& path, int format, SINFO* sinfo) {
    GFILE* file = gwopen(path.c_str());
    EXPECT_NE(file, nullptr);
    if (!file) return 0;
    SINSTANCE* instance = nullptr;
    EXPECT_EQ(VORAL_create(file, &instance, format), 1);
    int result = VORAL_write(instance, sinfo, 0);
    EXPECT_EQ(VORAL_wclose(instance), 1);
    EXPECT_EQ(gclose(file), 1);
    return result;
}

// Reads element 0 of `path` with module `format`: the SINFO with its
// samples, or null when info or read fails (`stage` tells which).
inline SINFO* readsound(const std::string& path, int format, std::string* stage = nullptr) {
    GFILE* file = gopen(path.c_str());
    EXPECT_NE(file, nullptr);
    if (!file) return nullptr;
    SINSTANCE* instance = nullptr;
    EXPECT_EQ(VORAL_open(file, &instance, format), 1);
    SINFO* sinfo = nullptr;
    if (!VORAL_info(instance, &sinfo, 0) || !sinfo) {
        if (stage) *stage = "info";
    } else if (!VORAL_read(instance, sinfo, 0)) {
        if (stage) *stage = "read";
        VORAL_freesinfo(sinfo);
        sinfo = nullptr;
    }
    EXPECT_EQ(VORAL_close(instance), 1);
    EXPECT_EQ(gclose(file), 1);
    return sinfo;
}

inline uint32_t le32(const bytes& b, size_t at) {
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

inline void putle32(bytes& to, uint32_t value) {
    for (int i = 0; i < 4; ++i) to.push_back((uint8_t)(value >> (8 * i)));
}

struct chunk {
    std::string id;
    size_t start;
    uint32_t size;
};

// The chunks of a stream file, in order, walking the size fields.
inline std::vector<chunk> chunksof(const bytes& file) {
    std::vector<chunk> chunks;
    for (size_t at = 0; at + 8 <= file.size();) {
        uint32_t size = le32(file, at + 4);
        chunks.push_back({std::string(file.begin() + at, file.begin() + at + 4), at, size});
        if (size < 8) break;
        at += size;
    }
    return chunks;
}

}  // namespace streamfixtures
