// Reading and writing through the public calls, for the raw, VAG and CD-XA
// module tests: what each call returned, the message, and sample helpers.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sound/core/voralint.h"
#include "support/faultinject.h"
#include "support/gmem.h"
#include "testutil/testutil.h"

namespace modulefixture {

typedef std::vector<uint8_t> Bytes;
typedef std::vector<int16_t> Samples;

inline void be(Bytes& b, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

struct READRESULT {
    int identified = -1;
    int opened = 0;
    int info = 0;
    int read = 0;
    std::string error;
    SINFO* sinfo = nullptr;
    READRESULT() = default;
    READRESULT(const READRESULT&) = delete;
    ~READRESULT() {
        if (sinfo) VORAL_freesinfo(sinfo);
    }
};

// Fault injection armed once the file is open: fail after this many
// allocations or file calls (-1: never).
struct FAULTS {
    int allocs = -1;
    int files = -1;
};

// Opens `path` as `format` and runs info and read on element 0; `describe`
// may fill timbre 0 between them (the raw module needs it).
template <typename DESCRIBE>
void readas(const std::string& path, int format, READRESULT* out, DESCRIBE describe, int element = 0,
            FAULTS faults = FAULTS()) {
    VORAL_reporterror("No Error");
    GFILE* file = gopen(path.c_str());
    ASSERT_NE(file, nullptr);
    gfault_allocfailafter(faults.allocs);
    gfault_filefailafter(faults.files);
    out->identified = VORAL_identify(file);
    SINSTANCE* instance = nullptr;
    out->opened = VORAL_open(file, &instance, format);
    if (out->opened) {
        out->info = VORAL_info(instance, &out->sinfo, element);
        if (out->info && out->sinfo) {
            describe(&out->sinfo->timbre[0]);
            out->read = VORAL_read(instance, out->sinfo, element);
        }
        out->error = VORAL_lasterror();
        gfault_reset();
        EXPECT_EQ(VORAL_close(instance), 1);
    }
    gfault_reset();
    if (!out->opened) out->error = VORAL_lasterror();
    gclose(file);
}

inline void readas(const std::string& path, int format, READRESULT* out, int element = 0, FAULTS faults = FAULTS()) {
    readas(
        path, format, out, [](STIMBRE*) {}, element, faults);
}

// Writes `bytes` to `path` and returns the format the registry finds.
inline int identifybytes(const std::string& path, const Bytes& bytes) {
    testutil::writefile(path, bytes);
    GFILE* file = gopen(path.c_str());
    int format = file ? VORAL_identify(file) : -2;
    if (file) gclose(file);
    return format;
}

// A one-timbre SINFO of interleaved values. Released with VORAL_freesinfo.
inline SINFO* makesinfo(int channels, int rate, int samplerep, const Samples& values) {
    SINFO* sinfo = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    VORAL_initsinfo(sinfo);
    STIMBRE* t = &sinfo->timbre[0];
    t->numchannels = int8_t(channels);
    t->samplerate = rate;
    t->samplerep = int8_t(samplerep);
    t->numsamples = int32_t(values.size() / size_t(channels));
    VORAL_allocsamples(t);
    for (int32_t i = 0; i < t->numsamples; ++i)
        for (int c = 0; c < channels; ++c) t->samples[c][i] = values[size_t(i) * size_t(channels) + size_t(c)];
    return sinfo;
}

// Writes timbre 0 of the SINFO as `format`; returns the write's result and
// leaves the message in *error.
inline int writeas(const std::string& path, int format, SINFO* sinfo, std::string* error, int element = 0) {
    VORAL_reporterror("No Error");
    GFILE* file = gwopen(path.c_str());
    EXPECT_NE(file, nullptr);
    SINSTANCE* instance = nullptr;
    EXPECT_EQ(VORAL_create(file, &instance, format), 1);
    int result = VORAL_write(instance, sinfo, element);
    *error = VORAL_lasterror();
    EXPECT_EQ(VORAL_wclose(instance), 1);
    gclose(file);
    return result;
}

// Writes elements (number, SINFO) with `format`; 1, or 0 with *error.
inline int writeelements(const std::string& path, int format, const std::vector<std::pair<int, SINFO*>>& elements,
                         std::string* error) {
    GFILE* file = gwopen(path.c_str());
    SINSTANCE* instance = nullptr;
    int ok = VORAL_create(file, &instance, format);
    for (auto& e : elements) ok = ok && VORAL_write(instance, e.second, e.first);
    *error = VORAL_lasterror();
    int closed = instance ? VORAL_wclose(instance) : 0;
    if (ok && !closed) *error = VORAL_lasterror();
    gclose(file);
    return ok && closed;
}

// Writes `sinfo` with `format` to `path` while every file call (or every
// allocation) fails after n successful ones (n = 0, 1, ...), until a write
// succeeds. Each failure must leave one of the `allowed` messages; the first
// successful write must give exactly `good`, and its file must close cleanly.
inline void writesweep(const std::string& path, int format, SINFO* sinfo, const std::vector<std::string>& allowed,
                       const Bytes& good, bool files) {
    bool succeeded = false;
    for (int n = 0; n < 200 && !succeeded; ++n) {
        SCOPED_TRACE(std::string(files ? "file call " : "allocation ") + std::to_string(n));
        GFILE* file = gwopen(path.c_str());
        ASSERT_NE(file, nullptr);
        SINSTANCE* instance = nullptr;
        ASSERT_EQ(VORAL_create(file, &instance, format), 1);
        files ? gfault_filefailafter(n) : gfault_allocfailafter(n);
        int result = VORAL_write(instance, sinfo, 0);
        gfault_reset();
        std::string error = VORAL_lasterror();
        EXPECT_EQ(VORAL_wclose(instance), 1);
        int closed = gclose(file);
        succeeded = result != 0;
        if (!succeeded) {
            bool known = false;
            for (const std::string& message : allowed) known = known || error == message;
            EXPECT_TRUE(known) << error;
        } else {
            EXPECT_EQ(closed, 1);
        }
    }
    ASSERT_TRUE(succeeded);
    EXPECT_EQ(testutil::readfile(path), good);
}

// The same for every allocation, then every file call.
inline void writefailuresweep(const std::string& path, int format, SINFO* sinfo,
                              const std::vector<std::string>& allowed, const Bytes& good) {
    for (bool files : {false, true}) writesweep(path, format, sinfo, allowed, good, files);
}

// Runs `read(result, faults)` while every allocation, then every file call,
// fails after n successful ones (n = 0, 1, ...), until a read succeeds.
// Each failure must leave one of the `allowed` messages; `check` looks at
// the first successful read.
template <typename READ, typename CHECK>
void readfailuresweep(READ read, const std::vector<std::string>& allowed, CHECK check) {
    for (bool files : {false, true}) {
        bool succeeded = false;
        for (int n = 0; n < 100 && !succeeded; ++n) {
            SCOPED_TRACE(std::string(files ? "file call " : "allocation ") + std::to_string(n));
            READRESULT r;
            FAULTS faults;
            (files ? faults.files : faults.allocs) = n;
            read(&r, faults);
            succeeded = r.info && r.read;
            if (!succeeded) {
                bool known = false;
                for (const std::string& message : allowed) known = known || r.error == message;
                EXPECT_TRUE(known) << r.error;
            } else {
                check(r);
            }
        }
        EXPECT_TRUE(succeeded);
    }
}

inline Samples interleaved(const STIMBRE& timbre) {
    Samples values;
    for (int32_t i = 0; i < timbre.numsamples; ++i)
        for (int t = 0; t < timbre.numchannels; ++t) values.push_back(timbre.samples[t][i]);
    return values;
}

inline Samples fromle(const Bytes& bytes) {
    Samples values(bytes.size() / 2);
    for (size_t i = 0; i < values.size(); ++i) values[i] = int16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return values;
}

// Signal to difference ratio in dB over the common length.
inline double snr(const Samples& reference, const Samples& test) {
    double signal = 0, noise = 0;
    size_t n = std::min(reference.size(), test.size());
    for (size_t i = 0; i < n; ++i) {
        double d = double(reference[i]) - test[i];
        signal += double(reference[i]) * reference[i];
        noise += d * d;
    }
    return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

inline bool have(const char* tool) {
    return testutil::run(std::string(tool) + " -version >/dev/null 2>&1 || " + tool + " --version >/dev/null 2>&1")
               .status == 0;
}

// A deterministic noisy signal with some tone in it.
inline Samples testsignal(size_t n, int channels, uint32_t seed = 1) {
    Samples v(n * size_t(channels));
    for (size_t i = 0; i < v.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        double tone = 9000 * std::sin(double(i / size_t(channels)) * (0.03 + 0.02 * (i % size_t(channels))));
        v[i] = int16_t(tone + int32_t(seed >> 16) % 4000 - 2000);
    }
    return v;
}

}  // namespace modulefixture
