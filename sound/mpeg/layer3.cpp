// Placeholder until the layer III stages land: every frame is undecodable.
#include "sound/mpeg/layer3.h"

#include <new>

struct LAYER3STATE {
    int unused;
};

LAYER3STATE* layer3create() { return new (std::nothrow) LAYER3STATE{0}; }
void layer3destroy(LAYER3STATE* state) { delete state; }
void layer3reset(LAYER3STATE*) {}
int layer3decodeframe(LAYER3STATE*, const LAYER3HEADER*, const uint8_t*, int32_t, LAYER3OUTPUT) { return 0; }
