// Limiting to the 16-bit sample range, the last step of every mix, filter,
// decoder and synthesis that can overshoot.
#pragma once
#include <cmath>
#include <cstdint>

// An integer value, limited to -32768 .. 32767.
template <typename INT>
inline int16_t saturate16(INT v) {
    return v > 32767 ? 32767 : v < -32768 ? -32768 : static_cast<int16_t>(v);
}

// A real value, limited and then rounded to nearest (ties to even, the
// default rounding mode). NaN gives the low 16 bits of the conversion's
// undefined-value result, 0.
inline int16_t roundsaturate16(double v) {
    return v >= 32767.0 ? 32767 : v <= -32768.0 ? -32768 : static_cast<int16_t>(std::lrint(v));
}
