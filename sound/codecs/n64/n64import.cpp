// N64 ADPCM import: frames decoded with the track's codebook through the
// same prediction rows the encoder uses.
#include "sound/codecs/n64/n64import.h"

#include <cstring>

#include "sound/codecs/n64/n64codec.h"
#include "support/gmem.h"

namespace {

// Decodes each track in turn: its big-endian codebook is expanded into temporary prediction
// tables, its frames are read in runs through a stack buffer, and the tables are freed before the
// next track. The track's state supplies the codebook and the last two samples, and receives the
// new last two samples and possibly a loop state. The first failure stops the whole read, leaving
// samples already decoded in the output buffers.
enum { RUNFRAMES = 455 };

const char* const n64readfailed = "Couldn't read N64 samples.";

// The prediction rows of the codebook in the track's state; null (last
// error set) when there is none this decoder can use.
N64TABLES* statetables(const SCOMPSTATE* state) {
    int npred = state->booknpred;
    // Each predictor takes 32 bytes of book, so four need a booksize of at least 128. The upper
    // bound on npred also keeps the copy below within the local book array.
    if (!state->book || state->bookorder != N64_ORDER || npred < 1 || npred > N64_MAXPRED ||
        state->booksize < npred * 2 * N64_FRAMESAMPLES) {
        VORAL_reporterror("N64 ADPCM track has no usable codebook.");
        return nullptr;
    }
    N64TABLES* tables = static_cast<N64TABLES*>(galloc(int32_t(sizeof(N64TABLES))));
    if (!tables) {
        VORAL_reporterror("Couldn't allocate memory for N64 decompression.");
        return nullptr;
    }
    int16_t book[N64_MAXPRED * 2 * N64_HALF];
    for (int i = 0; i < npred * 2 * N64_HALF; i++)
        book[i] = int16_t(uint16_t(state->book[2 * i] << 8 | state->book[2 * i + 1]));
    n64tablesfrombook(book, npred, tables);
    return tables;
}

int readtrack(GFILE* file, int32_t first, int32_t last, SCOMPSTATE* state, const N64TABLES* tables, int16_t* out) {
    int32_t history[N64_FRAMESAMPLES] = {};
    history[14] = state->hist2;
    history[15] = state->hist1;
    bool looped = state->vagloopend > 0;
    uint8_t run[RUNFRAMES * N64_FRAMEBYTES];
    int16_t decoded[N64_FRAMESAMPLES];
    int result = 1;
    for (int64_t frame = first; frame <= last && result;) {
        // Rounds up to whole frames: with 17 samples left, (16 + 16) / 16 gives 2 frames, and the
        // second contributes one sample.
        int64_t frames = (last - frame + N64_FRAMESAMPLES) / N64_FRAMESAMPLES;
        int32_t want = int32_t(frames < int64_t{RUNFRAMES} ? frames : int64_t{RUNFRAMES});
        int32_t got = gread(file, run, want * N64_FRAMEBYTES);
        int32_t whole = got > 0 ? got / N64_FRAMEBYTES : 0;
        for (int32_t f = 0; f < whole; f++, frame += N64_FRAMESAMPLES) {
            if (!n64decodeframe(run + f * N64_FRAMEBYTES, decoded, history, tables)) {
                VORAL_reporterror("N64 ADPCM frame names a predictor its codebook does not hold.");
                result = 0;
                break;
            }
            int64_t take = last - frame + 1 < int64_t{N64_FRAMESAMPLES} ? last - frame + 1 : int64_t{N64_FRAMESAMPLES};
            // The output is indexed by absolute sample position, so the first sample lands at
            // out[first], not out[0].
            memcpy(out + frame, decoded, size_t(take) * sizeof *out);
            // A loop state already present is kept. A vagloopstart of 20 matches the frame at 16,
            // since both divide to 1.
            if (looped && state->loopstatesize == 0 &&
                frame / N64_FRAMESAMPLES == state->vagloopstart / N64_FRAMESAMPLES) {
                for (int i = 0; i < N64_FRAMESAMPLES; i++) {
                    // Only the stored copy is clamped; history stays unclamped because the next
                    // frame is predicted from it.
                    int32_t v = history[i] > 32767 ? 32767 : history[i] < -32767 ? -32767 : history[i];
                    state->loopstate[2 * i] = uint8_t(uint32_t(v) >> 8);
                    state->loopstate[2 * i + 1] = uint8_t(v);
                }
                state->loopstatesize = N64_LOOPSTATEBYTES;
            }
        }
        // A short read still has its whole frames decoded before it is reported as a failure.
        if (result && whole < want) {
            VORAL_reporterror(n64readfailed);
            result = 0;
        }
    }
    state->hist2 = history[14];
    state->hist1 = history[15];
    return result;
}

}  // namespace

int readn64block(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last, int numchannels,
                 SCOMPSTATE* states[VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]) {
    for (int t = 0; t < numchannels; t++) {
        if (positions[t] != 0 && !gseek(file, positions[t])) {
            VORAL_reporterror(n64readfailed);
            return 0;
        }
        N64TABLES* tables = statetables(states[t]);
        if (!tables) return 0;
        int result = readtrack(file, first, last, states[t], tables, buffers[t]);
        n64freetables(tables);
        if (!result) return 0;
    }
    return 1;
}
