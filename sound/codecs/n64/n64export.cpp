// N64 ADPCM export. The codebook and loop state are results of the export
// that the bank and patch writers store beside the frames, so this
// exporter, unlike the others, writes into the timbre record: the writers
// hand it their own copy of the sound.
#include "sound/codecs/n64/n64export.h"

#include "sound/codecs/n64/n64codec.h"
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

// The design's workspace: room in the sink's memory that frames have not
// reached yet when there is enough of it, else one block for every track.
struct WORKSPACE {
    int64_t need;
    void* owned = nullptr;
    explicit WORKSPACE(int32_t count) : need(n64designworkspace(count)) {}
    ~WORKSPACE() {
        if (owned) gfree(owned);
    }
    // Returns the workspace; false when memory runs out (last error set).
    bool get(uint8_t* room, int64_t roombytes, void** workspace) {
        *workspace = nullptr;
        if (need == 0) return true;
        if (room) {
            uintptr_t skip = (8 - reinterpret_cast<uintptr_t>(room) % 8) % 8;
            if (roombytes - int64_t(skip) >= need) {
                *workspace = room + skip;
                return true;
            }
        }
        if (!owned && need <= INT32_MAX) owned = galloc(int32_t(need));
        if (!owned) VORAL_reporterror("Couldn't allocate memory for the N64 codebook design.");
        *workspace = owned;
        return owned != nullptr;
    }
};

// Designs track t's codebook into the timbre and its encoder tables.
N64TABLES* designtrack(STIMBRE* timbre, int t, const int16_t* samples, int32_t count, void* workspace) {
    timbre->bookorder[t] = N64_ORDER;
    timbre->booknpred[t] = N64_NPRED;
    timbre->booksize[t] = N64_BOOKBYTES;
    uint8_t* bookbytes = replaceblock(&timbre->book[t], N64_BOOKBYTES);
    if (!bookbytes) {
        timbre->booksize[t] = 0;
        VORAL_reporterror("Couldn't allocate memory for the N64 codebook.");
        return nullptr;
    }
    // Designed from the range being encoded (the whole track for every
    // writer).
    int16_t book[N64_BOOKENTRIES];
    N64TABLES* tables;
    if (!n64designbook(samples, count, book, &tables, workspace)) return nullptr;
    for (int i = 0; i < N64_BOOKENTRIES; i++) putbe16(bookbytes + 2 * i, book[i]);
    return tables;
}

// One track being encoded: its tables, state and where its frames go.
struct TRACKRUN {
    int t;
    const int16_t* samples;
    N64TABLES* tables;
    bool looped, loopsaved;
    int32_t loopstart;
    int32_t history[N64_FRAMESAMPLES];
    uint8_t* out;  // the next frame's place
};

// Keeps the state after the frame holding the loop start, clamped to
// +-32767, big-endian, in the timbre; false when memory runs out.
bool saveloopstate(STIMBRE* timbre, TRACKRUN* run, int64_t s) {
    if (!run->looped || run->loopsaved || s / N64_FRAMESAMPLES != run->loopstart / N64_FRAMESAMPLES) return true;
    uint8_t* loopstate = replaceblock(&timbre->loopstate[run->t], N64_LOOPSTATEBYTES);
    if (!loopstate) {
        timbre->loopstatesize[run->t] = 0;
        VORAL_reporterror("Couldn't allocate memory for the N64 loop state.");
        return false;
    }
    for (int i = 0; i < N64_FRAMESAMPLES; i++) {
        int32_t v = run->history[i] > 32767 ? 32767 : run->history[i] < -32767 ? -32767 : run->history[i];
        putbe16(loopstate + 2 * i, v);
    }
    timbre->loopstatesize[run->t] = N64_LOOPSTATEBYTES;
    run->loopsaved = true;
    return true;
}

// Progress in whole percent of every track's samples, reported when it
// changes: `done` counts the samples encoded so far over all tracks, and
// the division is made only when the next percent is reached.
struct PROGRESS {
    int64_t total, next = 0;
    explicit PROGRESS(int64_t all) : total(all > 0 ? all : 1) {}
    void at(int64_t done) {
        if (done < next) return;
        int64_t percent = done * 100 / total;
        VORAL_progress(int(percent));
        next = ((percent + 1) * total + 99) / 100;  // the first count giving percent + 1
    }
};

// Encodes frames start..last of one track, or of two side by side
// (`count` 2), each to its run's `out`, except that a first track without
// one goes to the sink through a small run buffer.
bool encodetracks(STIMBRE* timbre, TRACKRUN* runs, int count, int32_t start, int32_t last, exportsink* sink) {
    int64_t numsamples = timbre->numsamples;
    PROGRESS progress(numsamples * timbre->numchannels);
    const bool buffered = runs[0].out == nullptr;
    uint8_t buffer[RUNFRAMES * N64_FRAMEBYTES];
    int used = 0;
    for (int64_t s = start; s <= last; s += N64_FRAMESAMPLES) {
        int n = int(last - s + 1 < int64_t{N64_FRAMESAMPLES} ? last - s + 1 : int64_t{N64_FRAMESAMPLES});
        if (buffered) {
            if (used == RUNFRAMES * N64_FRAMEBYTES) {
                putexport(sink, buffer, used);
                used = 0;
            }
            runs[0].out = buffer + used;
            used += N64_FRAMEBYTES;
        }
        if (count == 2 && n == N64_FRAMESAMPLES) {
            const int16_t* const samples[2] = {runs[0].samples + s, runs[1].samples + s};
            uint8_t* const out[2] = {runs[0].out, runs[1].out};
            int32_t* const state[2] = {runs[0].history, runs[1].history};
            const N64TABLES* const tables[2] = {runs[0].tables, runs[1].tables};
            sencoden64pair(samples, out, state, tables);
        } else {
            for (int r = 0; r < count; r++)
                if (sencoden64(runs[r].samples + s, runs[r].out, n, runs[r].history, runs[r].tables) < 0) return false;
        }
        for (int r = 0; r < count; r++) {
            if (!saveloopstate(timbre, &runs[r], s)) return false;
            runs[r].out += N64_FRAMEBYTES;
        }
        int64_t reached = s + N64_FRAMESAMPLES < numsamples ? s + N64_FRAMESAMPLES : numsamples;
        progress.at(count * reached + numsamples * runs[0].t);
    }
    if (buffered) putexport(sink, buffer, used);
    return true;
}

}  // namespace

int32_t exportn64(exportsink* sink, int32_t start, int32_t last, int32_t[VORAL_MAXTRACKS],
                  SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t, const STIMBRE* constanttimbre) {
    STIMBRE* timbre = const_cast<STIMBRE*>(constanttimbre);
    int numchannels = timbre->numchannels;
    int32_t count = last - start + 1;
    int64_t trackbytes = (int64_t{count} + N64_FRAMESAMPLES - 1) / N64_FRAMESAMPLES * N64_FRAMEBYTES;
    // Into a memory block with the room, every track is encoded in place
    // (and the room not yet reached serves as the design's workspace).
    // Otherwise tracks are encoded two at a time, the second of each pair
    // into memory and written after the first; when that memory is not to
    // be had, one at a time (the bytes are the same).
    uint8_t* direct = exportroom(sink, trackbytes * numchannels);
    uint8_t* second = nullptr;
    if (!direct && numchannels > 1 && trackbytes <= INT32_MAX)
        second = static_cast<uint8_t*>(galloc(int32_t(trackbytes)));
    WORKSPACE workspace(count);
    bool ok = true;
    for (int t = 0; t < numchannels && ok;) {
        int pair = (direct || second) && t + 1 < numchannels ? 2 : 1;
        uint8_t* place = direct ? direct + t * trackbytes : nullptr;
        void* design;
        ok = workspace.get(place, (numchannels - t) * trackbytes, &design);
        TRACKRUN runs[2] = {};
        for (int r = 0; r < pair && ok; r++) {
            TRACKRUN& run = runs[r];
            run.t = t + r;
            run.samples = timbre->samples[t + r];
            run.tables = designtrack(timbre, t + r, run.samples + start, count, design);
            ok = run.tables != nullptr;
            run.looped = states[t + r]->vagloopend > 0;
            run.loopstart = states[t + r]->vagloopstart;
            run.out = direct ? place + r * trackbytes : r == 1 ? second : nullptr;
        }
        ok = ok && encodetracks(timbre, runs, pair, start, last, sink);
        if (ok && direct) takeexport(sink, int32_t(pair * trackbytes));
        if (ok && !direct && pair == 2) putexport(sink, second, int32_t(trackbytes));
        for (int r = 0; r < pair; r++) n64freetables(runs[r].tables);
        t += pair;
    }
    if (second) gfree(second);
    if (!ok) return 0;
    timbre->encodedsize[0] = int32_t(trackbytes);
    return int32_t(trackbytes * numchannels);
}

int64_t n64size(int64_t frames, int64_t tracks) { return ((frames + 15) / 16 * 16 * 9 / 16) * tracks; }
