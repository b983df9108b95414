// The ADPCM block encoder: worked blocks in the three forms, the limits of
// its quantiser, golden checksums of longer runs and round trips through
// the matching decoders.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "sound/codecs/xa/xadecode.h"
#include "sound/codecs/xa/xaencode.h"
#include "tests/sound/codecs/adpcmsignal.h"
#include "sound/codecs/samplecodec.h"

namespace {

SCOMPSTATE resetstate() {
    SCOMPSTATE s{};
    s.vagloopstart = s.vagloopend = -1;
    return s;
}

std::vector<uint8_t> encodeform(const std::vector<int16_t>& x, int form, int mask, SCOMPSTATE* state) {
    int32_t n = static_cast<int32_t>(x.size());
    std::vector<uint8_t> out(static_cast<size_t>((n + 27) / 28 * adpcmblockbytes(form)) + 1, 0xEE);
    adpcmencode(x.data(), out.data(), n, state, form, mask);
    EXPECT_EQ(out.back(), 0xEE) << "wrote past its blocks";
    out.pop_back();
    return out;
}

std::vector<uint8_t> encodeform(const std::vector<int16_t>& x, int form, int mask = 15) {
    SCOMPSTATE s = resetstate();
    return encodeform(x, form, mask, &s);
}

std::vector<int16_t> decodeqvxa(const std::vector<uint8_t>& blocks) {
    std::vector<int16_t> out(blocks.size() / 15 * 28);
    int16_t h1 = 0, h2 = 0;
    qvxadecode(static_cast<int32_t>(out.size()), &h1, &h2, blocks.data(), out.data());
    return out;
}

std::vector<int16_t> decodecdxa(const std::vector<uint8_t>& units) {
    std::vector<int16_t> out(units.size() / 16 * 28);
    int32_t h1 = 0, h2 = 0;
    for (size_t u = 0; u < units.size() / 16; u++) cdxadecodeunit(&h2, &h1, &units[16 * u], &out[28 * u]);
    return out;
}

std::vector<int16_t> decodevag(const std::vector<uint8_t>& blocks) {
    std::vector<int16_t> out(blocks.size() / 16 * 28);
    SCOMPSTATE s = resetstate();
    for (size_t b = 0; b < blocks.size() / 16; b++) vagdecodeblock(&s, &blocks[16 * b], &out[28 * b]);
    return out;
}

std::vector<int16_t> block(std::initializer_list<std::pair<int, int16_t>> set) {
    std::vector<int16_t> x(28, 0);
    for (auto [k, v] : set) x[static_cast<size_t>(k)] = v;
    return x;
}

TEST(AdpcmEncode, SilentBlockInEveryForm) {
    std::vector<int16_t> x(28, 0);
    std::vector<uint8_t> qvxa(15, 0), cdxa(16, 0), vag(16, 0);
    qvxa[0] = 0x0C;
    cdxa[0] = cdxa[1] = 0x0C;
    vag[0] = 0x0C;
    EXPECT_EQ(encodeform(x, ADPCM_FORM_QVXA), qvxa);
    EXPECT_EQ(encodeform(x, ADPCM_FORM_CDXA), cdxa);
    EXPECT_EQ(encodeform(x, ADPCM_FORM_VAG, 31), vag);
}

TEST(AdpcmEncode, SingleClickInEveryForm) {
    // Filters 0 and 1 tie at peak 1000 and filter 0 wins; shift 4; the
    // first residual quantises to 16384 (nibble 4), decoded as 1024.
    std::vector<int16_t> x = block({{0, 1000}});
    std::vector<uint8_t> qvxa(15, 0), cdxa(16, 0), vag(16, 0);
    qvxa[0] = 0x04;
    qvxa[1] = 0x40;
    cdxa[0] = cdxa[1] = 0x04;
    cdxa[2] = 0x04;
    vag[0] = 0x04;
    vag[2] = 0x04;
    EXPECT_EQ(encodeform(x, ADPCM_FORM_QVXA), qvxa);
    EXPECT_EQ(encodeform(x, ADPCM_FORM_CDXA), cdxa);
    EXPECT_EQ(encodeform(x, ADPCM_FORM_VAG, 31), vag);
    std::vector<int16_t> want = block({{0, 1024}});
    EXPECT_EQ(decodeqvxa(encodeform(x, ADPCM_FORM_QVXA)), want);
    EXPECT_EQ(decodecdxa(encodeform(x, ADPCM_FORM_CDXA)), want);
    EXPECT_EQ(decodevag(encodeform(x, ADPCM_FORM_VAG, 31)), want);
}

TEST(AdpcmEncode, StateAfterBlock) {
    // The history holds the clamped input; the error is that of the last sample.
    SCOMPSTATE s = resetstate();
    std::vector<int16_t> x = block({{0, 1000}, {26, -32768}, {27, 32767}});
    encodeform(x, ADPCM_FORM_QVXA, 15, &s);
    EXPECT_EQ(s.hist1, 30719);
    EXPECT_EQ(s.hist2, -30720);
}

TEST(AdpcmEncode, InputIsClampedBeforeEncoding) {
    EXPECT_EQ(encodeform(block({{3, 32767}}), ADPCM_FORM_QVXA), encodeform(block({{3, 30719}}), ADPCM_FORM_QVXA));
    EXPECT_EQ(encodeform(block({{3, -32768}}), ADPCM_FORM_QVXA), encodeform(block({{3, -30720}}), ADPCM_FORM_QVXA));
    // A filter-0 peak of 30720 carries past bit 14 and gets shift 1; the
    // sample's q is limited to -32768 and decodes as -16384.
    std::vector<uint8_t> out = encodeform(block({{0, -32768}}), ADPCM_FORM_QVXA);
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(out[1], 0x80);
    EXPECT_EQ(decodeqvxa(out)[0], -16384);
}

TEST(AdpcmEncode, OverflowingStepIsStoredAsSevenWithItsTrueError) {
    // Shift 1 (from the -30720 peak): 16384 * 2 + 2048 rounds to 32768,
    // stored as nibble 7; the error comes from 32767 >> 1 = 16383.
    SCOMPSTATE s = resetstate();
    std::vector<uint8_t> out = encodeform(block({{0, -32768}, {27, 16384}}), ADPCM_FORM_QVXA, 15, &s);
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(out[14] & 15, 7);
    EXPECT_EQ(s.err1, -1.0);
}

TEST(AdpcmEncode, QuietBlockKeepsFilterZero) {
    // Constant 5 after 5, 5: filter 1 would leave 0.3125, but a filter-0
    // peak of 7 or less ends the search.
    SCOMPSTATE s = resetstate();
    s.hist1 = s.hist2 = 5;
    std::vector<int16_t> x(28, 5);
    EXPECT_EQ(encodeform(x, ADPCM_FORM_VAG, 31, &s)[0], 0x0C);

    // Constant 8 after 8, 8: filter 2 leaves 0.125, the smallest.
    s = resetstate();
    s.hist1 = s.hist2 = 8;
    x.assign(28, 8);
    EXPECT_EQ(encodeform(x, ADPCM_FORM_VAG, 31, &s)[0] >> 4, 2);
    // Filter 2 masked out: filter 4 (0.25) for VAG, filter 1 (0.5) within 0..3 minus 2.
    s = resetstate();
    s.hist1 = s.hist2 = 8;
    EXPECT_EQ(encodeform(x, ADPCM_FORM_VAG, 31 & ~4, &s)[0] >> 4, 4);
    s = resetstate();
    s.hist1 = s.hist2 = 8;
    EXPECT_EQ(encodeform(x, ADPCM_FORM_QVXA, 15 & ~4, &s)[0] >> 4, 1);
}

TEST(AdpcmEncode, PartialLastBlockEncodesZeros) {
    std::vector<int16_t> x = adpcmtest::musiclike(30);
    SCOMPSTATE a = resetstate(), b = resetstate();
    std::vector<uint8_t> out = encodeform(x, ADPCM_FORM_QVXA, 15, &a);
    EXPECT_EQ(out.size(), 30u);
    x.resize(56, 0);
    EXPECT_EQ(out, encodeform(x, ADPCM_FORM_QVXA, 15, &b));
    EXPECT_EQ(0, memcmp(&a, &b, sizeof a));
    EXPECT_EQ(a.hist1, 0);

    uint8_t untouched[16] = {};
    EXPECT_EQ(adpcmencode(x.data(), untouched, 0, &a, ADPCM_FORM_VAG, 31), 1);
    EXPECT_EQ(adpcmencode(x.data(), untouched, -5, &a, ADPCM_FORM_VAG, 31), 1);
    EXPECT_EQ(std::vector<uint8_t>(untouched, untouched + 16), std::vector<uint8_t>(16, 0));
}

TEST(AdpcmEncode, FrontEndsChooseFormAndFilters) {
    // A tone of about 35 samples a period, where VAG's filter 4 resonates.
    std::vector<int16_t> x(28 * 50);
    for (size_t i = 0; i < x.size(); i++)
        x[i] = static_cast<int16_t>(adpcmtest::parabolicsine(uint32_t(i) * 122000000u) / 2);
    std::vector<uint8_t> a(15 * 50), b(16 * 50), c(16 * 50);
    SCOMPSTATE s1 = resetstate(), s2 = resetstate(), s3 = resetstate();
    qvxaencode(x.data(), a.data(), 28 * 50, &s1, 31);  // VAG's filter 4 is masked off
    cdxaencode(x.data(), b.data(), 28 * 50, &s2, 31);
    vagencode(x.data(), c.data(), 28 * 50, &s3, 31);
    EXPECT_EQ(a, encodeform(x, ADPCM_FORM_QVXA, 15));
    EXPECT_EQ(b, encodeform(x, ADPCM_FORM_CDXA, 15));
    EXPECT_EQ(c, encodeform(x, ADPCM_FORM_VAG, 31));
    int filter4 = 0;
    for (size_t k = 0; k < c.size(); k += 16) filter4 += c[k] >> 4 == 4;
    EXPECT_GT(filter4, 10);
    for (size_t k = 0; k < a.size(); k += 15) ASSERT_LT(a[k] >> 4, 4);
}

// The exact bytes depend on every comparison and rounding of the encoder;
// these sums pin them (and catch a contracted multiply-add).
TEST(AdpcmEncode, GoldenChecksums) {
    std::vector<int16_t> x = adpcmtest::musiclike(100000, 7);
    struct CASE {
        int form, mask;
        uint64_t sum;
    } cases[] = {
        {ADPCM_FORM_QVXA, 15, 0x3a504527ed8c2ba7},
        {ADPCM_FORM_CDXA, 15, 0x0af4216c674b40c6},
        {ADPCM_FORM_VAG, 31, 0x6fd5a3d45e3a4625},
    };
    for (const CASE& c : cases) {
        uint64_t sum = adpcmtest::fnv1a(encodeform(x, c.form, c.mask));
        EXPECT_EQ(sum, c.sum) << "form " << c.form << std::hex << " sum 0x" << sum;
    }
}

TEST(AdpcmEncode, DecodersGiveBackTheSignal) {
    std::vector<int16_t> x = adpcmtest::musiclike(200000, 11);
    double qvxa = adpcmtest::snrdb(x, decodeqvxa(encodeform(x, ADPCM_FORM_QVXA)));
    double cdxa = adpcmtest::snrdb(x, decodecdxa(encodeform(x, ADPCM_FORM_CDXA)));
    double vag = adpcmtest::snrdb(x, decodevag(encodeform(x, ADPCM_FORM_VAG, 31)));
    printf("SNR dB: QV-XA %.2f, CD-XA %.2f, VAG %.2f\n", qvxa, cdxa, vag);
    EXPECT_GT(qvxa, 20.0);
    EXPECT_GT(cdxa, 20.0);
    EXPECT_GT(vag, 20.0);
}

}  // namespace
