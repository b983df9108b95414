// Builds layer III streams bit by bit from random but valid content: side
// information, scale factors and Huffman-coded spectra, with the features no
// encoder on this machine writes (intensity stereo, mixed blocks, every
// Huffman table). Any valid stream decodes, so an independent decoder's
// output of the same bytes is the reference.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

#include "sound/mpeg/layer3huffcodes.h"

namespace layer3gen {

// Collects bits with the highest first. bits is the exact length, while bytes is rounded up and
// its unused low bits are zero.
struct BITWRITER {
    std::vector<uint8_t> bytes;
    int bits = 0;
    // Writes the low n bits of value; n = 0 writes nothing, which callers rely on for empty
    // fields. put(5, 3) into an empty writer gives the byte 0xA0.
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; i--) {
            if ((bits & 7) == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= (uint8_t)(0x80 >> (bits & 7));
            bits++;
        }
    }
    // Goes bit by bit because the end of this writer need not be on a byte boundary. The filler
    // bits in the other writer's last byte are not copied.
    void append(const BITWRITER& other) {
        for (int i = 0; i < other.bits; i++) put((other.bytes[i >> 3] >> (7 - (i & 7))) & 1, 1);
    }
};

// modeext reaches the header in mode 1 only, and mixedblocks matters only while windowswitching
// allows short blocks.
struct OPTIONS {
    bool lsf = false;  // MPEG-2 at 24 kHz, else MPEG-1 at 48 kHz
    int mode = 1;      // 0 stereo, 1 joint stereo, 3 single channel
    int modeext = 1;   // joint stereo: bit 0 intensity, bit 1 mid/side
    bool windowswitching = true;
    bool mixedblocks = true;
    int frames = 30;
    uint32_t seed = 1;
};

// Side information of one granule and channel, held back until the main data is coded, because
// part23length is known only then.
struct GRANULEBITS {
    int part23length, bigvalues, globalgain, scalefaccompress, windowswitching, blocktype, mixedblock;
    int tableselect[3], subblockgain[3], region0count, region1count, preflag, scalefacscale, count1table;
};

// The random generator runs on from frame to frame, so a second call of build on the same object
// would continue the sequence and give another stream.
class Generator {
public:
    explicit Generator(const OPTIONS& options) : o(options), rng(options.seed) {}

    std::vector<uint8_t> build() {
        std::vector<uint8_t> stream;
        for (int f = 0; f < o.frames; f++) frame(stream);
        return stream;
    }

private:
    const OPTIONS o;
    std::mt19937 rng;

    // Gives 0 to n - 1; n must be positive, since it is the divisor.
    int rnd(int n) { return (int)(rng() % (uint32_t)n); }

    // The 23 boundaries enclose 22 bands: band b runs from entry b up to, but not including, entry
    // b + 1.
    static const int16_t* longbands(bool lsf) {
        // 48 kHz and 24 kHz boundaries
        static const int16_t mpeg1[23] = {0,  4,  8,   12,  16,  20,  24,  30,  36,  42,  50, 60,
                                          72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576};
        static const int16_t mpeg2[23] = {0,   6,   12,  18,  24,  30,  36,  44,  54,  66,  80, 96,
                                          114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576};
        return lsf ? mpeg2 : mpeg1;
    }

    // Settles the block types first, then codes the main data and finally writes the side
    // information that describes it.
    void frame(std::vector<uint8_t>& stream) {
        int channels = o.mode == 3 ? 1 : 2;
        int granules = o.lsf ? 1 : 2;
        // A frame holds 1152 samples in MPEG-1 and 576 in MPEG-2: 144 * 320000 / 48000 = 960 bytes
        // and 72 * 160000 / 24000 = 480.
        int length = o.lsf ? 480 : 960;  // 160 kbit/s at 24 kHz, 320 kbit/s at 48 kHz
        int sidelength = o.lsf ? (channels == 1 ? 9 : 17) : (channels == 1 ? 17 : 32);
        // An equal share for each granule and channel, so their sum fits the frame. MPEG-1 stereo
        // gets (960 - 4 - 32) * 8 / 4 = 1848 bits.
        int budget = (length - 4 - sidelength) * 8 / (granules * channels);
        GRANULEBITS info[2][2];
        // Block types first: joint stereo wants the same in both channels,
        // and scale factor reuse is off in a channel that has short blocks.
        int scfsi[2] = {o.lsf ? 0 : rnd(16), o.lsf ? 0 : rnd(16)};
        for (int gr = 0; gr < granules; gr++) {
            for (int ch = 0; ch < channels; ch++) {
                GRANULEBITS* g = &info[gr][ch];
                // Channel 0 of the same granule is already filled in, because the inner loop runs
                // over the channels.
                if (ch == 1 && o.mode == 1) {
                    g->windowswitching = info[gr][0].windowswitching;
                    g->blocktype = info[gr][0].blocktype;
                    g->mixedblock = info[gr][0].mixedblock;
                } else {
                    g->windowswitching = o.windowswitching && rnd(2);
                    // Type 2 is listed twice, so about half of the window-switched granules have
                    // short blocks.
                    static const int types[4] = {1, 2, 2, 3};
                    g->blocktype = g->windowswitching ? types[rnd(4)] : 0;
                    g->mixedblock = g->blocktype == 2 && o.mixedblocks && rnd(2);
                }
                // One short granule is enough to turn reuse off for the channel. This loop ends
                // before any scale factor is written, so both granules see the final value.
                if (g->blocktype == 2) scfsi[ch] = 0;
            }
        }
        BITWRITER main;
        for (int gr = 0; gr < granules; gr++) {
            for (int ch = 0; ch < channels; ch++) {
                BITWRITER part;
                // A granule that is too long is drawn afresh, in a new writer but with the same
                // block type. The 4096 is the limit of the 12-bit length field.
                do {
                    part = BITWRITER();
                    granule(&info[gr][ch], gr, ch, scfsi[ch], part);
                } while (part.bits > budget || part.bits >= 4096);
                info[gr][ch].part23length = part.bits;
                // A granule without bits must say so in its scale factor
                // field too (decoders treat the combination as an error).
                if (part.bits == 0) info[gr][ch].scalefaccompress = 0;
                // Granules follow one another without alignment to bytes.
                main.append(part);
            }
        }
        BITWRITER header;
        header.put(0xFFF, 12);
        header.put(o.lsf ? 0 : 1, 1);
        header.put(1, 2);   // layer III
        header.put(1, 1);   // no CRC
        header.put(14, 4);  // 320 or 160 kbit/s
        header.put(1, 2);   // 48 or 24 kHz
        header.put(0, 2);   // no padding, private bit
        header.put(o.mode, 2);
        header.put(o.mode == 1 ? o.modeext : 0, 2);
        header.put(0, 4);
        BITWRITER side;
        // Zero means that no data is taken from earlier frames, so a frame can be decoded by
        // itself.
        side.put(0, o.lsf ? 8 : 9);  // main data begins in this frame
        // The private bits fill the side information to whole bytes: in MPEG-1 stereo 9 + 3 + 8 +
        // 4 * 59 = 256 bits, or 32 bytes.
        side.put(0, o.lsf ? (channels == 1 ? 1 : 2) : (channels == 1 ? 5 : 3));
        if (!o.lsf)
            for (int ch = 0; ch < channels; ch++) side.put(scfsi[ch], 4);
        for (int gr = 0; gr < granules; gr++) {
            for (int ch = 0; ch < channels; ch++) {
                const GRANULEBITS& g = info[gr][ch];
                side.put(g.part23length, 12);
                side.put(g.bigvalues, 9);
                side.put(g.globalgain, 8);
                side.put(g.scalefaccompress, o.lsf ? 9 : 4);
                side.put(g.windowswitching, 1);
                // Both branches write 22 bits, so the side information has the same size for any
                // block type. The first sends no region counts and only two tables, since region 2
                // is then empty.
                if (g.windowswitching) {
                    side.put(g.blocktype, 2);
                    side.put(g.mixedblock, 1);
                    side.put(g.tableselect[0], 5);
                    side.put(g.tableselect[1], 5);
                    for (int w = 0; w < 3; w++) side.put(g.subblockgain[w], 3);
                } else {
                    for (int r = 0; r < 3; r++) side.put(g.tableselect[r], 5);
                    side.put(g.region0count, 4);
                    side.put(g.region1count, 3);
                }
                if (!o.lsf) side.put(g.preflag, 1);
                side.put(g.scalefacscale, 1);
                side.put(g.count1table, 1);
            }
        }
        // Header and side information end on byte boundaries, so they can be joined as bytes.
        std::vector<uint8_t> bytes = header.bytes;
        bytes.insert(bytes.end(), side.bytes.begin(), side.bytes.end());
        bytes.insert(bytes.end(), main.bytes.begin(), main.bytes.end());
        // Zeros fill the frame to its fixed length. The budget above guarantees that this does not
        // cut off data.
        bytes.resize(length, 0);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }

    // Draws scalefaccompress, derives the field widths from it and writes random fields of those
    // widths.
    void scalefactors(GRANULEBITS* g, int gr, int ch, int scfsi, BITWRITER& out) {
        auto write = [&](int count, int slen) {
            for (int k = 0; k < count; k++) out.put(slen ? rnd(1 << slen) : 0, slen);
        };
        if (!o.lsf) {
            static const uint8_t slen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                                                {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};
            // MPEG-1 intensity positions above 7 have no defined ratio:
            // keep the right channel's fields within three bits
            bool intensityright = ch == 1 && o.mode == 1 && (o.modeext & 1);
            // The last two of the 16 entries have a width of 4 bits, so 14 choices keep the right
            // channel at 3 bits or fewer.
            g->scalefaccompress = rnd(intensityright ? 14 : 16);
            int s1 = slen[0][g->scalefaccompress], s2 = slen[1][g->scalefaccompress];
            if (g->blocktype == 2) {
                if (g->mixedblock) {
                    // Eight long bands come first, then three short bands of three windows. With
                    // the 18 fields below that makes 35, against 36 for pure short blocks.
                    write(8, s1);
                    write(9, s1);
                } else {
                    write(18, s1);
                }
                write(18, s2);
                return;
            }
            static const int groupsize[4] = {6, 5, 5, 5};
            // The second granule leaves out a group whose reuse bit is set, with bit 8 for the
            // first group; the decoder then keeps the first granule's values.
            for (int group = 0; group < 4; group++)
                if (gr == 0 || !(scfsi & (8 >> group))) write(groupsize[group], group < 2 ? s1 : s2);
            return;
        }
        // Indexed by row, block form and group. The rows split the same totals differently: 21
        // fields for long blocks, 36 for short and 33 for mixed.
        static const uint8_t counts[6][3][4] = {
            {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},       {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
            {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
            {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},     {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}}};
        int c = g->scalefaccompress = rnd(512);
        int slen[4] = {0, 0, 0, 0}, row;
        if (ch == 1 && o.mode == 1 && (o.modeext & 1)) {
            // The right channel of intensity stereo has its own split and does not use the lowest
            // bit for the widths. i = 100 gives 100 / 36 = 2, 28 / 6 = 4 and 28 % 6 = 4.
            int i = c >> 1;
            if (i < 180) {
                slen[0] = i / 36, slen[1] = i % 36 / 6, slen[2] = i % 36 % 6, row = 3;
            } else if (i < 244) {
                i -= 180;
                slen[0] = (i & 63) >> 4, slen[1] = (i & 15) >> 2, slen[2] = i & 3, row = 4;
            } else {
                i -= 244;
                slen[0] = i / 3, slen[1] = i % 3, row = 5;
            }
        } else if (c < 400) {
            // c = 250 gives c >> 4 = 15 and c & 15 = 10, so the widths are 3, 0, 2 and 2.
            slen[0] = (c >> 4) / 5, slen[1] = (c >> 4) % 5, slen[2] = (c & 15) >> 2, slen[3] = c & 3, row = 0;
        } else if (c < 500) {
            c -= 400;
            slen[0] = (c >> 2) / 5, slen[1] = (c >> 2) % 5, slen[2] = c & 3, row = 1;
        } else {
            c -= 500;
            slen[0] = c / 3, slen[1] = c % 3, row = 2;
        }
        int form = g->blocktype == 2 ? (g->mixedblock ? 2 : 1) : 0;
        for (int group = 0; group < 4; group++) write(counts[row][form][group], slen[group]);
    }

    // Writes in the order naivepair reads. Without a code nothing is written; randomvalue returns
    // zero for such tables, so no value is lost.
    void pair(int table, int x, int y, BITWRITER& out) {
        const LAYER3HUFFCODE& h = layer3huffcodes[table];
        if (!h.code) return;
        int ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
        int cx = ax < 15 ? ax : 15, cy = ay < 15 ? ay : 15;
        out.put(h.code[cx * h.xlen + cy], h.length[cx * h.xlen + cy]);
        if (h.linbits && cx == 15) out.put(ax - 15, h.linbits);
        if (ax) out.put(x < 0, 1);
        if (h.linbits && cy == 15) out.put(ay - 15, h.linbits);
        if (ay) out.put(y < 0, 1);
    }

    // A third of the values are zero outright. Escapes use at most 6 of the linbits, so a
    // magnitude stays at or below 15 + 63 = 78 even in tables that allow more.
    int randomvalue(int table) {
        const LAYER3HUFFCODE& h = layer3huffcodes[table];
        if (!h.code || rnd(3) == 0) return 0;
        int top = h.xlen - 1;
        int v = rnd(top + 1);
        if (h.linbits && v == 15) v += rnd(1 << (h.linbits < 6 ? h.linbits : 6));
        return rnd(2) ? -v : v;
    }

    // Scale factors go out first, then pairs, then quadruples, which is the order of the main
    // data. Every setting except the block type is drawn anew on each attempt.
    void granule(GRANULEBITS* g, int gr, int ch, int scfsi, BITWRITER& out) {
        static const int tables[] = {0,  1,  2,  3,  5,  6,  7,  8,  9,  10, 11, 12, 13, 15, 16,
                                     17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
        if (g->windowswitching) {
            for (int w = 0; w < 3; w++) g->subblockgain[w] = rnd(3);
            g->region0count = g->region1count = 0;
        } else {
            g->subblockgain[0] = g->subblockgain[1] = g->subblockgain[2] = 0;
            g->region0count = rnd(16);
            g->region1count = rnd(8);
        }
        for (int r = 0; r < 3; r++) g->tableselect[r] = tables[rnd(sizeof tables / sizeof tables[0])];
        if (g->windowswitching) g->tableselect[2] = 0;
        // A global gain of 210 is unity, and four steps are a factor of two. 164, the highest
        // drawn, scales by 2^-11.5, which keeps the output small.
        g->globalgain = 140 + rnd(25);
        g->preflag = o.lsf ? 0 : rnd(2);
        g->scalefacscale = rnd(2);
        g->count1table = rnd(2);
        scalefactors(g, gr, ch, scfsi, out);

        // The right channel of an intensity-coded granule keeps its data low.
        bool intensityright = ch == 1 && o.mode == 1 && (o.modeext & 1);
        int pairs = intensityright ? rnd(40) : rnd(140);
        int quads = rnd(intensityright ? 4 : 40);
        g->bigvalues = pairs;
        const int16_t* bands = longbands(o.lsf);
        int region1, region2;
        if (g->windowswitching) {
            region1 = o.lsf && g->blocktype != 2 ? 54 : 36;
            region2 = 576;
        } else {
            int a = g->region0count + 1, b = g->region0count + g->region1count + 2;
            region1 = bands[a < 22 ? a : 22];
            region2 = bands[b < 22 ? b : 22];
        }
        for (int i = 0; i < 2 * pairs; i += 2) {
            int table = g->tableselect[i < region1 ? 0 : i < region2 ? 1 : 2];
            pair(table, randomvalue(table), randomvalue(table), out);
        }
        // A quadruple must end within the 576 lines. With the ranges above the last one ends at 2
        // * 139 + 4 * 39 = 434 at most, so the limit matters if they are raised.
        for (int q = 0; q < quads && 2 * pairs + 4 * q + 4 <= 576; q++) {
            int v[4], index = 0;
            for (int k = 0; k < 4; k++) {
                v[k] = rnd(3) ? 0 : (rnd(2) ? -1 : 1);
                // The first line becomes the highest bit: 0, -1, 0, 1 gives 0101 = 5. Signs are
                // left out and follow the code word.
                index = index << 1 | (v[k] != 0);
            }
            if (g->count1table)
                out.put(15 - index, 4);
            else
                out.put(layer3count1codeA[index], layer3count1lengthA[index]);
            for (int k = 0; k < 4; k++)
                if (v[k]) out.put(v[k] < 0, 1);
        }
    }
};

inline std::vector<uint8_t> build(const OPTIONS& options) { return Generator(options).build(); }

}  // namespace layer3gen
