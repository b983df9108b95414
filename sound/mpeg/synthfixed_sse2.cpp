// The 16-bit synthesis in SSE2: the DCT as multiply-adds of regrouped
// table pairs, the window as multiply-adds over the history's column pairs.
#include "sound/mpeg/synthesis.h"

#if VORAL_SSE2
#include <emmintrin.h>

#include "sound/core/saturate.h"
#include "sound/mpeg/synthtables.h"

namespace {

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
    sums = _mm_add_epi32(sums, _mm_set1_epi32(SYNTH_ROUND14));
    return _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(sums, 14), 16), 16);
}

// 16 dot products of 16 terms, shifted right by 14, low 16 bits kept.
inline void dcthalf(const int16_t (*pairs)[8][8], __m128i lo, __m128i hi, __m128i* first, __m128i* second) {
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
    *first = _mm_packs_epi32(dctfinish(acc[0]), dctfinish(acc[1]));
    *second = _mm_packs_epi32(dctfinish(acc[2]), dctfinish(acc[3]));
}

// The window regrouped like the history: weights[phase][q][j] holds, for
// output j, the weights of the two columns of ring pair (q + b / 2) mod 8,
// where phase = b & 1: the weight of column c is entry 16 - b + c of the
// window row, a row of 16 stored twice.
struct WINDOWPAIRS {
    alignas(16) int16_t weights[2][8][32][2];
    WINDOWPAIRS() {
        for (int phase = 0; phase < 2; phase++)
            for (int q = 0; q < 8; q++)
                for (int j = 0; j < 32; j++)
                    for (int t = 0; t < 2; t++) weights[phase][q][j][t] = synthwindowfixed[j][(2 * q + t - phase) & 15];
    }
};
const WINDOWPAIRS windowpairs;

// sample16 four products at a time: the full 32-bit products from their
// low and high halves, each rounded to its upper 16 bits.
inline int16_t sample16sse2(const int16_t* row, const int16_t* window) {
    __m128i total = _mm_setzero_si128(), round = _mm_set1_epi32(SYNTH_ROUND16);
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

// Four outputs of two columns, given eight outputs of each: the first four
// or, with `upper`, the last four; each 32-bit lane holds one output, the
// first column in its low 16 bits.
inline __m128i pairup(__m128i first, __m128i second, bool upper) {
    return upper ? _mm_unpackhi_epi16(first, second) : _mm_unpacklo_epi16(first, second);
}

}  // namespace

void sse2::synthfixedchannel(SYNTHFIXEDHISTORY* history, int b, const int16_t* x, int16_t* out) {
    __m128i x0 = _mm_loadu_si128((const __m128i*)x);
    __m128i x1 = _mm_loadu_si128((const __m128i*)(x + 8));
    __m128i x2r = reverse16(_mm_loadu_si128((const __m128i*)(x + 16)));
    __m128i x3r = reverse16(_mm_loadu_si128((const __m128i*)(x + 24)));
    __m128i sumlo = _mm_add_epi16(x0, x3r), sumhi = _mm_add_epi16(x1, x2r);
    __m128i difflo = _mm_sub_epi16(x0, x3r), diffhi = _mm_sub_epi16(x1, x2r);

    __m128i even0, even1, odd0, odd1;
    dcthalf(dctpairs.even, sumlo, sumhi, &even0, &even1);
    dcthalf(dctpairs.odd, difflo, diffhi, &odd0, &odd1);
    // y[0..31] in four vectors, and each reversed
    __m128i y0 = _mm_unpacklo_epi16(even0, odd0), y1 = _mm_unpackhi_epi16(even0, odd0);
    __m128i y2 = _mm_unpacklo_epi16(even1, odd1), y3 = _mm_unpackhi_epi16(even1, odd1);
    __m128i r0 = reverse16(y0), r1 = reverse16(y1), r2 = reverse16(y2), r3 = reverse16(y3);
    // The new column by output, eight outputs a vector: y[16 + row] (zero
    // at row 16) in the half of the column's parity, y[16 - row] in the other.
    __m128i same[4] = {y2, y3, _mm_slli_si128(r3, 2), _mm_or_si128(_mm_slli_si128(r2, 2), _mm_srli_si128(r3, 14))};
    __m128i other[4] = {_mm_or_si128(_mm_slli_si128(r1, 2), _mm_srli_si128(r2, 14)),
                        _mm_or_si128(_mm_slli_si128(r0, 2), _mm_srli_si128(r1, 14)), y0, y1};

    const int half = b & 1, pair = b >> 1;
    __m128i* pending = (__m128i*)history->pending;
    if (half) {
#pragma GCC unroll 4
        for (int v = 0; v < 4; v++) {
            _mm_store_si128(pending + v, other[v]);  // half 0
            _mm_store_si128(pending + 4 + v, same[v]);
        }
    } else {
        __m128i* half0 = (__m128i*)history->pairs[0][pair];
        __m128i* half1 = (__m128i*)history->pairs[1][pair];
#pragma GCC unroll 8
        for (int v = 0; v < 8; v++) {
            _mm_store_si128(half0 + v, pairup(same[v / 2], _mm_load_si128(pending + v / 2), v & 1));
            _mm_store_si128(half1 + v, pairup(other[v / 2], _mm_load_si128(pending + 4 + v / 2), v & 1));
        }
    }
    history->middle[half ^ 1][b] = (int16_t)_mm_cvtsi128_si32(even0);

    // Four outputs a vector, two columns a multiply-add. On odd calls the
    // new column is merged into its pair's vectors as they are read.
    const __m128i(*pairs)[8] = (const __m128i(*)[8])history->pairs[half];
    const __m128i(*weights)[8] = (const __m128i(*)[8])windowpairs.weights[half];
    __m128i acc[8];
#pragma GCC unroll 8
    for (int v = 0; v < 8; v++) {
        __m128i column = _mm_load_si128(&pairs[pair][v]);
        if (half) {
            __m128i older = _mm_and_si128(column, _mm_set1_epi32(0xFFFF));
            column = _mm_or_si128(older, pairup(_mm_setzero_si128(), same[v / 2], v & 1));
        }
        acc[v] = _mm_madd_epi16(column, _mm_load_si128(&weights[0][v]));
    }
#pragma GCC unroll 7
    for (int q = 1; q < 8; q++) {
        const __m128i* columns = pairs[(q + pair) & 7];
#pragma GCC unroll 8
        for (int v = 0; v < 8; v++) {
            acc[v] = _mm_add_epi32(acc[v], _mm_madd_epi16(_mm_load_si128(columns + v), _mm_load_si128(&weights[q][v])));
            __asm__("" : "+x"(acc[v]));  // in order, as in dcthalf
        }
    }
    __m128i round = _mm_set1_epi32(SYNTH_ROUND13);
#pragma GCC unroll 4
    for (int v = 0; v < 8; v += 2) {
        __m128i lo = _mm_srai_epi32(_mm_add_epi32(acc[v], round), 13);
        __m128i hi = _mm_srai_epi32(_mm_add_epi32(acc[v + 1], round), 13);
        _mm_storeu_si128((__m128i*)(out + 4 * v), _mm_packs_epi32(lo, hi));
    }
    out[16] = sample16sse2(history->middle[half], synthwindowfixed[16] + 16 - b);
}

#endif
