// QV-XA, VAG and CD-XA exporters. Encoded blocks are gathered into runs
// and handed to the sink a run at a time.
#include "sound/codecs/xa/xaexport.h"

#include <cstring>

#include "sound/codecs/xa/xaencode.h"
#include "sound/codecs/xa/xasector.h"
#include "sound/codecs/xa/xatables.h"
#include "support/gmem.h"

namespace {

enum { RUNBYTES = 4096 };

// Collects whole blocks and flushes them to the sink.
struct BLOCKRUN {
    BLOCKRUN(exportsink* out, int size) : sink(out), blockbytes(size) {}
    exportsink* sink;
    int blockbytes;
    uint8_t bytes[RUNBYTES];
    int32_t used = 0;
    int64_t total = 0;  // bytes of every block handed out

    uint8_t* next() {
        if (used + blockbytes > RUNBYTES) flush();
        uint8_t* block = bytes + used;
        used += blockbytes;
        total += blockbytes;
        return block;
    }
    void flush() {
        putexport(sink, bytes, used);
        used = 0;
    }
};

int32_t mini(int64_t a, int64_t b) { return static_cast<int32_t>(a < b ? a : b); }

// The blocks of a range for every track. When all tracks' blocks fit the
// scratch area (always so for stream chunks), they are encoded up front
// with the tracks side by side, so that their error-feedback chains
// overlap; otherwise each block is encoded when it is asked for. Either
// way every track's blocks come out as the track alone would give them.
class SIDEBYSIDE {
public:
    SIDEBYSIDE(const STIMBRE* timbre, SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t start, int32_t last, int form,
               int mask)
        : timbre_(timbre), states_(states), last_(last), form_(form), mask_(mask), blockbytes_(adpcmblockbytes(form)) {
        int64_t blocks = (int64_t{last} - start + ADPCM_BLOCKSAMPLES) / ADPCM_BLOCKSAMPLES;
        trackbytes_ = blocks * blockbytes_;
        int numchannels = timbre->numchannels;
        encoded_ = numchannels > 1 && trackbytes_ * numchannels <= static_cast<int64_t>(sizeof scratch_);
        if (!encoded_) return;
        const int16_t* samples[VORAL_MAXTRACKS];
        uint8_t* out[VORAL_MAXTRACKS];
        for (int t = 0; t < numchannels; t++) {
            samples[t] = timbre->samples[t] + start;
            out[t] = scratch_ + t * trackbytes_;
        }
        adpcmencodetracks(numchannels, samples, out, last - start + 1, states, form, mask);
    }

    // Block b of track t, whose first frame is j; 0 when the encoder fails.
    int block(int t, int64_t b, int64_t j, uint8_t* out) {
        if (encoded_) {
            memcpy(out, scratch_ + t * trackbytes_ + b * blockbytes_, static_cast<size_t>(blockbytes_));
            return 1;
        }
        // A short last block is filled up with zeros by the encoder.
        return adpcmencode(timbre_->samples[t] + j, out, mini(last_ - j + 1, ADPCM_BLOCKSAMPLES), states_[t], form_,
                           mask_);
    }

private:
    const STIMBRE* timbre_;
    SCOMPSTATE** states_;
    int32_t last_;
    int form_, mask_, blockbytes_;
    int64_t trackbytes_;
    bool encoded_;
    uint8_t scratch_[32768];
};

}  // namespace

namespace {

// Frames encoded side by side between two progress reports of a whole
// timbre: 4096 blocks.
enum { QVXA_CHUNKFRAMES = 4096 * ADPCM_BLOCKSAMPLES };

}  // namespace

// Streams, patches and banks alike: every track's blocks are encoded with
// the tracks side by side, straight into the sink's memory when it has
// room, else into a block of our own that goes to the sink in one piece.
int32_t exportqvxablock(exportsink* sink, int32_t start, int32_t last, int32_t offsets[VORAL_MAXTRACKS],
                        SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t options, const STIMBRE* timbre) {
    bool streaming = states[0]->streaming != 0;
    int numchannels = timbre->numchannels;
    int64_t frames = int64_t{last} - start + 1;
    int64_t blocks = (frames + ADPCM_BLOCKSAMPLES - 1) / ADPCM_BLOCKSAMPLES;
    int64_t prefixbytes = options & EXPORT_TRACKPREFIX ? 4 : 0;
    int64_t trackbytes = prefixbytes + blocks * QVXA_MONOBLOCK;
    int64_t total = trackbytes * numchannels;

    uint8_t scratch[32768];
    uint8_t* own = nullptr;
    uint8_t* out = exportroom(sink, total);
    if (!out) {
        if (total <= static_cast<int64_t>(sizeof scratch)) {
            out = scratch;
        } else {
            own = total <= INT32_MAX ? static_cast<uint8_t*>(galloc(static_cast<int32_t>(total))) : nullptr;
            if (!own) {
                VORAL_reporterror("Couldn't allocate memory for audio samples.");
                return 0;
            }
            out = own;
        }
    }
    for (int t = 0; t < numchannels; t++) {
        offsets[t] = static_cast<int32_t>(t * trackbytes);
        // each track's prefix is its history before any of its blocks
        if (prefixbytes) {
            const SCOMPSTATE* state = states[t];
            uint8_t* prefix = out + t * trackbytes;
            prefix[0] = static_cast<uint8_t>(state->hist1);
            prefix[1] = static_cast<uint8_t>(state->hist1 >> 8);
            prefix[2] = static_cast<uint8_t>(state->hist2);
            prefix[3] = static_cast<uint8_t>(state->hist2 >> 8);
        }
    }
    // a stream tells how far its track 0 is, other sounds every track
    int reporters = streaming ? 1 : numchannels;
    int64_t reported = 0;
    for (int64_t done = 0; done < frames; done += QVXA_CHUNKFRAMES) {
        int32_t n = mini(frames - done, QVXA_CHUNKFRAMES);
        const int16_t* samples[VORAL_MAXTRACKS];
        uint8_t* blockout[VORAL_MAXTRACKS];
        for (int t = 0; t < numchannels; t++) {
            samples[t] = timbre->samples[t] + start + done;
            blockout[t] = out + t * trackbytes + prefixbytes + done / ADPCM_BLOCKSAMPLES * QVXA_MONOBLOCK;
        }
        // a short last block is filled up with zeros by the encoder
        adpcmencodetracks(numchannels, samples, blockout, n, states, ADPCM_FORM_QVXA, ADPCM_XAMASK);
        // The reports of one track after the other, block by block, as far
        // as the share of the work done: the same figures in the same order
        // as if the tracks had been encoded one after the other.
        int64_t target = (done + n + ADPCM_BLOCKSAMPLES - 1) / ADPCM_BLOCKSAMPLES * reporters;
        for (; reported < target; reported++)
            blockexportprogress(timbre, streaming, int(reported / blocks),
                                start + reported % blocks * ADPCM_BLOCKSAMPLES);
    }
    if (out == scratch || out == own) {
        putexport(sink, out, static_cast<int32_t>(total));
    } else {
        takeexport(sink, static_cast<int32_t>(total));
    }
    if (own) gfree(own);
    return -1;
}

int32_t exportvag(exportsink* sink, int32_t start, int32_t last, int32_t offsets[VORAL_MAXTRACKS],
                  SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t, const STIMBRE* timbre) {
    const SCOMPSTATE* first = states[0];
    bool streaming = first->streaming != 0;
    uint8_t flagbase = streaming || first->vagloopend > 0 ? 2 : 0;
    SIDEBYSIDE together(timbre, states, start, last, ADPCM_FORM_VAG, ADPCM_VAGMASK);
    int64_t written = 0;
    for (int t = 0; t < timbre->numchannels; t++) {
        offsets[t] = static_cast<int32_t>(written);
        const SCOMPSTATE* state = states[t];
        bool framed = state->streaming == 0;
        bool looped = framed && state->vagloopend > 0;
        BLOCKRUN run(sink, VAG_BLOCKBYTES);
        if (start <= 0 && framed) memset(run.next(), 0, VAG_BLOCKBYTES);
        // Each track starts unflagged; a track without its own loop keeps 0.
        uint8_t loopflag = 0;
        for (int64_t j = start, b = 0; j <= last; j += ADPCM_BLOCKSAMPLES, b++) {
            if (looped) {
                if (j >= state->vagloopstart && j < int64_t{state->vagloopstart} + ADPCM_BLOCKSAMPLES)
                    loopflag = 4;
                else
                    loopflag = j < int64_t{state->vagloopend} - ADPCM_BLOCKSAMPLES ? 0 : 3;
            }
            uint8_t* block = run.next();
            if (!together.block(t, b, j, block)) return 0;
            block[1] = loopflag | flagbase;
            blockexportprogress(timbre, streaming, t, j + mini(last - j + 1, ADPCM_BLOCKSAMPLES));
        }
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

const int16_t silence[ADPCM_BLOCKSAMPLES] = {};

// Both CD-XA writers: every 28 frames give one unit per track (tracks
// alternating), 144 units make a sector.
int32_t exportcdxasectors(exportsink* sink, int32_t start, int32_t last, SCOMPSTATE* states[VORAL_MAXTRACKS],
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
    int64_t framespersector = CDXA_SAMPLESPERSECTOR / numchannels;
    // Whole sectors from the first frame of the range, silence after its end.
    int64_t sectors = (int64_t{last} - start + framespersector) / framespersector;
    int64_t end = start + sectors * framespersector;
    int32_t result = -1;
    int u = 0;
    for (int64_t j = start; j < end; j += ADPCM_BLOCKSAMPLES) {
        // The tracks' units of these frames, encoded side by side.
        const int16_t* in[2];
        uint8_t* out[2];
        for (int t = 0; t < numchannels; t++, u++) {
            in[t] = j <= last ? timbre->samples[t] + j : silence;
            out[t] = units + CDXA_UNITBYTES * u;
        }
        int32_t n = j <= last ? mini(last - j + 1, ADPCM_BLOCKSAMPLES) : ADPCM_BLOCKSAMPLES;
        adpcmencodetracks(numchannels, in, out, n, states, ADPCM_FORM_CDXA, ADPCM_XAMASK);
        if (u == CDXA_UNITSPERSECTOR) {
            u = 0;
            cdxawind(units, coding, sector);
            if (putexport(sink, sector, CDXA_SECTORBYTES) != CDXA_SECTORBYTES) {
                VORAL_reporterror("Couldn't write CD-XA samples to file stream.");
                result = 0;
                break;
            }
            int64_t reached = j + ADPCM_BLOCKSAMPLES <= last + 1 ? j + ADPCM_BLOCKSAMPLES : int64_t{last} + 1;
            VORAL_progress(static_cast<int>(reached * 100 / timbre->numsamples));
        }
    }
    gfree(units);
    gfree(sector);
    return result;
}

}  // namespace

int32_t exportcdxa(exportsink* sink, int32_t start, int32_t last, int32_t[VORAL_MAXTRACKS],
                   SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t, const STIMBRE* timbre) {
    return exportcdxasectors(sink, start, last, states, timbre, timbre->numchannels);
}

int64_t qvxasize(int64_t frames, int64_t tracks) { return ((frames + 27) / 28 * 28 * 15 / 28) * tracks; }

int64_t vagsize(int64_t frames, int64_t tracks) { return (((frames + 27) / 28 * 28 * 4 + 224) / 7) * tracks; }
