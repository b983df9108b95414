// Builders of AIFF and AIFF-C files from bytes, and a reader that runs a
// file through the AIFF module the way a caller of the library does.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "sound/core/voral.h"
#include "sound/formats/aiffextended.h"
#include "support/gmem.h"

namespace aifffixtures {

using bytes = std::vector<uint8_t>;

inline void be(bytes& out, uint64_t value, int n) {
    for (int i = n - 1; i >= 0; i--) out.push_back(uint8_t(value >> (8 * i)));
}

inline void id(bytes& out, const char* fourcc) { out.insert(out.end(), fourcc, fourcc + 4); }

inline bytes chunk(const char* fourcc, const bytes& body) {
    bytes out;
    id(out, fourcc);
    be(out, uint32_t(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1) out.push_back(0);
    return out;
}

// A FORM of the given type around the chunks; formsize overrides the size.
inline bytes form(const char* type, std::initializer_list<bytes> chunks, int64_t formsize = -1) {
    bytes inner;
    id(inner, type);
    for (const bytes& c : chunks) inner.insert(inner.end(), c.begin(), c.end());
    bytes out;
    id(out, "FORM");
    be(out, uint32_t(formsize >= 0 ? formsize : int64_t(inner.size())), 4);
    out.insert(out.end(), inner.begin(), inner.end());
    return out;
}

// COMM of AIFF, or of AIFF-C when a compression type is given.
inline bytes comm(uint32_t channels, uint32_t frames, uint32_t bits, uint32_t rate, const char* compression = nullptr) {
    bytes body;
    be(body, channels, 2);
    be(body, frames, 4);
    be(body, bits, 2);
    uint8_t extended[10];
    inttoextended(rate, extended);
    body.insert(body.end(), extended, extended + 10);
    if (compression) {
        id(body, compression);
        body.push_back(0);  // empty name
        body.push_back(0);
    }
    return chunk("COMM", body);
}

inline bytes inst(uint32_t playmode, uint32_t beginid, uint32_t endid) {
    bytes body = {60, 0, 0, 127, 0, 127, 0, 0};
    be(body, playmode, 2);
    be(body, beginid, 2);
    be(body, endid, 2);
    be(body, 0, 6);
    return chunk("INST", body);
}

struct marker {
    uint32_t id;
    uint32_t position;
    std::string name;
};

inline bytes mark(std::initializer_list<marker> markers) {
    bytes body;
    be(body, uint32_t(markers.size()), 2);
    for (const marker& m : markers) {
        be(body, m.id, 2);
        be(body, m.position, 4);
        body.push_back(uint8_t(m.name.size()));
        body.insert(body.end(), m.name.begin(), m.name.end());
        if ((m.name.size() + 1) & 1) body.push_back(0);
    }
    return chunk("MARK", body);
}

inline bytes ssnd(const bytes& data, uint32_t offset = 0) {
    bytes body;
    be(body, offset, 4);
    be(body, 0, 4);
    body.insert(body.end(), data.begin(), data.end());
    return chunk("SSND", body);
}

// 16-bit big-endian bytes of the values.
inline bytes s16be(std::initializer_list<int16_t> values) {
    bytes out;
    for (int16_t v : values) be(out, uint16_t(v), 2);
    return out;
}

struct readresult {
    int score = 0;  // 100 when identification picks the AIFF module
    int info = 0;   // the info operation's result
    int read = 0;   // the read operation's result
    SINFO* sinfo = nullptr;
    std::string error;  // the last error after the first failing step
};

// Opens the file with the AIFF module (slot 0) and runs info and read on
// element 0, as a caller of the library does.
inline readresult readaiff(const std::string& path) {
    readresult r;
    GFILE* file = gopen(path.c_str());
    if (!file) {
        r.error = "cannot open";
        return r;
    }
    r.score = VORAL_identify(file) == VORAL_FMT_AIFF ? 100 : 0;
    SINSTANCE* instance = nullptr;
    if (VORAL_open(file, &instance, VORAL_FMT_AIFF) > 0) {
        r.info = VORAL_info(instance, &r.sinfo, 0);
        if (r.info) r.read = VORAL_read(instance, r.sinfo, 0);
        VORAL_close(instance);
    }
    if (!r.info || !r.read) r.error = VORAL_lasterror();
    gclose(file);
    return r;
}

inline int writeaiff(const std::string& path, SINFO* sinfo, std::string* error = nullptr) {
    GFILE* file = gwopen(path.c_str());
    if (!file) {
        if (error) *error = "cannot create";
        return 0;
    }
    SINSTANCE* instance = nullptr;
    int result = 0;
    if (VORAL_create(file, &instance, VORAL_FMT_AIFF) > 0) {
        result = VORAL_write(instance, sinfo, 0);
        VORAL_wclose(instance);
    }
    if (error) *error = VORAL_lasterror();
    gclose(file);
    return result;
}

// A fresh one-timbre SINFO with sample buffers filled by the generator.
inline SINFO* makesinfo(int channels, int32_t frames, int32_t rate, int samplerep,
                        int16_t (*sample)(int track, int32_t index)) {
    SINFO* sinfo = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    VORAL_initsinfo(sinfo);
    STIMBRE* t = &sinfo->timbre[0];
    t->numchannels = int8_t(channels);
    t->numsamples = frames;
    t->samplerate = rate;
    t->samplerep = int8_t(samplerep);
    for (int c = 0; c < channels; c++) {
        t->samples[c] = static_cast<int16_t*>(galloc(frames > 0 ? frames * 2 : 2));
        for (int32_t i = 0; i < frames; i++) t->samples[c][i] = sample(c, i);
    }
    return sinfo;
}

}  // namespace aifffixtures
