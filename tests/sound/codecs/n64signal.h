// Test signals and a frame-by-frame round trip for the N64 ADPCM tests:
// the encoder's state after every frame against the decoder's.
#pragma once
#include <cstdint>
#include <vector>

#include "sound/codecs/n64/n64codec.h"

namespace n64test {

// Full-scale square wave, `half` samples per half period.
inline std::vector<int16_t> square(int32_t n, int32_t half) {
    std::vector<int16_t> out(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) out[static_cast<size_t>(i)] = (i / half) % 2 ? -32768 : 32767;
    return out;
}

// White noise over the full 16-bit range.
inline std::vector<int16_t> noise(int32_t n, uint32_t seed) {
    std::vector<int16_t> out(static_cast<size_t>(n));
    for (auto& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<int16_t>(seed >> 16);
    }
    return out;
}

struct ROUNDTRIP {
    std::vector<uint8_t> encoded;  // 9 bytes a frame
    std::vector<int16_t> decoded;  // the decoder's output, whole frames
    bool statesagree = true;       // decoder state == encoder state after every frame
    bool outputagrees = true;      // output == encoder state clamped to 16 bits
    int32_t peak = 0;              // largest reconstructed magnitude
};

inline ROUNDTRIP roundtrip(const std::vector<int16_t>& x, const N64TABLES* tables) {
    ROUNDTRIP r;
    int32_t encoder[N64_FRAMESAMPLES] = {}, decoder[N64_FRAMESAMPLES] = {};
    for (size_t s = 0; s < x.size(); s += N64_FRAMESAMPLES) {
        int n = static_cast<int>(x.size() - s < N64_FRAMESAMPLES ? x.size() - s : N64_FRAMESAMPLES);
        uint8_t frame[N64_FRAMEBYTES];
        int16_t out[N64_FRAMESAMPLES];
        sencoden64(&x[s], frame, n, encoder, tables);
        if (!n64decodeframe(frame, out, decoder, tables)) r.statesagree = false;
        for (int i = 0; i < N64_FRAMESAMPLES; i++) {
            if (decoder[i] != encoder[i]) r.statesagree = false;
            int32_t v = encoder[i] > 32767 ? 32767 : encoder[i] < -32768 ? -32768 : encoder[i];
            if (out[i] != v) r.outputagrees = false;
            int32_t m = encoder[i] < 0 ? -encoder[i] : encoder[i];
            if (m > r.peak) r.peak = m;
        }
        r.encoded.insert(r.encoded.end(), frame, frame + N64_FRAMEBYTES);
        r.decoded.insert(r.decoded.end(), out, out + N64_FRAMESAMPLES);
    }
    r.decoded.resize(x.size());
    return r;
}

}  // namespace n64test
