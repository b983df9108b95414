// A plain resampler written from the algorithm, one output at a time, and
// the run kernels this machine has, with the noise they are fed, for the
// resampler's tests.
#pragma once
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "sound/core/resample.h"

namespace resampletest {

typedef std::vector<int16_t> Track;

struct REFERENCE {
    double factor;
    // Both steps are fixed point. `timestep` is how far one output moves through the input, in
    // 1/32768 of a sample; `tablestep` is how far one input moves through the table, in 1/128 of
    // an entry, and 0 selects the plain walk of 256 entries. Factor 0.5 gives 65536, 16384 and a
    // gain of 7004.
    int32_t timestep, tablestep, gain;
    bool interpolate;
};

inline REFERENCE reference(double factor, bool interpolate = false) {
    REFERENCE r;
    r.factor = factor;
    r.timestep = int32_t((1.0 / factor) * 32768 + 0.5);
    double tablescale = std::min(256.0, factor * 256);
    r.tablestep = factor < 1 ? int32_t(tablescale * 128 + 0.5) : 0;
    r.gain = factor >= 1 ? 14008 : int32_t(factor * 14008 + 0.5);
    r.interpolate = interpolate;
    return r;
}

inline int32_t weigh(int32_t coefficient, int32_t sample) {
    // Bit 13 is worth half a unit of the result, so adding it again when it is set rounds to
    // nearest: a product of 8192 gives 1 and 8191 gives 0.
    int32_t t = coefficient * sample;
    if (t & (1 << 13)) t += 1 << 13;
    return t >> 14;
}

// One wing from input sample `start` (zeros outside the track).
inline int32_t referencewing(const Track& x, int64_t start, int32_t phase, int direction, const REFERENCE& r) {
    auto sample = [&](int64_t i) { return i >= 0 && i < int64_t(x.size()) ? x[size_t(i)] : 0; };
    // The right wing leaves out entry 8191, which it would otherwise reach from index 255.
    int32_t end = direction > 0 ? 8191 : 8192;
    int32_t v = 0;
    if (r.tablestep == 0) {
        int32_t index = phase >> 7;
        // The caller's mask turns a distance of 32768 into 0, so the whole sample is put back
        // here; without it the right wing would weigh its first sample at the centre.
        if (direction > 0 && phase == 0) index += 256;
        for (; index < end; index += 256, start += direction) {
            int32_t c = lowpasswing[index];
            if (r.interpolate) c += (lowpassdelta[index] * (phase & 127)) >> 7;
            v += weigh(c, sample(start));
        }
    } else {
        uint32_t h = (uint32_t(phase) * uint32_t(r.tablestep)) >> 15;
        if (direction > 0 && phase == 0) h += uint32_t(r.tablestep);
        for (; int32_t(h >> 7) < end; h += uint32_t(r.tablestep), start += direction) {
            int32_t c = lowpasswing[h >> 7];
            if (r.interpolate) c += (lowpassdelta[h >> 7] * int32_t(h & 127)) >> 7;
            v += weigh(c, sample(start));
        }
    }
    return v;
}

inline Track referenceresample(const Track& x, double factor, int64_t count, bool interpolate = false) {
    REFERENCE r = reference(factor, interpolate);
    Track y;
    for (int64_t k = 0; k < count; k++) {
        int64_t time = k * r.timestep;
        int64_t p = time >> 15;
        // At factor 2, output 3 has time 49152, so p is 1 and the phase 16384, halfway to sample
        // 2.
        int32_t phase = int32_t(time & 32767);
        int32_t v = referencewing(x, p, phase, -1, r) + referencewing(x, p + 1, (32768 - phase) & 32767, 1, r);
        int64_t scaled = int64_t(v >> 2) * r.gain;
        scaled = (scaled + 4096) >> 13;
        y.push_back(int16_t(std::max<int64_t>(-32768, std::min<int64_t>(32767, scaled))));
    }
    return y;
}

inline Track noise(int n, uint32_t seed, int amplitude = 32767) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-amplitude - 1, amplitude);
    Track x(static_cast<size_t>(n));
    for (auto& s : x) s = int16_t(value(random));
    return x;
}

// Every run kernel this build and processor can run, the plain one first.
inline std::vector<RESAMPLERUN> runkernels() {
    std::vector<RESAMPLERUN> kernels = {resamplerun_plain};
#if VORAL_SSE2
    kernels.push_back(resamplerun_sse2);
#endif
#if VORAL_AVX2
    // The build may hold AVX2 code this processor can't run, so that is asked first.
    if (voraluseavx2()) kernels.push_back(resamplerun_avx2);
#endif
    return kernels;
}

}  // namespace resampletest
