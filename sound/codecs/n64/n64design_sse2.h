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
#include <cstring>

#include "sound/codecs/n64/n64codec.h"
#include "sound/codecs/n64/n64design.h"

namespace sse2 {
namespace {

// A run of frames worked on stage by stage, each stage a loop over the
// run two frames a register, so that the long chains of divisions of
// neighbouring frames overlap. Entry i of each array is frame i of the
// run: its sums as doubles (exact: integers below 2^35), then its
// predictor and whether it is still kept (a lane mask).
constexpr int N64_RUN = 64;
struct FRAMERUN {
    alignas(16) double c0[N64_RUN], c1[N64_RUN], c2[N64_RUN];
    alignas(16) double r11[N64_RUN], r22[N64_RUN], r12[N64_RUN];
    alignas(16) double a1[N64_RUN], a2[N64_RUN], ok[N64_RUN];
};

// The sum of the eight 32-bit lanes of p and q, less 8, as two doubles
// (exact: integers below 2^34). Each lane is a sum of two products of
// 16-bit samples, in -2^31 + 2^16 .. 2^31, where only 2^31 wraps (to
// -2^31); one less than each lane never wraps.
VORAL_KERNEL_INLINE __m128d lanesum(__m128i p, __m128i q) {
    const __m128i one = _mm_set1_epi32(1);
    p = _mm_sub_epi32(p, one);
    q = _mm_sub_epi32(q, one);
    const __m128d low = _mm_add_pd(_mm_cvtepi32_pd(p), _mm_cvtepi32_pd(q));
    const __m128d high =
        _mm_add_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(p, p)), _mm_cvtepi32_pd(_mm_unpackhi_epi64(q, q)));
    return _mm_add_pd(low, high);
}

// The sums of frames a and b (entries i and i + 1): the correlations by
// multiply-adds of 16-bit pairs, and the covariance terms from them by
// moving the window (R11 = c0 + x[-1]^2 - x[15]^2, and so on), all exact
// in doubles, so the same values as the plain kernel's 64-bit integers.
VORAL_KERNEL_INLINE void framesums(const int16_t* a, const int16_t* b, FRAMERUN* run, int i) {
    __m128d partial[3][2];
    const int16_t* frame[2] = {a, b};
#pragma GCC unroll 2
    for (int f = 0; f < 2; f++) {
        const int16_t* x = frame[f];
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 8));
#pragma GCC unroll 3
        for (int lag = 0; lag < 3; lag++)
            partial[lag][f] =
                lanesum(_mm_madd_epi16(low, _mm_loadu_si128(reinterpret_cast<const __m128i*>(x - lag))),
                        _mm_madd_epi16(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 8 - lag))));
    }
    __m128d c[3];
#pragma GCC unroll 3
    for (int lag = 0; lag < 3; lag++)
        c[lag] = _mm_add_pd(_mm_add_pd(_mm_unpacklo_pd(partial[lag][0], partial[lag][1]),
                                       _mm_unpackhi_pd(partial[lag][0], partial[lag][1])),
                            _mm_set1_pd(8.0));
    // the samples at the window's edges, (x[-2], x[-1]) and (x[14], x[15])
    // of each frame, widened to 32 bits as (a, a, b, b), then as doubles
    auto pair = [](const int16_t* x) {
        int32_t two;
        memcpy(&two, x, sizeof two);
        return _mm_cvtsi32_si128(two);
    };
    const __m128i head = _mm_unpacklo_epi32(pair(a - 2), pair(b - 2));
    const __m128i tail = _mm_unpacklo_epi32(pair(a + 14), pair(b + 14));
    const __m128i heads = _mm_shuffle_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(head, head), 16), 0xD8);
    const __m128i tails = _mm_shuffle_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(tail, tail), 16), 0xD8);
    const __m128d x2 = _mm_cvtepi32_pd(heads), x1 = _mm_cvtepi32_pd(_mm_unpackhi_epi64(heads, heads));
    const __m128d before = _mm_cvtepi32_pd(tails), last = _mm_cvtepi32_pd(_mm_unpackhi_epi64(tails, tails));
    const __m128d r11 = _mm_sub_pd(_mm_add_pd(c[0], _mm_mul_pd(x1, x1)), _mm_mul_pd(last, last));
    const __m128d r22 = _mm_sub_pd(_mm_add_pd(r11, _mm_mul_pd(x2, x2)), _mm_mul_pd(before, before));
    const __m128d r12 = _mm_sub_pd(_mm_add_pd(c[1], _mm_mul_pd(x1, x2)), _mm_mul_pd(last, before));
    _mm_store_pd(run->c0 + i, c[0]);
    _mm_store_pd(run->c1 + i, c[1]);
    _mm_store_pd(run->c2 + i, c[2]);
    _mm_store_pd(run->r11 + i, r11);
    _mm_store_pd(run->r22 + i, r22);
    _mm_store_pd(run->r12 + i, r12);
}

// Exchanges the lanes of *a and *b where mask is set.
VORAL_KERNEL_INLINE void exchange(__m128d mask, __m128d* a, __m128d* b) {
    const __m128d differ = _mm_and_pd(mask, _mm_xor_pd(*a, *b));
    *a = _mm_xor_pd(*a, differ);
    *b = _mm_xor_pd(*b, differ);
}

VORAL_KERNEL_INLINE __m128d absolute(__m128d v) { return _mm_andnot_pd(_mm_set1_pd(-0.0), v); }

VORAL_KERNEL_INLINE __m128d negative(__m128d v) { return _mm_xor_pd(v, _mm_set1_pd(-0.0)); }

// The least-squares predictor of frames i and i + 1 of a run, as
// plain::framepredictor solves it, up to the step-down.
VORAL_KERNEL_INLINE void solvepair(FRAMERUN* run, int i) {
    const __m128d zero = _mm_setzero_pd();
    const __m128d r1 = negative(_mm_load_pd(run->c1 + i));
    const __m128d r2 = negative(_mm_load_pd(run->c2 + i));
    const __m128d r11 = _mm_load_pd(run->r11 + i), r22 = _mm_load_pd(run->r22 + i);
    const __m128d r12 = _mm_load_pd(run->r12 + i);
    // |r0| = |c0|
    __m128d ok = _mm_cmpgt_pd(absolute(_mm_load_pd(run->c0 + i)), _mm_set1_pd(10.0));
    const __m128d zero12 = _mm_cmpeq_pd(r12, zero);
    const __m128d zerorow = _mm_and_pd(zero12, _mm_or_pd(_mm_cmpeq_pd(r11, zero), _mm_cmpeq_pd(r22, zero)));
    ok = _mm_andnot_pd(zerorow, ok);

    // LU decomposition with partial pivoting (ties keep the first row)
    const __m128d swap = _mm_cmpgt_pd(absolute(r12), absolute(r11));
    __m128d m00 = r11, m10 = r12, m01 = r12, m11 = r22, b0 = r1, b1 = r2;
    exchange(swap, &m00, &m10);
    exchange(swap, &m01, &m11);
    exchange(swap, &b0, &b1);
    ok = _mm_and_pd(ok, _mm_cmpneq_pd(m00, zero));
    const __m128d l = _mm_div_pd(m10, m00);
    const __m128d u11 = _mm_sub_pd(m11, _mm_mul_pd(l, m01));
    ok = _mm_and_pd(ok, _mm_cmpneq_pd(u11, zero));
    // minpd gives its first operand when it is below the second, else the
    // second; maxpd likewise for above: p0 < p1 ? p0 : p1 and p0 < p1 ? p1 : p0
    const __m128d p0 = absolute(m00), p1 = absolute(u11);
    ok = _mm_and_pd(ok, _mm_cmpnlt_pd(_mm_div_pd(_mm_min_pd(p0, p1), _mm_max_pd(p1, p0)), _mm_set1_pd(1e-10)));
    const __m128d y1 = _mm_sub_pd(b1, _mm_mul_pd(l, b0));
    const __m128d a2 = _mm_div_pd(y1, u11);
    const __m128d a1 = _mm_div_pd(_mm_sub_pd(b0, _mm_mul_pd(m01, a2)), m00);
    _mm_store_pd(run->a1 + i, a1);
    _mm_store_pd(run->a2 + i, a2);
    _mm_store_pd(run->ok + i, ok);
}

// n64clampreflection in each lane. maxpd gives its first operand when it
// is above the second, else the second, so NaN and -1 and below become
// -1; minpd likewise turns 1 and above into 1; then +-1, and only they,
// become +-N64_NEARONE by changing the bits in which 1 and N64_NEARONE
// differ (not the sign).
VORAL_KERNEL_INLINE __m128d clampreflection(__m128d k) {
    const __m128d one = _mm_set1_pd(1.0);
    k = _mm_min_pd(_mm_max_pd(k, _mm_set1_pd(-1.0)), one);
    const __m128d bits = _mm_xor_pd(one, _mm_set1_pd(N64_NEARONE));
    return _mm_xor_pd(k, _mm_and_pd(_mm_cmpeq_pd(absolute(k), one), bits));
}

// The rest of plain::framepredictor (step-down, its tests, clamp and
// step-up) and plain::autocorrelation for frames i and i + 1 of a run:
// the autocorrelations in *r1out and *r2out; returns the mask of the
// frames kept (bit 0 for frame i, bit 1 for i + 1).
VORAL_KERNEL_INLINE int autocorrelationpair(const FRAMERUN* run, int i, __m128d* r1out, __m128d* r2out) {
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d a1 = _mm_load_pd(run->a1 + i), a2 = _mm_load_pd(run->a2 + i);
    __m128d ok = _mm_load_pd(run->ok + i);
    const __m128d denominator = _mm_sub_pd(one, _mm_mul_pd(a2, a2));
    ok = _mm_and_pd(ok, _mm_cmpneq_pd(denominator, _mm_setzero_pd()));
    const __m128d k1 = _mm_div_pd(_mm_sub_pd(a1, _mm_mul_pd(a2, a1)), denominator);
    ok = _mm_and_pd(ok, _mm_cmpngt_pd(absolute(k1), one));
    const __m128d c1 = clampreflection(k1), c2 = clampreflection(a2);
    const __m128d pa1 = _mm_add_pd(c1, _mm_mul_pd(c2, c1)), pa2 = c2;

    // the autocorrelation of the predictor
    const __m128d s1 = _mm_div_pd(_mm_sub_pd(pa1, _mm_mul_pd(pa2, pa1)), _mm_sub_pd(one, _mm_mul_pd(pa2, pa2)));
    const __m128d q1 = negative(_mm_mul_pd(s1, one));
    *r1out = q1;
    *r2out = negative(_mm_add_pd(_mm_mul_pd(pa1, q1), _mm_mul_pd(pa2, one)));
    return _mm_movemask_pd(ok);
}

VORAL_KERNEL_INLINE int32_t framevectors(const int16_t* samples, int32_t frames, N64AUTOCORR* vectors) {
    int32_t kept = 0;
    int16_t first[2 + N64_FRAMESAMPLES] = {};
    if (frames > 0)
        for (int i = 0; i < N64_FRAMESAMPLES; i++) first[2 + i] = samples[i];
    FRAMERUN run;
    for (int32_t start = 0; start < frames; start += N64_RUN) {
        const int n = frames - start < N64_RUN ? int(frames - start) : N64_RUN;
        // an odd run's last frame fills both entries of its pair
        int i = 0;
        if (start == 0) {
            framesums(first + 2, n > 1 ? samples + N64_FRAMESAMPLES : first + 2, &run, 0);
            i = 2;
        }
        for (; i < n; i += 2) {
            const int16_t* a = samples + int64_t(start + i) * N64_FRAMESAMPLES;
            framesums(a, i + 1 < n ? a + N64_FRAMESAMPLES : a, &run, i);
        }
        for (int i = 0; i < n; i += 2) solvepair(&run, i);
        for (int i = 0; i < n; i += 2) {
            __m128d r1, r2;
            const int keep = autocorrelationpair(&run, i, &r1, &r2);
            // both lanes are stored, the second over the first when the
            // first is not kept; kept <= start + i, inside the frames
            _mm_storeu_pd(&vectors[kept].r1, _mm_unpacklo_pd(r1, r2));
            kept += keep & 1;
            if (i + 1 < n) {
                _mm_storeu_pd(&vectors[kept].r1, _mm_unpackhi_pd(r1, r2));
                kept += keep >> 1;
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
        // two vectors at a time, v in lane 0 and v + 1 in lane 1 of each
        // predictor's distortions, each added to its predictor's sums in
        // turn
        const __m128d rho0[3] = {_mm_set1_pd(rho[0][0]), _mm_set1_pd(rho[0][1]), _mm_set1_pd(rho[0][2])};
        const __m128d rho1[3] = {_mm_set1_pd(rho[1][0]), _mm_set1_pd(rho[1][1]), _mm_set1_pd(rho[1][2])};
        int32_t v = 0;
        for (; v + 1 < count; v += 2) {
            const __m128d a = _mm_loadu_pd(&vectors[v].r1), b = _mm_loadu_pd(&vectors[v + 1].r1);
            const __m128d r1 = _mm_unpacklo_pd(a, b), r2 = _mm_unpackhi_pd(a, b);
            const __m128d d0 = distortions(rho0, r1, r2), d1 = distortions(rho1, r1, r2);
            // (no NaN left: 0 wins where d0 <= d1, 1 where d1 < d0)
            const __m128d zero = _mm_cmple_pd(d0, d1), one = _mm_cmplt_pd(d1, d0);
            const __m128d wona = _mm_unpacklo_pd(zero, one), wonb = _mm_unpackhi_pd(zero, one);
            s1a = _mm_add_pd(s1a, _mm_and_pd(wona, _mm_unpacklo_pd(a, a)));
            s2a = _mm_add_pd(s2a, _mm_and_pd(wona, _mm_unpackhi_pd(a, a)));
            s1a = _mm_add_pd(s1a, _mm_and_pd(wonb, _mm_unpacklo_pd(b, b)));
            s2a = _mm_add_pd(s2a, _mm_and_pd(wonb, _mm_unpackhi_pd(b, b)));
            na = _mm_sub_epi64(_mm_sub_epi64(na, _mm_castpd_si128(wona)), _mm_castpd_si128(wonb));
        }
        for (; v < count; v++) {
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
