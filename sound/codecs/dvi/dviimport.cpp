/*
 * Reads packed codes through a fixed stack buffer and decodes them into the channels' sample
 * buffers. The channel count picks a reader, which loops over full chunks and then a shorter tail.
 * The states carry the predictor across chunk borders, so chunks must be decoded in file order. A
 * failed read returns 0, with the samples of earlier chunks already written.
 */
#include "sound/codecs/dvi/dviimport.h"

#include <cstring>

#include "sound/codecs/dvi/dvicodec.h"

namespace {

enum { DVI_READCHUNK = 512 };

const char kreadfailed[] = "Couldn't read DVI samples.";

// Reads `count` bytes. Bytes a truncated file cannot deliver are zeroed so
// that they decode the same way every time, not as stale stack contents.
bool readchunk(GFILE* file, uint8_t* bytes, int32_t count) {
    int32_t got = gread(file, bytes, count);
    // A partial read still succeeds; only a chunk that yields nothing is an error.
    if (got <= 0) {
        VORAL_reporterror(kreadfailed);
        return false;
    }
    if (got < count) memset(bytes + got, 0, (size_t)(count - got));
    return true;
}

void decodemono(const uint8_t* bytes, int32_t first, int32_t count, SCOMPSTATE* state, int16_t* out) {
    for (int32_t n = 0; n < count; n++) {
        int32_t i = first + n;
        uint8_t byte = bytes[n >> 1];
        // With first at 0, n = 3 takes byte 1 and its low nibble. Full chunks advance first by
        // 1024, which keeps its parity.
        int code = (i & 1) ? (byte & 15) : (byte >> 4);
        out[i] = (int16_t)dvidecode(code, state);
    }
}

void decodestereo(const uint8_t* bytes, int32_t first, int32_t count, SCOMPSTATE* left, SCOMPSTATE* right,
                  int16_t* outleft, int16_t* outright) {
    for (int32_t n = 0; n < count; n++) {
        outleft[first + n] = (int16_t)dvidecode(bytes[n] >> 4, left);
        outright[first + n] = (int16_t)dvidecode(bytes[n] & 15, right);
    }
}

}  // namespace

int readdvimono(GFILE* file, int32_t first, int32_t last, SCOMPSTATE* const* states, int16_t* const* buffers) {
    uint8_t bytes[DVI_READCHUNK];
    int64_t remaining = (int64_t)last - first + 1;
    // The strict comparison leaves 1 to 1024 samples for the tail, so an exact multiple needs no
    // empty read.
    while (remaining > 2 * DVI_READCHUNK) {
        if (!readchunk(file, bytes, DVI_READCHUNK)) return 0;
        decodemono(bytes, first, 2 * DVI_READCHUNK, states[0], buffers[0]);
        first += 2 * DVI_READCHUNK;
        remaining -= 2 * DVI_READCHUNK;
    }
    // An empty range, last below first, succeeds without touching the file.
    if (remaining <= 0) return 1;
    // Rounding up fetches the half-used byte of an odd count: 5 samples need 3 bytes.
    if (!readchunk(file, bytes, (int32_t)((remaining + 1) / 2))) return 0;
    decodemono(bytes, first, (int32_t)remaining, states[0], buffers[0]);
    return 1;
}

int readdvistereo(GFILE* file, int32_t first, int32_t last, SCOMPSTATE* const* states, int16_t* const* buffers) {
    uint8_t bytes[DVI_READCHUNK];
    int64_t remaining = (int64_t)last - first + 1;
    // A byte holds one whole frame here, so a chunk is 512 frames and no rounding is needed.
    while (remaining > DVI_READCHUNK) {
        if (!readchunk(file, bytes, DVI_READCHUNK)) return 0;
        decodestereo(bytes, first, DVI_READCHUNK, states[0], states[1], buffers[0], buffers[1]);
        first += DVI_READCHUNK;
        remaining -= DVI_READCHUNK;
    }
    if (remaining <= 0) return 1;
    if (!readchunk(file, bytes, (int32_t)remaining)) return 0;
    decodestereo(bytes, first, (int32_t)remaining, states[0], states[1], buffers[0], buffers[1]);
    return 1;
}

int readdvi(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last, int numchannels,
            SCOMPSTATE* states[VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]) {
    (void)positions;
    if (numchannels == 2) return readdvistereo(file, first, last, states, buffers);
    return readdvimono(file, first, last, states, buffers);
}
