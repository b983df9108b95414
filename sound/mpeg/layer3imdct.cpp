// IMDCT of every subband (36 points for long blocks, three overlapping
// 12-point transforms for short ones), windowing, overlap-add with the last
// granule and frequency inversion. Four neighbouring subbands go through the
// same arithmetic side by side, one per vector lane: the output and overlap
// rows hold the subbands next to each other, so each row is one vector.
#include <cstring>

#include "sound/mpeg/layer3internal.h"
#include "sound/mpeg/layer3tables.h"

namespace {

typedef float v4 __attribute__((vector_size(16)));

inline v4 load4(const float* p) {
    v4 v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, v4 v) { memcpy(p, &v, sizeof v); }

// The transform constants repeated across the four lanes, so that every
// product takes its constant straight from memory.
struct SPLAT {
    v4 cos9[5][9];   // cos(pi i (2m + 1) / 18), the rows m = 0..4 of a 9-point DCT-III
    v4 twiddle9[9];  // 1 / (2 cos(pi (2m + 1) / 36))
    v4 cos6[6][6];
    v4 window[4][36];
    // Long-block output constants: the window times the 18-point DCT-IV's
    // output scaling 1 / (2 cos(pi (2m + 1) / 72)), with the sign of the
    // IMDCT's folding, for each of the 36 outputs.
    v4 folded[4][36];
};

SPLAT makesplat() {
    const LAYER3COMPUTED* t = layer3computed();
    SPLAT s;
    auto splat = [](float x) { return (v4){x, x, x, x}; };
    for (int m = 0; m < 5; m++)
        for (int i = 0; i < 9; i++) s.cos9[m][i] = splat(t->cos9[m][i]);
    for (int m = 0; m < 9; m++) s.twiddle9[m] = splat(t->twiddle9[m]);
    for (int type = 0; type < 4; type++) {
        for (int n = 0; n < 36; n++) {
            s.window[type][n] = splat(t->window[type][n]);
            int m = n < 9 ? n + 9 : n < 27 ? 26 - n : n - 27;
            float sign = n < 9 ? 1.0f : -1.0f;
            s.folded[type][n] = splat(sign * t->twiddle18[m] * t->window[type][n]);
        }
    }
    for (int m = 0; m < 6; m++)
        for (int k = 0; k < 6; k++) s.cos6[m][k] = splat(t->cos6[m][k]);
    return s;
}

const SPLAT& splatted() {
    static const SPLAT s = makesplat();
    return s;
}

// Line k of four consecutive subbands.
inline v4 gather(const float* lines, int k) { return (v4){lines[k], lines[18 + k], lines[36 + k], lines[54 + k]}; }

// Four lanes of the pair (a, b), lanes 0..3 from a and 4..7 from b; GCC
// and clang spell the builtin differently.
#if defined(__clang__)
#define SHUFFLE4(a, b, i, j, k, l) __builtin_shufflevector(a, b, i, j, k, l)
#else
typedef int v4i __attribute__((vector_size(16)));
#define SHUFFLE4(a, b, i, j, k, l) __builtin_shuffle(a, b, (v4i){i, j, k, l})
#endif

// Lines k0..k0+3 of four consecutive subbands, by a 4 x 4 transpose.
inline void gather4(const float* lines, int k0, v4* out) {
    v4 r0 = load4(lines + k0), r1 = load4(lines + 18 + k0), r2 = load4(lines + 36 + k0), r3 = load4(lines + 54 + k0);
    v4 t0 = SHUFFLE4(r0, r1, 0, 4, 1, 5), t1 = SHUFFLE4(r0, r1, 2, 6, 3, 7);
    v4 t2 = SHUFFLE4(r2, r3, 0, 4, 1, 5), t3 = SHUFFLE4(r2, r3, 2, 6, 3, 7);
    out[0] = SHUFFLE4(t0, t2, 0, 1, 4, 5);
    out[1] = SHUFFLE4(t0, t2, 2, 3, 6, 7);
    out[2] = SHUFFLE4(t1, t3, 0, 1, 4, 5);
    out[3] = SHUFFLE4(t1, t3, 2, 3, 6, 7);
}

// 9-point DCT-III, out[m] = sum v[i] cos(pi i (2m + 1) / 18): rows m and
// 8 - m share their products, the odd-i terms changing sign.
__attribute__((always_inline)) inline void dct9(const v4 v[9], const SPLAT* t, v4 out[9]) {
#pragma GCC unroll 4
    for (int m = 0; m < 4; m++) {
        const v4* c = t->cos9[m];
        v4 even = v[0] + v[2] * c[2] + v[4] * c[4] + v[6] * c[6] + v[8] * c[8];
        v4 odd = v[1] * c[1] + v[3] * c[3] + v[5] * c[5] + v[7] * c[7];
        out[m] = even + odd;
        out[8 - m] = even - odd;
    }
    const v4* c = t->cos9[4];  // the odd terms of the middle row vanish
    out[4] = v[0] + v[2] * c[2] + v[4] * c[4] + v[6] * c[6] + v[8] * c[8];
}

// The 36-point IMDCT of 18 lines, x[n] = sum X[k] cos(pi/72 (2n + 19)(2k + 1)),
// through an 18-point DCT-IV. Each DCT-IV of size N becomes a DCT-III of the
// sums of neighbouring inputs, scaled by 1 / (2 cos(pi (2m + 1) / 4N)); the
// 18-point DCT-III splits into a 9-point DCT-III of the even inputs and a
// 9-point DCT-IV of the odd ones, which becomes a DCT-III the same way.
// This gives the two 9-point transforms; output m of the DCT-IV is then
// e[m] + o[m] twiddle9[m], and output 17 - m is e[m] - o[m] twiddle9[m].
__attribute__((always_inline)) inline void imdct36halves(const float* lines, const SPLAT* t, v4 e[9], v4 o[9]) {
    v4 x[18];
#pragma GCC unroll 4
    for (int k0 = 0; k0 < 16; k0 += 4) gather4(lines, k0, x + k0);
    x[16] = gather(lines, 16);
    x[17] = gather(lines, 17);
    v4 even[9], odd[9];
    even[0] = x[0];
    odd[0] = x[1] + x[0];
#pragma GCC unroll 8
    for (int i = 1; i < 9; i++) {
        even[i] = x[2 * i] + x[2 * i - 1];
        odd[i] = x[2 * i + 1] + x[2 * i];
    }
// odd[] holds the odd sums Z; the 9-point DCT-IV of Z needs Z[j] + Z[j - 1]
#pragma GCC unroll 8
    for (int i = 8; i > 0; i--) odd[i] += odd[i - 1];
    dct9(even, t, e);
    dct9(odd, t, o);
}

// The 36 windowed outputs of one long-block transform, for mixed blocks.
// The folded constants carry the window, the DCT-IV's output scaling and
// the sign of the IMDCT's folding: outputs 0-8 are DCT-IV outputs 9-17,
// outputs 9-26 are outputs 17 down to 0, outputs 27-35 are outputs 0-8.
void imdct36(const float* lines, const SPLAT* t, const v4* folded, v4 out[36]) {
    v4 e[9], o[9];
    imdct36halves(lines, t, e, o);
    for (int m = 0; m < 9; m++) {
        v4 scaledodd = o[m] * t->twiddle9[m];
        v4 low = e[m] + scaledodd, high = e[m] - scaledodd;  // DCT-IV outputs m and 17 - m
        out[8 - m] = high * folded[8 - m];
        out[9 + m] = high * folded[9 + m];
        out[26 - m] = low * folded[26 - m];
        out[27 + m] = low * folded[27 + m];
    }
}

// A long-block transform straight into the output rows (with the overlap
// added and odd subbands of odd slots inverted) and the new overlap: each
// DCT-IV output pair m, 17 - m feeds slots 8 - m and 9 + m of both. The
// same operations as imdct36 and the sums in layer3imdct, in the same order.
void imdct36overlap(const float* lines, const SPLAT* t, const v4* folded, float overlap[18][32], float out[18][32],
                    int sb) {
    const v4 inversion = {1.0f, -1.0f, 1.0f, -1.0f};
    v4 e[9], o[9];
    imdct36halves(lines, t, e, o);
#pragma GCC unroll 9
    for (int m = 0; m < 9; m++) {
        v4 scaledodd = o[m] * t->twiddle9[m];
        v4 low = e[m] + scaledodd, high = e[m] - scaledodd;
        int a = 8 - m, b = 9 + m;  // one odd, one even
        v4 suma = high * folded[a] + load4(&overlap[a][sb]);
        v4 sumb = high * folded[b] + load4(&overlap[b][sb]);
        store4(&out[a][sb], (a & 1) ? suma * inversion : suma);
        store4(&out[b][sb], (b & 1) ? sumb * inversion : sumb);
        store4(&overlap[a][sb], low * folded[26 - m]);
        store4(&overlap[b][sb], low * folded[27 + m]);
    }
}

// Three 12-point IMDCTs of the interleaved windows, placed at 6, 12 and 18.
void imdct12x3(const float* lines, const SPLAT* t, const v4* window, v4 out[36]) {
    for (int n = 0; n < 36; n++) out[n] = (v4){0.0f, 0.0f, 0.0f, 0.0f};
    for (int w = 0; w < 3; w++) {
        v4 in[6];
        for (int k = 0; k < 6; k++) in[k] = gather(lines, 3 * k + w);
        v4 dct[6];
        for (int m = 0; m < 6; m++) {
            v4 sum = in[0] * t->cos6[m][0];
            for (int k = 1; k < 6; k++) sum += in[k] * t->cos6[m][k];
            dct[m] = sum;
        }
        v4* o = out + 6 + 6 * w;
        for (int n = 0; n < 3; n++) {
            o[n] += dct[n + 3] * window[n];
            o[9 + n] += -dct[n] * window[9 + n];
        }
        for (int n = 3; n < 9; n++) o[n] += -dct[8 - n] * window[n];
    }
}

}  // namespace

void layer3imdct(const LAYER3GRANULE* granule, const float lines[], int subbands, float overlap[18][32],
                 float out[18][32]) {
    const SPLAT* t = &splatted();
    const v4 inversion = {1.0f, -1.0f, 1.0f, -1.0f};  // odd subbands, odd slots
    for (int sb = 0; sb < 32; sb += 4) {
        if (sb >= subbands) {  // nothing but the last granule's tail
            for (int n = 0; n < 18; n++) {
                v4 tail = load4(&overlap[n][sb]);
                store4(&out[n][sb], (n & 1) ? tail * inversion : tail);
                store4(&overlap[n][sb], (v4){0.0f, 0.0f, 0.0f, 0.0f});
            }
            continue;
        }
        const float* group = lines + 18 * sb;
        if (granule->blocktype != 2) {
            imdct36overlap(group, t, t->folded[granule->blocktype], overlap, out, sb);
            continue;
        }
        v4 result[36];
        imdct12x3(group, t, t->window[2], result);
        if (granule->mixedblock && sb == 0) {  // subbands 0 and 1 are long blocks
            v4 longresult[36];
            imdct36(group, t, t->folded[0], longresult);
            for (int n = 0; n < 36; n++) {
                result[n][0] = longresult[n][0];
                result[n][1] = longresult[n][1];
            }
        }
        for (int n = 0; n < 18; n++) {
            v4 sum = result[n] + load4(&overlap[n][sb]);
            store4(&out[n][sb], (n & 1) ? sum * inversion : sum);
            store4(&overlap[n][sb], result[18 + n]);
        }
    }
}
