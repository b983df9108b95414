// The layer III stages on their own: Huffman lookup against a bit-by-bit
// decode over the standard's code tables, the fast IMDCT against the plain
// formula, and alias reduction, stereo and reordering on literal vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "sound/mpeg/layer3huffcodes.h"
#include "sound/mpeg/layer3huffman.h"
#include "sound/mpeg/layer3internal.h"
#include "sound/mpeg/layer3_streamgen.h"
#include "sound/mpeg/layer3tables.h"

namespace {

// Plain bit reader to check the fast one against. It refers to the caller's vector, which must
// outlive it, and pos counts bits, not bytes.
struct NAIVEREADER {
    const std::vector<uint8_t>& bytes;
    size_t pos = 0;
    int bit() {
        // The top bit of a byte comes first: pos 10 is byte 1 shifted right by 5. Past the end the
        // bit is 0, but pos still advances.
        int b = pos / 8 < bytes.size() ? (bytes[pos / 8] >> (7 - pos % 8)) & 1 : 0;
        pos++;
        return b;
    }
    int bits(int n) {
        int v = 0;
        // The first bit read ends up highest, so 1, 0, 1 gives 5.
        for (int i = 0; i < n; i++) v = v << 1 | bit();
        return v;
    }
};

// Reads one bit at a time until the bits read equal one of the table's codes.
void naivepair(int table, NAIVEREADER& r, int* x, int* y) {
    const LAYER3HUFFCODE& h = layer3huffcodes[table];
    uint32_t code = 0;
    // Codes of up to 19 bits are tried; a longer prefix without a match ends in the failure below.
    for (int length = 1; length <= 19; length++) {
        code = code << 1 | r.bit();
        for (int i = 0; i < h.xlen * h.xlen; i++) {
            // The length has to match as well as the value, since the codes 1 and 01 both have the
            // value 1.
            if (h.length[i] == length && h.code[i] == code) {
                int vx = i / h.xlen, vy = i % h.xlen;
                // The order of the extra bits is fixed: linbits of x, sign of x, then the same for
                // y. With linbits, 15 is an escape: a further 7 and a sign bit of 1 give -22.
                // Without linbits 15 is a plain value, and zero has no sign bit.
                if (h.linbits && vx == 15) vx += r.bits(h.linbits);
                if (vx && r.bit()) vx = -vx;
                if (h.linbits && vy == 15) vy += r.bits(h.linbits);
                if (vy && r.bit()) vy = -vy;
                *x = vx;
                *y = vy;
                return;
            }
        }
    }
    // FAIL also returns, leaving x and y untouched, so the caller sets them beforehand.
    FAIL() << "no code in table " << table;
}

// A prefix code leaves no bit pattern unused exactly when the sum of 2^-length is 1: lengths 1, 2,
// 3, 3 give 1/2 + 1/4 + 1/8 + 1/8. The terms are powers of two, so the sum is exact. It looks at
// lengths only; the code words are exercised by the lookup test.
TEST(Layer3Huffman, CodeTablesAreCompletePrefixCodes) {
    for (int t = 0; t < 32; t++) {
        const LAYER3HUFFCODE& h = layer3huffcodes[t];
        if (!h.code) continue;
        double kraft = 0.0;
        for (int i = 0; i < h.xlen * h.xlen; i++) kraft += std::ldexp(1.0, -h.length[i]);
        EXPECT_DOUBLE_EQ(kraft, 1.0) << "table " << t;
    }
    // Table A of the quadruples. Table B needs no such sum, being a fixed four-bit code.
    double kraft = 0.0;
    for (int v = 0; v < 16; v++) kraft += std::ldexp(1.0, -layer3count1lengthA[v]);
    EXPECT_DOUBLE_EQ(kraft, 1.0);
}

// Checks the lookup twice: against the slow reader, which also covers the signs, and against the
// magnitudes written. The fixed seed makes a failure repeatable.
TEST(Layer3Huffman, LookupDecodeMatchesBitByBitDecode) {
    std::mt19937 rng(5);
    for (int t = 1; t < 32; t++) {
        const LAYER3HUFFCODE& h = layer3huffcodes[t];
        if (!h.code) continue;
        // Every code word at least once, then random pairs with escapes.
        layer3gen::BITWRITER w;
        std::vector<std::pair<int, int>> written;
        for (int i = 0; i < h.xlen * h.xlen + 300; i++) {
            // The first xlen * xlen rounds walk through the table in index order: with xlen 16,
            // round 35 is the pair (2, 3).
            int x = i < h.xlen * h.xlen ? i / h.xlen : (int)(rng() % h.xlen);
            int y = i < h.xlen * h.xlen ? i % h.xlen : (int)(rng() % h.xlen);
            int cx = x, cy = y;
            // cx and cy keep the value that selects the code word, while x and y grow by the
            // escape. With 4 linbits an escaped value lies between 15 and 30.
            if (h.linbits && x == 15) x += rng() % (1u << h.linbits);
            if (h.linbits && y == 15) y += rng() % (1u << h.linbits);
            w.put(h.code[cx * h.xlen + cy], h.length[cx * h.xlen + cy]);
            if (h.linbits && cx == 15) w.put(x - 15, h.linbits);
            if (x) w.put(rng() & 1, 1);
            if (h.linbits && cy == 15) w.put(y - 15, h.linbits);
            if (y) w.put(rng() & 1, 1);
            // Magnitudes only; the random signs exist just in the bit stream, which is why abs is
            // used in the comparison.
            written.push_back({x, y});
        }
        std::vector<uint8_t> padded = w.bytes;
        // Eight spare bytes follow the data, so a load of several bytes at the last code word
        // stays inside the vector. The size handed to LAYER3BITS leaves them out.
        padded.resize(padded.size() + 8, 0);
        LAYER3BITS bits = {padded.data(), (int32_t)w.bytes.size(), 0};
        NAIVEREADER naive{w.bytes};
        for (size_t i = 0; i < written.size(); i++) {
            int fx, fy, nx = 0, ny = 0;
            layer3decodepair(t, &bits, &fx, &fy);
            naivepair(t, naive, &nx, &ny);
            ASSERT_EQ(fx, nx) << "table " << t << " pair " << i;
            ASSERT_EQ(fy, ny) << "table " << t << " pair " << i;
            ASSERT_EQ(std::abs(fx), written[i].first);
            ASSERT_EQ(std::abs(fy), written[i].second);
            // Comparing positions after each pair reports a wrong code length at the pair that
            // caused it, not at some later one.
            ASSERT_EQ((size_t)bits.pos, naive.pos);
        }
    }
}

// Bit 8 of v stands for the first of the four lines. v = 5 (0101) therefore sets the second and
// fourth, both at odd positions, and must decode to 0, -1, 0, -1.
TEST(Layer3Huffman, Count1Quadruples) {
    for (int table = 0; table < 2; table++) {
        layer3gen::BITWRITER w;
        for (int v = 0; v < 16; v++) {
            // Table B is the complement of v in four bits, so v = 0 is written as 1111.
            if (table)
                w.put(15 - v, 4);
            else
                w.put(layer3count1codeA[v], layer3count1lengthA[v]);
            for (int k = 0; k < 4; k++)
                if (v & (8 >> k)) w.put(k & 1, 1);  // odd positions negative
        }
        std::vector<uint8_t> padded = w.bytes;
        padded.resize(padded.size() + 8, 0);
        LAYER3BITS bits = {padded.data(), (int32_t)w.bytes.size(), 0};
        for (int v = 0; v < 16; v++) {
            int out[4];
            layer3decodequad(table, &bits, out);
            for (int k = 0; k < 4; k++) EXPECT_EQ(out[k], (v & (8 >> k)) ? (k & 1 ? -1 : 1) : 0) << v << " " << k;
        }
        EXPECT_EQ(bits.pos, w.bits);
    }
}

// The whole granule loop against values written by hand: three regions on
// different tables (escapes with linbits included), then count1 quadruples,
// each line scaled by the gain of its segment, also where a quadruple
// crosses a segment boundary (bands end at lines 30, 62, 74, ...).
TEST(Layer3Huffman, GranuleLoopMatchesWrittenValuesOnEveryTable) {
    std::mt19937 rng(23);
    const float* pow43 = layer3computed()->pow43;
    const LAYER3BANDS* bands = layer3bands(0);
    for (int t = 1; t < 32; t++) {
        if (!layer3huffcodes[t].code) continue;
        LAYER3GRANULE g = {};
        g.bigvalues = 120 + (int)(rng() % 60);
        g.region0count = 7;  // region 1 from line 36
        g.region1count = 3;  // region 2 from line 74
        g.tableselect[0] = t;
        g.tableselect[1] = (t * 7) % 32;  // tables 0, 4 and 14 (no bits) among them
        // Tables 16 to 31 are those with linbits, so region 2 covers the escapes in every round.
        g.tableselect[2] = 16 + (t % 16);
        g.count1table = t & 1;
        LAYER3GAINS gains;
        gains.count = 22;
        for (int b = 0; b < 22; b++) {
            gains.end[b] = bands->longband[b + 1];
            // Random gains between 2^-19 and 2 make it very likely that a gain taken from a
            // neighbouring segment shows up as a wrong line.
            gains.gain[b] = std::ldexp(1.0f + (float)(rng() % 1000) / 1000.0f, -(int)(rng() % 20));
        }
        auto gainat = [&](int line) {
            int b = 0;
            while (b + 1 < gains.count && line >= gains.end[b]) b++;
            return gains.gain[b];
        };
        layer3gen::BITWRITER w;
        std::vector<float> expected(LAYER3LINES + 4, 0.0f);
        int bigend = 2 * g.bigvalues;
        for (int i = 0; i < bigend; i += 2) {
            int table = g.tableselect[i < 36 ? 0 : i < 74 ? 1 : 2];
            const LAYER3HUFFCODE& h = layer3huffcodes[table];
            // A table without a code writes no bits, and its lines are expected to stay zero.
            if (!h.code) continue;
            int xy[2], cxy[2];
            for (int k = 0; k < 2; k++) {
                cxy[k] = xy[k] = (int)(rng() % h.xlen);
                if (h.linbits && xy[k] == 15) xy[k] += (int)(rng() % (1u << h.linbits));
            }
            w.put(h.code[cxy[0] * h.xlen + cxy[1]], h.length[cxy[0] * h.xlen + cxy[1]]);
            for (int k = 0; k < 2; k++) {
                if (h.linbits && cxy[k] == 15) w.put(xy[k] - 15, h.linbits);
                bool negative = rng() & 1;
                if (xy[k]) w.put(negative, 1);
                // With 13 linbits a value can reach 15 + 8191 = 8206. Values above 8191 are
                // expected to use the entry for 8191.
                float v = pow43[std::min(xy[k], 8191)] * gainat(i + k);
                expected[i + k] = xy[k] && negative ? -v : v;
            }
        }
        // The quadruples must fit into the lines left over: after 179 pairs (576 - 358) / 4 = 54
        // remain, though up to 59 may be drawn.
        int quads = std::min(20 + (int)(rng() % 40), (LAYER3LINES - 2 * g.bigvalues) / 4);
        for (int q = 0; q < quads; q++) {
            int v = (int)(rng() % 16);
            if (g.count1table)
                w.put(15 - v, 4);
            else
                w.put(layer3count1codeA[v], layer3count1lengthA[v]);
            for (int k = 0; k < 4; k++) {
                if (!(v & (8 >> k))) continue;
                bool negative = rng() & 1;
                w.put(negative, 1);
                // A count1 value is 1 or -1, and 1 to the power 4/3 is 1, so the line equals its
                // gain.
                expected[bigend + 4 * q + k] = negative ? -gainat(bigend + 4 * q + k) : gainat(bigend + 4 * q + k);
            }
        }
        // Taken before the extra bits are written. The decoder has to stop here, although more
        // bits that look like quadruples follow.
        int end = w.bits;
        w.put(0x5A5A5, 20);  // the next granule's data
        std::vector<uint8_t> padded = w.bytes;
        padded.resize(padded.size() + 8, 0);
        LAYER3BITS bits = {padded.data(), (int32_t)w.bytes.size(), 0};
        float lines[LAYER3LINES + 4];
        int nonzero = layer3huffman(&g, bands, 0, &gains, &bits, end, lines);
        // The result counts lines up to the end of the last quadruple, even if that quadruple is
        // all zeros.
        ASSERT_EQ(nonzero, bigend + 4 * quads) << "table " << t;
        EXPECT_EQ(bits.pos, end) << "table " << t;
        // lines was not initialised, so this also requires the decoder to clear everything above
        // the data, the four extra lines included.
        for (int i = 0; i < LAYER3LINES + 4; i++) ASSERT_EQ(lines[i], expected[i]) << "table " << t << " line " << i;
    }
}

TEST(Layer3Huffman, LastQuadrupleIsKeptOnlyIfItEndsWithinTheGranule) {
    // Two count1 quadruples of table B, v = 1 and positive: 0111 0, twice.
    layer3gen::BITWRITER w;
    for (int q = 0; q < 2; q++) {
        // 15 - 8 = 0111 marks the first line of the quadruple. With its sign bit it takes 5 bits,
        // so the two end at bits 5 and 10.
        w.put(15 - 8, 4);
        w.put(0, 1);
    }
    std::vector<uint8_t> padded = w.bytes;
    padded.resize(padded.size() + 8, 0xFF);  // what follows is another granule's data
    LAYER3GRANULE g = {};
    g.count1table = 1;
    // A single segment over the whole spectrum, so a value of 1 comes out as 0.5.
    LAYER3GAINS gains = {1, {LAYER3LINES}, {0.5f}};
    float lines[LAYER3LINES + 4];
    // With an end of 10 both quadruples fit. With 9 the second one's sign bit lies beyond the end,
    // so its lines must be zero although the bits can be read.
    for (int end : {10, 9}) {
        // The size covers the padding here, so it is the end argument that has to stop the decoder
        // and not the end of the buffer.
        LAYER3BITS bits = {padded.data(), (int32_t)padded.size(), 0};
        int nonzero = layer3huffman(&g, layer3bands(0), 0, &gains, &bits, end, lines);
        EXPECT_EQ(nonzero, end == 10 ? 8 : 4) << end;
        EXPECT_EQ(lines[0], 0.5f);
        EXPECT_EQ(lines[4], end == 10 ? 0.5f : 0.0f);
    }
}

TEST(Layer3Huffman, ReadsPastTheEndGiveZerosAndAreDetected) {
    uint8_t data[1 + 8] = {0xFF};
    LAYER3BITS bits = {data, 1, 0};
    EXPECT_EQ(layer3getbits(&bits, 4), 15u);
    EXPECT_FALSE(layer3bitsoverrun(&bits));
    // Four one bits are left, and eight zeros are supplied for the missing ones: 1111 0000 0000.
    // The position is now 16 in a buffer of 8 bits.
    EXPECT_EQ(layer3getbits(&bits, 12), 0xF00u);
    EXPECT_TRUE(layer3bitsoverrun(&bits));
    bits.pos = 1 << 20;  // far beyond: still zeros, no read outside the buffer
    EXPECT_EQ(layer3getbits(&bits, 24), 0u);
}

// x[n] = sum X[k] cos(pi / 2N (2n + 1 + N/2)(2k + 1)), N = 36 or 12
void naiveimdct(const float* in, int n, double* out) {
    for (int i = 0; i < n; i++) {
        double sum = 0.0;
        // n is the output length, so 18 lines give 36 values and 6 give 12. No scale factor is
        // applied, and the sum runs in double precision to serve as the reference.
        for (int k = 0; k < n / 2; k++) sum += in[k] * cos(M_PI / (2 * n) * (2 * i + 1 + n / 2) * (2 * k + 1));
        out[i] = sum;
    }
}

// One granule of one subband through the plain transform and window.
void naivegranule(int blocktype, const float* lines, double result[36]) {
    const LAYER3COMPUTED* t = layer3computed();
    // Types 0, 1 and 3 share the 36-point transform and differ only in the window.
    if (blocktype != 2) {
        naiveimdct(lines, 36, result);
        for (int i = 0; i < 36; i++) result[i] *= t->window[blocktype][i];
        return;
    }
    for (int i = 0; i < 36; i++) result[i] = 0.0;
    // The three short transforms start at 6, 12 and 18 and are 12 long, so neighbours overlap by
    // six and are added. Values 0 to 5 and 30 to 35 stay zero.
    for (int w = 0; w < 3; w++) {
        float in[6];
        double out[12];
        for (int k = 0; k < 6; k++) in[k] = lines[3 * k + w];
        naiveimdct(in, 12, out);
        for (int i = 0; i < 12; i++) result[6 + 6 * w + i] += out[i] * t->window[2][i];
    }
}

TEST(Layer3Imdct, MatchesPlainTransformWithOverlapAndInversion) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    struct CASE {
        int blocktype, mixed;
    } cases[] = {{0, 0}, {1, 0}, {3, 0}, {2, 0}, {2, 1}};
    for (const CASE& c : cases) {
        LAYER3GRANULE g = {};
        g.blocktype = c.blocktype;
        g.mixedblock = c.mixed;
        g.windowswitching = c.blocktype != 0;
        float overlap[18][32] = {};
        double expectedoverlap[32][18] = {};
        // Both overlap buffers start at zero, so granules two and three are the ones that test
        // what was carried over.
        for (int granule = 0; granule < 3; granule++) {
            float lines[LAYER3LINES];
            for (float& v : lines) v = value(rng);
            float out[18][32];
            layer3imdct(&g, lines, 32, overlap, out);
            for (int sb = 0; sb < 32; sb++) {
                // In a mixed block the two lowest subbands are transformed as long blocks with the
                // normal window.
                int type = c.mixed && sb < 2 ? 0 : c.blocktype;
                double result[36];
                naivegranule(type, lines + 18 * sb, result);
                for (int n = 0; n < 18; n++) {
                    double expected = result[n] + expectedoverlap[sb][n];
                    // Odd slots of odd subbands change sign for the synthesis filter bank. This
                    // follows the overlap addition; the stored half keeps its sign.
                    if ((sb & 1) && (n & 1)) expected = -expected;
                    ASSERT_NEAR(out[n][sb], expected, 2e-5) << c.blocktype << " " << sb << " " << n;
                    // The second half waits for the next granule. It may be stored only after the
                    // old value has been used above.
                    expectedoverlap[sb][n] = result[18 + n];
                }
            }
        }
    }
}

TEST(Layer3Imdct, SubbandsAboveTheDataPassTheOverlapOnAndClearIt) {
    LAYER3GRANULE g = {};
    float lines[LAYER3LINES] = {};
    float overlap[18][32];
    for (int n = 0; n < 18; n++)
        for (int sb = 0; sb < 32; sb++) overlap[n][sb] = 1.0f;
    float out[18][32];
    // With zero subbands of data nothing is transformed, so the output is the old overlap alone.
    layer3imdct(&g, lines, 0, overlap, out);
    EXPECT_EQ(out[0][0], 1.0f);
    EXPECT_EQ(out[1][1], -1.0f);  // odd subband, odd slot: inverted
    EXPECT_EQ(overlap[5][7], 0.0f);
}

TEST(Layer3Alias, ButterfliesAtEachBoundary) {
    LAYER3GRANULE g = {};
    float lines[LAYER3LINES] = {};
    lines[17] = 1.0f;  // just below the first boundary
    lines[36] = 1.0f;  // just above the second
    layer3alias(&g, lines, 32);
    EXPECT_NEAR(lines[17], 0.857492926f, 1e-6);   // cs[0]
    EXPECT_NEAR(lines[18], -0.514495755f, 1e-6);  // ca[0]
    EXPECT_NEAR(lines[36], 0.857492926f, 1e-6);
    EXPECT_NEAR(lines[35], 0.514495755f, 1e-6);  // -ca[0]

    float shortlines[LAYER3LINES] = {};
    shortlines[17] = 1.0f;
    g.blocktype = 2;
    layer3alias(&g, shortlines, 32);
    EXPECT_EQ(shortlines[17], 1.0f);  // no butterflies for short blocks
    g.mixedblock = 1;
    float mixed[LAYER3LINES] = {};
    mixed[17] = mixed[35] = 1.0f;
    layer3alias(&g, mixed, 32);
    EXPECT_NE(mixed[17], 1.0f);  // the first boundary only
    EXPECT_EQ(mixed[35], 1.0f);
}

TEST(Layer3Reorder, ShortBandsInterleaveTheirWindows) {
    LAYER3GRANULE g = {};
    g.blocktype = 2;
    const LAYER3BANDS* bands = layer3bands(0);  // 44.1 kHz: band 0 is 4 lines per window
    float lines[LAYER3LINES];
    // Each line holds its own index, so a value after the call tells where it came from.
    for (int i = 0; i < LAYER3LINES; i++) lines[i] = (float)i;
    layer3reorder(&g, bands, lines);
    // band 0: windows 0..2 at 0-3, 4-7, 8-11 become 0 4 8 1 5 9 2 6 10 3 7 11
    const float expected[12] = {0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11};
    for (int i = 0; i < 12; i++) EXPECT_EQ(lines[i], expected[i]);
    // band 12 (192 lines at 3 * 136 = 408, 56 per window)
    EXPECT_EQ(lines[408 + 1], 408 + 56);
    g.mixedblock = 1;
    for (int i = 0; i < LAYER3LINES; i++) lines[i] = (float)i;
    layer3reorder(&g, bands, lines);
    EXPECT_EQ(lines[11], 11.0f);  // the long part stays
    EXPECT_EQ(lines[36 + 1], 36 + 4);
}

struct STEREOCASE {
    int lsf, modeext, compress;
    int position;       // right channel's factor of every band
    float left, right;  // one line above the right channel's data
};

TEST(Layer3Stereo, MidSideAndIntensityOnLiteralLines) {
    const STEREOCASE cases[] = {
        {0, 2, 0, 0, 2.0f, 1.0f},  // mid/side only
        {0, 1, 0, 2, 1.0f, 0.0f},  // MPEG-1, tan(pi/6)
        {0, 1, 0, 6, 1.0f, 0.0f},  // all to the left
        {0, 1, 0, 7, 1.0f, 0.0f},  // 7: not intensity coded
        {0, 3, 0, 7, 1.0f, 0.0f},  // 7 with mid/side on
        {1, 1, 0, 3, 1.0f, 0.0f},  // MPEG-2 odd: left 2^(-2/4)
        {1, 1, 1, 4, 1.0f, 0.0f},  // MPEG-2 even, scale 1: right 2^(-2/2)
        {1, 1, 0, 0, 1.0f, 0.0f},  // MPEG-2 position 0: both full
    };
    const float r = 0.70710678f;
    // Mid/side gives (2 + 1) / sqrt 2 and (2 - 1) / sqrt 2. Position 2 has the ratio t = 0.57735,
    // so the left gets t / (1 + t) = 0.36603 and the right 1 / (1 + t) = 0.63397. Position 7 with
    // mid/side treats the line as mid 1 and side 0, so both get 0.7071.
    const float expected[][2] = {
        {3.0f * r, 1.0f * r},
        {0.36602540f, 0.63397460f},
        {1.0f, 0.0f},
        {1.0f, 0.0f},
        {r, r},
        {0.70710678f, 1.0f},
        {1.0f, 0.5f},
        {1.0f, 1.0f},
    };
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; c++) {
        LAYER3HEADER header = {cases[c].lsf, 2, 1, cases[c].modeext, cases[c].lsf ? 3 : 0};
        LAYER3GRANULE right = {};
        right.scalefaccompress = cases[c].compress;
        LAYER3SCALEFACTORS sf = {};
        for (int b = 0; b < 23; b++) {
            sf.longband[b] = (uint8_t)cases[c].position;
            sf.illegallong[b] = 7;
        }
        float left[LAYER3LINES + 4] = {}, rightlines[LAYER3LINES + 4] = {};
        left[100] = cases[c].left;
        rightlines[100] = cases[c].right;
        int nonzero[2] = {101, cases[c].right != 0.0f ? 101 : 0};
        layer3stereo(&header, &right, layer3bands(header.sampleindex), &sf, left, rightlines, nonzero);
        EXPECT_NEAR(left[100], expected[c][0], 1e-6) << "case " << c;
        EXPECT_NEAR(rightlines[100], expected[c][1], 1e-6) << "case " << c;
        // Either channel may have gained lines from the other, so both counts must end up equal.
        EXPECT_EQ(nonzero[0], nonzero[1]);
    }
}

TEST(Layer3Stereo, IntensityStartsAboveTheRightChannelsLastBand) {
    LAYER3HEADER header = {0, 2, 1, 1, 0};
    LAYER3GRANULE right = {};
    LAYER3SCALEFACTORS sf = {};
    for (int b = 0; b < 23; b++) {
        sf.longband[b] = 6;  // all to the left where intensity applies
        sf.illegallong[b] = 7;
    }
    float left[LAYER3LINES + 4], rightlines[LAYER3LINES + 4] = {};
    for (float& v : left) v = 1.0f;
    rightlines[5] = 0.5f;  // band 1 (4..7) at 44.1 kHz holds data
    int nonzero[2] = {LAYER3LINES, 6};
    layer3stereo(&header, &right, layer3bands(0), &sf, left, rightlines, nonzero);
    EXPECT_EQ(rightlines[5], 0.5f);  // below the boundary: untouched
    EXPECT_EQ(rightlines[7], 0.0f);
    EXPECT_EQ(left[8], 1.0f);  // band 2: intensity, all left
    EXPECT_EQ(rightlines[8], 0.0f);
    EXPECT_EQ(left[500], 1.0f);  // band 21 follows band 20
}

}  // namespace
