// Alias reduction: eight butterflies across each boundary between
// neighbouring subbands of long blocks.
#include <algorithm>
#include <cstring>

#include "sound/mpeg/layer3internal.h"
#include "sound/mpeg/layer3tables.h"

typedef float v4 __attribute__((vector_size(16)));
typedef int v4i __attribute__((vector_size(16)));

static inline v4 reverse(v4 v) {
#if defined(__clang__)
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
#else
    return __builtin_shuffle(v, (v4i){3, 2, 1, 0});
#endif
}

static inline v4 reversed(const float* p) {  // p[3], p[2], p[1], p[0]
    v4 v;
    memcpy(&v, p, sizeof v);
    return reverse(v);
}

// `subbands` is the number of subbands that may hold non-zero lines; the
// butterflies above them would only move zeros.
void layer3alias(const LAYER3GRANULE* granule, float lines[], int subbands) {
    if (granule->blocktype == 2 && !granule->mixedblock) return;
    int boundaries = granule->blocktype == 2 ? 1 : std::min(subbands, 31);
    const LAYER3COMPUTED* t = layer3computed();
    v4 cs[2], ca[2];
    memcpy(cs, t->aliascs, sizeof cs);
    memcpy(ca, t->aliasca, sizeof ca);
    for (int sb = 1; sb <= boundaries; sb++) {
        float* edge = lines + 18 * sb;
        for (int half = 0; half < 2; half++) {  // butterflies 0-3, then 4-7
            int i = 4 * half;
            v4 below = reversed(edge - 4 - i), above;
            memcpy(&above, edge + i, sizeof above);
            v4 newbelow = below * cs[half] - above * ca[half];
            v4 newabove = above * cs[half] + below * ca[half];
            newbelow = reverse(newbelow);
            memcpy(edge - 4 - i, &newbelow, sizeof newbelow);
            memcpy(edge + i, &newabove, sizeof newabove);
        }
    }
}
