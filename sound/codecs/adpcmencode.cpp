// The block encoder in three steps: plan (clamp, choose the filter and the
// shift, compute the chosen filter's residuals), quantise (the error
// feedback chain) and emit (pack the nibbles in the form's layout).
// Quantising is one serial chain per track. Two tracks' chains run as the
// two lanes of one SSE2 register (a lone track gets an idle partner), and
// the plans of the next blocks are made while the chains wait on their
// latencies.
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

typedef float quad __attribute__((vector_size(16)));
typedef int32_t quadint __attribute__((vector_size(16)));

quad loadquad(const float* p) {
    quad v;
    memcpy(&v, p, sizeof v);
    return v;
}

quad broadcast(float c) {
    return quad{c, c, c, c};
}

quad magnitude(quad d) {
    return reinterpret_cast<quad>(reinterpret_cast<quadint>(d) & 0x7FFFFFFF);
}

quad larger(quad a, quad b) {
    return a > b ? a : b;
}

float largestlane(quad v) {
    v = larger(v, __builtin_shuffle(v, quadint{2, 3, 0, 1}));
    v = larger(v, __builtin_shuffle(v, quadint{1, 0, 3, 2}));
    return v[0];
}

// The 28 samples clamped to -30720 .. 30719 (headroom for the
// prediction), as floats (exact: they are 16-bit integers);
// `available` (1..28) of them come from the input, the rest are zeros.
void loadblock(const int16_t* samples, int32_t available, float* out) {
    int16_t padded[ADPCM_BLOCKSAMPLES];
    if (available < ADPCM_BLOCKSAMPLES) {
        memset(padded, 0, sizeof padded);
        memcpy(padded, samples, static_cast<size_t>(available) * sizeof *samples);
        samples = padded;
    }
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(-30720), high = _mm_set1_epi16(30719);
    for (int k = 0; k < ADPCM_BLOCKSAMPLES; k += 8) {
        __m128i x = k + 8 <= ADPCM_BLOCKSAMPLES ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + k))
                                                 : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + k));
        x = _mm_min_epi16(_mm_max_epi16(x, low), high);
        // Sign-extend each half to 32 bits by placing it in the upper half.
        _mm_storeu_ps(out + k, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16)));
        if (k + 8 <= ADPCM_BLOCKSAMPLES)
            _mm_storeu_ps(out + k + 4, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16)));
    }
#else
    for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) {
        int32_t x = samples[k];
        out[k] = static_cast<float>(x < -30720 ? -30720 : x > 30719 ? 30719 : x);
    }
#endif
}

// The filters of one encoding call: their coefficients in all four lanes
// and the allowed ones in order.
struct FILTERSET {
    quad c1[ADPCM_VAGFILTERS], c2[ADPCM_VAGFILTERS];
    int allowed[ADPCM_VAGFILTERS];
    int count;

    explicit FILTERSET(int filtermask) {
        int mask = (filtermask & 31) == 0 ? 1 : filtermask;
        count = 0;
        for (int i = 0; i < ADPCM_VAGFILTERS; i++) {
            c1[i] = broadcast(adpcmencodefilter[i][0]);
            c2[i] = broadcast(adpcmencodefilter[i][1]);
            if (mask >> i & 1) allowed[count++] = i;
        }
    }

    bool withfour() const { return allowed[count - 1] == 4; }
};

// The peak |residual| of filters 0..LAST over the block, four samples at
// a time in single precision: while the history is a 16-bit value (the
// encoder only ever stores clamped input there), every product and sum is
// a multiple of 1/64 below 2^17 and so exact in 24 bits, and each peak is
// the same number the double-precision sum gives. x[-2], x[-1] hold the
// history. Filter 0 predicts nothing and filter 1 only from the previous
// sample (its c2 is 0), which leaves out terms that are zero.
template <int LAST>
void peaksnarrow(const float* x, const FILTERSET& set, double* peaks) {
    quad peak[ADPCM_VAGFILTERS];
    for (int i = 0; i <= LAST; i++) peak[i] = broadcast(0.0f);
#pragma GCC unroll 7
    for (int k = 0; k < ADPCM_BLOCKSAMPLES; k += 4) {
        quad now = loadquad(x + k), previous = loadquad(x + k - 1), before = loadquad(x + k - 2);
        peak[0] = larger(peak[0], magnitude(now));
        peak[1] = larger(peak[1], magnitude(now + set.c1[1] * previous));
#pragma GCC unroll 3
        for (int i = 2; i <= LAST; i++)
            peak[i] = larger(peak[i], magnitude(now + set.c1[i] * previous + set.c2[i] * before));
    }
    // Lane maxima of filters 0..3 side by side: pair up lanes, then halves.
    quad m01 = larger(__builtin_shuffle(peak[0], peak[1], quadint{0, 4, 1, 5}),
                      __builtin_shuffle(peak[0], peak[1], quadint{2, 6, 3, 7}));
    quad m23 = larger(__builtin_shuffle(peak[2], peak[3], quadint{0, 4, 1, 5}),
                      __builtin_shuffle(peak[2], peak[3], quadint{2, 6, 3, 7}));
    quad all = larger(__builtin_shuffle(m01, m23, quadint{0, 1, 4, 5}), __builtin_shuffle(m01, m23, quadint{2, 3, 6, 7}));
    for (int i = 0; i < 4; i++) peaks[i] = all[i];
    if (LAST == 4) peaks[4] = largestlane(peak[4]);
}

// The same in double precision for any other history (a state carried
// over from elsewhere); exact as well. x[0], x[1] hold the history.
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
    alignas(16) float narrow[4 + ADPCM_BLOCKSAMPLES];  // [2] hist2, [3] hist1, then the block
    double peaks[ADPCM_VAGFILTERS];
    int32_t hist1, hist2;
    bool sixteenbit;

    const float* block() const { return narrow + 4; }

    // The history and block in double precision, for the wide path.
    void widen(double* x) const {
        x[0] = hist2;
        x[1] = hist1;
        for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) x[2 + k] = block()[k];
    }

    void load(const int16_t* samples, int32_t available, const SCOMPSTATE* state) {
        hist1 = state->hist1;
        hist2 = state->hist2;
        sixteenbit = hist1 >= -32768 && hist1 <= 32767 && hist2 >= -32768 && hist2 <= 32767;
        narrow[2] = static_cast<float>(hist2);
        narrow[3] = static_cast<float>(hist1);
        loadblock(samples, available, narrow + 4);
    }

    // Filters 0..3, and 4 when the set allows it; a filter outside the set
    // is measured too but never chosen.
    void measure(const FILTERSET& set) {
        if (sixteenbit) {
            if (set.withfour())
                peaksnarrow<4>(block(), set, peaks);
            else
                peaksnarrow<3>(block(), set, peaks);
            return;
        }
        double x[2 + ADPCM_BLOCKSAMPLES];
        widen(x);
        for (int i = 0; i < ADPCM_VAGFILTERS; i++)
            peaks[i] = peakwide(x, adpcmencodefilter[i][0], adpcmencodefilter[i][1]);
    }

    void finish(const FILTERSET& set, SCOMPSTATE* state, BLOCKPLAN* plan) const {
        // The lower filter wins a tie. A filter-0 peak of 7 or less
        // already gets one of the two finest steps and settles the choice.
        double best = 1e21;
        int filter = 0;
        if (set.allowed[0] == 0 && peaks[0] <= 7.0) {
            best = peaks[0];
        } else {
            for (int n = 0; n < set.count; n++) {
                int i = set.allowed[n];
                bool lower = peaks[i] < best;
                best = lower ? peaks[i] : best;
                filter = lower ? i : filter;
            }
        }
        state->hist1 = static_cast<int32_t>(block()[27]);
        state->hist2 = static_cast<int32_t>(block()[26]);

        plan->filter = filter;
        plan->shift = shiftforpeak(best);
        float scale = static_cast<float>(1 << plan->shift);
        if (sixteenbit) {
            // Exact in single precision as the peaks are; so is the scaling.
            const float* x = block();
            for (int k = 0; k < ADPCM_BLOCKSAMPLES; k += 4) {
                quad d = (loadquad(x + k) + set.c1[filter] * loadquad(x + k - 1) + set.c2[filter] * loadquad(x + k - 2)) *
                         broadcast(scale);
#if defined(__SSE2__)
                _mm_store_pd(plan->residual + k, _mm_cvtps_pd(d));
                _mm_store_pd(plan->residual + k + 2, _mm_cvtps_pd(_mm_movehl_ps(d, d)));
#else
                for (int j = 0; j < 4; j++) plan->residual[k + j] = d[j];
#endif
            }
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
