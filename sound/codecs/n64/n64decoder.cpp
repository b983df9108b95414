// N64 ADPCM frame decoder over the prediction rows of a codebook: the
// encoder's reconstruction, so that both hold the same state.
#include "sound/codecs/n64/n64codec.h"
#include "sound/codecs/n64/n64decode_plain.h"
#include "sound/codecs/n64/n64decode_sse2.h"
#include "sound/codecs/n64/n64reconstruct.h"
#include "sound/core/saturate.h"

int n64decodeframe(const uint8_t frame[N64_FRAMEBYTES], int16_t out[N64_FRAMESAMPLES], int32_t state[N64_FRAMESAMPLES],
                   const N64TABLES* tables) {
    int scale = frame[0] >> 4;
    int predictor = frame[0] & 15;
    if (predictor >= tables->npred) return 0;
    const int32_t history[2] = {state[14], state[15]};
    // the 32-bit reconstruction where the codebook, scale and history allow it
    if (!kernel::decodenarrow(tables, predictor, scale, frame + 1, history, state)) {
        // Every residual is known up front, so the predictions of a half do
        // not wait for each other; the reconstruction is the encoder's.
        int64_t d[N64_FRAMESAMPLES];
        for (int i = 0; i < N64_FRAMESAMPLES; i += 2) {
            int byte = frame[1 + i / 2];
            d[i] = int64_t(((byte >> 4) ^ 8) - 8) * (int64_t{1} << scale);
            d[i + 1] = int64_t(((byte & 15) ^ 8) - 8) * (int64_t{1} << scale);
        }
        reconstruct(tables->row[predictor], history, state, [&](int i, int64_t) { return d[i]; });
    }
    for (int i = 0; i < N64_FRAMESAMPLES; i++) out[i] = saturate16(state[i]);
    return 1;
}
