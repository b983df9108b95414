// Reordering of short blocks: the spectrum arrives band by band, window by
// window; the IMDCT wants each band's lines interleaved across the windows.
#include <cstring>

#include "sound/mpeg/layer3internal.h"

void layer3reorder(const LAYER3GRANULE* granule, const LAYER3BANDS* bands, float lines[]) {
    if (granule->blocktype != 2) return;
    float reordered[LAYER3LINES];
    int first = granule->mixedblock ? 3 : 0;
    int from = 3 * bands->shortband[first];
    for (int b = first; b < 13; b++) {
        int start = 3 * bands->shortband[b];
        int width = bands->shortband[b + 1] - bands->shortband[b];
        for (int w = 0; w < 3; w++)
            for (int f = 0; f < width; f++) reordered[start + 3 * f + w] = lines[start + w * width + f];
    }
    memcpy(lines + from, reordered + from, sizeof(float) * (LAYER3LINES - from));
}
