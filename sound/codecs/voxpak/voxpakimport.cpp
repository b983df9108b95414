// VoxPak reader. Each call fetches a track's data from its position and
// decodes whole frames; samples of the last frame that the range does not
// need wait in the decoder for the next call.
#include "sound/codecs/voxpak/voxpakimport.h"

#include <cstring>

#include "sound/codecs/voxpak/voxpak.h"
#include "support/gmem.h"

namespace {

const char* const voxpakreadfailed = "Couldn't read Vox-pak samples.";

// Delivers the last `*waiting` output values of the decoded frame, as many
// as frames first .. last need; returns how many.
int32_t deliver(const VPDECODER* decoder, int32_t* waiting, int16_t* out, int64_t first, int64_t last) {
    int64_t want = last - first + 1;
    int32_t take = static_cast<int32_t>(want < *waiting ? want : *waiting);
    const float* frame = decoder->e + VP_HISTORY + (VP_FRAME - *waiting);
    for (int32_t i = 0; i < take; i++) out[first + i] = vptosample(frame[i]);
    *waiting -= take;
    return take;
}

enum DECODED { DECODED_ALL, DECODED_SHORT };

// Decodes frames first .. last of one track from `size` bytes.
DECODED decodetrack(SCOMPSTATE* state, const uint8_t* data, int64_t size, int64_t first, int64_t last, int16_t* out) {
    VPDECODER* decoder = &state->vpdecoder;
    if (first == 0) {
        vpdecodestart(decoder, data, size);
    } else {
        vpreaderstart(&decoder->reader, data, size);
    }
    int64_t at = first;
    at += deliver(decoder, &state->vpwaiting, out, at, last);
    while (at <= last) {
        vpdecodeframe(decoder);
        if (vpoverrun(&decoder->reader)) return DECODED_SHORT;
        state->vpwaiting = VP_FRAME;
        at += deliver(decoder, &state->vpwaiting, out, at, last);
    }
    return DECODED_ALL;
}

}  // namespace

int16_t vptosample(float value) {
    if (value >= 32767.0f) return 32767;
    if (value <= -32768.0f) return -32768;
    if (!(value == value)) return 0;
    return static_cast<int16_t>(value);
}

int readvoxpak(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last, int numchannels,
               SCOMPSTATE* states[VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]) {
    for (int t = 0; t < numchannels; t++) {
        SCOMPSTATE* state = states[t];
        if (positions[t] != 0 && !gseek(file, positions[t])) {
            VORAL_reporterror(voxpakreadfailed);
            return 0;
        }
        if (first == 0) state->vpwaiting = 0;
        state->vpposition = gtell(file);
        int64_t rest = int64_t{gsize(file)} - state->vpposition;
        if (rest < 0) rest = 0;

        // The track's data run to the end of the file at most; only as
        // much is fetched as the frames can take in our encoder's worst
        // case, and more when the data turn out to need it.
        int64_t frames = (int64_t{last} - first + 1 - state->vpwaiting + VP_FRAME - 1) / VP_FRAME;
        if (frames < 0) frames = 0;
        int64_t size = frames * VP_OUTBYTES + 8;
        VPDECODER saved = state->vpdecoder;
        int32_t savedwaiting = state->vpwaiting;
        for (;;) {
            if (size > rest) size = rest;
            uint8_t* data = static_cast<uint8_t*>(galloc(static_cast<int32_t>(size > 0 ? size : 1)));
            if (!data) {
                VORAL_reporterror("Couldn't allocate memory for Vox-pak buffer.");
                return 0;
            }
            if (!gseek(file, state->vpposition) || gread(file, data, static_cast<int32_t>(size)) != size) {
                gfree(data);
                VORAL_reporterror(voxpakreadfailed);
                return 0;
            }
            DECODED result = decodetrack(state, data, size, first, last, buffers[t]);
            int64_t taken = (vpbitstaken(&state->vpdecoder.reader) + 7) / 8;
            gfree(data);
            if (result == DECODED_SHORT && size < rest) {
                // Not the whole track fetched yet: decode again from the
                // memory as it stood, with twice the data.
                state->vpdecoder = saved;
                state->vpwaiting = savedwaiting;
                size *= 2;
                continue;
            }
            if (result == DECODED_SHORT) {
                // The data end inside a frame: the frames before it stand.
                state->vpwaiting = 0;
                VORAL_reporterror(voxpakreadfailed);
                return 0;
            }
            // The next track, with a 0 position entry, follows this one's bytes.
            state->vpposition += static_cast<int32_t>(taken);
            gseek(file, state->vpposition);
            break;
        }
    }
    return 1;
}
