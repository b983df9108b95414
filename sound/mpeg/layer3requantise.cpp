// Requantisation: |x|^(4/3) scaled by the global gain and, band by band, by
// the scale factors (and subblock gains of short blocks).
#include <algorithm>
#include <cmath>

#include "sound/mpeg/layer3internal.h"
#include "sound/mpeg/layer3tables.h"

// The factors of the standard's requantisation formula, band by band:
// 2^((global_gain - 210) / 4), times 2^(-(1 + scalefac_scale)(scalefac +
// preflag pretab) / 2) for long bands, or times 2^(-2 subblock_gain) and
// 2^(-(1 + scalefac_scale) scalefac / 2) for each window of a short band.
// The Huffman stage multiplies each |x|^(4/3) by its segment's factor.
void layer3requantise(const LAYER3GRANULE* granule, const LAYER3BANDS* bands, const LAYER3SCALEFACTORS* sf,
                      LAYER3GAINS* gains) {
    const LAYER3COMPUTED* t = layer3computed();
    float global = (float)pow(2.0, (granule->globalgain - 210) / 4.0);
    int shift = 1 + granule->scalefacscale;
    bool shortblocks = granule->blocktype == 2;
    int longend = shortblocks ? (granule->mixedblock ? 36 : 0) : LAYER3LINES;
    int n = 0;
    for (int b = 0; b < 22 && bands->longband[b] < longend; b++) {
        int k = shift * (sf->longband[b] + granule->preflag * layer3pretab[b]);
        gains->end[n] = bands->longband[b + 1];
        gains->gain[n++] = global * t->pow2half[std::min(k, 63)];
    }
    if (shortblocks) {
        for (int b = granule->mixedblock ? 3 : 0; b < 13; b++) {
            int width = bands->shortband[b + 1] - bands->shortband[b];
            for (int w = 0; w < 3; w++) {
                int k = 4 * granule->subblockgain[w] + shift * sf->shortband[b][w];
                gains->end[n] = (int16_t)(3 * bands->shortband[b] + (w + 1) * width);
                gains->gain[n++] = global * t->pow2half[std::min(k, 63)];
            }
        }
    }
    gains->count = n;
}
