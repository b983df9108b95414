// QV-XA, VAG and CD-XA readers. Blocks are fetched through the file layer
// in runs; a short run decodes the whole blocks it delivered and then
// fails, as reading one block at a time would. Every reader stores only
// frames first .. last, also where the data come in larger units.
#include "sound/codecs/xa/xaimport.h"

#include <cstring>

#include "sound/codecs/xa/xadecode.h"
#include "sound/codecs/xa/xasector.h"
#include "sound/codecs/xa/xatables.h"
#include "support/gmem.h"

namespace {

const char* const xareadfailed = "Couldn't read XA samples.";
const char* const vagreadfailed = "Couldn't read VAG samples.";

enum {
    PIECEBLOCKS = 64,  // interleaved QV-XA: blocks decoded per step
    RUNBLOCKS = 256,   // block readers: blocks fetched per read
};

int32_t mini(int64_t a, int64_t b) { return static_cast<int32_t>(a < b ? a : b); }

// A track with its own start position is sought there first.
bool seektrack(GFILE* file, int32_t position) { return position == 0 || gseek(file, position); }

// Decodes the block form of one track: `decodeblock` turns one block into
// 28 samples; `onblock` sees each block with its first frame index.
template <typename DECODE, typename ONBLOCK>
int readblocks(GFILE* file, int blockbytes, int32_t first, int32_t last, int16_t* out, const char* failure,
               DECODE decodeblock, ONBLOCK onblock) {
    uint8_t run[RUNBLOCKS * 16];
    int16_t partial[ADPCM_BLOCKSAMPLES];
    for (int64_t frame = first; frame <= last;) {
        int64_t remaining = last - frame + 1;
        int32_t want = mini((remaining + ADPCM_BLOCKSAMPLES - 1) / ADPCM_BLOCKSAMPLES, RUNBLOCKS);
        int32_t got = gread(file, run, want * blockbytes);
        int32_t whole = got > 0 ? got / blockbytes : 0;
        for (int32_t b = 0; b < whole; b++, frame += ADPCM_BLOCKSAMPLES) {
            const uint8_t* block = run + b * blockbytes;
            onblock(block, static_cast<int32_t>(frame));
            int32_t take = mini(last - frame + 1, ADPCM_BLOCKSAMPLES);
            if (take == ADPCM_BLOCKSAMPLES) {
                decodeblock(block, out + frame);
            } else {
                decodeblock(block, partial);
                memcpy(out + frame, partial, static_cast<size_t>(take) * sizeof *out);
            }
        }
        if (whole < want) {
            VORAL_reporterror(failure);
            return 0;
        }
    }
    return 1;
}

}  // namespace

int readqvxainterleaved(GFILE* file, const int32_t[VORAL_MAXTRACKS], int32_t first, int32_t last, int numchannels,
                        SCOMPSTATE* states[VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]) {
    // An empty range reads nothing and succeeds, as with every other reader.
    if (last < first) return 1;
    bool stereo = numchannels == 2;
    int blockbytes = stereo ? QVXA_STEREOBLOCK : QVXA_MONOBLOCK;
    uint8_t blocks[PIECEBLOCKS * QVXA_STEREOBLOCK];
    int16_t scratch[2][PIECEBLOCKS * ADPCM_BLOCKSAMPLES];
    int16_t l1 = static_cast<int16_t>(states[0]->hist1), l2 = static_cast<int16_t>(states[0]->hist2);
    int16_t r1 = 0, r2 = 0;
    if (stereo) {
        r1 = static_cast<int16_t>(states[1]->hist1);
        r2 = static_cast<int16_t>(states[1]->hist2);
    }
    for (int64_t frame = first; frame <= last;) {
        int32_t d = mini(last - frame + 1, PIECEBLOCKS * ADPCM_BLOCKSAMPLES);
        int32_t whole = d / ADPCM_BLOCKSAMPLES, rest = d % ADPCM_BLOCKSAMPLES;
        // A partly used last block is stored only up to its last wanted
        // value: the header byte(s) and the data bytes that hold it.
        int32_t bytes = whole * blockbytes;
        if (rest != 0) {
            bytes += stereo ? rest + 2 : 1 + (rest + 1) / 2;
            memset(blocks + whole * blockbytes, 0, static_cast<size_t>(blockbytes));
        }
        if (gread(file, blocks, bytes) != bytes) {
            VORAL_reporterror(xareadfailed);
            return 0;
        }
        if (stereo) {
            qvxadecodestereo(d, &l1, &l2, &r1, &r2, blocks, scratch[0], scratch[1]);
            memcpy(buffers[1] + frame, scratch[1], static_cast<size_t>(d) * sizeof(int16_t));
        } else {
            qvxadecode(d, &l1, &l2, blocks, scratch[0]);
        }
        memcpy(buffers[0] + frame, scratch[0], static_cast<size_t>(d) * sizeof(int16_t));
        frame += d;
    }
    states[0]->hist1 = l1;
    states[0]->hist2 = l2;
    if (stereo) {
        states[1]->hist1 = r1;
        states[1]->hist2 = r2;
    }
    return 1;
}

int readqvxablock(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last, int numchannels,
                  SCOMPSTATE* states[VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]) {
    for (int t = 0; t < numchannels; t++) {
        if (!seektrack(file, positions[t])) {
            VORAL_reporterror(xareadfailed);
            return 0;
        }
        int16_t h1 = static_cast<int16_t>(states[t]->hist1), h2 = static_cast<int16_t>(states[t]->hist2);
        auto decode = [&](const uint8_t* block, int16_t* out) { qvxadecode(28, &h1, &h2, block, out); };
        if (!readblocks(file, QVXA_MONOBLOCK, first, last, buffers[t], xareadfailed, decode,
                        [](const uint8_t*, int32_t) {}))
            return 0;
        states[t]->hist1 = h1;
        states[t]->hist2 = h2;
    }
    return 1;
}

int readvag(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last, int numchannels,
            SCOMPSTATE* states[VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]) {
    SCOMPSTATE* marks = states[0];
    for (int t = 0; t < numchannels; t++) {
        if (!seektrack(file, positions[t])) {
            VORAL_reporterror(vagreadfailed);
            return 0;
        }
        SCOMPSTATE* state = states[t];
        auto decode = [state](const uint8_t* block, int16_t* out) { vagdecodeblock(state, block, out); };
        // Whichever track carries a flag, the first mark wins.
        auto flags = [marks](const uint8_t* block, int32_t frame) {
            if (block[1] == 6 && marks->vagloopstart < 0) marks->vagloopstart = frame;
            if (block[1] == 3 && marks->vagloopend < 0) marks->vagloopend = frame + ADPCM_BLOCKSAMPLES - 1;
        };
        if (!readblocks(file, VAG_BLOCKBYTES, first, last, buffers[t], vagreadfailed, decode, flags)) return 0;
    }
    return 1;
}

int readcdxa(GFILE* file, const int32_t[VORAL_MAXTRACKS], int32_t first, int32_t last, int numchannels,
             SCOMPSTATE* states[VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]) {
    if (last < first) return 1;
    uint8_t* units = static_cast<uint8_t*>(galloc(CDXA_UNITSPERSECTOR * CDXA_UNITBYTES));
    uint8_t* sector = static_cast<uint8_t*>(galloc(CDXA_SECTORBYTES));
    if (!units || !sector) {
        if (units) gfree(units);
        if (sector) gfree(sector);
        VORAL_reporterror("Couldn't allocate memory for XA decompression.");
        return 0;
    }
    int result = 1;
    int32_t framespersector = CDXA_SAMPLESPERSECTOR / numchannels;
    for (int64_t s = first; s <= last; s += framespersector) {
        if (gread(file, sector, CDXA_SECTORBYTES) != CDXA_SECTORBYTES) {
            VORAL_reporterror(xareadfailed);
            result = 0;
            break;
        }
        cdxaunpack(sector, units);
        // One track: the units follow each other in time. Two: even units
        // belong to track 0, odd units to track 1.
        for (int u = 0; u < CDXA_UNITSPERSECTOR; u++) {
            int t = u % numchannels;
            int64_t frame = s + ADPCM_BLOCKSAMPLES * (u / numchannels);
            int16_t decoded[ADPCM_BLOCKSAMPLES];
            cdxadecodeunit(&states[t]->hist2, &states[t]->hist1, units + CDXA_UNITBYTES * u, decoded);
            // The range may end inside the sector: keep what it asks for.
            if (frame <= last) {
                int32_t take = mini(last - frame + 1, ADPCM_BLOCKSAMPLES);
                memcpy(buffers[t] + frame, decoded, static_cast<size_t>(take) * sizeof(int16_t));
            }
        }
    }
    gfree(units);
    gfree(sector);
    return result;
}
