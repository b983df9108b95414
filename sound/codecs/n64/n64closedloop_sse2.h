// The N64 encoder's closed-loop quantiser for narrow codebooks in SSE2:
// the same results as n64closedloop_plain.h. A half's eight prediction
// sums sit in two registers of 32-bit lanes; the history enters them as
// one multiply-add of 16-bit pairs, and each dequantised residual (a
// 16-bit value) as soon as it is known, so that a position's sum waits
// only for the residual before it. Every sum is the plain kernel's exact
// integer. The path from one residual to the next is kept short: the
// residual is rounded with the sign of the difference and dequantised in
// one mask, and clamped behind a branch that is seldom taken.
#pragma once
#include "sound/core/simd.h"

#if VORAL_SSE2
#include <emmintrin.h>

#include <cstdint>

#include "sound/codecs/n64/n64codec.h"

namespace sse2 {
namespace {

struct CLOSEDHALF {
    __m128i sums[2];   // the sums of positions 0..3 and 4..7
    int32_t next;      // position K's sum without the residual before it
    int32_t previous;  // that residual, dequantised
    int32_t adjacent;  // its weight in position K's sum: c1[0]
    const int16_t (*columns)[N64_HALF][2];
    const int32_t* x;
    // Rounding to nearest with halves toward zero is flooring v + bias
    // (+ 1 when v < 0; the scale is above 0 here) to a multiple of
    // 2^scale; clamping that to least..most before flooring clamps the
    // code to -8..7, and a value outside farleast..farmost is 2 or more
    // from its code. xb holds the half's samples plus the bias.
    int32_t xb[N64_HALF];
    int32_t scale, least, span, most, multiple, farleast, farmost;
    bool far;
    int* codes;              // the half's place in the frame's codes
    int32_t* reconstructed;  // and in its reconstruction
    int32_t last[2];         // the reconstruction of positions 6 and 7
};

template <int K>
VORAL_KERNEL_INLINE int32_t lane(const CLOSEDHALF& h) {
    const __m128i& lanes = h.sums[K / 4];
    return _mm_cvtsi128_si32(K % 4 ? _mm_shuffle_epi32(lanes, K % 4) : lanes);
}

// Position K. The residual just before it enters its sum as one scalar
// multiply-add; the registers take each residual for the positions after
// the next one, off the path from one residual to the next. The code and
// the reconstruction are stored as words as they come (a vector load of
// words just stored would wait for the stores to complete).
template <int K>
VORAL_KERNEL_INLINE void closedstep(CLOSEDHALF& h) {
    int32_t sum = K > 0 ? h.next + h.adjacent * h.previous : h.next;
    int32_t prediction = sum >> 11;  // arithmetic shift: floor
    int32_t v = h.x[K] - prediction;
    int32_t rounded = h.xb[K] - prediction - (v >> 31);
    // Codes are seldom clamped: a predicted branch keeps the clamp off the
    // path from one residual to the next.
    int32_t d = rounded & h.multiple;
    if (__builtin_expect(uint32_t(rounded - h.least) > uint32_t(h.span), 0)) {
        d = rounded < h.least ? h.least : h.most & h.multiple;
        h.far |= rounded < h.farleast || rounded > h.farmost;
    }
    h.codes[K] = d >> h.scale;
    h.reconstructed[K] = prediction + d;
    if constexpr (K >= N64_HALF - 2) h.last[K - (N64_HALF - 2)] = prediction + d;
    if constexpr (K < N64_HALF - 1) {
        h.next = lane<K + 1>(h);
        h.previous = d;
        // (weight, 0) pairs against d in every 32-bit lane: d is within
        // 16 bits, so the low half of each lane is d and the high half
        // meets the 0
        const __m128i dd = _mm_set1_epi32(d);
        const __m128i* column = reinterpret_cast<const __m128i*>(h.columns[1 + K]);
        if (K < 2) h.sums[0] = _mm_add_epi32(h.sums[0], _mm_madd_epi16(_mm_loadu_si128(column), dd));
        if (K < 6) h.sums[1] = _mm_add_epi32(h.sums[1], _mm_madd_epi16(_mm_loadu_si128(column + 1), dd));
    }
}

// Positions K.. of a half for F frames, the frames' steps side by side so
// that their chains overlap.
template <int K, int F>
VORAL_KERNEL_INLINE void closedsteps(CLOSEDHALF (&h)[F]) {
#pragma GCC unroll 4
    for (int f = 0; f < F; f++) closedstep<K>(h[f]);
    if constexpr (K + 1 < N64_HALF) closedsteps<K + 1>(h);
}

template <int F>
VORAL_KERNEL_INLINE bool closedloopnarrow(N64CLOSEDLOOP* frames) {
    CLOSEDHALF h[F];
#pragma GCC unroll 4
    for (int f = 0; f < F; f++) {
        const N64CLOSEDLOOP& frame = frames[f];
        // (scale 0, the quantiser of silence, is left to the plain kernel)
        if (!frame.tables->narrow || frame.predictor >= N64_NPRED || frame.scale == 0) return false;
        int scale = frame.scale;
        h[f].columns = frame.tables->closed[frame.predictor];
        h[f].adjacent = h[f].columns[1][1][0];
        h[f].scale = scale;
        h[f].least = -8 * (int32_t{1} << scale);
        h[f].most = 8 * (int32_t{1} << scale) - 1;
        h[f].span = h[f].most - h[f].least;
        h[f].multiple = -(int32_t{1} << scale);
        // codes outside -9..8
        h[f].farleast = -9 * (int32_t{1} << scale);
        h[f].farmost = 9 * (int32_t{1} << scale) - 1;
        h[f].far = false;
        h[f].last[0] = frame.history[0];
        h[f].last[1] = frame.history[1];
    }
    for (int half = 0; half < 2; half++) {
#pragma GCC unroll 4
        for (int f = 0; f < F; f++) {
            const N64CLOSEDLOOP& frame = frames[f];
            int32_t h2 = h[f].last[0], h1 = h[f].last[1];
            if (h2 < -32768 || h2 > 32767 || h1 < -32768 || h1 > 32767) return false;
            const __m128i operands = _mm_set1_epi32(int32_t(uint32_t(h1) << 16 | (uint32_t(h2) & 0xFFFF)));
            const __m128i* column = reinterpret_cast<const __m128i*>(h[f].columns[0]);
            h[f].sums[0] = _mm_madd_epi16(_mm_loadu_si128(column), operands);
            h[f].sums[1] = _mm_madd_epi16(_mm_loadu_si128(column + 1), operands);
            h[f].next = lane<0>(h[f]);
            h[f].x = frame.x + half * N64_HALF;
            h[f].codes = frame.codes + half * N64_HALF;
            h[f].reconstructed = frame.reconstructed + half * N64_HALF;
            const int32_t bias = (int32_t{1} << (frame.scale - 1)) - 1;
#pragma GCC unroll 8
            for (int k = 0; k < N64_HALF; k++) h[f].xb[k] = h[f].x[k] + bias;
        }
        closedsteps<0>(h);
    }
#pragma GCC unroll 4
    for (int f = 0; f < F; f++) frames[f].far = h[f].far;
    return true;
}

}  // namespace
}  // namespace sse2

#endif
