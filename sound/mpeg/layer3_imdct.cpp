// IMDCT of every subband (36 points for long blocks, three overlapping
// 12-point transforms for short ones), windowing, overlap-add with the last
// granule and frequency inversion.
#include "sound/mpeg/layer3_internal.h"
#include "sound/mpeg/layer3_tables.h"

// The 36-point IMDCT of 18 lines through an 18-point DCT-IV, itself split
// into two 9-point transforms: x[n] = sum X[k] cos(pi/72 (2n + 19)(2k + 1)).
static void imdct36(const float* in, const float* window, const LAYER3COMPUTED* t, float out[36]) {
    float pairs[18];
    pairs[0] = in[0];
    for (int j = 1; j < 18; j++) pairs[j] = in[j] + in[j - 1];
    float dct[18];
    for (int m = 0; m < 9; m++) {
        float even = 0.0f, odd = 0.0f;
        for (int i = 0; i < 9; i++) {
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
static void imdct12x3(const float* in, const LAYER3COMPUTED* t, float out[36]) {
    const float* window = t->window[2];
    for (int n = 0; n < 36; n++) out[n] = 0.0f;
    for (int w = 0; w < 3; w++) {
        float dct[6];
        for (int m = 0; m < 6; m++) {
            float sum = 0.0f;
            for (int k = 0; k < 6; k++) sum += in[3 * k + w] * t->cos6[m][k];
            dct[m] = sum;
        }
        float* o = out + 6 + 6 * w;
        for (int n = 0; n < 3; n++) {
            o[n] += dct[n + 3] * window[n];
            o[9 + n] += -dct[n] * window[9 + n];
        }
        for (int n = 3; n < 9; n++) o[n] += -dct[8 - n] * window[n];
    }
}

void layer3imdct(const LAYER3GRANULE* granule, const float lines[], int subbands, float overlap[18][32],
                 float out[18][32]) {
    const LAYER3COMPUTED* t = layer3computed();
    for (int sb = 0; sb < 32; sb++) {
        if (sb >= subbands) {  // nothing but the last granule's tail
            for (int n = 0; n < 18; n++) {
                out[n][sb] = overlap[n][sb];
                overlap[n][sb] = 0.0f;
            }
            continue;
        }
        int type = granule->mixedblock && sb < 2 ? 0 : granule->blocktype;
        float result[36];
        if (type == 2)
            imdct12x3(lines + 18 * sb, t, result);
        else
            imdct36(lines + 18 * sb, t->window[type], t, result);
        for (int n = 0; n < 18; n++) {
            out[n][sb] = result[n] + overlap[n][sb];
            overlap[n][sb] = result[18 + n];
        }
    }
    for (int sb = 1; sb < 32; sb += 2)
        for (int n = 1; n < 18; n += 2) out[n][sb] = -out[n][sb];
}
