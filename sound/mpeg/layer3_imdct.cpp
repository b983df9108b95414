// IMDCT of every subband (36 points for long blocks, three overlapping
// 12-point transforms for short ones), windowing, overlap-add with the last
// granule and frequency inversion. Four neighbouring subbands go through the
// same arithmetic side by side, one per vector lane: the output and overlap
// rows hold the subbands next to each other, so each row is one vector.
#include <cstring>

#include "sound/mpeg/layer3_internal.h"
#include "sound/mpeg/layer3_tables.h"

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
    v4 cos9even[9][9], cos9odd[9][9], twiddle18[18], cos6[6][6];
};

SPLAT makesplat() {
    const LAYER3COMPUTED* t = layer3computed();
    SPLAT s;
    auto splat = [](float x) { return (v4){x, x, x, x}; };
    for (int m = 0; m < 9; m++)
        for (int i = 0; i < 9; i++) {
            s.cos9even[m][i] = splat(t->cos9even[m][i]);
            s.cos9odd[m][i] = splat(t->cos9odd[m][i]);
        }
    for (int m = 0; m < 18; m++) s.twiddle18[m] = splat(t->twiddle18[m]);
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

// The 36-point IMDCT of 18 lines through an 18-point DCT-IV, itself split
// into two 9-point transforms: x[n] = sum X[k] cos(pi/72 (2n + 19)(2k + 1)).
void imdct36(const float* lines, const SPLAT* t, const float* window, v4 out[36]) {
    v4 pairs[18];
    v4 previous = gather(lines, 0);
    pairs[0] = previous;
    for (int j = 1; j < 18; j++) {
        v4 current = gather(lines, j);
        pairs[j] = current + previous;
        previous = current;
    }
    v4 dct[18];
    for (int m = 0; m < 9; m++) {
        v4 even = pairs[0] * t->cos9even[m][0];
        v4 odd = pairs[1] * t->cos9odd[m][0];
        for (int i = 1; i < 9; i++) {
            even += pairs[2 * i] * t->cos9even[m][i];
            odd += pairs[2 * i + 1] * t->cos9odd[m][i];
        }
        dct[m] = (even + odd) * t->twiddle18[m];
        dct[17 - m] = (even - odd) * t->twiddle18[17 - m];
    }
    for (int n = 0; n < 9; n++) {
        out[n] = dct[n + 9] * window[n];
        out[27 + n] = -dct[n] * window[27 + n];
    }
    for (int n = 9; n < 27; n++) out[n] = -dct[26 - n] * window[n];
}

// Three 12-point IMDCTs of the interleaved windows, placed at 6, 12 and 18.
void imdct12x3(const float* lines, const SPLAT* t, const float* window, v4 out[36]) {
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
    const LAYER3COMPUTED* tables = layer3computed();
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
        v4 result[36];
        const float* group = lines + 18 * sb;
        if (granule->blocktype != 2) {
            imdct36(group, t, tables->window[granule->blocktype], result);
        } else {
            imdct12x3(group, t, tables->window[2], result);
            if (granule->mixedblock && sb == 0) {  // subbands 0 and 1 are long blocks
                v4 longresult[36];
                imdct36(group, t, tables->window[0], longresult);
                for (int n = 0; n < 36; n++) {
                    result[n][0] = longresult[n][0];
                    result[n][1] = longresult[n][1];
                }
            }
        }
        for (int n = 0; n < 18; n++) {
            v4 sum = result[n] + load4(&overlap[n][sb]);
            store4(&out[n][sb], (n & 1) ? sum * inversion : sum);
            store4(&overlap[n][sb], result[18 + n]);
        }
    }
}
