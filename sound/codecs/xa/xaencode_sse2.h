// The block encoder's kernels in SSE2: the same results as
// xaencode_plain.h, the planner four samples at a time, two tracks'
// chains as the two lanes of a register.
#pragma once
#include "sound/core/simd.h"

#if VORAL_SSE2
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "sound/codecs/xa/xaencodekernel.h"

namespace sse2 {
// TU-local like the encoder's own helpers, so that the compiler weighs
// inlining them exactly as it would there.
namespace {

// Each filter's (C1, C2) pair times 64 in every 32-bit lane, for
// multiply-adds with (previous, before) pairs.
struct ADPCMTAPS {
    __m128i pair[ADPCM_VAGFILTERS];
    ADPCMTAPS() {
        for (int i = 0; i < ADPCM_VAGFILTERS; i++)
            pair[i] = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(adpcmfilter64(i, 1)) << 16 |
                                                          (static_cast<uint32_t>(adpcmfilter64(i, 0)) & 0xFFFF)));
    }
};

struct ADPCMNARROW {
    // Per four samples: their (previous, before) pairs and 64 * x, kept
    // from measuring for the residuals.
    __m128i pairs[ADPCM_BLOCKSAMPLES / 4], now64[ADPCM_BLOCKSAMPLES / 4];

    static void clamp(const int16_t* samples, int16_t* out) {
        const __m128i low = _mm_set1_epi16(-30720), high = _mm_set1_epi16(30719);
        for (int k = 0; k < 24; k += 8) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + k));
            _mm_store_si128(reinterpret_cast<__m128i*>(out + k), _mm_min_epi16(_mm_max_epi16(v, low), high));
        }
        __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + 24));
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 24), _mm_min_epi16(_mm_max_epi16(last, low), high));
    }

    // Four samples at a time; 64 * d goes to single precision exactly.
    template <int LAST>
    void measure(const int16_t* x, const ADPCMTAPS& taps, double* peaks) {
        const __m128 size = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        __m128i most = _mm_setzero_si128(), least = _mm_setzero_si128();
        __m128 peak[ADPCM_VAGFILTERS];
        for (int i = 1; i <= LAST; i++) peak[i] = _mm_setzero_ps();
#pragma GCC unroll 4
        for (int k = 0; k < ADPCM_BLOCKSAMPLES; k += 8) {
            // The last eight end in four zeros, which change no peak.
            __m128i now = _mm_load_si128(reinterpret_cast<const __m128i*>(x + k));
            __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k - 1));
            __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k - 2));
            most = _mm_max_epi16(most, now);
            least = _mm_min_epi16(least, now);
            for (int half = 0; half < 2 && k + 4 * half < ADPCM_BLOCKSAMPLES; half++) {
                int h = k / 4 + half;
                pairs[h] = half ? _mm_unpackhi_epi16(previous, before) : _mm_unpacklo_epi16(previous, before);
                // x in the upper half of each 32-bit lane, shifted down to 64 * x.
                __m128i zero = _mm_setzero_si128();
                now64[h] = _mm_srai_epi32(half ? _mm_unpackhi_epi16(zero, now) : _mm_unpacklo_epi16(zero, now), 10);
#pragma GCC unroll 4
                for (int i = 1; i <= LAST; i++) {
                    __m128i d = _mm_add_epi32(_mm_madd_epi16(pairs[h], taps.pair[i]), now64[h]);
                    peak[i] = _mm_max_ps(peak[i], _mm_and_ps(_mm_cvtepi32_ps(d), size));
                }
            }
        }
        // Filter 0: the largest |x| (the clamped samples negate safely).
        __m128i largest = _mm_max_epi16(most, _mm_sub_epi16(_mm_setzero_si128(), least));
        largest = _mm_max_epi16(largest, _mm_shuffle_epi32(largest, 0x4E));
        peak[0] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(largest, largest), 16));
        // Lane maxima of filters 0..3 side by side: pair up lanes, then halves.
        __m128 m01 = _mm_max_ps(_mm_unpacklo_ps(peak[0], peak[1]), _mm_unpackhi_ps(peak[0], peak[1]));
        __m128 m23 = _mm_max_ps(_mm_unpacklo_ps(peak[2], peak[3]), _mm_unpackhi_ps(peak[2], peak[3]));
        __m128 all = _mm_max_ps(_mm_movelh_ps(m01, m23), _mm_movehl_ps(m23, m01));
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, all);
        peaks[0] = lanes[0];
        for (int i = 1; i < 4; i++) peaks[i] = lanes[i] / 64.0;
        if (LAST == 4) {
            __m128 v = _mm_max_ps(peak[4], _mm_movehl_ps(peak[4], peak[4]));
            v = _mm_max_ss(v, _mm_shuffle_ps(v, v, 1));
            peaks[4] = _mm_cvtss_f32(v) / 64.0;
        }
    }

    // From the pairs kept by measure (the block is not read again).
    void residuals(const int16_t*, const ADPCMTAPS& taps, int filter, double factor, double* out) const {
        const __m128d f = _mm_set1_pd(factor);
        for (int h = 0; h < ADPCM_BLOCKSAMPLES / 4; h++) {
            __m128i d = _mm_add_epi32(_mm_madd_epi16(pairs[h], taps.pair[filter]), now64[h]);
            _mm_store_pd(out + 4 * h, _mm_mul_pd(_mm_cvtepi32_pd(d), f));
            _mm_store_pd(out + 4 * h + 2, _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(d, 0x4E)), f));
        }
    }
};

// One pair's chain in registers.
struct CHAIN {
    __m128d c1, c2, err1, err2;  // errors times each lane's 2^shift
    __m128d low, high;           // the range the errors went through
    const double* ra;
    const double* rb;
    int32_t* q;
};

CHAIN startchain(LANEPAIR* pair) {
    const BLOCKPLAN* a = pair->plan[0];
    const BLOCKPLAN* b = pair->plan[1];
    const SCOMPSTATE* s0 = pair->state[0];
    const SCOMPSTATE* s1 = pair->state[1];
    double sa = planscale(a), sb = planscale(b);
    CHAIN c;
    c.c1 = _mm_set_pd(adpcmencodefilter[b->filter][0], adpcmencodefilter[a->filter][0]);
    c.c2 = _mm_set_pd(adpcmencodefilter[b->filter][1], adpcmencodefilter[a->filter][1]);
    c.err1 = _mm_set_pd(s1 ? s1->err1 * sb : 0.0, s0->err1 * sa);
    c.err2 = _mm_set_pd(s1 ? s1->err2 * sb : 0.0, s0->err2 * sa);
    c.low = c.high = _mm_setzero_pd();
    c.ra = a->residual;
    c.rb = b->residual;
    c.q = pair->q;
    return c;
}

void endchain(LANEPAIR* pair, __m128d err1, __m128d err2) {
    double e1[2], e2[2];
    _mm_storeu_pd(e1, err1);
    _mm_storeu_pd(e2, err2);
    for (int lane = 0; lane < 2; lane++) {
        SCOMPSTATE* s = pair->state[lane];
        if (!s) continue;
        double scale = planscale(pair->plan[lane]);
        s->err1 = e1[lane] / scale;
        s->err2 = e2[lane] / scale;
    }
}

// Steps `from` .. from+6 of P chains, a fast pass that keeps the
// conversions to integers and back out of the chain from one error to the
// next. Adding and taking away 1.5 * 2^64 rounds t to the nearest multiple
// of 4096 (the spacing of doubles there), 4096m say. When that is within
// 2047 of t and inside -32768 .. 28672, t lies strictly inside the bounds
// -34816 .. 30720, trunc(t) + 2048 lies strictly between 4096m and
// 4096(m + 1), and so the quantiser's q is 4096m too, with no limit to
// apply, and (q >> shift) << shift is q: the error is the same bits. The
// pass records the lowest and highest error of each lane; the range of q
// is checked from the stored values afterwards.
template <int P>
inline __attribute__((always_inline)) void fastquarter(CHAIN* chains, int from) {
    const __m128d magic = _mm_set1_pd(27670116110564327424.0);  // 1.5 * 2^64
    CHAIN c[P];
    for (int p = 0; p < P; p++) c[p] = chains[p];
#pragma GCC unroll 7
    for (int k = from; k < from + 7; k++) {
#pragma GCC unroll 2
        for (int p = 0; p < P; p++) {
            __m128d d = _mm_loadh_pd(_mm_load_sd(c[p].ra + k), c[p].rb + k);
            __m128d t = _mm_add_pd(_mm_add_pd(d, _mm_mul_pd(c[p].c1, c[p].err1)), _mm_mul_pd(c[p].c2, c[p].err2));
            __m128d q = _mm_sub_pd(_mm_add_pd(t, magic), magic);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(c[p].q + 2 * k), _mm_cvttpd_epi32(q));
            c[p].err2 = c[p].err1;
            c[p].err1 = _mm_sub_pd(q, t);
            c[p].low = _mm_min_pd(c[p].low, c[p].err1);
            c[p].high = _mm_max_pd(c[p].high, c[p].err1);
        }
    }
    for (int p = 0; p < P; p++) chains[p] = c[p];
}

// Whether every q of the pair lies in -32768 .. 28672 (they are multiples
// of 4096, and a NaN or a huge t gave the integer -2^31).
bool qinside(const LANEPAIR& pair) {
    const __m128i* q = reinterpret_cast<const __m128i*>(pair.q);
    const __m128i offset = _mm_set1_epi32(32768);
    __m128i any = _mm_setzero_si128();
    for (int i = 0; i < ADPCM_BLOCKSAMPLES / 2; i++) any = _mm_or_si128(any, _mm_add_epi32(q[i], offset));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_srli_epi32(any, 16), _mm_setzero_si128())) == 0xFFFF;
}

// The chains of P pairs, with `between(stage)` after each quarter of the
// block. A pair whose fast pass did not hold (an error beyond 2047, a
// NaN, which then lasts to the end of the block and so shows in the
// records, or a q outside its range) is left to the exact pass; returns
// those pairs as bits.
template <int P, typename BETWEEN>
int quantisefast(LANEPAIR* pairs, BETWEEN between) {
    CHAIN chains[P];
    for (int p = 0; p < P; p++) chains[p] = startchain(&pairs[p]);
    for (int stage = 0; stage < ADPCM_QUARTERS; stage++) {
        fastquarter<P>(chains, stage * 7);
        between(stage);
    }
    int strayed = 0;
    const __m128d top = _mm_set1_pd(2047.0), bottom = _mm_set1_pd(-2047.0);
    for (int p = 0; p < P; p++) {
        __m128d inside = _mm_and_pd(_mm_cmple_pd(chains[p].high, top), _mm_cmpge_pd(chains[p].low, bottom));
        if (_mm_movemask_pd(inside) == 3 && qinside(pairs[p]))
            endchain(&pairs[p], chains[p].err1, chains[p].err2);
        else
            strayed |= 1 << p;
    }
    return strayed;
}

// The whole quantiser, bounds and limit included, for one pair.
void quantiseexact(LANEPAIR* pair) {
    CHAIN c = startchain(pair);
    // Clears the bits below 2^shift: (q >> shift) << shift.
    const __m128i keep = _mm_set_epi32(0, 0, ~((1 << pair->plan[1]->shift) - 1), ~((1 << pair->plan[0]->shift) - 1));
    const __m128i half = _mm_set1_epi32(2048), grid = _mm_set1_epi32(~4095), over = _mm_set1_epi32(32768);
    const __m128d top = _mm_set1_pd(30720.0), bottom = _mm_set1_pd(-34816.0);
    for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) {
        __m128d d = _mm_loadh_pd(_mm_load_sd(c.ra + k), c.rb + k);
        __m128d t = _mm_add_pd(_mm_add_pd(d, _mm_mul_pd(c.c1, c.err1)), _mm_mul_pd(c.c2, c.err2));
        // min and max keep t when it is inside and give the bound for a
        // NaN, exactly as the scalar comparisons do.
        __m128d bounded = _mm_max_pd(_mm_min_pd(t, top), bottom);
        __m128i q = _mm_and_si128(_mm_add_epi32(_mm_cvttpd_epi32(bounded), half), grid);
        q = _mm_add_epi32(q, _mm_cmpeq_epi32(q, over));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(c.q + 2 * k), q);
        c.err2 = c.err1;
        c.err1 = _mm_sub_pd(_mm_cvtepi32_pd(_mm_and_si128(q, keep)), t);
    }
    endchain(pair, c.err1, c.err2);
}

template <int P, typename BETWEEN>
void quantisepairs(LANEPAIR* pairs, BETWEEN between) {
    int strayed = quantisefast<P>(pairs, between);
    for (int p = 0; p < P; p++) {
        if (strayed >> p & 1) quantiseexact(&pairs[p]);
    }
}

// Filter 0 feeds nothing back (its coefficients are 0 and finite errors
// times 0 add nothing), so each value is its own residual and the samples
// quantise independently of each other, two at a time; only the last two
// errors are kept.
void quantiseplain(LANEPAIR* pair, int lane) {
    const BLOCKPLAN* plan = pair->plan[lane];
    const __m128i half = _mm_set1_epi32(2048), grid = _mm_set1_epi32(~4095), over = _mm_set1_epi32(32768);
    const __m128d top = _mm_set1_pd(30720.0), bottom = _mm_set1_pd(-34816.0);
    int32_t* q = pair->q + lane;
    for (int k = 0; k < ADPCM_BLOCKSAMPLES; k += 2) {
        __m128d t = _mm_max_pd(_mm_min_pd(_mm_load_pd(plan->residual + k), top), bottom);
        __m128i v = _mm_and_si128(_mm_add_epi32(_mm_cvttpd_epi32(t), half), grid);
        v = _mm_add_epi32(v, _mm_cmpeq_epi32(v, over));
        q[2 * k] = _mm_cvtsi128_si32(v);
        q[2 * k + 2] = _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 1));
    }
    SCOMPSTATE* state = pair->state[lane];
    int32_t keep = ~((int32_t{1} << plan->shift) - 1);
    double scale = planscale(plan);
    state->err2 = ((q[52] & keep) - plan->residual[26]) / scale;
    state->err1 = ((q[54] & keep) - plan->residual[27]) / scale;
}

// Nibbles (bits 12..15 of q) packed two to a byte for both lanes: sample
// 2j high for QV-XA, low for the other forms.
void emitpair(const LANEPAIR& pair, int form, uint8_t* const* out) {
    const __m128i* q = reinterpret_cast<const __m128i*>(pair.q);
    __m128i packed[4];
    for (int g = 0; g < 4; g++) {
        // Steps 8g .. 8g+7 of both lanes as bytes A B A B ...
        __m128i first = _mm_srai_epi16(_mm_packs_epi32(q[4 * g], q[4 * g + 1]), 12);
        __m128i second = _mm_srai_epi16(_mm_packs_epi32(q[4 * g + 2], q[4 * g + 3]), 12);
        __m128i bytes = _mm_and_si128(_mm_packs_epi16(first, second), _mm_set1_epi8(15));
        // Each 32-bit lane holds A(k) B(k) A(k+1) B(k+1); pair them up
        // into the low two bytes: A's byte, then B's.
        packed[g] = form == ADPCM_FORM_QVXA ? _mm_or_si128(_mm_slli_epi32(bytes, 4), _mm_srli_epi32(bytes, 16))
                                            : _mm_or_si128(bytes, _mm_srli_epi32(bytes, 12));
    }
    const __m128i byte = _mm_set1_epi32(0xFF);
    for (int lane = 0; lane < 2; lane++) {
        if (!pair.state[lane]) continue;
        __m128i mine[4];
        for (int g = 0; g < 4; g++) mine[g] = _mm_and_si128(lane ? _mm_srli_epi32(packed[g], 8) : packed[g], byte);
        __m128i data = _mm_packus_epi16(_mm_packs_epi32(mine[0], mine[1]), _mm_packs_epi32(mine[2], mine[3]));
        const BLOCKPLAN* plan = pair.plan[lane];
        uint8_t* o = out[lane];
        uint8_t header = static_cast<uint8_t>(plan->filter << 4 | plan->shift);
        *o++ = header;
        if (form == ADPCM_FORM_CDXA) *o++ = header;
        if (form == ADPCM_FORM_VAG) *o++ = 0;
        alignas(16) uint8_t bytes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes), data);
        memcpy(o, bytes, ADPCM_BLOCKSAMPLES / 2);
    }
}

}  // namespace
}  // namespace sse2

#endif
