// Huffman decoding of the spectral values: big-value pairs in up to three
// regions, then count1 quadruples up to the end of the granule's data.
#include "sound/mpeg/layer3_huffman.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "sound/mpeg/layer3_huffcodes.h"
#include "sound/mpeg/layer3_internal.h"
#include "sound/mpeg/layer3_tables.h"

// Lookup entries: a leaf holds the code's remaining length (bits 8-12), x
// (bits 4-7) and y (bits 0-3); a link (bit 31) holds the next level's index
// width (bits 16-20) and its first entry (bits 0-15).
namespace {

enum : uint32_t { LINK = 0x80000000u };

struct CODE {
    uint32_t code;
    int length;
    uint8_t value;
};

struct LOOKUP {
    std::vector<uint32_t> entries;
    int firstbits = 0;
};

void buildlevel(std::vector<uint32_t>& out, size_t base, int bits, const std::vector<CODE>& codes) {
    std::vector<std::vector<CODE>> deeper(size_t(1) << bits);
    for (const CODE& c : codes) {
        if (c.length <= bits) {
            uint32_t first = c.code << (bits - c.length);
            for (uint32_t k = 0; k < (1u << (bits - c.length)); k++)
                out[base + first + k] = (uint32_t)c.length << 8 | c.value;
        } else {
            int rest = c.length - bits;
            deeper[c.code >> rest].push_back({c.code & ((1u << rest) - 1), rest, c.value});
        }
    }
    for (size_t prefix = 0; prefix < deeper.size(); prefix++) {
        if (deeper[prefix].empty()) continue;
        int maxlength = 0;
        for (const CODE& c : deeper[prefix]) maxlength = std::max(maxlength, c.length);
        int subbits = std::min(maxlength, 6);
        size_t sub = out.size();
        out.resize(sub + (size_t(1) << subbits), 1u << 8);  // unused codes: one bit, value 0
        out[base + prefix] = LINK | (uint32_t)subbits << 16 | (uint32_t)sub;
        buildlevel(out, sub, subbits, deeper[prefix]);
    }
}

LOOKUP buildlookup(const std::vector<CODE>& codes) {
    LOOKUP lookup;
    int maxlength = 1;
    for (const CODE& c : codes) maxlength = std::max(maxlength, c.length);
    lookup.firstbits = std::min(maxlength, 8);
    lookup.entries.assign(size_t(1) << lookup.firstbits, 1u << 8);
    buildlevel(lookup.entries, 0, lookup.firstbits, codes);
    return lookup;
}

struct LOOKUPS {
    LOOKUP pair[32];
    LOOKUP count1a;
};

LOOKUPS buildall() {
    LOOKUPS all;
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
        std::vector<CODE> codes;
        for (int x = 0; x < h.xlen; x++)
            for (int y = 0; y < h.xlen; y++)
                codes.push_back({h.code[x * h.xlen + y], h.length[x * h.xlen + y], (uint8_t)(x << 4 | y)});
        all.pair[t] = buildlookup(codes);
    }
    std::vector<CODE> quads;
    for (int v = 0; v < 16; v++) quads.push_back({layer3count1codeA[v], layer3count1lengthA[v], (uint8_t)v});
    all.count1a = buildlookup(quads);
    return all;
}

const LOOKUPS& lookups() {
    static const LOOKUPS all = buildall();
    return all;
}

// Follows the lookup levels for the code at the front of `window`; returns the
// leaf and adds the code's length to *used.
inline uint32_t lookupcode(const LOOKUP& lookup, uint32_t window, int* used) {
    const uint32_t* entries = lookup.entries.data();
    int bits = lookup.firstbits;
    uint32_t e = entries[window >> (32 - bits)];
    int consumed = 0;
    while (e & LINK) {
        consumed += bits;
        window <<= bits;
        bits = (e >> 16) & 31;
        e = entries[(e & 0xFFFF) + (window >> (32 - bits))];
    }
    *used = consumed + ((e >> 8) & 31);
    return e;
}

}  // namespace

void layer3decodepair(int table, LAYER3BITS* bits, int* x, int* y) {
    const LAYER3HUFFCODE& h = layer3huffcodes[table];
    if (!h.code) {
        *x = *y = 0;
        return;
    }
    int used;
    uint32_t e = lookupcode(lookups().pair[table], layer3peekbits(bits), &used);
    bits->pos += used;
    int vx = (e >> 4) & 15, vy = e & 15;
    if (h.linbits) {
        if (vx == 15) vx += layer3getbits(bits, h.linbits);
        if (vx && layer3getbits(bits, 1)) vx = -vx;
        if (vy == 15) vy += layer3getbits(bits, h.linbits);
        if (vy && layer3getbits(bits, 1)) vy = -vy;
    } else {
        uint32_t signs = layer3peekbits(bits);
        int n = 0;
        if (vx && (signs >> 31)) vx = -vx;
        if (vx) signs <<= 1, n++;
        if (vy && (signs >> 31)) vy = -vy;
        if (vy) n++;
        bits->pos += n;
    }
    *x = vx;
    *y = vy;
}

void layer3decodequad(int table, LAYER3BITS* bits, int out[4]) {
    uint32_t window = layer3peekbits(bits);
    int used;
    int v;
    if (table == 0) {
        v = lookupcode(lookups().count1a, window, &used) & 15;
    } else {
        v = 15 - (window >> 28);
        used = 4;
    }
    window <<= used;
    for (int k = 0; k < 4; k++) {
        int value = (v >> (3 - k)) & 1;
        if (value) {
            if (window >> 31) value = -1;
            window <<= 1;
            used++;
        }
        out[k] = value;
    }
    bits->pos += used;
}

// The spectral values of one granule and channel, requantised as they are
// decoded: line i gets sign(x) |x|^(4/3) times its segment's factor. The
// pair loop keeps the bit position in a local and takes sign bits from the
// same 32-bit window as the code word where no linbits intervene. Returns
// the number of lines that may be non-zero; the lines above are zeroed.
int layer3huffman(const LAYER3GRANULE* granule, const LAYER3BANDS* bands, int lsf, const LAYER3GAINS* gains,
                  LAYER3BITS* bits, int32_t end, float lines[LAYER3LINES + 4]) {
    int bigend = 2 * std::min(granule->bigvalues, LAYER3LINES / 2);
    int region1, region2;
    if (granule->windowswitching) {
        region1 = lsf && granule->blocktype != 2 ? 54 : 36;
        region2 = LAYER3LINES;
    } else {
        region1 = bands->longband[std::min(granule->region0count + 1, 22)];
        region2 = bands->longband[std::min(granule->region0count + granule->region1count + 2, 22)];
    }
    int limits[3] = {std::min(region1, bigend), std::min(std::max(region1, region2), bigend), bigend};
    const LOOKUPS& all = lookups();
    const float* pow43 = layer3computed()->pow43;
    LAYER3BITS b = *bits;
    // Segment boundaries are even, so a pair never straddles one.
    int segment = 0;
    int segmentend = gains->end[0];
    float gain = gains->gain[0];
    int i = 0;
    for (int r = 0; r < 3; r++) {
        int table = granule->tableselect[r];
        const LAYER3HUFFCODE& h = layer3huffcodes[table];
        if (!h.code) {  // tables 0, 4 and 14: zeros without bits
            for (; i < limits[r]; i++) lines[i] = 0.0f;
            continue;
        }
        const LOOKUP& lookup = all.pair[table];
        int linbits = h.linbits;
        for (; i < limits[r]; i += 2) {
            while (i >= segmentend && segment + 1 < gains->count) {
                segment++;
                segmentend = gains->end[segment];
                gain = gains->gain[segment];
            }
            uint32_t window = layer3peekbits(&b);
            int used;
            uint32_t e = lookupcode(lookup, window, &used);
            int x = (e >> 4) & 15, y = e & 15;
            float fx, fy;
            if (!linbits) {
                window <<= used;
                fx = pow43[x] * gain;
                fy = pow43[y] * gain;
                if (x) {
                    if (window >> 31) fx = -fx;
                    window <<= 1;
                    used++;
                }
                if (y) {
                    if (window >> 31) fy = -fy;
                    used++;
                }
                b.pos += used;
            } else {
                // 15 + linbits can pass 8191, the end of the power table:
                // only corrupt streams do, and they are clamped
                b.pos += used;
                if (x == 15) x = std::min(x + (int)layer3getbits(&b, linbits), 8191);
                fx = pow43[x] * gain;
                if (x && layer3getbits(&b, 1)) fx = -fx;
                if (y == 15) y = std::min(y + (int)layer3getbits(&b, linbits), 8191);
                fy = pow43[y] * gain;
                if (y && layer3getbits(&b, 1)) fy = -fy;
            }
            lines[i] = fx;
            lines[i + 1] = fy;
        }
    }
    int nonzero = 0;
    if (b.pos <= end) {  // pairs that run past the granule silence it
        int table = granule->count1table;
        while (i < LAYER3LINES && b.pos < end) {
            uint32_t window = layer3peekbits(&b);
            int used, v;
            if (table == 0) {
                v = lookupcode(all.count1a, window, &used) & 15;
            } else {
                v = 15 - (window >> 28);
                used = 4;
            }
            window <<= used;
#pragma GCC unroll 4
            for (int k = 0; k < 4; k++) {
                float value = 0.0f;
                if ((v >> (3 - k)) & 1) {
                    while (i + k >= segmentend && segment + 1 < gains->count) {
                        segment++;
                        segmentend = gains->end[segment];
                        gain = gains->gain[segment];
                    }
                    value = (window >> 31) ? -gain : gain;  // |x| = 1
                    window <<= 1;
                    used++;
                }
                lines[i + k] = value;
            }
            b.pos += used;
            if (b.pos > end) break;  // a quadruple that overruns the data is not kept
            i += 4;
        }
        nonzero = std::min(i, (int)LAYER3LINES);
    }
    bits->pos = b.pos;
    memset(lines + nonzero, 0, sizeof(float) * (LAYER3LINES + 4 - nonzero));
    return nonzero;
}
