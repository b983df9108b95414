// Uncompressed PCM readers. Values are fetched through the file layer in
// runs of whole values; a short run stores the whole values it delivered
// and then fails, exactly as reading one value at a time would.
#include "sound/codecs/pcmimport.h"

namespace {

const char* const read16failed = "Couldn't read 16-bit samples from file.";
const char* const read8failed = "Couldn't read 8-bit samples from file.";

// A multiple of both value sizes in the layouts, so a full run holds no split value: 2048 values
// of 16 bits or 4096 of 8 bits.
enum { RUNBYTES = 4096 };

// Building the value from single bytes makes the result independent of the host's byte order and
// of alignment. Bytes 34 12 (hex) give 0x1234, and FF FF gives -1 through the final signed cast.
int16_t s16le(const uint8_t* b) { return int16_t(uint16_t(b[0] | (b[1] << 8))); }
int16_t s16be(const uint8_t* b) { return int16_t(uint16_t((b[0] << 8) | b[1])); }
// The byte becomes the high half of the sample: 127 gives 32512 and -128 gives -32768, so the
// product always fits 16 bits.
int16_t s8(const uint8_t* b) { return int16_t(int8_t(b[0]) * 256); }
// Stored silence is 128, which maps to 0; the ends 0 and 255 map to -32768 and 32512.
int16_t u8(const uint8_t* b) { return int16_t(b[0] * 256 - 32768); }

// Describes one stored form, so that a single read loop serves them all. The bytes field must
// match what convert reads, because it sets the step between values in a run.
struct PCMLAYOUT {
    int bytes;                         // per value
    int16_t (*convert)(const uint8_t*);
    const char* failure;
};

const PCMLAYOUT layout16le = {2, s16le, read16failed};
const PCMLAYOUT layout16be = {2, s16be, read16failed};
const PCMLAYOUT layouts8 = {1, s8, read8failed};
const PCMLAYOUT layoutu8 = {1, u8, read8failed};

// Calls store(k, value) for the next `values` values of the file in order.
// Returns 1, or 0 after reporting the layout's message on a short read.
template <typename STORE>
int readvalues(GFILE* file, const PCMLAYOUT& layout, int64_t values, STORE store) {
    uint8_t run[RUNBYTES];
    const int64_t perrun = RUNBYTES / layout.bytes;
    for (int64_t done = 0; done < values;) {
        // The last run asks only for what is left, so the file is not read past the range: 5000
        // values of 16 bits are fetched as 2048, 2048 and 904.
        int64_t want = values - done < perrun ? values - done : perrun;
        int32_t got = gread(file, run, int32_t(want * layout.bytes));
        // Division drops an incomplete trailing value, so 7 bytes of 16-bit data count as 3
        // values. A zero or negative count from the file layer becomes no values.
        int64_t whole = got > 0 ? got / layout.bytes : 0;
        for (int64_t k = 0; k < whole; ++k)
            store(done + k, layout.convert(run + k * layout.bytes));
        done += whole;
        // Tested after storing, so the values that did arrive stay in the buffers. It also ends
        // the loop when nothing is delivered, which would otherwise repeat forever.
        if (whole < want) {
            VORAL_reporterror(layout.failure);
            return 0;
        }
    }
    return 1;
}

// Frame index i reached: every 4096th frame tells the progress call.
void interleavedprogress(int64_t i, int32_t last) {
    // The index is absolute, not relative to the range: a read starting at frame 5000 first
    // reports at 8192. The 64-bit index keeps the product by 100 from overflowing, and a last of 0
    // would divide by zero.
    if (i % 4096 == 0)
        VORAL_progress(last > 0 ? int(i * 100 / last) : 0);
}

int readinterleaved(GFILE* file, const PCMLAYOUT& layout, int32_t first, int32_t last,
                    int numchannels, int16_t* buffers[VORAL_MAXTRACKS]) {
    // An empty range succeeds without touching the file or the progress display.
    if (last < first)
        return 1;
    // Widened before subtracting, so the frame count of a very long range does not overflow 32
    // bits.
    int64_t frames = int64_t(last) - first + 1;
    int64_t values = frames * numchannels;
    // Progress is reported as each 4096th frame begins, before its values.
    interleavedprogress(first, last);
    // Values arrive in file order, so the frame and track are counted on.
    int32_t frame = first;
    int track = 0;
    // Frame and track are captured by reference because they must carry over from one run to the
    // next; a run may end in the middle of a frame. With two tracks and first 10, values go to
    // track 0 frame 10, track 1 frame 10, then track 0 frame 11.
    return readvalues(file, layout, values, [&](int64_t, int16_t v) {
        buffers[track][frame] = v;
        if (++track == numchannels) {
            track = 0;
            // The frame after the last one is not part of the range and gets no report.
            if (frame < last)
                interleavedprogress(int64_t(frame) + 1, last);
            ++frame;
        }
    });
}

int readblock(GFILE* file, const PCMLAYOUT& layout, const int32_t positions[VORAL_MAXTRACKS],
              int32_t first, int32_t last, int numchannels, int16_t* buffers[VORAL_MAXTRACKS]) {
    if (last < first)
        return 1;
    int64_t frames = int64_t(last) - first + 1;
    for (int t = 0; t < numchannels; ++t) {
        // A position of 0 means no seek: the track is read from where the file stands, which for a
        // later track is right behind the previous track's run.
        if (positions[t] != 0 && !gseek(file, positions[t])) {
            VORAL_reporterror(layout.failure);
            return 0;
        }
        // Only the buffer is shifted by first. The file position must already point at the value
        // of frame first, as no bytes are skipped here.
        int16_t* out = buffers[t] + first;
        if (!readvalues(file, layout, frames, [out](int64_t k, int16_t v) { out[k] = v; }))
            return 0;
    }
    return 1;
}

}  // namespace

// Positions and states stay unnamed because interleaved data needs one starting point, the file's
// current position, and no memory between calls.
int readinterleaved16le(GFILE* file, const int32_t[VORAL_MAXTRACKS], int32_t first, int32_t last,
                        int numchannels, SCOMPSTATE*[VORAL_MAXTRACKS],
                        int16_t* buffers[VORAL_MAXTRACKS]) {
    return readinterleaved(file, layout16le, first, last, numchannels, buffers);
}

int readinterleaved16be(GFILE* file, const int32_t[VORAL_MAXTRACKS], int32_t first, int32_t last,
                        int numchannels, SCOMPSTATE*[VORAL_MAXTRACKS],
                        int16_t* buffers[VORAL_MAXTRACKS]) {
    return readinterleaved(file, layout16be, first, last, numchannels, buffers);
}

int readinterleaveds8(GFILE* file, const int32_t[VORAL_MAXTRACKS], int32_t first, int32_t last,
                      int numchannels, SCOMPSTATE*[VORAL_MAXTRACKS],
                      int16_t* buffers[VORAL_MAXTRACKS]) {
    return readinterleaved(file, layouts8, first, last, numchannels, buffers);
}

int readinterleavedu8(GFILE* file, const int32_t[VORAL_MAXTRACKS], int32_t first, int32_t last,
                      int numchannels, SCOMPSTATE*[VORAL_MAXTRACKS],
                      int16_t* buffers[VORAL_MAXTRACKS]) {
    return readinterleaved(file, layoutu8, first, last, numchannels, buffers);
}

int readblock16be(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first,
                  int32_t last, int numchannels, SCOMPSTATE*[VORAL_MAXTRACKS],
                  int16_t* buffers[VORAL_MAXTRACKS]) {
    return readblock(file, layout16be, positions, first, last, numchannels, buffers);
}

int readblock16le(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first,
                  int32_t last, int numchannels, SCOMPSTATE*[VORAL_MAXTRACKS],
                  int16_t* buffers[VORAL_MAXTRACKS]) {
    return readblock(file, layout16le, positions, first, last, numchannels, buffers);
}

int readblocks8(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first,
                int32_t last, int numchannels, SCOMPSTATE*[VORAL_MAXTRACKS],
                int16_t* buffers[VORAL_MAXTRACKS]) {
    return readblock(file, layouts8, positions, first, last, numchannels, buffers);
}
