// Bit reservoir: the main data of the frames go into a 4096-byte ring, and a
// frame's granules start main_data_begin bytes before the frame's own main
// data, in data that earlier frames put there.
#include <cstring>

#include "sound/mpeg/layer3internal.h"

// Appends the frame's main data and lays out, from the start of the frame's
// granules to the end of the ring's data, a linear copy in state->maindata
// (zero-padded for the bit reader). Returns its length in bytes, or -1 when
// main_data_begin reaches back before the data the ring holds (the start of
// a stream, or a cut): such a frame cannot be decoded.
int32_t layer3reservoirfill(LAYER3STATE* state, int maindatabegin, const uint8_t* data, int32_t length) {
    if (length < 0) length = 0;
    if (length > LAYER3RESERVOIR) {  // only the newest bytes fit
        data += length - LAYER3RESERVOIR;
        length = LAYER3RESERVOIR;
    }
    int32_t held = state->held;
    int32_t at = state->written;
    int32_t first = LAYER3RESERVOIR - at < length ? LAYER3RESERVOIR - at : length;
    memcpy(state->reservoir + at, data, first);
    memcpy(state->reservoir, data + first, length - first);
    state->written = (at + length) & (LAYER3RESERVOIR - 1);
    state->held = held + length < LAYER3RESERVOIR ? held + length : LAYER3RESERVOIR;

    int32_t count = maindatabegin + length;
    if (maindatabegin > held || count > LAYER3RESERVOIR) return -1;
    int32_t start = (at - maindatabegin) & (LAYER3RESERVOIR - 1);
    first = LAYER3RESERVOIR - start < count ? LAYER3RESERVOIR - start : count;
    memcpy(state->maindata, state->reservoir + start, first);
    memcpy(state->maindata + first, state->reservoir, count - first);
    memset(state->maindata + count, 0, 8);
    return count;
}
