// The patch header tag record writers, checked byte for byte on a file.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "sound/core/voralint.h"
#include "testutil/testutil.h"
#include "sound/formats/lum/tagwriters.h"

namespace {

// The bytes a writer leaves in a fresh file.
std::vector<uint8_t> written(const std::function<void(GFILE*)>& writer) {
    testutil::TempDir dir;
    std::string path = dir.file("header.bin");
    GFILE* file = gwopen(path.c_str());
    EXPECT_NE(file, nullptr);
    // gtest's ASSERT macros work only in functions returning void, so a failed open is recorded
    // above and then leaves through this return with no bytes.
    if (!file) return {};
    writer(file);
    // Closing comes before reading, so that everything the writer produced has reached the file.
    gclose(file);
    return testutil::readfile(path);
}

using Bytes = std::vector<uint8_t>;

}  // namespace

TEST(PutTag, ShortestBigEndianForm) {
    struct Case {
        int32_t defaultvalue, value;
        Bytes expected;
    };
    // A record is the tag, a byte count and the value in big-endian two's complement; a value
    // equal to its default writes nothing. The top bit of the first byte is the sign, so 128 needs
    // 00 80, while -128 fits in the single byte 80. Zero, when it is not the default, has a count
    // of 0 and no value bytes.
    const Case cases[] = {
        {0, 200, {7, 2, 0x00, 0xC8}},
        {0, 100, {7, 1, 0x64}},
        {-1, 0, {7, 0}},
        {-1, -1, {}},
        {0, 0, {}},
        {0, -1, {7, 1, 0xFF}},
        {0, 127, {7, 1, 0x7F}},
        {0, 128, {7, 2, 0x00, 0x80}},
        {0, -128, {7, 1, 0x80}},
        {0, -129, {7, 2, 0xFF, 0x7F}},
        {0, 32767, {7, 2, 0x7F, 0xFF}},
        {0, 32768, {7, 3, 0x00, 0x80, 0x00}},
        {0, -32769, {7, 3, 0xFF, 0x7F, 0xFF}},
        {0, 8388352, {7, 3, 0x7F, 0xFF, 0x00}},
        {0, 8388353, {7, 4, 0x00, 0x7F, 0xFF, 0x01}},
        {0, 8388400, {7, 4, 0x00, 0x7F, 0xFF, 0x30}},
        {0, -8388608, {7, 3, 0x80, 0x00, 0x00}},
        {0, -8388609, {7, 4, 0xFF, 0x7F, 0xFF, 0xFF}},
        {0, INT32_MIN, {7, 4, 0x80, 0x00, 0x00, 0x00}},
        {0, INT32_MAX, {7, 4, 0x7F, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        // The inner check expects 0 from puttag even when the value equals the default and no
        // record is written.
        EXPECT_EQ(written([&](GFILE* f) { EXPECT_EQ(puttag(f, 7, c.defaultvalue, c.value), 0); }), c.expected)
            << "value " << c.value << " default " << c.defaultvalue;
    }
}

TEST(PutTag, RecordsFollowOneAnother) {
    Bytes bytes = written([](GFILE* f) {
        putbyte(f, 'P');
        putbyte(f, 'T');
        puttag(f, 132, 0, 22050);
        puttag(f, 19, 0, 0);
        puttag(f, 133, -1, 0);
        putbyte(f, 0x1FF);
    });
    // 22050 is 0x5622, stored high byte first. Tag 19 is missing because its value equals the
    // default, tag 133 has a zero count, and putbyte keeps only the low byte of 0x1FF.
    EXPECT_EQ(bytes, (Bytes{'P', 'T', 132, 2, 0x56, 0x22, 133, 0, 0xFF}));
}

TEST(PutTagFixed, TheStatedLength) {
    struct Case {
        int32_t defaultvalue, value;
        int n;
        Bytes expected;
    };
    // The count is written as given, whatever the value needs: 0x123456 in two bytes keeps the low
    // part 34 56, and -2 in three bytes is sign-extended to FF FF FE. A default value is still
    // skipped, but n = 0 writes the tag and a zero count.
    const Case cases[] = {
        {0, 0x1234, 4, {5, 4, 0x00, 0x00, 0x12, 0x34}},
        {0, 0x123456, 2, {5, 2, 0x34, 0x56}},
        {0, 0, 1, {}},
        {-1, 0, 1, {5, 1, 0x00}},
        {0, -2, 3, {5, 3, 0xFF, 0xFF, 0xFE}},
        {0, 9, 0, {5, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written([&](GFILE* f) { EXPECT_EQ(puttagfixed(f, 5, c.defaultvalue, c.value, c.n), 0); }), c.expected)
            << "value " << c.value << " n " << c.n;
    }
}

TEST(PutTagData, ShortAndLongLengths) {
    // 254 is the longest length that fits the single count byte. From 255 on, that byte holds 255
    // as an escape and the real length follows in four big-endian bytes, so 300 gives 00 00 01 2C.
    for (int32_t length : {1, 254, 255, 300}) {
        Bytes data(length);
        // As 7 is odd, the pattern repeats only after 256 bytes, so bytes that are shifted or
        // dropped show up in the comparison.
        for (int32_t i = 0; i < length; i++) data[i] = (uint8_t)(i * 7);
        Bytes expected;
        if (length == 1)
            expected = {140, 1};
        else if (length == 254)
            expected = {140, 254};
        else if (length == 255)
            expected = {140, 255, 0x00, 0x00, 0x00, 0xFF};
        else
            expected = {140, 255, 0x00, 0x00, 0x01, 0x2C};
        expected.insert(expected.end(), data.begin(), data.end());
        EXPECT_EQ(written([&](GFILE* f) { EXPECT_EQ(puttagdata(f, 140, data.data(), length), 0); }), expected)
            << length;
    }
    uint8_t one = 1;
    // Without data, or with a length of zero, not even the tag is written.
    EXPECT_EQ(written([&](GFILE* f) { puttagdata(f, 140, nullptr, 10); }), Bytes{});
    EXPECT_EQ(written([&](GFILE* f) { puttagdata(f, 140, &one, 0); }), Bytes{});
}
