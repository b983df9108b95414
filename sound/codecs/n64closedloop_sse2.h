// The N64 encoder's closed-loop quantiser for narrow codebooks in SSE2:
// the same results as n64closedloop_plain.h. A half's eight prediction
// sums sit in two registers of 32-bit lanes; the history enters them as
// one multiply-add of 16-bit pairs, and each dequantised residual (a
// 16-bit value) as soon as it is known, so that a position's sum waits
// only for the residual before it. Every sum is the plain kernel's exact
// integer.
#pragma once
#include "sound/core/simd.h"

#if VORAL_SSE2
#include <emmintrin.h>

#include <cstdint>

#include "sound/codecs/n64codec.h"

namespace sse2 {
namespace {

struct CLOSEDHALF {
    __m128i low, high;  // the sums of positions 0..3 and 4..7
    int32_t next;       // position K's sum without the residual before it
    int32_t previous;   // that residual, dequantised
    int32_t adjacent;   // its weight in position K's sum: c1[0]
    const int16_t (*columns)[N64_HALF][2];
    const int32_t* x;
    int32_t bias, negative;
    int scale;
    int clampedfar;
    int* codes;
    int32_t* reconstructed;
};

template <int K>
VORAL_KERNEL_INLINE int32_t lane(const CLOSEDHALF& h) {
    const __m128i& lanes = K < 4 ? h.low : h.high;
    return _mm_cvtsi128_si32(K % 4 ? _mm_shuffle_epi32(lanes, K % 4) : lanes);
}

// Position K. The residual just before it enters its sum as one scalar
// multiply-add; the registers take each residual for the positions after
// the next one, off the path from one residual to the next.
template <int K>
VORAL_KERNEL_INLINE void closedstep(CLOSEDHALF& h) {
    int32_t sum = K > 0 ? h.next + h.adjacent * h.previous : h.next;
    int32_t prediction = sum >> 11;  // arithmetic shift: floor
    int32_t v = h.x[K] - prediction;
    int32_t q = (v + h.bias + (h.negative & (v >> 31))) >> h.scale;
    int32_t clamped = q < -8 ? -8 : q > 7 ? 7 : q;
    h.clampedfar |= uint32_t(q + 9) > 17;
    h.codes[K] = clamped;
    int32_t d = clamped * (int32_t{1} << h.scale);
    h.reconstructed[K] = d + prediction;
    if (K < N64_HALF - 1) {
        h.next = lane<K + 1>(h);
        h.previous = d;
        // (weight, 0) pairs against (d, d): weight times d in each lane
        const __m128i dd = _mm_set1_epi16(int16_t(d));
        const __m128i* column = reinterpret_cast<const __m128i*>(h.columns[1 + K]);
        if (K < 2) h.low = _mm_add_epi32(h.low, _mm_madd_epi16(_mm_loadu_si128(column), dd));
        if (K < 6) h.high = _mm_add_epi32(h.high, _mm_madd_epi16(_mm_loadu_si128(column + 1), dd));
    }
}

VORAL_KERNEL_INLINE bool closedloopnarrow(const N64TABLES* tables, int predictor, const int32_t* x, int scale,
                                          const int32_t history[2], int codes[N64_FRAMESAMPLES],
                                          int32_t reconstructed[N64_FRAMESAMPLES], bool* far) {
    if (!tables->narrow || predictor >= N64_NPRED) return false;
    CLOSEDHALF h;
    h.columns = tables->closed[predictor];
    h.adjacent = h.columns[1][1][0];
    h.bias = scale > 0 ? (int32_t{1} << (scale - 1)) - 1 : 0;
    h.negative = scale > 0 ? 1 : 0;
    h.scale = scale;
    h.clampedfar = 0;
    int32_t h2 = history[0], h1 = history[1];
    for (int half = 0; half < 2; half++) {
        if (h2 < -32768 || h2 > 32767 || h1 < -32768 || h1 > 32767) return false;
        const __m128i operands = _mm_set1_epi32(int32_t(uint32_t(h1) << 16 | (uint32_t(h2) & 0xFFFF)));
        const __m128i* column = reinterpret_cast<const __m128i*>(h.columns[0]);
        h.low = _mm_madd_epi16(_mm_loadu_si128(column), operands);
        h.high = _mm_madd_epi16(_mm_loadu_si128(column + 1), operands);
        h.next = lane<0>(h);
        h.x = x + half * N64_HALF;
        h.codes = codes + half * N64_HALF;
        h.reconstructed = reconstructed + half * N64_HALF;
        closedstep<0>(h);
        closedstep<1>(h);
        closedstep<2>(h);
        closedstep<3>(h);
        closedstep<4>(h);
        closedstep<5>(h);
        closedstep<6>(h);
        closedstep<7>(h);
        h2 = h.reconstructed[6];
        h1 = h.reconstructed[7];
    }
    *far = h.clampedfar != 0;
    return true;
}

}  // namespace
}  // namespace sse2

#endif
