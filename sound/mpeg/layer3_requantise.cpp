// Requantisation: |x|^(4/3) scaled by the global gain and, band by band, by
// the scale factors (and subblock gains of short blocks).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/mpeg/layer3_internal.h"
#include "sound/mpeg/layer3_tables.h"

// The Huffman stage keeps |v| within the table (at most 8191).
static inline void scaleband(const int* values, float* lines, int start, int end, float gain, const float* pow43) {
    for (int i = start; i < end; i++) {
        int v = values[i];
        float f = pow43[v < 0 ? -v : v] * gain;
        lines[i] = v < 0 ? -f : f;
    }
}

// Long bands are scaled first, then short ones, then the tail is cleared; nonzero must not exceed
// LAYER3LINES.
void layer3requantise(const LAYER3GRANULE* granule, const LAYER3BANDS* bands, const LAYER3SCALEFACTORS* sf,
                      const int values[], int nonzero, float lines[]) {
    const LAYER3COMPUTED* t = layer3computed();
    // A global gain of 210 gives a factor of 1, and every 4 steps double it: 214 gives 2.
    float global = (float)pow(2.0, (granule->globalgain - 210) / 4.0);
    int shift = 1 + granule->scalefacscale;
    bool shortblocks = granule->blocktype == 2;
    // Zero for pure short blocks keeps the long-band loop from running; 36 covers two subbands of
    // 18 lines.
    int longend = shortblocks ? (granule->mixedblock ? 36 : 0) : LAYER3LINES;
    for (int b = 0; b < 22 && bands->longband[b] < longend && bands->longband[b] < nonzero; b++) {
        int k = shift * (sf->longband[b] + granule->preflag * layer3pretab[b]);
        float gain = global * t->pow2half[std::min(k, 63)];
        scaleband(values, lines, bands->longband[b], std::min((int)bands->longband[b + 1], nonzero), gain, t->pow43);
    }
    if (shortblocks) {
        for (int b = granule->mixedblock ? 3 : 0; b < 13 && 3 * bands->shortband[b] < nonzero; b++) {
            int width = bands->shortband[b + 1] - bands->shortband[b];
            for (int w = 0; w < 3; w++) {
                // The three windows of a band lie one after another: bounds 4 and 8 give starts
                // 12, 16 and 20.
                int start = 3 * bands->shortband[b] + w * width;
                int k = 4 * granule->subblockgain[w] + shift * sf->shortband[b][w];
                float gain = global * t->pow2half[std::min(k, 63)];
                // A window starting past nonzero gets an end below its start and is skipped: with
                // nonzero 14, start 16 ends at 14.
                scaleband(values, lines, start, std::min(start + width, nonzero), gain, t->pow43);
            }
        }
    }
    // A negative count would otherwise clear memory before the array.
    int end = std::max(nonzero, 0);
    memset(lines + end, 0, sizeof(float) * (LAYER3LINES - end));
}
