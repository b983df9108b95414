// QV-XA, VAG and CD-XA exporters. Encoded blocks are gathered into runs
// and handed to the sink a run at a time.
#include "sound/codecs/adpcmexport.h"

#include <cstring>

#include "sound/codecs/adpcmencode.h"
#include "sound/codecs/adpcmsector.h"
#include "sound/codecs/adpcmtables.h"
#include "support/gmem.h"

namespace {

// Turns a range of a timbre's 16-bit samples, start to last inclusive, into compressed blocks and
// writes them to a sink. The QV-XA and VAG exporters finish one track before beginning the next,
// encoding straight into space reserved in a BLOCKRUN. The CD-XA writers alternate tracks unit by
// unit and write whole sectors. The caller's SCOMPSTATE carries sample history and quantising
// error from block to block, and into a later call with the same states, so blocks must be encoded
// in playing order.
enum { RUNBYTES = 4096 };

// Collects whole blocks and flushes them to the sink.
struct BLOCKRUN {
    BLOCKRUN(exportsink* out, int size) : sink(out), blockbytes(size) {}
    exportsink* sink;
    int blockbytes;
    uint8_t bytes[RUNBYTES];
    int32_t used = 0;
    int64_t total = 0;  // bytes of every block handed out

    // The space returned must be filled before the next call, which may flush the buffer and reuse
    // it. With 16-byte blocks, 256 fill the buffer exactly and the 257th call flushes first.
    uint8_t* next() {
        if (used + blockbytes > RUNBYTES) flush();
        uint8_t* block = bytes + used;
        used += blockbytes;
        total += blockbytes;
        return block;
    }
    // The destructor does not flush, so a track has to end with this call or its last blocks are
    // lost. The total is kept, as it counts across flushes.
    void flush() {
        putexport(sink, bytes, used);
        used = 0;
    }
};

int32_t mini(int64_t a, int64_t b) {
    return static_cast<int32_t>(a < b ? a : b);
}

// Progress of the block exporters: in the stream form only track 0 tells
// how far it is; otherwise every track tells its share of the whole.
void blockprogress(const STIMBRE* timbre, bool streaming, int t, int64_t reached) {
    int64_t numsamples = timbre->numsamples;
    if (streaming) {
        if (t == 0) VORAL_progress(static_cast<int>(reached * 100 / numsamples));
    } else {
        // With two tracks of 1000 samples, track 1 at sample 500 gives (500 + 1000) * 100 / 2000 =
        // 75 percent.
        VORAL_progress(static_cast<int>((reached + t * numsamples) * 100 / (numsamples * timbre->numchannels)));
    }
}

}  // namespace

int32_t exportqvxablock(exportsink* sink, int32_t start, int32_t last, int32_t offsets[VORAL_MAXTRACKS],
                        SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t options, const STIMBRE* timbre) {
    bool streaming = states[0]->streaming != 0;
    int64_t count = int64_t{last} - start + 1;
    int64_t written = 0;
    for (int t = 0; t < timbre->numchannels; t++) {
        SCOMPSTATE* state = states[t];
        // Offsets are in bytes from the start of this call's output and point at the prefix when
        // there is one.
        offsets[t] = static_cast<int32_t>(written);
        // This has to come before the track's first block is encoded, because encoding moves the
        // history on. Each value is stored as 16 bits, low byte first.
        if (options & EXPORT_TRACKPREFIX) {
            // Where the track's decoder starts: the encoder's history.
            uint8_t prefix[4] = {
                static_cast<uint8_t>(state->hist1), static_cast<uint8_t>(state->hist1 >> 8),
                static_cast<uint8_t>(state->hist2), static_cast<uint8_t>(state->hist2 >> 8)};
            putexport(sink, prefix, 4);
            written += 4;
        }
        // Rounds up to whole blocks: 57 samples give (57 + 27) / 28 = 3.
        written += QVXA_MONOBLOCK * ((count + ADPCM_BLOCKSAMPLES - 1) / ADPCM_BLOCKSAMPLES);
        BLOCKRUN run(sink, QVXA_MONOBLOCK);
        const int16_t* samples = timbre->samples[t];
        for (int64_t j = start; j <= last; j += ADPCM_BLOCKSAMPLES) {
            // A short last block is filled up with zeros by the encoder.
            qvxaencode(samples + j, run.next(), mini(last - j + 1, ADPCM_BLOCKSAMPLES), state, ADPCM_XAMASK);
            blockprogress(timbre, streaming, t, j);
        }
        run.flush();
    }
    return -1;
}

int32_t exportvag(exportsink* sink, int32_t start, int32_t last, int32_t[VORAL_MAXTRACKS],
                  SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t, const STIMBRE* timbre) {
    const SCOMPSTATE* first = states[0];
    bool streaming = first->streaming != 0;
    // Track 0 decides this bit for all tracks, while framing and loop marks follow each track's
    // own state.
    uint8_t flagbase = streaming || first->vagloopend > 0 ? 2 : 0;
    int64_t written = 0;
    for (int t = 0; t < timbre->numchannels; t++) {
        SCOMPSTATE* state = states[t];
        bool framed = state->streaming == 0;
        bool looped = framed && state->vagloopend > 0;
        BLOCKRUN run(sink, VAG_BLOCKBYTES);
        // Only a range that starts at the beginning gets the zero block in front; later ranges
        // continue the data.
        if (start <= 0 && framed) memset(run.next(), 0, VAG_BLOCKBYTES);
        // Each track starts unflagged; a track without its own loop keeps 0.
        uint8_t loopflag = 0;
        const int16_t* samples = timbre->samples[t];
        for (int64_t j = start; j <= last; j += ADPCM_BLOCKSAMPLES) {
            if (looped) {
                // Marks the first block that starts at or after the loop start; this test wins
                // over the end test. With a loop from 56 to 280 and track 0 looped, the block at
                // 56 gets 4 | 2 = 6, the one at 224 gets 2 and the one at 252 gets 3.
                if (j >= state->vagloopstart && j < int64_t{state->vagloopstart} + ADPCM_BLOCKSAMPLES)
                    loopflag = 4;
                else
                    loopflag = j < int64_t{state->vagloopend} - ADPCM_BLOCKSAMPLES ? 0 : 3;
            }
            uint8_t* block = run.next();
            int32_t n = mini(last - j + 1, ADPCM_BLOCKSAMPLES);
            if (!vagencode(samples + j, block, n, state, ADPCM_VAGMASK)) return 0;
            // The encoder writes 0 into this byte, so the flags can only be set after it has run.
            block[1] = loopflag | flagbase;
            blockprogress(timbre, streaming, t, j + n);
        }
        // An unlooped track is closed by an extra block that is zero except for its flag byte; a
        // looped one ends on its flagged data.
        if (framed && state->vagloopend <= 0) {
            uint8_t* end = run.next();
            memset(end, 0, VAG_BLOCKBYTES);
            end[1] = 1;
        }
        run.flush();
        written += run.total;
    }
    return static_cast<int32_t>(written);
}

namespace {

// Silence is encoded rather than written as zero bytes, so that the filter history and error
// feedback run on properly from the last real samples.
const int16_t silence[ADPCM_BLOCKSAMPLES] = {};

// Both CD-XA writers: every 28 frames give one unit per track (tracks
// alternating), 144 units make a sector.
int32_t exportcdxa(exportsink* sink, int32_t start, int32_t last, SCOMPSTATE* states[VORAL_MAXTRACKS],
                   const STIMBRE* timbre, int numchannels) {
    uint8_t* units = static_cast<uint8_t*>(galloc(CDXA_UNITSPERSECTOR * CDXA_UNITBYTES));
    uint8_t* sector = static_cast<uint8_t*>(galloc(CDXA_SECTORBYTES));
    if (!units || !sector) {
        if (units) gfree(units);
        if (sector) gfree(sector);
        VORAL_reporterror("Couldn't allocate memory XA winding.");
        return 0;
    }
    uint8_t coding = static_cast<uint8_t>((states[0]->cdxawriter == 18900 ? 4 : 0) | (numchannels == 2 ? 1 : 0));
    // In mono a sector's 144 units cover 4032 frames, in stereo 2016. The division below rounds
    // up: 4032 mono frames make one sector, 4033 make two.
    int64_t framespersector = CDXA_SAMPLESPERSECTOR / numchannels;
    // Whole sectors from the first frame of the range, silence after its end.
    int64_t sectors = (int64_t{last} - start + framespersector) / framespersector;
    // Ending on a sector boundary matters because units are only written once a full set is
    // gathered; a partial set would be dropped.
    int64_t end = start + sectors * framespersector;
    int32_t result = -1;
    int u = 0;
    for (int64_t j = start; j < end; j += ADPCM_BLOCKSAMPLES) {
        for (int t = 0; t < numchannels; t++, u++) {
            uint8_t* unit = units + CDXA_UNITBYTES * u;
            if (j <= last)
                cdxaencode(timbre->samples[t] + j, unit, mini(last - j + 1, ADPCM_BLOCKSAMPLES), states[t], ADPCM_XAMASK);
            else
                cdxaencode(silence, unit, ADPCM_BLOCKSAMPLES, states[t], ADPCM_XAMASK);
        }
        // Checked after all tracks of a step, which works because 144 divides evenly by one or two
        // channels.
        if (u == CDXA_UNITSPERSECTOR) {
            u = 0;
            cdxawind(units, coding, sector);
            if (putexport(sink, sector, CDXA_SECTORBYTES) != CDXA_SECTORBYTES) {
                VORAL_reporterror("Couldn't write CD-XA samples to file stream.");
                result = 0;
                // Leaves the loop instead of returning, so both buffers are still freed below.
                break;
            }
            // Progress stops at the end of the real samples, not counting the silence that fills
            // the last sector.
            int64_t reached = j + ADPCM_BLOCKSAMPLES <= last + 1 ? j + ADPCM_BLOCKSAMPLES : int64_t{last} + 1;
            VORAL_progress(static_cast<int>(reached * 100 / timbre->numsamples));
        }
    }
    gfree(units);
    gfree(sector);
    return result;
}

}  // namespace

int32_t exportcdxamono(exportsink* sink, int32_t start, int32_t last, int32_t[VORAL_MAXTRACKS],
                       SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t, const STIMBRE* timbre) {
    return exportcdxa(sink, start, last, states, timbre, 1);
}

// Needs two tracks with samples and states, since the channel count is fixed here and not taken
// from the timbre.
int32_t exportcdxastereo(exportsink* sink, int32_t start, int32_t last, int32_t[VORAL_MAXTRACKS],
                         SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t, const STIMBRE* timbre) {
    return exportcdxa(sink, start, last, states, timbre, 2);
}
