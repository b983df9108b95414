// Huffman decoding of the spectral values: big-value pairs in up to three
// regions, then count1 quadruples up to the end of the granule's data.
#include "sound/mpeg/layer3huffman.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "sound/mpeg/layer3huffcodes.h"
#include "sound/mpeg/layer3internal.h"
#include "sound/mpeg/layer3tables.h"

#include "sound/mpeg/layer3gains_plain.h"
#include "sound/mpeg/layer3gains_sse2.h"

// The lookup tables decode a code word together with the sign bits that
// follow it: every code is extended by each combination of its signs, so
// one lookup gives the signed values and the number of bits to skip. Where
// an escape value (15 in a table with linbits) puts linbits between the code
// and its sign, the table holds the bare code and the loop reads the rest.
//
// Entries (32 bits):
//   value  bits 0-4 bits used (code and signs), bits 5-14 the index of the
//          signed values (pairs: 5 bits per value, sign above |x|; quads:
//          v << 4 | the four signs)
//   escape bit 30; bits 0-4 code length, bits 5-8 y, bits 9-12 x
//   link   bit 31; bits 0-4 index width, bits 5-9 bits consumed before it,
//          bits 10-29 the first entry of the next level
// A value entry below the first level counts its bits from the code's start.
namespace {

enum : uint32_t { LINK = 0x80000000u, ESCAPE = 0x40000000u, SPECIAL = LINK | ESCAPE };
// A first level of 10 bits resolves nearly every pair code with its signs
// (longer ones go on through levels of up to 8 bits); quadruple codes with
// their signs take at most 10 bits, so one level holds them all.
enum { FIRSTBITS = 10, DEEPERBITS = 8, QUADBITS = 10 };

struct EXTCODE {
    uint32_t code;
    int length;
    uint32_t entry;  // the leaf: value or escape, its length counted from the code's start
};

struct LOOKUP {
    std::vector<uint32_t> entries;
    int firstbits = 0;
};

void buildlevel(std::vector<uint32_t>& out, size_t base, int bits, int consumed, const std::vector<EXTCODE>& codes) {
    std::vector<std::vector<EXTCODE>> deeper(size_t(1) << bits);
    for (const EXTCODE& c : codes) {
        if (c.length <= bits) {
            uint32_t first = c.code << (bits - c.length);
            for (uint32_t k = 0; k < (1u << (bits - c.length)); k++) out[base + first + k] = c.entry;
        } else {
            int rest = c.length - bits;
            deeper[c.code >> rest].push_back({c.code & ((1u << rest) - 1), rest, c.entry});
        }
    }
    for (size_t prefix = 0; prefix < deeper.size(); prefix++) {
        if (deeper[prefix].empty()) continue;
        int maxlength = 0;
        for (const EXTCODE& c : deeper[prefix]) maxlength = std::max(maxlength, c.length);
        int subbits = std::min(maxlength, (int)DEEPERBITS);
        size_t sub = out.size();
        out.resize(sub + (size_t(1) << subbits), 0);
        out[base + prefix] = LINK | (uint32_t)sub << 10 | (uint32_t)(consumed + bits) << 5 | (uint32_t)subbits;
        buildlevel(out, sub, subbits, consumed + bits, deeper[prefix]);
    }
}

LOOKUP buildlookup(const std::vector<EXTCODE>& codes, int firstbits) {
    LOOKUP lookup;
    int maxlength = 1;
    for (const EXTCODE& c : codes) maxlength = std::max(maxlength, c.length);
    lookup.firstbits = std::min(maxlength, firstbits);
    // Every extended code set is complete, so no entry stays unset.
    lookup.entries.assign(size_t(1) << lookup.firstbits, 0);
    buildlevel(lookup.entries, 0, lookup.firstbits, 0, codes);
    return lookup;
}

struct LOOKUPS {
    LOOKUP pair[32];
    LOOKUP quad[2];
    // Signed |x|^(4/3) of both values of a pair, and the signed 0 or 1 of
    // the four values of a quadruple, by the index in a value entry.
    alignas(16) float pairvalues[1024][2];
    alignas(16) float quadvalues[256][4];
};

LOOKUPS* buildall() {
    static LOOKUPS all;
    const float* pow43 = layer3computed()->pow43;
    for (int index = 0; index < 1024; index++) {
        int x = index >> 5, y = index & 31;
        all.pairvalues[index][0] = (x & 16) ? -pow43[x & 15] : pow43[x & 15];
        all.pairvalues[index][1] = (y & 16) ? -pow43[y & 15] : pow43[y & 15];
    }
    for (int index = 0; index < 256; index++)
        for (int k = 0; k < 4; k++) {
            int bit = 8 >> k;
            all.quadvalues[index][k] = !(index & (bit << 4)) ? 0.0f : (index & bit) ? -1.0f : 1.0f;
        }
    for (int t = 0; t < 32; t++) {
        const LAYER3HUFFCODE& h = layer3huffcodes[t];
        if (!h.code) continue;
        if (t > 16 && t < 24) {
            all.pair[t] = all.pair[16];
            continue;
        }
        if (t > 24) {
            all.pair[t] = all.pair[24];
            continue;
        }
        std::vector<EXTCODE> codes;
        for (int x = 0; x < h.xlen; x++)
            for (int y = 0; y < h.xlen; y++) {
                uint32_t code = h.code[x * h.xlen + y];
                int length = h.length[x * h.xlen + y];
                if (h.linbits && (x == 15 || y == 15)) {
                    codes.push_back({code, length, ESCAPE | (uint32_t)x << 9 | (uint32_t)y << 5 | (uint32_t)length});
                    continue;
                }
                int signs = (x != 0) + (y != 0);
                for (uint32_t s = 0; s < (1u << signs); s++) {
                    // the first sign bit read belongs to x when x has one
                    uint32_t sx = x ? (s >> (signs - 1)) & 1 : 0;
                    uint32_t sy = y ? s & 1 : 0;
                    uint32_t index = (sx << 4 | (uint32_t)x) << 5 | sy << 4 | (uint32_t)y;
                    codes.push_back({code << signs | s, length + signs, index << 5 | (uint32_t)(length + signs)});
                }
            }
        all.pair[t] = buildlookup(codes, FIRSTBITS);
    }
    for (int table = 0; table < 2; table++) {
        std::vector<EXTCODE> codes;
        for (int v = 0; v < 16; v++) {
            uint32_t code = table ? 15 - v : layer3count1codeA[v];
            int length = table ? 4 : layer3count1lengthA[v];
            int signs = __builtin_popcount(v);
            for (uint32_t s = 0; s < (1u << signs); s++) {
                // spread the sign bits, first read first, onto the set bits of v
                uint32_t spread = 0;
                int next = signs - 1;
                for (int k = 0; k < 4; k++)
                    if (v & (8 >> k)) spread |= ((s >> next--) & 1) << (3 - k);
                uint32_t index = (uint32_t)v << 4 | spread;
                codes.push_back({code << signs | s, length + signs, index << 5 | (uint32_t)(length + signs)});
            }
        }
        all.quad[table] = buildlookup(codes, QUADBITS);
    }
    return &all;
}

const LOOKUPS& lookups() {
    static const LOOKUPS* all = buildall();
    return *all;
}

// Reads main data through a 64-bit cache that holds the bits from `used`
// bits past byte `byte`, left-aligned, and is refilled once fewer than 32
// remain: every step below reads at most 32 bits between refills. Bytes at
// or past `size` read as zeros, as with the plain reader. It cannot run
// past its data: a load starts only below `size` and takes 8 bytes, which
// the 8 zero bytes after every LAYER3BITS buffer cover.
struct CACHEDBITS {
    const uint8_t* data;
    uint32_t size;
    uint32_t byte;
    int used;
    uint64_t cache;

    explicit CACHEDBITS(const LAYER3BITS* bits)
        : data(bits->data), size((uint32_t)bits->size), byte((uint32_t)bits->pos >> 3), used(bits->pos & 7) {
        load();
    }
    void load() {
        uint64_t word = 0;
        if (byte < size) {
            memcpy(&word, data + byte, 8);
            word = __builtin_bswap64(word);
        }
        cache = word << used;
    }
    void refill() {
        if (used > 32) {
            byte += (uint32_t)used >> 3;
            used &= 7;
            load();
        }
    }
    void skip(int n) {
        cache <<= n;
        used += n;
    }
    uint32_t take(int n) {  // 1 <= n <= 32
        uint32_t value = (uint32_t)(cache >> (64 - n));
        skip(n);
        return value;
    }
    int32_t pos() const { return (int32_t)(byte * 8 + (uint32_t)used); }
};

// The entry for the code at the front of the cache, through the deeper
// levels where the first cannot tell.
inline uint32_t lookupentry(const uint32_t* entries, int firstbits, uint64_t cache) {
    uint32_t e = entries[cache >> (64 - firstbits)];
    while (e & LINK) {
        int bits = e & 31, consumed = (e >> 5) & 31;
        e = entries[((e >> 10) & 0xFFFFF) + ((cache << consumed) >> (64 - bits))];
    }
    return e;
}

// An escape entry's values with their linbits and signs, |x| and |y| up to
// 15 + 2^linbits - 1.
// Inlined so that the cache stays in registers in the decoding loop.
__attribute__((always_inline)) inline void escapevalues(uint32_t e, int linbits, CACHEDBITS* b, int* x, int* y) {
    int vx = (e >> 9) & 15, vy = (e >> 5) & 15;
    b->skip(e & 31);
    b->refill();
    if (vx == 15) vx += b->take(linbits);
    if (vx && b->take(1)) vx = -vx;
    b->refill();
    if (vy == 15) vy += b->take(linbits);
    if (vy && b->take(1)) vy = -vy;
    *x = vx;
    *y = vy;
}

inline int32_t nextsegmentend(const LAYER3GAINS* gains, int segment) {
    return segment + 1 < gains->count ? gains->end[segment] : INT_MAX;  // the last segment takes every line left
}

using kernel::PAIRGAIN;
using kernel::pairgain;
using kernel::QUADGAIN;
using kernel::quadgain;
using kernel::quadgainlanes;
using kernel::storepair;
using kernel::storequad;

}  // namespace

void layer3decodepair(int table, LAYER3BITS* bits, int* x, int* y) {
    const LAYER3HUFFCODE& h = layer3huffcodes[table];
    if (!h.code) {
        *x = *y = 0;
        return;
    }
    const LOOKUP& lookup = lookups().pair[table];
    CACHEDBITS b(bits);
    uint32_t e = lookupentry(lookup.entries.data(), lookup.firstbits, b.cache);
    if (e & ESCAPE) {
        escapevalues(e, h.linbits, &b, x, y);
    } else {
        b.skip(e & 31);
        int ix = (e >> 10) & 31, iy = (e >> 5) & 31;
        *x = (ix & 16) ? -(ix & 15) : ix;
        *y = (iy & 16) ? -(iy & 15) : iy;
    }
    bits->pos = b.pos();
}

void layer3decodequad(int table, LAYER3BITS* bits, int out[4]) {
    const LOOKUP& lookup = lookups().quad[table != 0];
    CACHEDBITS b(bits);
    uint32_t e = lookupentry(lookup.entries.data(), lookup.firstbits, b.cache);
    b.skip(e & 31);
    const float* values = lookups().quadvalues[e >> 5];
    for (int k = 0; k < 4; k++) out[k] = (int)values[k];
    bits->pos = b.pos();
}

// The spectral values of one granule and channel, requantised as they are
// decoded: line i gets sign(x) |x|^(4/3) times its segment's factor. Returns
// the number of lines that may be non-zero; the lines above are zeroed.
int layer3huffman(const LAYER3GRANULE* granule, const LAYER3BANDS* bands, int lsf, const LAYER3GAINS* gains,
                  LAYER3BITS* bits, int32_t end, float lines[LAYER3LINES + 4]) {
    int bigend = 2 * std::min(granule->bigvalues, LAYER3LINES / 2);
    int region1, region2;
    if (granule->windowswitching) {
        // 36 lines for MPEG-1; at the low sampling frequencies the end of long
        // band 8 (54, 108 at 8 kHz), or of band 6 for short blocks (36, 72)
        if (!lsf || (granule->blocktype == 2 && granule->mixedblock))
            region1 = 36;
        else
            region1 = bands->longband[granule->blocktype == 2 ? 6 : 8];
        region2 = LAYER3LINES;
    } else {
        region1 = bands->longband[std::min(granule->region0count + 1, 22)];
        region2 = bands->longband[std::min(granule->region0count + granule->region1count + 2, 22)];
    }
    int limits[3] = {std::min(region1, bigend), std::min(std::max(region1, region2), bigend), bigend};
    const LOOKUPS& all = lookups();
    const float* pow43 = layer3computed()->pow43;
    CACHEDBITS b(bits);
    int segment = 0;
    int32_t segmentend = nextsegmentend(gains, 0);
    int i = 0;
    for (int r = 0; r < 3; r++) {
        int limit = limits[r];
        int table = granule->tableselect[r];
        const LAYER3HUFFCODE& h = layer3huffcodes[table];
        if (!h.code) {  // tables 0, 4 and 14: zeros without bits
            for (; i < limit; i++) lines[i] = 0.0f;
            continue;
        }
        const LOOKUP& lookup = all.pair[table];
        const uint32_t* entries = lookup.entries.data();
        const int firstshift = 64 - lookup.firstbits;
        const int linbits = h.linbits;
        // Segment boundaries are even, so a pair never straddles one.
        while (i < limit) {
            while (i >= segmentend) segmentend = nextsegmentend(gains, ++segment);
            const float gain = gains->gain[segment];
            const PAIRGAIN splat = pairgain(gain);
            const int stop = std::min(limit, segmentend);
            for (; i < stop; i += 2) {
                b.refill();
                uint32_t e = entries[b.cache >> firstshift];
                if (__builtin_expect((e & SPECIAL) != 0, 0)) {
                    e = lookupentry(entries, lookup.firstbits, b.cache);
                    if (e & ESCAPE) {
                        // 15 + linbits can pass 8191, the end of the power
                        // table: only corrupt streams do, and they are clamped
                        int x, y;
                        escapevalues(e, linbits, &b, &x, &y);
                        float fx = pow43[std::min(std::abs(x), 8191)] * gain;
                        float fy = pow43[std::min(std::abs(y), 8191)] * gain;
                        lines[i] = x < 0 ? -fx : fx;
                        lines[i + 1] = y < 0 ? -fy : fy;
                        continue;
                    }
                }
                b.skip(e & 31);
                storepair(lines + i, all.pairvalues[e >> 5], splat);
            }
        }
    }
    int nonzero = 0;
    if (b.pos() <= end) {  // pairs that run past the granule silence it
        const LOOKUP& lookup = all.quad[granule->count1table != 0];
        const uint32_t* entries = lookup.entries.data();
        const int firstshift = 64 - lookup.firstbits;
        int32_t stop = end - (int32_t)(b.byte * 8);
        // The segment holds line i; the gain of each line of a quadruple
        // is taken apart only where the segment ends within it.
        while (i >= segmentend) segmentend = nextsegmentend(gains, ++segment);
        QUADGAIN splat = quadgain(gains->gain[segment]);
        while (i < LAYER3LINES && b.used < stop) {
            if (b.used > 32) {
                b.refill();
                stop = end - (int32_t)(b.byte * 8);
            }
            uint32_t e = entries[b.cache >> firstshift];
            b.skip(e & 31);
            const float* values = all.quadvalues[e >> 5];
            if (__builtin_expect(i + 4 <= segmentend, 1)) {
                storequad(lines + i, values, splat);
            } else {  // the quadruple reaches into the next segments
                alignas(16) float lanes[4];
                for (int k = 0; k < 4; k++) {
                    while (i + k >= segmentend) segmentend = nextsegmentend(gains, ++segment);
                    lanes[k] = gains->gain[segment];
                }
                storequad(lines + i, values, quadgainlanes(lanes));
                splat = quadgain(gains->gain[segment]);
            }
            if (b.used > stop) break;  // a quadruple that overruns the data is not kept
            i += 4;
        }
        nonzero = std::min(i, (int)LAYER3LINES);
    }
    bits->pos = b.pos();
    memset(lines + nonzero, 0, sizeof(float) * (LAYER3LINES + 4 - nonzero));
    return nonzero;
}
