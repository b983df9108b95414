// The per-track memories of the VoxPak speech codec, kept inside a track's
// compression state (SCOMPSTATE) from one call to the next.
#pragma once
#include <cstdint>

enum {
    VP_FRAME = 432,     // samples per frame
    VP_SUBFRAME = 108,  // samples per subframe (four in a frame)
    VP_HISTORY = 324,   // excitation kept for the pitch predictor
    VP_ORDER = 12,      // reflection coefficients per frame
    VP_GAINS = 64,      // entries of the gain table
    VP_MAXLAG = 216,    // largest lag whose source lies inside the history
    VP_PARAMBITS = 15,  // stream parameters at the start of a track
    // The most bits one frame of our encoder can take: 64 coefficient bits
    // and, per subframe, 20 bits of lag, gains, phase and skip flag and 54
    // half-rate pulses in the variable-length code limited to +-10. Every
    // pulse but the first then costs at most 12 bits (a large value in
    // state 1: 1, 111110, three 1 bits, 0, sign); the first at most 13
    // (11 in state 0). 64 + 4 * (20 + 13 + 53 * 12) = 2740.
    VP_MAXFRAMEBITS = 64 + 4 * (20 + 13 + 53 * 12),
    // Bytes the bit writer may hold after one frame: the parameters, up to
    // 7 pending bits and the largest frame.
    VP_OUTBYTES = (VP_PARAMBITS + 7 + VP_MAXFRAMEBITS + 7) / 8,
};

// Least-significant-first bit reader over a byte string. It reads one byte
// ahead; past the end of the data it supplies zero bits, and `overrun`
// tells whether any bit it handed out lay beyond the data.
struct VPBITREADER {
    const uint8_t* data;
    int64_t size;    // bytes of data
    int64_t loaded;  // bytes moved into the buffer so far (also past the end)
    uint32_t buffer;
    int32_t count;  // valid bits in the buffer, 8..15 between calls
};

struct VPDECODER {
    VPBITREADER reader;
    int32_t halfrate;        // pulses at every second position
    int32_t pulsethreshold;  // first index below which the variable-length code is used
    float gaintable[VP_GAINS];
    float k[VP_ORDER];      // reflection coefficients in use
    float synth[VP_ORDER];  // last outputs of the synthesis filter, latest first
    // 324 values of past excitation, then the current frame: after a frame
    // the last 432 are its output samples.
    float e[VP_HISTORY + VP_FRAME];
};

struct VPENCODER {
    // Bit writer: completed bytes in `out`, then `pending` bits in `accumulator`.
    uint8_t out[VP_OUTBYTES];
    int32_t nbytes;
    uint32_t accumulator;
    int32_t pending;
    int32_t threshold;  // first-coefficient t below which the variable-length code is used
    float gaintable[VP_GAINS];
    float previous[VP_ORDER];   // last frame's quantised reflection coefficients
    float analysis[VP_ORDER];   // last input samples, latest first
    float history[VP_HISTORY];  // reconstructed excitation of the last three subframes
    float synth[VP_ORDER];      // the decoder's last outputs, latest first
};
