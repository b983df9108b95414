// A deterministic music-like test signal built from integers only (so it
// is the same on every machine): three parabolic tones under a slow
// envelope, with a little noise.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

namespace adpcmtest {

inline int32_t parabolicsine(uint32_t phase) {
    int32_t x = static_cast<int32_t>(phase >> 16 & 0x7FFF);
    int32_t y = (x * (32768 - x)) >> 13;  // 0 .. 32768
    return phase & 0x80000000u ? -y : y;
}

// n samples; `seed` varies the tones and the noise.
inline std::vector<int16_t> musiclike(int32_t n, uint32_t seed = 1) {
    std::vector<int16_t> out(static_cast<size_t>(n));
    uint32_t noise = seed * 2654435761u + 12345u;
    uint32_t p1 = 0, p2 = seed << 20, p3 = seed << 24;
    uint32_t d1 = 9000000u + seed * 1000u, d2 = 23000000u + seed * 777u, d3 = 71000000u;
    for (int32_t i = 0; i < n; i++) {
        p1 += d1;
        p2 += d2;
        p3 += d3;
        noise = noise * 1664525u + 1013904223u;
        int32_t envelope = 16 + parabolicsine(static_cast<uint32_t>(i) * 40000u) / 2048;  // 0 .. 32
        int32_t v = (parabolicsine(p1) * 12 + parabolicsine(p2) * 7 + parabolicsine(p3) * 3) / 24;
        v = v * envelope / 32 + static_cast<int32_t>(noise >> 23) - 256;
        out[static_cast<size_t>(i)] = static_cast<int16_t>(v);
    }
    return out;
}

inline uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

inline double snrdb(const std::vector<int16_t>& reference, const std::vector<int16_t>& test) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < reference.size(); i++) {
        double d = double(reference[i]) - double(test[i]);
        signal += double(reference[i]) * reference[i];
        noise += d * d;
    }
    return noise == 0 ? 1000.0 : 10.0 * std::log10(signal / noise);
}

}  // namespace adpcmtest
