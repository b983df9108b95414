// The N64 encoder's closed-loop quantiser for narrow codebooks in SSE2:
// the same results as n64closedloop_plain.h. A half's eight prediction
// sums sit in two registers of 32-bit lanes; the history enters them as
// one multiply-add of 16-bit pairs, and each dequantised residual (a
// 16-bit value) as soon as it is known, so that a position's sum waits
// only for the residual before it. Every sum is the plain kernel's exact
// integer. The path from one residual to the next is kept short: the
// residual is rounded, clamped and dequantised in one clamp and one mask,
// and the codes, the clamp test and the reconstruction are worked out
// for the whole half afterwards.
#pragma once
#include "sound/core/simd.h"

#if VORAL_SSE2
#include <emmintrin.h>

#include <cstdint>

#include "sound/codecs/n64codec.h"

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
    // code to -8..7. xb holds the half's samples plus the bias.
    int32_t xb[N64_HALF];
    int32_t least, span, most, multiple;
    alignas(16) int32_t rounded[N64_HALF];      // v + bias (+ 1), unclamped
    alignas(16) int32_t predictions[N64_HALF];  // floor(sum / 2048)
};

template <int K>
VORAL_KERNEL_INLINE int32_t lane(const CLOSEDHALF& h) {
    const __m128i& lanes = h.sums[K / 4];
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
    int32_t rounded = h.xb[K] - prediction - (v >> 31);
    // Codes are seldom clamped: a predicted branch keeps the clamp off the
    // path from one residual to the next.
    int32_t d = rounded & h.multiple;
    if (__builtin_expect(uint32_t(rounded - h.least) > uint32_t(h.span), 0))
        d = rounded < h.least ? h.least : h.most & h.multiple;
    h.rounded[K] = rounded;
    h.predictions[K] = prediction;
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

// A half's codes, reconstruction and clamp test from its rounded
// residuals (every one below 2^29 in magnitude) and predictions; true
// when a code was clamped by 2 or more.
VORAL_KERNEL_INLINE bool finishhalf(const CLOSEDHALF& h, int scale, int* codes, int32_t* reconstructed) {
    const __m128i count = _mm_cvtsi32_si128(scale);
    const __m128i* rounded = reinterpret_cast<const __m128i*>(h.rounded);
    const __m128i* predictions = reinterpret_cast<const __m128i*>(h.predictions);
    // the unclamped codes, 2 or more outside -8..7 when outside -9..8
    __m128i q[2] = {_mm_sra_epi32(rounded[0], count), _mm_sra_epi32(rounded[1], count)};
    const __m128i nine = _mm_set1_epi32(-9), eight = _mm_set1_epi32(8);
    __m128i outside = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(q[0], nine), _mm_cmpgt_epi32(q[0], eight)),
                                   _mm_or_si128(_mm_cmplt_epi32(q[1], nine), _mm_cmpgt_epi32(q[1], eight)));
    // clamped in 16 bits: the saturation to 16 bits keeps every value
    // already within -8 * 2^12 .. 8 * 2^12 - 1
    __m128i clamped = _mm_packs_epi32(q[0], q[1]);
    clamped = _mm_min_epi16(_mm_max_epi16(clamped, _mm_set1_epi16(-8)), _mm_set1_epi16(7));
    __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(clamped, clamped), 16);
    __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(clamped, clamped), 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(codes), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + 4), high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(reconstructed),
                     _mm_add_epi32(_mm_sll_epi32(low, count), predictions[0]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(reconstructed + 4),
                     _mm_add_epi32(_mm_sll_epi32(high, count), predictions[1]));
    return _mm_movemask_epi8(outside) != 0;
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
        h[f].least = -8 * (int32_t{1} << scale);
        h[f].most = 8 * (int32_t{1} << scale) - 1;
        h[f].span = h[f].most - h[f].least;
        h[f].multiple = -(int32_t{1} << scale);
        frames[f].far = false;
    }
    for (int half = 0; half < 2; half++) {
#pragma GCC unroll 4
        for (int f = 0; f < F; f++) {
            const N64CLOSEDLOOP& frame = frames[f];
            int32_t h2 = half ? frame.reconstructed[6] : frame.history[0];
            int32_t h1 = half ? frame.reconstructed[7] : frame.history[1];
            if (h2 < -32768 || h2 > 32767 || h1 < -32768 || h1 > 32767) return false;
            const __m128i operands = _mm_set1_epi32(int32_t(uint32_t(h1) << 16 | (uint32_t(h2) & 0xFFFF)));
            const __m128i* column = reinterpret_cast<const __m128i*>(h[f].columns[0]);
            h[f].sums[0] = _mm_madd_epi16(_mm_loadu_si128(column), operands);
            h[f].sums[1] = _mm_madd_epi16(_mm_loadu_si128(column + 1), operands);
            h[f].next = lane<0>(h[f]);
            h[f].x = frame.x + half * N64_HALF;
            const int32_t bias = (int32_t{1} << (frame.scale - 1)) - 1;
#pragma GCC unroll 8
            for (int k = 0; k < N64_HALF; k++) h[f].xb[k] = h[f].x[k] + bias;
        }
        closedsteps<0>(h);
#pragma GCC unroll 4
        for (int f = 0; f < F; f++) {
            N64CLOSEDLOOP& frame = frames[f];
            frame.far |=
                finishhalf(h[f], frame.scale, frame.codes + half * N64_HALF, frame.reconstructed + half * N64_HALF);
        }
    }
    return true;
}

}  // namespace
}  // namespace sse2

#endif
