/*
 * Rebuilds 16-bit samples from ADPCM blocks: each nibble is scaled by the block's shift, added to
 * a prediction from the last two results and fed back as the newest history. The XA decoders share
 * one step in 1/256 units and predict from saturated outputs; the VAG decoder works in 1/65536
 * units and predicts from unsaturated values. The history comes from the caller and goes back to
 * it, so a track's blocks must be decoded in order, each track with its own history.
 */
#include "sound/codecs/xa/xadecode.h"

#include "sound/codecs/xa/xatables.h"
#include "sound/core/saturate.h"

namespace {

// Flipping bit 3 and subtracting 8 extends the sign: 7 stays 7, 8 becomes -8, 15 becomes -1. The
// mask lets callers pass a whole byte for its low nibble.
int32_t signednibble(unsigned nibble) { return static_cast<int32_t>((nibble & 15u) ^ 8u) - 8; }

int32_t blockcount(int32_t n) { return (n - 1) / ADPCM_BLOCKSAMPLES + 1; }

// Coefficients of a QV-XA / CD-XA filter number.
void xafilter(unsigned filter, int32_t* k0, int32_t* k1) {
    *k0 = filter < ADPCM_XAFILTERS ? qvxacoef[filter][0] : 0;
    *k1 = filter < ADPCM_XAFILTERS ? qvxacoef[filter][1] : 0;
}

// One QV-XA / CD-XA value in 1/256 units: the nibble scaled by the shift
// (the nibble at the top of a 32-bit word, shifted right by shift + 8)
// plus the prediction. 64 bits, since a CD-XA history comes from a state.
int64_t xavalue(int32_t h, unsigned shift, int32_t k0, int32_t k1, int64_t y1, int64_t y2) {
    // With shift 0..15 the exponent stays within 5..20. At shift 12 a nibble of 1 gives 256, one
    // output step. Multiplying scales negative nibbles too.
    return static_cast<int64_t>(h) * (int64_t{1} << (20 - shift)) + k0 * y1 + k1 * y2;
}

}  // namespace

// Whole blocks are written: n = 30 reads two blocks and stores 56 samples, so `out` needs room for
// the rounded-up count.
void qvxadecode(int32_t n, int16_t* hist1, int16_t* hist2, const uint8_t* blocks, int16_t* out) {
    if (n <= 0) return;
    int32_t y1 = *hist1, y2 = *hist2;
    for (int32_t b = blockcount(n); b > 0; b--, blocks += QVXA_MONOBLOCK) {
        int32_t k0, k1;
        xafilter(blocks[0] >> 4, &k0, &k1);
        unsigned shift = blocks[0] & 15u;
        for (int j = 0; j < 28; j++) {
            unsigned byte = blocks[1 + j / 2];
            int32_t h = signednibble(j % 2 == 0 ? byte >> 4 : byte);
            // Arithmetic shift: rounds toward minus infinity.
            int32_t y = saturate16(xavalue(h, shift, k0, k1, y1, y2) >> 8);
            *out++ = static_cast<int16_t>(y);
            y2 = y1;
            y1 = y;
        }
    }
    *hist1 = static_cast<int16_t>(y1);
    *hist2 = static_cast<int16_t>(y2);
}

void qvxadecodestereo(int32_t n, int16_t* lefthist1, int16_t* lefthist2, int16_t* righthist1, int16_t* righthist2,
                      const uint8_t* blocks, int16_t* left, int16_t* right) {
    if (n <= 0) return;
    int32_t l1 = *lefthist1, l2 = *lefthist2, r1 = *righthist1, r2 = *righthist2;
    for (int32_t b = blockcount(n); b > 0; b--, blocks += QVXA_STEREOBLOCK) {
        int32_t lk0, lk1, rk0, rk1;
        xafilter(blocks[0] >> 4, &lk0, &lk1);
        xafilter(blocks[0] & 15u, &rk0, &rk1);
        unsigned lshift = blocks[1] >> 4, rshift = blocks[1] & 15u;
        for (int k = 0; k < 28; k++) {
            // Each byte holds one sample of both channels, left in the high nibble.
            unsigned byte = blocks[2 + k];
            // This form rounds to nearest before saturating.
            int32_t l = saturate16((xavalue(signednibble(byte >> 4), lshift, lk0, lk1, l1, l2) + 128) >> 8);
            // A sum of 384, or 1.5 steps, becomes 2 here; without the 128 it would become 1.
            int32_t r = saturate16((xavalue(signednibble(byte), rshift, rk0, rk1, r1, r2) + 128) >> 8);
            *left++ = static_cast<int16_t>(l);
            *right++ = static_cast<int16_t>(r);
            l2 = l1;
            l1 = l;
            r2 = r1;
            r1 = r;
        }
    }
    *lefthist1 = static_cast<int16_t>(l1);
    *lefthist2 = static_cast<int16_t>(l2);
    *righthist1 = static_cast<int16_t>(r1);
    *righthist2 = static_cast<int16_t>(r2);
}

// The older history value comes first in the parameters, and unit[1] is not read.
void cdxadecodeunit(int32_t* hist2, int32_t* hist1, const uint8_t* unit, int16_t* out) {
    int32_t k0, k1;
    xafilter(unit[0] >> 4, &k0, &k1);
    unsigned shift = unit[0] & 15u;
    int64_t y1 = *hist1, y2 = *hist2;
    for (int j = 0; j < 28; j++) {
        unsigned byte = unit[2 + j / 2];
        int32_t h = signednibble(j % 2 == 0 ? byte : byte >> 4);
        int32_t y = saturate16(xavalue(h, shift, k0, k1, y1, y2) >> 8);
        out[j] = static_cast<int16_t>(y);
        y2 = y1;
        y1 = y;
    }
    *hist1 = static_cast<int32_t>(y1);
    *hist2 = static_cast<int32_t>(y2);
}

void vagdecodeblock(SCOMPSTATE* state, const uint8_t* block, int16_t* out) {
    unsigned filter = block[0] >> 4, shift = block[0] & 15u;
    // These products are in 1/65536 units: at shift 12 a nibble of 1 adds 65536, one output step.
    int64_t k0 = filter < ADPCM_VAGFILTERS ? vagcoef[filter][0] : 0;
    int64_t k1 = filter < ADPCM_VAGFILTERS ? vagcoef[filter][1] : 0;
    int32_t y1 = state->hist1, y2 = state->hist2;
    for (int j = 0; j < 28; j++) {
        unsigned byte = block[2 + j / 2];
        int64_t h = signednibble(j % 2 == 0 ? byte : byte >> 4);
        // 64 bits: K0 * y1 alone passes 2^31 once |y1| reaches about 17000.
        int64_t v = h * (int64_t{1} << (28 - shift)) + k0 * y1 + k1 * y2;
        // The history keeps 32 bits of the value; the output only its low
        // 16 (no saturation).
        int32_t y = static_cast<int32_t>(v >> 16);
        // A value of 40000 is stored as -25536, while the next prediction still uses 40000.
        out[j] = static_cast<int16_t>(static_cast<uint16_t>(y));
        y2 = y1;
        y1 = y;
    }
    state->hist1 = y1;
    state->hist2 = y2;
}

void vagdecode(int32_t n, SCOMPSTATE* state, const uint8_t* blocks, int16_t* out, int32_t* loopstart,
               int32_t* loopend) {
    *loopstart = -1;
    *loopend = -1;
    if (n <= 0) return;
    int32_t nblocks = blockcount(n);
    for (int32_t b = 0; b < nblocks; b++, blocks += VAG_BLOCKBYTES, out += ADPCM_BLOCKSAMPLES) {
        if (blocks[1] == 6) *loopstart = ADPCM_BLOCKSAMPLES * b;
        // The end is exclusive: a mark in block 2 gives 84. Marks are only reported; decoding runs
        // on through all blocks.
        if (blocks[1] == 3) *loopend = ADPCM_BLOCKSAMPLES * b + ADPCM_BLOCKSAMPLES;
        vagdecodeblock(state, blocks, out);
    }
}
