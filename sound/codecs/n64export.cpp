// N64 ADPCM export. The codebook and loop state are results of the export
// that the bank and patch writers store beside the frames, so this
// exporter, unlike the others, writes into the timbre record: the writers
// hand it their own copy of the sound.
#include "sound/codecs/n64export.h"

#include "sound/codecs/n64codec.h"
#include "support/gmem.h"

namespace {

enum { RUNFRAMES = 455 };

void putbe16(uint8_t* out, int32_t v) {
    out[0] = uint8_t(uint32_t(v) >> 8);
    out[1] = uint8_t(v);
}

// Replaces a block the timbre owns by a new one of `size` bytes.
uint8_t* replaceblock(uint8_t** slot, int32_t size) {
    if (*slot) {
        gfree(*slot);
        *slot = nullptr;
    }
    *slot = static_cast<uint8_t*>(galloc(size));
    return *slot;
}

}  // namespace

int32_t exportn64(exportsink* sink, int32_t start, int32_t last, int32_t[VORAL_MAXTRACKS],
                  SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t, const STIMBRE* constanttimbre) {
    STIMBRE* timbre = const_cast<STIMBRE*>(constanttimbre);
    int numchannels = timbre->numchannels;
    int64_t numsamples = timbre->numsamples;
    int32_t count = last - start + 1;
    int64_t written = 0;
    for (int t = 0; t < numchannels; t++) {
        const int16_t* samples = timbre->samples[t];
        timbre->bookorder[t] = N64_ORDER;
        timbre->booknpred[t] = N64_NPRED;
        timbre->booksize[t] = N64_BOOKBYTES;
        uint8_t* bookbytes = replaceblock(&timbre->book[t], N64_BOOKBYTES);
        if (!bookbytes) {
            timbre->booksize[t] = 0;
            VORAL_reporterror("Couldn't allocate memory for the N64 codebook.");
            return 0;
        }
        // Designed from the range being encoded (the whole track for every
        // writer).
        int16_t book[N64_BOOKENTRIES];
        N64TABLES* tables;
        if (!n64designbook(samples + start, count, book, &tables)) return 0;
        for (int i = 0; i < N64_BOOKENTRIES; i++) putbe16(bookbytes + 2 * i, book[i]);

        const SCOMPSTATE* state = states[t];
        bool looped = state->vagloopend > 0;
        bool loopsaved = false;
        int32_t history[N64_FRAMESAMPLES] = {};
        uint8_t run[RUNFRAMES * N64_FRAMEBYTES];
        int used = 0;
        for (int64_t s = start; s <= last; s += N64_FRAMESAMPLES) {
            int n = int(last - s + 1 < int64_t{N64_FRAMESAMPLES} ? last - s + 1 : int64_t{N64_FRAMESAMPLES});
            if (used == RUNFRAMES * N64_FRAMEBYTES) {
                putexport(sink, run, used);
                used = 0;
            }
            if (sencoden64(samples + s, run + used, n, history, tables) < 0) {
                n64freetables(tables);
                return 0;
            }
            used += N64_FRAMEBYTES;
            if (looped && !loopsaved && s / N64_FRAMESAMPLES == state->vagloopstart / N64_FRAMESAMPLES) {
                uint8_t* loopstate = replaceblock(&timbre->loopstate[t], N64_LOOPSTATEBYTES);
                if (!loopstate) {
                    timbre->loopstatesize[t] = 0;
                    n64freetables(tables);
                    VORAL_reporterror("Couldn't allocate memory for the N64 loop state.");
                    return 0;
                }
                for (int i = 0; i < N64_FRAMESAMPLES; i++) {
                    int32_t v = history[i] > 32767 ? 32767 : history[i] < -32767 ? -32767 : history[i];
                    putbe16(loopstate + 2 * i, v);
                }
                timbre->loopstatesize[t] = N64_LOOPSTATEBYTES;
                loopsaved = true;
            }
            written += N64_FRAMEBYTES;
            VORAL_progress(int((s + N64_FRAMESAMPLES + numsamples * t) * 100 / (numsamples * numchannels)));
        }
        putexport(sink, run, used);
        timbre->encodedsize[0] = int32_t(written / (t + 1));
        n64freetables(tables);
    }
    return int32_t(written);
}
