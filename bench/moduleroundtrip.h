// Read and write throughput of one format module through the public calls:
// one minute of 44.1 kHz stereo audio per sample representation, written
// and read back several times. Prints the best time of each and the rate in
// seconds of audio per second.
#pragma once
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "sound/core/voralint.h"
#include "support/gmem.h"

namespace moduleroundtrip {

const int RATE = 44100, SECONDS = 60, ROUNDS = 5;

inline double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Tones and a little noise: ADPCM step adaptation behaves as on music.
inline SINFO* makesound(int samplerep) {
    SINFO* sinfo = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    VORAL_initsinfo(sinfo);
    STIMBRE& timbre = sinfo->timbre[0];
    timbre.numchannels = 2;
    timbre.samplerate = RATE;
    timbre.numsamples = RATE * SECONDS;
    timbre.samplerep = int8_t(samplerep);
    if (VORAL_allocsamples(&timbre) != 0) exit(1);
    uint32_t x = 1;
    for (int t = 0; t < 2; ++t)
        for (int32_t i = 0; i < timbre.numsamples; ++i) {
            double v = 8000.0 * std::sin(i * (0.031 + 0.007 * t)) + 5000.0 * std::sin(i * 0.0027);
            x = x * 1664525u + 1013904223u;
            timbre.samples[t][i] = int16_t(v + double(int32_t(x >> 20) - 2048));
        }
    return sinfo;
}

inline bool writesound(const std::string& path, int format, SINFO* sinfo) {
    GFILE* file = gwopen(path.c_str());
    SINSTANCE* instance = nullptr;
    bool ok = file && VORAL_create(file, &instance, format) && VORAL_write(instance, sinfo, 0);
    if (instance) VORAL_wclose(instance);
    if (file) gclose(file);
    return ok;
}

inline bool readsound(const std::string& path, int format) {
    GFILE* file = gopen(path.c_str());
    SINSTANCE* instance = nullptr;
    SINFO* sinfo = nullptr;
    bool ok = file && VORAL_identify(file) == format && VORAL_open(file, &instance, format) == 1 &&
              VORAL_info(instance, &sinfo, 0) && VORAL_read(instance, sinfo, 0);
    if (sinfo) VORAL_freesinfo(sinfo);
    if (instance) VORAL_close(instance);
    if (file) gclose(file);
    return ok;
}

// Runs the rounds for each representation; the program's exit status.
inline int run(int format, const char* filename, std::initializer_list<int> samplereps) {
    std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/" + filename;
    for (int samplerep : samplereps) {
        SINFO* sinfo = makesound(samplerep);
        double bestwrite = 1e9, bestread = 1e9;
        for (int round = 0; round < ROUNDS; ++round) {
            double t0 = now();
            if (!writesound(path, format, sinfo)) {
                fprintf(stderr, "write failed: %s\n", VORAL_lasterror());
                return 1;
            }
            double t1 = now();
            if (!readsound(path, format)) {
                fprintf(stderr, "read failed: %s\n", VORAL_lasterror());
                return 1;
            }
            double t2 = now();
            bestwrite = t1 - t0 < bestwrite ? t1 - t0 : bestwrite;
            bestread = t2 - t1 < bestread ? t2 - t1 : bestread;
        }
        printf("%-8s write %7.2f ms (%6.0fx real time)  read %7.2f ms (%6.0fx real time)\n",
               VORAL_samplerepshortname(samplerep), bestwrite * 1e3, SECONDS / bestwrite, bestread * 1e3,
               SECONDS / bestread);
        VORAL_freesinfo(sinfo);
    }
    remove(path.c_str());
    return 0;
}

}  // namespace moduleroundtrip
