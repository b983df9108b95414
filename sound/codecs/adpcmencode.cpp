// The block encoder in three steps: plan (clamp, choose the filter and the
// shift, compute the chosen filter's residuals), quantise (the error
// feedback chain) and emit (pack the nibbles in the form's layout).
// Quantising is one serial chain per track. Two tracks' chains run as the
// two lanes of one SSE2 register (a lone track gets an idle partner), in a
// fast pass with a short chain that is checked afterwards and done again
// exactly in the rare blocks where it may differ; the plans of the next
// blocks are made while the chains wait on their latencies.
#include "sound/codecs/adpcmencode.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sound/codecs/adpcmtables.h"

namespace {

// The chain of a block runs in quarters; after each of the first three
// comes one stage of the next blocks' plans.
enum { MAXPAIRS = (VORAL_MAXTRACKS + 1) / 2, QUARTERS = 4, PLANSTAGES = 3 };

struct BLOCKPLAN {
    alignas(16) double residual[ADPCM_BLOCKSAMPLES];  // already times 2^shift
    int filter;
    int shift;
};

// The planner works on 64 times the residual, an integer: the filters'
// coefficients are multiples of 1/64, and while the history is a 16-bit
// value (the encoder only ever stores clamped input there) it stays below
// 2^23. So 64 * d = 64 * x + C1 * previous + C2 * before with C = 64 * c,
// and each peak and residual is the same number the double-precision sum
// gives. Filter 0 predicts nothing: its peak is the largest |x|.

// The filters of one encoding call: their coefficients times 64, and the
// allowed ones as bits.
struct FILTERSET {
    int32_t c64[ADPCM_VAGFILTERS][2];
#if defined(__SSE2__)
    __m128i taps[ADPCM_VAGFILTERS];  // (C1, C2) pairs, for (previous, before) pairs
#endif
    int mask;

    explicit FILTERSET(int filtermask) : mask((filtermask & 31) == 0 ? 1 : filtermask & 31) {
        for (int i = 0; i < ADPCM_VAGFILTERS; i++) {
            c64[i][0] = static_cast<int32_t>(adpcmencodefilter[i][0] * 64.0f);
            c64[i][1] = static_cast<int32_t>(adpcmencodefilter[i][1] * 64.0f);
#if defined(__SSE2__)
            taps[i] = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(c64[i][1]) << 16 |
                                                          (static_cast<uint32_t>(c64[i][0]) & 0xFFFF)));
#endif
        }
    }

    bool withfour() const { return mask & 16; }
};

// The peak |residual| of a filter in double precision, for a history
// beyond 16 bits (a state carried over from elsewhere); exact as well.
// x[0], x[1] hold the history.
double peakwide(const double* x, double c1, double c2) {
    double peak = 0.0;
    for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) {
        double d = x[2 + k] + c1 * x[1 + k] + c2 * x[k];
        double size = d > -d ? d : -d;
        peak = size > peak ? size : peak;
    }
    return peak;
}

// The largest shift whose step still covers the peak: shift k when bit
// (14 - k) of peak + (2048 >> k) is set, else 12. Adding 2^(m - 3) sets
// bit m exactly when bit m of the peak differs from the carry into it, and
// that carry comes when bits m-1, m-2 and m-3 are all set; so the bits m
// = 14 .. 3 that qualify are those of c below, and the highest one wins.
int shiftforpeak(double peak) {
    uint32_t p = peak >= 32767.0 ? 32767u : static_cast<uint32_t>(peak);
    uint32_t c = (p ^ (p << 1 & p << 2 & p << 3)) & 0x7FF8u;
    return c ? __builtin_clz(c) - 17 : 12;
}

// The plan of a block: clamp it, measure every allowed filter's peak
// residual, pick the filter and its shift and move the history on. The
// prediction runs on the clamped input itself, so a plan never depends on
// the error feedback, and it is made in stages (load, measure, finish)
// that can be interleaved with the quantisation of the block before.
struct PLANNER {
    // [6] hist2 and [7] hist1 when they are 16-bit values, then the
    // clamped block, then zeros.
    alignas(16) int16_t x16[8 + ADPCM_BLOCKSAMPLES + 4];
#if defined(__SSE2__)
    // Per four samples: their (previous, before) pairs and 64 * x, kept
    // from measuring for the residuals.
    __m128i pairs[ADPCM_BLOCKSAMPLES / 4], now64[ADPCM_BLOCKSAMPLES / 4];
#endif
    double peaks[ADPCM_VAGFILTERS];
    int32_t hist1, hist2;
    bool sixteenbit;

    const int16_t* block() const { return x16 + 8; }

    // The history and block in double precision, for the wide path.
    void widen(double* x) const {
        x[0] = hist2;
        x[1] = hist1;
        for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) x[2 + k] = block()[k];
    }

    // `available` samples (1..28); the block is filled up with zeros.
    void load(const int16_t* samples, int32_t available, const SCOMPSTATE* state) {
        hist1 = state->hist1;
        hist2 = state->hist2;
        sixteenbit = hist1 >= -32768 && hist1 <= 32767 && hist2 >= -32768 && hist2 <= 32767;
        x16[6] = static_cast<int16_t>(sixteenbit ? hist2 : 0);
        x16[7] = static_cast<int16_t>(sixteenbit ? hist1 : 0);
        int16_t padded[ADPCM_BLOCKSAMPLES];
        if (available < ADPCM_BLOCKSAMPLES) {
            memset(padded, 0, sizeof padded);
            memcpy(padded, samples, static_cast<size_t>(available) * sizeof *samples);
            samples = padded;
        }
        // Headroom for the prediction: inputs are kept inside -30720 .. 30719.
        int16_t* out = x16 + 8;
#if defined(__SSE2__)
        const __m128i low = _mm_set1_epi16(-30720), high = _mm_set1_epi16(30719);
        for (int k = 0; k < 24; k += 8) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + k));
            _mm_store_si128(reinterpret_cast<__m128i*>(out + k), _mm_min_epi16(_mm_max_epi16(v, low), high));
        }
        __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + 24));
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 24), _mm_min_epi16(_mm_max_epi16(last, low), high));
#else
        for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) {
            int16_t v = samples[k];
            out[k] = v < -30720 ? -30720 : v > 30719 ? 30719 : v;
        }
        for (int k = ADPCM_BLOCKSAMPLES; k < ADPCM_BLOCKSAMPLES + 4; k++) out[k] = 0;
#endif
    }

    // Filters 0..3, and 4 when the set allows it; a filter outside the set
    // is measured too but never chosen.
    void measure(const FILTERSET& set) {
        if (!sixteenbit) {
            double x[2 + ADPCM_BLOCKSAMPLES];
            widen(x);
            for (int i = 0; i < ADPCM_VAGFILTERS; i++)
                peaks[i] = peakwide(x, adpcmencodefilter[i][0], adpcmencodefilter[i][1]);
            return;
        }
#if defined(__SSE2__)
        if (set.withfour())
            measurenarrow<4>(set);
        else
            measurenarrow<3>(set);
#else
        const int16_t* x = block();
        for (int i = 0; i < ADPCM_VAGFILTERS; i++) {
            int32_t peak = 0;
            for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) {
                int32_t d = 64 * x[k] + set.c64[i][0] * x[k - 1] + set.c64[i][1] * x[k - 2];
                peak = d > peak ? d : -d > peak ? -d : peak;
            }
            peaks[i] = peak / 64.0;
        }
#endif
    }

#if defined(__SSE2__)
    // Four samples at a time; 64 * d goes to single precision exactly.
    template <int LAST>
    void measurenarrow(const FILTERSET& set) {
        const int16_t* x = block();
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
                    __m128i d = _mm_add_epi32(_mm_madd_epi16(pairs[h], set.taps[i]), now64[h]);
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
#endif

    void finish(const FILTERSET& set, SCOMPSTATE* state, BLOCKPLAN* plan) const {
        // The lower filter wins a tie. A filter-0 peak of 7 or less
        // already gets one of the two finest steps and settles the choice.
        double best = 1e21;
        int filter = 0;
        if ((set.mask & 1) && peaks[0] <= 7.0) {
            best = peaks[0];
        } else {
            for (int i = 0; i < ADPCM_VAGFILTERS; i++) {
                bool lower = (set.mask >> i & 1) && peaks[i] < best;
                best = lower ? peaks[i] : best;
                filter = lower ? i : filter;
            }
        }
        state->hist1 = block()[27];
        state->hist2 = block()[26];

        plan->filter = filter;
        plan->shift = shiftforpeak(best);
        double scale = static_cast<double>(1 << plan->shift);
        if (sixteenbit) {
            // 64 * d times 2^(shift - 6): exact.
            double factor = scale / 64.0;
#if defined(__SSE2__)
            const __m128d f = _mm_set1_pd(factor);
            for (int h = 0; h < ADPCM_BLOCKSAMPLES / 4; h++) {
                __m128i d = _mm_add_epi32(_mm_madd_epi16(pairs[h], set.taps[filter]), now64[h]);
                _mm_store_pd(plan->residual + 4 * h, _mm_mul_pd(_mm_cvtepi32_pd(d), f));
                _mm_store_pd(plan->residual + 4 * h + 2, _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(d, 0x4E)), f));
            }
#else
            const int16_t* x = block();
            for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++)
                plan->residual[k] =
                    (64 * x[k] + set.c64[filter][0] * x[k - 1] + set.c64[filter][1] * x[k - 2]) * factor;
#endif
        } else {
            double c1 = adpcmencodefilter[filter][0], c2 = adpcmencodefilter[filter][1];
            double x[2 + ADPCM_BLOCKSAMPLES];
            widen(x);
            for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++)
                plan->residual[k] = (x[2 + k] + c1 * x[1 + k] + c2 * x[k]) * scale;
        }
    }
};

// Quantisation with error feedback through the chosen filter:
// v = d + c1 * err1 + c2 * err2, evaluated in that order; q = v * 2^shift
// truncated, rounded to the nearest multiple of 4096 (ties and negatives
// toward minus infinity) and limited to 16 bits; err1 becomes the
// reconstructed step (q >> shift) minus v.
//
// The work is carried 2^shift times larger (t = v * 2^shift, E = err *
// 2^shift): scaling by a power of two commutes with every rounding here
// (no value comes near overflow or the subnormal range), so the results
// are the same bits, and the chain from one error to the next is one
// multiplication shorter.
//
// Each pair of tracks is one chain of two lanes. Its q values go to
// q[2k + lane], which the emitter packs into nibbles.
struct LANEPAIR {
    const BLOCKPLAN* plan[2];
    SCOMPSTATE* state[2];  // null for the idle lane of a lone track
    alignas(16) int32_t q[2 * 32];  // 28 steps, then padding for the packer
};

// Stands in for the missing partner of a lone track: no residual, no
// feedback, so its lane stays at zero.
const BLOCKPLAN idleplan = {};

double scaleof(const BLOCKPLAN* plan) {
    return static_cast<double>(1 << plan->shift);
}

#if defined(__SSE2__)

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
    double sa = scaleof(a), sb = scaleof(b);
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
        double scale = scaleof(pair->plan[lane]);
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
    for (int stage = 0; stage < QUARTERS; stage++) {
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
    double scale = scaleof(plan);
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

#else  // portable scalar chain

// Bounding t to -34816 .. 30720 changes no result (everything beyond
// saturates anyway) and keeps the conversion defined; then only the upper
// limit remains: q = 32768 becomes 32767.
int32_t quantise(double t) {
    t = t < 30720.0 ? t : 30720.0;
    t = t > -34816.0 ? t : -34816.0;
    int32_t q = (static_cast<int32_t>(t) + 2048) & ~int32_t{4095};
    return q < 32767 ? q : 32767;
}

template <int P, typename BETWEEN>
void quantisepairs(LANEPAIR* pairs, BETWEEN between) {
    double c1[2 * P], c2[2 * P], scale[2 * P], e1[2 * P], e2[2 * P];
    int32_t keep[2 * P];
    for (int l = 0; l < 2 * P; l++) {
        const BLOCKPLAN* plan = pairs[l / 2].plan[l % 2];
        const SCOMPSTATE* s = pairs[l / 2].state[l % 2];
        c1[l] = adpcmencodefilter[plan->filter][0];
        c2[l] = adpcmencodefilter[plan->filter][1];
        scale[l] = scaleof(plan);
        keep[l] = ~((int32_t{1} << plan->shift) - 1);
        e1[l] = s ? s->err1 * scale[l] : 0.0;
        e2[l] = s ? s->err2 * scale[l] : 0.0;
    }
    for (int stage = 0; stage < QUARTERS; stage++) {
        for (int k = stage * 7; k < stage * 7 + 7; k++) {
            for (int l = 0; l < 2 * P; l++) {
                double v = pairs[l / 2].plan[l % 2]->residual[k] + c1[l] * e1[l] + c2[l] * e2[l];
                int32_t q = quantise(v);
                pairs[l / 2].q[2 * k + l % 2] = q;
                e2[l] = e1[l];
                e1[l] = (q & keep[l]) - v;
            }
        }
        between(stage);
    }
    for (int l = 0; l < 2 * P; l++) {
        SCOMPSTATE* s = pairs[l / 2].state[l % 2];
        if (!s) continue;
        s->err1 = e1[l] / scale[l];
        s->err2 = e2[l] / scale[l];
    }
}

void quantiseplain(LANEPAIR* pair, int lane) {
    const BLOCKPLAN* plan = pair->plan[lane];
    for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) pair->q[2 * k + lane] = quantise(plan->residual[k]);
    SCOMPSTATE* state = pair->state[lane];
    int32_t keep = ~((int32_t{1} << plan->shift) - 1);
    double scale = scaleof(plan);
    state->err2 = ((pair->q[52 + lane] & keep) - plan->residual[26]) / scale;
    state->err1 = ((pair->q[54 + lane] & keep) - plan->residual[27]) / scale;
}

void emitpair(const LANEPAIR& pair, int form, uint8_t* const* out) {
    for (int lane = 0; lane < 2; lane++) {
        if (!pair.state[lane]) continue;
        const BLOCKPLAN* plan = pair.plan[lane];
        uint8_t* o = out[lane];
        uint8_t header = static_cast<uint8_t>(plan->filter << 4 | plan->shift);
        *o++ = header;
        if (form == ADPCM_FORM_CDXA) *o++ = header;
        if (form == ADPCM_FORM_VAG) *o++ = 0;
        for (int j = 0; j < ADPCM_BLOCKSAMPLES / 2; j++) {
            unsigned first = pair.q[4 * j + lane] >> 12 & 15, second = pair.q[4 * j + 2 + lane] >> 12 & 15;
            o[j] = static_cast<uint8_t>(form == ADPCM_FORM_QVXA ? first << 4 | second : second << 4 | first);
        }
    }
}

#endif

bool plainblock(const BLOCKPLAN& plan, const SCOMPSTATE* state) {
    return plan.filter == 0 && std::isfinite(state->err1) && std::isfinite(state->err2);
}

template <typename BETWEEN>
void quantisetracks(LANEPAIR* pairs, int npairs, BETWEEN between) {
    if (npairs == 1)
        quantisepairs<1>(pairs, between);
    else
        quantisepairs<2>(pairs, between);
}

}  // namespace

int adpcmblockbytes(int form) {
    return form == ADPCM_FORM_QVXA ? QVXA_MONOBLOCK : 16;
}

int adpcmencodeblock(const int16_t* samples, uint8_t* out, SCOMPSTATE* state, int form, int filtermask) {
    return adpcmencode(samples, out, ADPCM_BLOCKSAMPLES, state, form, filtermask);
}

int adpcmencode(const int16_t* samples, uint8_t* out, int32_t n, SCOMPSTATE* state, int form, int filtermask) {
    return adpcmencodetracks(1, &samples, &out, n, &state, form, filtermask);
}

int adpcmencodetracks(int ntracks, const int16_t* const* samples, uint8_t* const* out, int32_t n,
                      SCOMPSTATE* const* states, int form, int filtermask) {
    if (ntracks < 1 || ntracks > VORAL_MAXTRACKS) return 0;
    if (n <= 0) return 1;
    int blockbytes = adpcmblockbytes(form);
    int32_t blocks = (n - 1) / ADPCM_BLOCKSAMPLES + 1;
    int npairs = (ntracks + 1) / 2;
    // Two sets of plans: the current blocks' and the next blocks', which
    // are made while the current ones are quantised.
    BLOCKPLAN plans[2][VORAL_MAXTRACKS];
    PLANNER planners[VORAL_MAXTRACKS];
    LANEPAIR pairs[MAXPAIRS];
    memset(pairs, 0, sizeof pairs);
    for (int t = 0; t < 2 * npairs; t++) pairs[t / 2].state[t % 2] = t < ntracks ? states[t] : nullptr;
    const FILTERSET set(filtermask);
    // Stage `stage` of the plans of block b into `into`.
    auto planahead = [&](int32_t b, int stage, BLOCKPLAN* into) {
        if (stage == 0) {
            int64_t done = int64_t{b} * ADPCM_BLOCKSAMPLES;
            int32_t available = n - done < ADPCM_BLOCKSAMPLES ? static_cast<int32_t>(n - done) : ADPCM_BLOCKSAMPLES;
            for (int t = 0; t < ntracks; t++) planners[t].load(samples[t] + done, available, states[t]);
        } else if (stage == 1) {
            for (int t = 0; t < ntracks; t++) planners[t].measure(set);
        } else if (stage == 2) {
            for (int t = 0; t < ntracks; t++) planners[t].finish(set, states[t], &into[t]);
        }
    };
    for (int stage = 0; stage < PLANSTAGES; stage++) planahead(0, stage, plans[0]);
    for (int32_t b = 0; b < blocks; b++) {
        BLOCKPLAN* current = plans[b & 1];
        BLOCKPLAN* following = plans[~b & 1];
        auto between = [&](int stage) {
            if (stage < PLANSTAGES && b + 1 < blocks) planahead(b + 1, stage, following);
        };
        bool plain = true;
        for (int t = 0; t < 2 * npairs; t++) {
            pairs[t / 2].plan[t % 2] = t < ntracks ? &current[t] : &idleplan;
            if (t < ntracks && !plainblock(current[t], states[t])) plain = false;
        }
        if (plain) {
            for (int t = 0; t < ntracks; t++) quantiseplain(&pairs[t / 2], t % 2);
            for (int stage = 0; stage < QUARTERS; stage++) between(stage);
        } else {
            quantisetracks(pairs, npairs, between);
        }
        for (int p = 0; p < npairs; p++) {
            uint8_t* into[2] = {};
            for (int lane = 0; lane < 2 && 2 * p + lane < ntracks; lane++)
                into[lane] = out[2 * p + lane] + int64_t{b} * blockbytes;
            emitpair(pairs[p], form, into);
        }
    }
    return 1;
}

int qvxaencode(const int16_t* samples, uint8_t* out, int32_t n, SCOMPSTATE* state, int filtermask) {
    return adpcmencode(samples, out, n, state, ADPCM_FORM_QVXA, filtermask & ADPCM_XAMASK);
}

int cdxaencode(const int16_t* samples, uint8_t* out, int32_t n, SCOMPSTATE* state, int filtermask) {
    return adpcmencode(samples, out, n, state, ADPCM_FORM_CDXA, filtermask & ADPCM_XAMASK);
}

int vagencode(const int16_t* samples, uint8_t* out, int32_t n, SCOMPSTATE* state, int filtermask) {
    return adpcmencode(samples, out, n, state, ADPCM_FORM_VAG, filtermask);
}
