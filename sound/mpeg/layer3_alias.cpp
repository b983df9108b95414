// Alias reduction: eight butterflies across each boundary between
// neighbouring subbands of long blocks.
#include <algorithm>

#include "sound/mpeg/layer3_internal.h"
#include "sound/mpeg/layer3_tables.h"

// `subbands` is the number of subbands that may hold non-zero lines; the
// butterflies above them would only move zeros.
void layer3alias(const LAYER3GRANULE* granule, float lines[], int subbands) {
    if (granule->blocktype == 2 && !granule->mixedblock) return;
    int boundaries = granule->blocktype == 2 ? 1 : std::min(subbands, 31);
    const LAYER3COMPUTED* t = layer3computed();
    for (int sb = 1; sb <= boundaries; sb++) {
        float* edge = lines + 18 * sb;
        for (int i = 0; i < 8; i++) {
            float below = edge[-1 - i], above = edge[i];
            edge[-1 - i] = below * t->aliascs[i] - above * t->aliasca[i];
            edge[i] = above * t->aliascs[i] + below * t->aliasca[i];
        }
    }
}
