// Layer III frame driver: side information, reservoir, then per granule the
// stages from scale factors to the IMDCT, in the standard's order.
#include "sound/mpeg/layer3.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "sound/mpeg/layer3internal.h"
#include "sound/mpeg/layer3tables.h"

LAYER3STATE* layer3create() {
    LAYER3STATE* state = new (std::nothrow) LAYER3STATE;
    if (!state) return nullptr;
    layer3computed();  // build the tables now rather than in the first frame
    layer3reset(state);
    return state;
}

void layer3destroy(LAYER3STATE* state) { delete state; }

// maindata and lines keep their old contents: the zeroed counts empty the reservoir, and
// decodegranule fills or clears lines before using them.
void layer3reset(LAYER3STATE* state) {
    state->written = 0;
    state->held = 0;
    memset(state->overlap, 0, sizeof state->overlap);
    memset(state->scalefactors, 0, sizeof state->scalefactors);
    memset(&state->side, 0, sizeof state->side);
}

// Lines of the granule that may be non-zero once short blocks are
// reordered: reordering moves lines up to the end of their band.
static int reorderedextent(const LAYER3GRANULE* granule, const LAYER3BANDS* bands, int nonzero) {
    if (granule->blocktype != 2 || nonzero <= 36) return nonzero;
    for (int b = 0; b < 13; b++)
        if (3 * bands->shortband[b + 1] >= nonzero) return 3 * bands->shortband[b + 1];
    return LAYER3LINES;
}

// There are two channel loops because stereo processing needs the requantised lines of both
// channels before either is reordered or transformed.
static void decodegranule(LAYER3STATE* state, const LAYER3HEADER* header, int gr, bool muted, LAYER3BITS* bits,
                          float out[2][18][32]) {
    const LAYER3BANDS* bands = layer3bands(header->sampleindex);
    for (int ch = 0; ch < header->channels; ch++) {
        LAYER3GRANULE* g = &state->side.granule[gr][ch];
        float* lines = state->lines[ch];
        int nonzero = 0;
        if (!muted) {
            int32_t start = bits->pos;
            int32_t end = start + g->part23length;
            if (end > bits->size * 8) end = bits->size * 8;  // cannot reach past the data present
            layer3readscalefactors(header, g, ch, gr, state->side.scfsi[ch], bits, &state->scalefactors[ch]);
            // Scale factors that ran past the granule's end leave nonzero at 0, so the lines are
            // cleared below instead of being decoded from bits of the next part.
            if (bits->pos <= end) {
                LAYER3GAINS gains;
                layer3requantise(g, bands, &state->scalefactors[ch], &gains);
                nonzero = layer3huffman(g, bands, header->lsf, &gains, bits, end, lines);
            }
            // part23length, not the amount actually read, fixes where the next channel or granule
            // begins.
            bits->pos = end;
        }
        if (!nonzero) memset(lines, 0, sizeof state->lines[ch]);
        state->nonzero[ch] = nonzero;
    }
    if (header->channels == 2 && !muted)
        layer3stereo(header, &state->side.granule[gr][1], bands, &state->scalefactors[1], state->lines[0],
                     state->lines[1], state->nonzero);
    for (int ch = 0; ch < header->channels; ch++) {
        const LAYER3GRANULE* g = &state->side.granule[gr][ch];
        int extent = reorderedextent(g, bands, state->nonzero[ch]);
        int subbands = (extent + 17) / 18;
        layer3reorder(g, bands, state->lines[ch]);
        layer3alias(g, state->lines[ch], subbands);
        // Alias reduction spills into the subband above the last occupied one, so the IMDCT must
        // include it. Purely short blocks skip that step; mixed ones cross only the first
        // boundary, hence at least two subbands.
        if (!(g->blocktype == 2 && !g->mixedblock)) subbands = std::min(subbands + 1, 32);
        if (g->blocktype == 2 && g->mixedblock) subbands = std::max(subbands, 2);
        layer3imdct(g, state->lines[ch], muted ? 0 : subbands, state->overlap[ch], out[ch]);
    }
}

int layer3decodeframe(LAYER3STATE* state, const LAYER3HEADER* header, const uint8_t* side, int32_t bytes,
                      LAYER3OUTPUT out) {
    int granules = header->lsf ? 1 : 2;
    int sidelength = layer3sideinfolength(header);
    bool muted = bytes < sidelength;
    int32_t count = -1;
    if (!muted) {
        // Rejected side information mutes the frame, but the reservoir is still filled, because
        // later frames may reach back into this main data.
        muted = !layer3readsideinfo(header, side, &state->side);
        count = layer3reservoirfill(state, state->side.maindatabegin, side + sidelength, bytes - sidelength);
        if (count < 0) muted = true;
    }
    if (muted) {  // decode as silence: the last granule's tail still fades out
        // Cleared fields keep rejected values from steering the reorder, alias and IMDCT steps,
        // and the bit reader must not get a count of -1.
        memset(&state->side, 0, sizeof state->side);
        count = 0;
    }
    LAYER3BITS bits = {state->maindata, count, 0};
    // One bit reader runs through the granules in order, and granule 1 may reuse scale factors
    // that granule 0 left in the state.
    for (int gr = 0; gr < granules; gr++) decodegranule(state, header, gr, muted, &bits, out[gr]);
    return granules;
}
