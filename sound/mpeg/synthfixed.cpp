// Fixed-point synthesis: 16-bit subband samples (1.0 = 16384), 16-bit V
// history and window, 32-bit wrapping sums. The DCT is 32 dot products of
// 16 terms (even outputs from the mirrored sums, odd ones from the mirrored
// differences), each shifted right by 14 and kept to its low 16 bits; every
// window sum is shifted right by 13 and saturated. Sample 16 rounds each
// product to its upper 16 bits before summing, so it moves in steps of 8.
#include "sound/mpeg/synthesis.h"
#include "sound/mpeg/synthtables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The fixed-count loops run once per call and channel; the release build
// (-O2) does not unroll them by itself, and their counters would cost as
// much as the arithmetic.
namespace {

// Every right shift rounds to nearest (half added first): plain truncation
// toward minus infinity biases each stage by half a unit, which adds up to
// about 2 units on every sample and 40 on sample 16, well past the
// limited-accuracy bound.
constexpr int32_t ROUND13 = 1 << 12, ROUND14 = 1 << 13, ROUND16 = 1 << 15;

inline int16_t saturate16(int32_t v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : (int16_t)v; }

inline int16_t wrap16(uint32_t v) { return (int16_t)(uint16_t)v; }

// Stores the 33 independent V values of the new slot (see synthesis.h).
inline void storeslot(int16_t (*halves)[SYNTH_HALF], int b, const int16_t* y) {
    int16_t* recent = halves[b & 1];
    int16_t* older = halves[(b & 1) ^ 1];
    #pragma GCC unroll 16
    for (int r = 0; r < 16; r++) recent[r * 16 + b] = y[16 + r];
    #pragma GCC unroll 16
    for (int r = 0; r <= 16; r++) older[r * 16 + b] = y[16 - r];
}

inline int16_t sample16(const int16_t* row, const int16_t* window) {
    int32_t highs = 0;
    for (int s = 0; s < 16; s++) highs += ((int32_t)window[s] * row[s] + ROUND16) >> 16;
    return saturate16((int32_t)((uint32_t)highs << 16) >> 13);
}

}  // namespace

void synthfixedchannelplain(int16_t (*halves)[SYNTH_HALF], int b, const int16_t* x, int16_t* out) {
    int16_t sums[16], diffs[16], y[32];
    for (int i = 0; i < 16; i++) {
        sums[i] = wrap16((uint32_t)(x[i] + x[31 - i]));
        diffs[i] = wrap16((uint32_t)(x[i] - x[31 - i]));
    }
    for (int k = 0; k < 16; k++) {
        uint32_t even = 0, odd = 0;
        for (int i = 0; i < 16; i++) {
            even += (uint32_t)((int32_t)synthdcteven[k][i] * sums[i]);
            odd += (uint32_t)((int32_t)synthdctodd[k][i] * diffs[i]);
        }
        y[2 * k] = wrap16((uint32_t)((int32_t)(even + ROUND14) >> 14));
        y[2 * k + 1] = wrap16((uint32_t)((int32_t)(odd + ROUND14) >> 14));
    }
    storeslot(halves, b, y);

    const int16_t* recent = halves[b & 1];
    for (int j = 0; j < 32; j++) {
        int row = j <= 16 ? j : 32 - j;
        const int16_t* v = recent + row * 16;
        const int16_t* w = synthwindowfixed[j] + 16 - b;
        if (j == 16) {
            out[j] = sample16(v, w);
            continue;
        }
        uint32_t sum = ROUND13;
        for (int s = 0; s < 16; s++) sum += (uint32_t)((int32_t)w[s] * v[s]);
        out[j] = saturate16((int32_t)sum >> 13);
    }
}

#if defined(__SSE2__)

namespace {

// The four 32-bit lanes of each argument summed: {sum a, sum b, sum c, sum d}.
inline __m128i lanesums(__m128i a, __m128i b, __m128i c, __m128i d) {
    __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

inline __m128i dot16(const int16_t* coeffs, __m128i lo, __m128i hi) {
    __m128i c0 = _mm_loadu_si128((const __m128i*)coeffs);
    __m128i c1 = _mm_loadu_si128((const __m128i*)(coeffs + 8));
    return _mm_add_epi32(_mm_madd_epi16(c0, lo), _mm_madd_epi16(c1, hi));
}

inline __m128i reverse16(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    return _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
}

// The DCT tables regrouped so that one multiply-add gives a pair of terms
// of four outputs at once: pairs[g][p] holds, for the outputs 4g..4g+3 in
// turn, their coefficients of inputs 2p and 2p+1. Sums wrap in 32 bits, so
// adding the same products in another order gives the same outputs.
struct DCTPAIRS {
    alignas(16) int16_t even[4][8][8];
    alignas(16) int16_t odd[4][8][8];
    DCTPAIRS() {
        for (int g = 0; g < 4; g++)
            for (int p = 0; p < 8; p++)
                for (int l = 0; l < 4; l++)
                    for (int t = 0; t < 2; t++) {
                        even[g][p][2 * l + t] = synthdcteven[4 * g + l][2 * p + t];
                        odd[g][p][2 * l + t] = synthdctodd[4 * g + l][2 * p + t];
                    }
    }
};
const DCTPAIRS dctpairs;

inline __m128i dctfinish(__m128i sums) {
    sums = _mm_add_epi32(sums, _mm_set1_epi32(ROUND14));
    return _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(sums, 14), 16), 16);
}

// 16 dot products of 16 terms, shifted right by 14, low 16 bits kept.
inline void dcthalf(const int16_t (*pairs)[8][8], __m128i lo, __m128i hi, int16_t* dest) {
    __m128i acc[4];
    #pragma GCC unroll 8
    for (int p = 0; p < 8; p++) {
        __m128i src = p < 4 ? lo : hi;
        __m128i both;
        switch (p & 3) {
        case 0: both = _mm_shuffle_epi32(src, 0x00); break;
        case 1: both = _mm_shuffle_epi32(src, 0x55); break;
        case 2: both = _mm_shuffle_epi32(src, 0xAA); break;
        default: both = _mm_shuffle_epi32(src, 0xFF); break;
        }
        #pragma GCC unroll 4
        for (int g = 0; g < 4; g++) {
            __m128i term = _mm_madd_epi16(_mm_load_si128((const __m128i*)pairs[g][p]), both);
            acc[g] = p == 0 ? term : _mm_add_epi32(acc[g], term);
            // Keeps the sums in order: regrouped into a tree, all 32
            // products are live at once and spill to the stack.
            __asm__("" : "+x"(acc[g]));
        }
    }
    _mm_store_si128((__m128i*)dest, _mm_packs_epi32(dctfinish(acc[0]), dctfinish(acc[1])));
    _mm_store_si128((__m128i*)(dest + 8), _mm_packs_epi32(dctfinish(acc[2]), dctfinish(acc[3])));
}

// sample16 four products at a time: the full 32-bit products from their
// low and high halves, each rounded to its upper 16 bits.
inline int16_t sample16sse2(const int16_t* row, const int16_t* window) {
    __m128i total = _mm_setzero_si128(), round = _mm_set1_epi32(ROUND16);
    for (int q = 0; q < 16; q += 8) {
        __m128i v = _mm_load_si128((const __m128i*)(row + q)), w = _mm_loadu_si128((const __m128i*)(window + q));
        __m128i low = _mm_mullo_epi16(v, w), high = _mm_mulhi_epi16(v, w);
        total = _mm_add_epi32(total, _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(low, high), round), 16));
        total = _mm_add_epi32(total, _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(low, high), round), 16));
    }
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(1, 0, 3, 2)));
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(2, 3, 0, 1)));
    uint32_t highs = (uint32_t)_mm_cvtsi128_si32(total);
    return saturate16((int32_t)(highs << 16) >> 13);
}

}  // namespace

void synthfixedchannelsse2(int16_t (*halves)[SYNTH_HALF], int b, const int16_t* x, int16_t* out) {
    __m128i x0 = _mm_loadu_si128((const __m128i*)x);
    __m128i x1 = _mm_loadu_si128((const __m128i*)(x + 8));
    __m128i x2r = reverse16(_mm_loadu_si128((const __m128i*)(x + 16)));
    __m128i x3r = reverse16(_mm_loadu_si128((const __m128i*)(x + 24)));
    __m128i sumlo = _mm_add_epi16(x0, x3r), sumhi = _mm_add_epi16(x1, x2r);
    __m128i difflo = _mm_sub_epi16(x0, x3r), diffhi = _mm_sub_epi16(x1, x2r);

    alignas(16) int16_t even[16], odd[16];
    dcthalf(dctpairs.even, sumlo, sumhi, even);
    dcthalf(dctpairs.odd, difflo, diffhi, odd);
    // storeslot's y[16 + r] and y[16 - r], taken from the even and odd outputs.
    int16_t* recent = halves[b & 1];
    int16_t* older = halves[(b & 1) ^ 1];
    #pragma GCC unroll 16
    for (int r = 0; r < 16; r += 2) {
        recent[r * 16 + b] = even[8 + r / 2];
        recent[(r + 1) * 16 + b] = odd[8 + r / 2];
        older[r * 16 + b] = even[8 - r / 2];
        older[(r + 1) * 16 + b] = odd[7 - r / 2];
    }
    older[16 * 16 + b] = even[0];

    const int offset = 16 - b;
    // Eight outputs at a time, each row read again where two outputs share
    // it: cheaper than keeping all 32 sums, which spill to the stack.
    __m128i half = _mm_set1_epi32(ROUND13);
    #pragma GCC unroll 4
    for (int j = 0; j < 32; j += 8) {
        __m128i sums[32];
        #pragma GCC unroll 8
        for (int t = j; t < j + 8; t++) {
            const int16_t* row = recent + (t <= 16 ? t : 32 - t) * 16;
            __m128i lo = _mm_load_si128((const __m128i*)row);
            __m128i hi = _mm_load_si128((const __m128i*)(row + 8));
            sums[t] = dot16(synthwindowfixed[t] + offset, lo, hi);
        }
        __m128i lo = _mm_srai_epi32(_mm_add_epi32(lanesums(sums[j], sums[j + 1], sums[j + 2], sums[j + 3]), half), 13);
        __m128i hi = _mm_srai_epi32(_mm_add_epi32(lanesums(sums[j + 4], sums[j + 5], sums[j + 6], sums[j + 7]), half), 13);
        _mm_storeu_si128((__m128i*)(out + j), _mm_packs_epi32(lo, hi));
    }
    out[16] = sample16sse2(recent + 16 * 16, synthwindowfixed[16] + offset);
}

#endif

void synthfixedchannel(int16_t (*halves)[SYNTH_HALF], int b, const int16_t* x, int16_t* out) {
#if defined(__SSE2__)
    synthfixedchannelsse2(halves, b, x, out);
#else
    synthfixedchannelplain(halves, b, x, out);
#endif
}
