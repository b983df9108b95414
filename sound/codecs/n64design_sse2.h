// The N64 codebook designer's kernels in SSE2: the same vectors and sums
// as n64design_plain.h, bit for bit. framevectors works on two frames at
// once, one in each double lane, doing every operation of the plain
// kernel in the same order; a frame's skip tests become a lane mask, and
// the lanes kept are stored in frame order. refinesums keeps each
// predictor's sums in registers and adds to every one of them either the
// vector or +0.0: a sum that starts at +0.0 never becomes -0.0 under
// rounding to nearest (x + y is -0.0 only when both are), so adding +0.0
// leaves it unchanged, and each sum is the plain kernel's sum of the same
// values in the same order.
#pragma once
#include "sound/core/simd.h"

#if VORAL_SSE2
#include <emmintrin.h>

#include <cstdint>

#include "sound/codecs/n64codec.h"
#include "sound/codecs/n64correlate_sse2.h"
#include "sound/codecs/n64design_plain.h"

namespace sse2 {
namespace {

// The sums of a run of frames as doubles (exact: integers below 2^35),
// frame by frame in each array, so that two neighbours load as a pair.
constexpr int N64_SUMRUN = 64;
constexpr int N64_PAIRS = 4;  // pairs of frames worked on together
struct FRAMESUMS {
    alignas(16) double c0[N64_SUMRUN], c1[N64_SUMRUN], c2[N64_SUMRUN];
    alignas(16) double r11[N64_SUMRUN], r22[N64_SUMRUN], r12[N64_SUMRUN];
};

inline void framesums(const int16_t* x, FRAMESUMS* sums, int i) {
    int64_t x1 = x[-1], x2 = x[-2];
    int64_t c[3];
    framecorrelations(x, c);
    int64_t last = x[15], before = x[14];
    int64_t r11 = c[0] + x1 * x1 - last * last;
    int64_t r22 = r11 + x2 * x2 - before * before;
    int64_t r12 = c[1] + x1 * x2 - last * before;
    sums->c0[i] = double(c[0]);
    sums->c1[i] = double(c[1]);
    sums->c2[i] = double(c[2]);
    sums->r11[i] = double(r11);
    sums->r22[i] = double(r22);
    sums->r12[i] = double(r12);
}

// K registers of two lanes each, worked on together so that the K
// chains of dependent divisions overlap.
template <int K>
struct LANES {
    __m128d v[K];
};

template <int K, typename OP>
inline LANES<K> lanewise(OP op) {
    LANES<K> out;
#pragma GCC unroll 8
    for (int k = 0; k < K; k++) out.v[k] = op(k);
    return out;
}

#define N64_LANEOP(name, intrinsic)                                           \
    template <int K>                                                          \
    inline LANES<K> name(const LANES<K>& a, const LANES<K>& b) {              \
        return lanewise<K>([&](int k) { return intrinsic(a.v[k], b.v[k]); }); \
    }
N64_LANEOP(add, _mm_add_pd)
N64_LANEOP(sub, _mm_sub_pd)
N64_LANEOP(mul, _mm_mul_pd)
N64_LANEOP(div, _mm_div_pd)
N64_LANEOP(band, _mm_and_pd)
N64_LANEOP(bandnot, _mm_andnot_pd)
N64_LANEOP(bor, _mm_or_pd)
N64_LANEOP(bxor, _mm_xor_pd)
N64_LANEOP(lowest, _mm_min_pd)
N64_LANEOP(highest, _mm_max_pd)
N64_LANEOP(equal, _mm_cmpeq_pd)
N64_LANEOP(unequal, _mm_cmpneq_pd)
N64_LANEOP(above, _mm_cmpgt_pd)
N64_LANEOP(notabove, _mm_cmpngt_pd)
N64_LANEOP(notbelow, _mm_cmpnlt_pd)
N64_LANEOP(atleast, _mm_cmpge_pd)
#undef N64_LANEOP

template <int K>
inline LANES<K> broadcast(double x) {
    return lanewise<K>([&](int) { return _mm_set1_pd(x); });
}

template <int K>
inline LANES<K> select(const LANES<K>& mask, const LANES<K>& a, const LANES<K>& b) {
    return bor(band(mask, a), bandnot(mask, b));
}

// n64clampreflection in each lane: the two tests never hold together.
template <int K>
inline LANES<K> clampreflection(LANES<K> k) {
    k = select(notabove(k, broadcast<K>(-1.0)), broadcast<K>(-N64_NEARONE), k);
    return select(atleast(k, broadcast<K>(1.0)), broadcast<K>(N64_NEARONE), k);
}

// plain::framepredictor and plain::autocorrelation for frames i .. i +
// 2K - 1 of a run, two a register (frame i + 2k in lane 0 of register k,
// i + 2k + 1 in lane 1): the autocorrelations in *r1out and *r2out, and
// in keep[k] a mask of register k's lanes whose frame passes the tests.
template <int K>
inline void framelanes(const FRAMESUMS* sums, int i, LANES<K>* r1out, LANES<K>* r2out, int keep[K]) {
    using L = LANES<K>;
    auto load = [&](const double* a) { return lanewise<K>([&](int k) { return _mm_load_pd(a + i + 2 * k); }); };
    const L sign = broadcast<K>(-0.0), zero = broadcast<K>(0.0), one = broadcast<K>(1.0);
    auto abs = [&](const L& v) { return bandnot(sign, v); };
    auto neg = [&](const L& v) { return bxor(v, sign); };
    const L r0 = neg(load(sums->c0)), r1 = neg(load(sums->c1)), r2 = neg(load(sums->c2));
    const L r11 = load(sums->r11), r22 = load(sums->r22), r12 = load(sums->r12);
    L ok = above(abs(r0), broadcast<K>(10.0));
    const L zero12 = equal(r12, zero);
    const L zerorow = bor(band(equal(r11, zero), zero12), band(zero12, equal(r22, zero)));
    ok = bandnot(zerorow, ok);

    // LU decomposition with partial pivoting (ties keep the first row)
    const L swap = above(abs(r12), abs(r11));
    const L m00 = select(swap, r12, r11), m01 = select(swap, r22, r12);
    const L m10 = select(swap, r11, r12), m11 = select(swap, r12, r22);
    const L b0 = select(swap, r2, r1), b1 = select(swap, r1, r2);
    ok = band(ok, unequal(m00, zero));
    const L l = div(m10, m00);
    const L u11 = sub(m11, mul(l, m01));
    ok = band(ok, unequal(u11, zero));
    // minpd gives its first operand when it is below the second, else the
    // second; maxpd likewise for above: p0 < p1 ? p0 : p1 and p0 < p1 ? p1 : p0
    const L p0 = abs(m00), p1 = abs(u11);
    ok = band(ok, notbelow(div(lowest(p0, p1), highest(p1, p0)), broadcast<K>(1e-10)));
    const L y1 = sub(b1, mul(l, b0));
    const L a2 = div(y1, u11);
    const L a1 = div(sub(b0, mul(m01, a2)), m00);

    // step-down to reflection coefficients, clamp, step up
    const L denominator = sub(one, mul(a2, a2));
    ok = band(ok, unequal(denominator, zero));
    const L k1 = div(sub(a1, mul(a2, a1)), denominator);
    ok = band(ok, notabove(abs(k1), one));
    const L c1 = clampreflection(k1), c2 = clampreflection(a2);
    const L pa1 = add(c1, mul(c2, c1)), pa2 = c2;

    // the autocorrelation of the predictor
    const L s1 = div(sub(pa1, mul(pa2, pa1)), sub(one, mul(pa2, pa2)));
    const L q1 = neg(mul(s1, one));
    *r1out = q1;
    *r2out = neg(add(mul(pa1, q1), mul(pa2, one)));
    for (int k = 0; k < K; k++) keep[k] = _mm_movemask_pd(ok.v[k]);
}

VORAL_KERNEL_INLINE int32_t framevectors(const int16_t* samples, int32_t frames, N64AUTOCORR* vectors) {
    int32_t kept = 0;
    int16_t first[2 + N64_FRAMESAMPLES] = {};
    if (frames > 0)
        for (int i = 0; i < N64_FRAMESAMPLES; i++) first[2 + i] = samples[i];
    FRAMESUMS sums;
    // the sums of a run of frames first, then the run's doubles two frames
    // at a time, so that the divisions of neighbouring pairs overlap
    for (int32_t start = 0; start < frames; start += N64_SUMRUN) {
        const int run = frames - start < N64_SUMRUN ? int(frames - start) : N64_SUMRUN;
        for (int i = 0; i < run; i++) {
            const int32_t f = start + i;
            framesums(f == 0 ? first + 2 : samples + int64_t(f) * N64_FRAMESAMPLES, &sums, i);
        }
        // the lanes past the run's end (not kept) see zeros
        for (int i = run; i < N64_SUMRUN && i < run + 2 * N64_PAIRS; i++)
            sums.c0[i] = sums.c1[i] = sums.c2[i] = sums.r11[i] = sums.r22[i] = sums.r12[i] = 0.0;
        for (int i = 0; i < run; i += 2 * N64_PAIRS) {
            LANES<N64_PAIRS> r1, r2;
            int keep[N64_PAIRS];
            framelanes(&sums, i, &r1, &r2, keep);
            for (int k = 0; k < N64_PAIRS && i + 2 * k < run; k++) {
                // both lanes are stored, the second over the first when
                // the first is not kept; kept <= start + i + 2k, inside
                // the frames
                const bool pair = i + 2 * k + 1 < run;
                _mm_storeu_pd(&vectors[kept].r1, _mm_unpacklo_pd(r1.v[k], r2.v[k]));
                kept += keep[k] & 1;
                if (pair) _mm_storeu_pd(&vectors[kept].r1, _mm_unpackhi_pd(r1.v[k], r2.v[k]));
                kept += pair ? keep[k] >> 1 : 0;
            }
        }
    }
    return kept;
}

// The distortions of a vector (r1, r2) against the predictors in the
// lanes of rho0..rho2, capped at 1e30 (NaN becomes 1e30): minpd gives
// its first operand only when it is below the second.
inline __m128d distortions(const __m128d rho[3], __m128d r1, __m128d r2) {
    const __m128d d =
        _mm_add_pd(_mm_mul_pd(rho[0], _mm_set1_pd(1.0)),
                   _mm_mul_pd(_mm_set1_pd(2.0), _mm_add_pd(_mm_mul_pd(rho[1], r1), _mm_mul_pd(rho[2], r2))));
    return _mm_min_pd(d, _mm_set1_pd(1e30));
}

// Of two capped distortions (d0, d1): all ones in lane 0 when d0 wins
// (d0 <= d1), in lane 1 when d1 wins (d1 < d0). With the scan starting at
// 1e30 and no NaN left, the first of the least wins, as in the plain scan.
inline __m128d firstleast(__m128d d) {
    const __m128d swapped = _mm_shuffle_pd(d, d, 1);
    return _mm_move_sd(_mm_cmplt_pd(d, swapped), _mm_cmple_pd(d, swapped));
}

VORAL_KERNEL_INLINE void refinesums(const N64PREDICTOR* predictors, int n, const N64AUTOCORR* vectors, int32_t count,
                                    double s1[N64_NPRED], double s2[N64_NPRED], int32_t members[N64_NPRED]) {
    double rho[N64_NPRED][3] = {};
    for (int p = 0; p < n; p++) {
        double a1 = predictors[p].a1, a2 = predictors[p].a2;
        rho[p][0] = 1.0 + a1 * a1 + a2 * a2;
        rho[p][1] = a1 + a1 * a2;
        rho[p][2] = a2;
    }
    // lanes: predictors (0, 1) in the first register of each pair, and
    // for four predictors (0, 2) and (1, 3)
    const int second = n == 4 ? 2 : 1;
    __m128d pa[3], pb[3];
    for (int i = 0; i < 3; i++) {
        pa[i] = _mm_set_pd(rho[second][i], rho[0][i]);
        pb[i] = _mm_set_pd(rho[3][i], rho[1][i]);
    }
    __m128d s1a = _mm_setzero_pd(), s1b = s1a, s2a = s1a, s2b = s1a;
    __m128i na = _mm_setzero_si128(), nb = na;
    if (n == 2) {
        for (int32_t v = 0; v < count; v++) {
            const __m128d r = _mm_loadu_pd(&vectors[v].r1);
            const __m128d r1 = _mm_unpacklo_pd(r, r), r2 = _mm_unpackhi_pd(r, r);
            const __m128d won = firstleast(distortions(pa, r1, r2));
            s1a = _mm_add_pd(s1a, _mm_and_pd(won, r1));
            s2a = _mm_add_pd(s2a, _mm_and_pd(won, r2));
            na = _mm_sub_epi64(na, _mm_castpd_si128(won));
        }
    } else {
        for (int32_t v = 0; v < count; v++) {
            const __m128d r = _mm_loadu_pd(&vectors[v].r1);
            const __m128d r1 = _mm_unpacklo_pd(r, r), r2 = _mm_unpackhi_pd(r, r);
            const __m128d da = distortions(pa, r1, r2), db = distortions(pb, r1, r2);
            // the winner of (0, 1) and of (2, 3), then between the two
            const __m128d later = _mm_cmplt_pd(db, da);
            const __m128d group = firstleast(_mm_min_pd(da, db));
            const __m128d wa = _mm_andnot_pd(later, group), wb = _mm_and_pd(later, group);
            s1a = _mm_add_pd(s1a, _mm_and_pd(wa, r1));
            s1b = _mm_add_pd(s1b, _mm_and_pd(wb, r1));
            s2a = _mm_add_pd(s2a, _mm_and_pd(wa, r2));
            s2b = _mm_add_pd(s2b, _mm_and_pd(wb, r2));
            na = _mm_sub_epi64(na, _mm_castpd_si128(wa));
            nb = _mm_sub_epi64(nb, _mm_castpd_si128(wb));
        }
    }
    double sums[4][2];
    int64_t counts[2][2];
    _mm_storeu_pd(sums[0], s1a);
    _mm_storeu_pd(sums[1], s1b);
    _mm_storeu_pd(sums[2], s2a);
    _mm_storeu_pd(sums[3], s2b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counts[0]), na);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counts[1]), nb);
    for (int p = 0; p < N64_NPRED; p++) {
        s1[p] = s2[p] = 0.0;
        members[p] = 0;
    }
    // register a's lanes hold predictors 0 and `second`, b's 1 and 3
    const int lanes[2][2] = {{0, second}, {1, 3}};
    for (int g = 0; g < (n == 4 ? 2 : 1); g++)
        for (int lane = 0; lane < 2; lane++) {
            int p = lanes[g][lane];
            s1[p] = sums[g][lane];
            s2[p] = sums[2 + g][lane];
            members[p] = int32_t(counts[g][lane]);
        }
}

}  // namespace
}  // namespace sse2

#endif
