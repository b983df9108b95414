// Uncompressed PCM exporters. Values are packed into runs and handed to
// the sink a run at a time; the bytes are those of one value at a time.
#include "sound/codecs/pcm/pcmexport.h"

#include "sound/core/interleave16.h"

namespace {

// A multiple of both value sizes, so a full run holds exactly 2048 16-bit or 4096 8-bit values and
// no value is split between runs.
enum { RUNBYTES = 4096 };

void puts16le(uint8_t* b, int16_t v) {
    b[0] = uint8_t(uint16_t(v));
    b[1] = uint8_t(uint16_t(v) >> 8);
}
void puts16be(uint8_t* b, int16_t v) {
    b[0] = uint8_t(uint16_t(v) >> 8);
    b[1] = uint8_t(uint16_t(v));
}
// Keeps the high byte without rounding, so values go down to the next step: 255 becomes 0 and -1
// stays -1 (byte 0xFF).
void puts8(uint8_t* b, int16_t v) { b[0] = uint8_t(v >> 8); }
// The same high byte moved to unsigned, with silence at 128: -32768 gives 0 and 32767 gives 255.
void putu8(uint8_t* b, int16_t v) { b[0] = uint8_t((v >> 8) - 128); }

// `bytes` must equal what `pack` writes, because the writer checks for room and advances by it.
struct PCMPACKING {
    int bytes;  // per value
    void (*pack)(uint8_t*, int16_t);
};

const PCMPACKING packing16le = {2, puts16le};
const PCMPACKING packing16be = {2, puts16be};
const PCMPACKING packings8 = {1, puts8};
const PCMPACKING packingu8 = {1, putu8};

// Collects packed values and flushes them to the sink in runs.
struct RUNWRITER {
    exportsink* sink;
    const PCMPACKING& packing;
    uint8_t run[RUNBYTES];
    int32_t used = 0;

    // Flushes only when the next value would not fit, so a full run can stay pending; whoever adds
    // values must call flush after the last one.
    void add(int16_t v) {
        if (used + packing.bytes > RUNBYTES) flush();
        packing.pack(run + used, v);
        used += packing.bytes;
    }
    void flush() {
        putexport(sink, run, used);
        used = 0;
    }
};

int32_t exportinterleaved(exportsink* sink, const PCMPACKING& packing, int32_t start, int32_t last,
                          const STIMBRE* timbre) {
    RUNWRITER writer{sink, packing, {}};
    int numchannels = timbre->numchannels;
    for (int32_t i = start; i <= last; ++i) {
        // The test is on the absolute frame index, not the distance from `start`. Flushing first
        // means the sink has every earlier frame when progress is told, and the numsamples test
        // keeps the division from dividing by zero.
        if (i % 65536 == 0 && timbre->numsamples > 0) {
            writer.flush();
            VORAL_progress(int(int64_t(i) * 100 / timbre->numsamples));
        }
        for (int t = 0; t < numchannels; ++t) writer.add(timbre->samples[t][i]);
    }
    writer.flush();
    return -1;
}

// The 16-bit interleaved forms, a run of frames at a time through the
// interleaving kernel; progress as exportinterleaved tells it.
int32_t exportinterleaved16(exportsink* sink, bool bigendian, int32_t start, int32_t last, const STIMBRE* timbre) {
    uint8_t run[RUNBYTES];
    int numchannels = timbre->numchannels;
    // Whole frames per run: stereo gives 4096 / 4 = 1024, three tracks give 682 with four bytes
    // left unused.
    const int64_t runframes = RUNBYTES / (2 * numchannels);
    // Widened before adding one, so that a `last` of INT32_MAX does not overflow.
    const int64_t end = int64_t(last) + 1;
    const int16_t* tracks[VORAL_MAXTRACKS];
    for (int64_t i = start; i < end;) {
        if (i % 65536 == 0 && timbre->numsamples > 0) VORAL_progress(int(i * 100 / timbre->numsamples));
        // A run also ends at the next multiple of 65536, or the progress test above would be
        // stepped over. With three tracks from frame 0, the run starting at 65472 is cut from 682
        // frames to 64.
        int64_t stop = (i / 65536 + 1) * 65536;
        if (stop > end) stop = end;
        if (stop > i + runframes) stop = i + runframes;
        for (int t = 0; t < numchannels; ++t) tracks[t] = timbre->samples[t] + i;
        interleave16(tracks, numchannels, stop - i, bigendian, run);
        putexport(sink, run, int32_t((stop - i) * 2 * numchannels));
        i = stop;
    }
    return -1;
}

// Writes the tracks one after another through a single writer, so a run may hold the end of one
// track and the start of the next. Unlike the interleaved forms it reads states[0], which must be
// present.
int32_t exportblock(exportsink* sink, const PCMPACKING& packing, int32_t start, int32_t last,
                    int32_t offsets[VORAL_MAXTRACKS], SCOMPSTATE* states[VORAL_MAXTRACKS], const STIMBRE* timbre) {
    RUNWRITER writer{sink, packing, {}};
    int numchannels = timbre->numchannels;
    int64_t numsamples = timbre->numsamples;
    int64_t count = int64_t(last) - start + 1;
    // Only the first track's streaming flag decides how progress is told.
    bool streaming = states[0]->streaming != 0;
    for (int t = 0; t < numchannels; ++t) {
        // Counted in bytes from the start of this export's own output: with 1000 16-bit samples
        // per track, track 1 starts at 2000.
        offsets[t] = int32_t(t * count * packing.bytes);
        const int16_t* samples = timbre->samples[t];
        for (int32_t j = start; j <= last; ++j) {
            // When streaming, the first track alone runs progress from 0 towards 100 and the
            // others stay silent. Otherwise all tracks share the scale: for two tracks of 8192
            // samples, sample 4096 of the second gives (4096 + 8192) * 100 / 16384 = 75.
            if (j % 4096 == 0 && (!streaming || t == 0)) {
                writer.flush();
                VORAL_progress(streaming ? int(int64_t(j) * 100 / numsamples)
                                         : int((j + t * numsamples) * 100 / (numsamples * numchannels)));
            }
            writer.add(samples[j]);
        }
    }
    writer.flush();
    return -1;
}

}  // namespace

int32_t exportinterleaved16le(exportsink* sink, int32_t start, int32_t last, int32_t[VORAL_MAXTRACKS],
                              SCOMPSTATE* [VORAL_MAXTRACKS], int32_t, const STIMBRE* timbre) {
    return exportinterleaved16(sink, false, start, last, timbre);
}

int32_t exportinterleaved16be(exportsink* sink, int32_t start, int32_t last, int32_t[VORAL_MAXTRACKS],
                              SCOMPSTATE* [VORAL_MAXTRACKS], int32_t, const STIMBRE* timbre) {
    return exportinterleaved16(sink, true, start, last, timbre);
}

// The 8-bit forms go value by value through the writer, since the interleaving kernel used above
// produces 16-bit output.
int32_t exportinterleaveds8(exportsink* sink, int32_t start, int32_t last, int32_t[VORAL_MAXTRACKS],
                            SCOMPSTATE* [VORAL_MAXTRACKS], int32_t, const STIMBRE* timbre) {
    return exportinterleaved(sink, packings8, start, last, timbre);
}

int32_t exportinterleavedu8(exportsink* sink, int32_t start, int32_t last, int32_t[VORAL_MAXTRACKS],
                            SCOMPSTATE* [VORAL_MAXTRACKS], int32_t, const STIMBRE* timbre) {
    return exportinterleaved(sink, packingu8, start, last, timbre);
}

int32_t exportblock16be(exportsink* sink, int32_t start, int32_t last, int32_t offsets[VORAL_MAXTRACKS],
                        SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t, const STIMBRE* timbre) {
    return exportblock(sink, packing16be, start, last, offsets, states, timbre);
}

int32_t exportblock16le(exportsink* sink, int32_t start, int32_t last, int32_t offsets[VORAL_MAXTRACKS],
                        SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t, const STIMBRE* timbre) {
    return exportblock(sink, packing16le, start, last, offsets, states, timbre);
}

int32_t exportblocks8(exportsink* sink, int32_t start, int32_t last, int32_t offsets[VORAL_MAXTRACKS],
                      SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t, const STIMBRE* timbre) {
    return exportblock(sink, packings8, start, last, offsets, states, timbre);
}

// Sample data only, in 64 bits because the product can pass 32: 2^30 stereo frames take 2^32
// bytes.
int64_t pcm16size(int64_t frames, int64_t tracks) { return frames * tracks * 2; }

int64_t pcm8size(int64_t frames, int64_t tracks) { return frames * tracks; }
