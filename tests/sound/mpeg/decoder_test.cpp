// The decoder object on hand-built layer II frames: allocation, scale
// factor selection, grouped codewords (valid and out of range), the
// joint-stereo bound, CRC words, output staging and damaged input.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "mpegframes.h"
#include "mpegtestutil.h"

using namespace mpegtest;

namespace {

// Scale factor k of layers I and II.
double scalefactor(int k) { return 2.0 * std::pow(2.0, -k / 3.0); }

struct Layer2Frame {
    std::vector<uint8_t> bytes;
    std::vector<float> subbands;  // what the frame should requantise to: 36 blocks of channels * 32
};

// Mono, 32 kHz, 48 kbit/s (the 12-band table): band 0 3-level grouped with
// selection 1 (indexes 10 and 20), band 1 15-level with selection 2 (index
// 5), band 2 9-level grouped with selection 0 (7, 8, 9). Codewords run
// through `seed`; every fourth granule uses the 3-level codeword 13 (all
// middle levels) and out-of-range codewords for bands 0 and 2.
Layer2Frame monoframe(uint32_t seed, bool crc) {
    std::mt19937 random(seed);
    BitWriter w;
    w.put(0xFFF, 12);
    w.put(1, 1);
    w.put(2, 2);
    w.put(crc ? 0 : 1, 1);
    w.put(2, 4);  // 48 kbit/s
    w.put(2, 2);  // 32 kHz
    w.put(0, 2);
    w.put(3, 2);  // mono
    w.put(0, 6);
    if (crc) w.put(0xBEEF, 16);  // never checked
    w.put(1, 4);
    w.put(4, 4);
    w.put(3, 3);
    for (int sb = 3; sb < 12; sb++) w.put(0, 3);
    w.put(1, 2);
    w.put(2, 2);
    w.put(0, 2);
    w.put(10, 6);
    w.put(20, 6);
    w.put(5, 6);
    w.put(7, 6);
    w.put(8, 6);
    w.put(9, 6);
    Layer2Frame frame;
    frame.subbands.assign(36 * 32, 0.0f);
    const int band0scf[3] = {10, 10, 20}, band2scf[3] = {7, 8, 9};
    for (int g = 0; g < 12; g++) {
        int part = g / 4;
        bool odd = g % 4 == 3;
        uint32_t w0 = odd ? (g == 3 ? 13u : 27u + (uint32_t)g % 5) : (uint32_t)(random() % 27);
        w.put(w0, 5);
        uint32_t x[3];
        for (int k = 0; k < 3; k++) {
            x[k] = (uint32_t)(random() % 15);
            w.put(x[k], 4);
        }
        uint32_t w2 = odd ? 729u + (uint32_t)(random() % 295) : (uint32_t)(random() % 729);
        w.put(w2, 10);
        for (int k = 0; k < 3; k++) {
            float* block = &frame.subbands[(3 * g + k) * 32];
            uint32_t l0 = (w0 / (k == 0 ? 1 : k == 1 ? 3 : 9)) % 3, l2 = (w2 / (k == 0 ? 1 : k == 1 ? 9 : 81)) % 9;
            block[0] = w0 < 27 ? (float)(((int)l0 - 1) * 2.0 / 3.0 * scalefactor(band0scf[part])) : 0.0f;
            block[1] = (float)(((int)x[k] - 7) * 2.0 / 15.0 * scalefactor(5));
            block[2] = w2 < 729 ? (float)(((int)l2 - 4) * 2.0 / 9.0 * scalefactor(band2scf[part])) : 0.0f;
        }
    }
    w.padto(216);
    frame.bytes = w.bytes;
    return frame;
}

std::vector<int16_t> synthesised(const std::vector<float>& subbands, int channels) {
    MpegDecoder d;
    d.channels = channels;
    size_t blocks = subbands.size() / (32 * channels);
    std::vector<int16_t> pcm(blocks * 32 * channels);
    for (size_t b = 0; b < blocks; b++) d.synthesize(&pcm[b * 32 * channels], &subbands[b * 32 * channels]);
    return pcm;
}

std::vector<int16_t> decodebytes(std::vector<uint8_t> frames, int32_t want) {
    int32_t size = (int32_t)frames.size();
    frames.resize(frames.size() + 4, 0);
    MpegDecoder d;
    std::vector<int16_t> pcm((size_t)want / 2 + 1, 0x5555);
    if (d.open(frames.data(), size) < 0) return {};
    pcm.resize((size_t)d.decode(pcm.data(), want) / 2);
    return pcm;
}

void expectclose(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int tolerance) {
    ASSERT_EQ(a.size(), b.size());
    int worst = 0;
    for (size_t i = 0; i < a.size(); i++) worst = std::max(worst, std::abs(a[i] - b[i]));
    EXPECT_LE(worst, tolerance);
}

TEST(MpegDecoder, Layer2FieldsRequantiseAsTheStandardSays) {
    PathGuard path(0);
    std::vector<uint8_t> stream;
    std::vector<float> expected;
    for (uint32_t f = 0; f < 4; f++) {
        Layer2Frame frame = monoframe(f, f % 2 == 1);
        stream.insert(stream.end(), frame.bytes.begin(), frame.bytes.end());
        expected.insert(expected.end(), frame.subbands.begin(), frame.subbands.end());
    }
    std::vector<int16_t> pcm = decodebytes(stream, 4 * 1152 * 2);
    expectclose(pcm, synthesised(expected, 1), 1);

    MpegDecoder d;
    std::vector<uint8_t> one = stream;
    one.resize(one.size() + 4);
    ASSERT_EQ(d.open(one.data(), (int32_t)stream.size()), 0);
    int16_t frame[1152];
    ASSERT_EQ(d.decode(frame, 2304), 2304);
    EXPECT_EQ(d.sblimit, 12);
}

// The allocation table follows rate and bitrate per channel: its subband
// limit shows which was chosen. Frames of zeros behind the header.
TEST(MpegDecoder, Layer2TableFollowsRateAndBitratePerChannel) {
    struct {
        uint32_t header;
        int limit;
    } cases[] = {
        {0xFFFD28C0u, 12},  // 32 kHz mono 48 kbit/s: table D
        {0xFFFD6800u, 12},  // 32 kHz stereo 96 kbit/s (48 per channel): table D
        {0xFFFD6000u, 8},   // 44.1 kHz stereo 96 kbit/s (48 per channel): table C
        {0xFFFDA000u, 30},  // 44.1 kHz stereo 192 kbit/s: table B
        {0xFFFD44C0u, 27},  // 48 kHz mono 64 kbit/s: table A
        {0xFFFD14C0u, 8},   // 48 kHz mono 32 kbit/s: table C
        {0xFFF524C0u, 30},  // 24 kHz mono (MPEG-2): the low-sampling-frequency table
    };
    for (auto& c : cases) {
        MPEGFRAMEINFO info;
        uint16_t body = mpegframeinfo(c.header, &info);
        ASSERT_GT(body, 0);
        std::vector<uint8_t> frame(4 + body, 0);
        for (int k = 0; k < 4; k++) frame[k] = (uint8_t)(c.header >> (24 - 8 * k));
        frame.resize(frame.size() + 4, 0);
        MpegDecoder d;
        ASSERT_EQ(d.open(frame.data(), 4 + body), 0);
        std::vector<int16_t> pcm(1152 * 2);
        EXPECT_EQ(d.decode(pcm.data(), 1152 * 2 * info.channels), 1152 * 2 * info.channels);
        EXPECT_EQ(d.sblimit, c.limit) << std::hex << c.header;
    }
}

TEST(MpegDecoder, CrcWordIsSkippedNotChecked) {
    for (int path = 0; path < 2; path++) {
        PathGuard guard(path);
        Layer2Frame plain = monoframe(9, false), crc = monoframe(9, true);
        EXPECT_EQ(decodebytes(plain.bytes, 2304), decodebytes(crc.bytes, 2304));
    }
}

TEST(MpegDecoder, SilentAllocationStillAdvancesTheHistory) {
    for (int path = 0; path < 2; path++) {
        PathGuard guard(path);
        Layer2Frame loud = monoframe(1, false);
        std::vector<uint8_t> silent(216, 0);
        std::memcpy(silent.data(), loud.bytes.data(), 4);  // header only: every allocation 0
        std::vector<uint8_t> stream = loud.bytes;
        stream.insert(stream.end(), silent.begin(), silent.end());
        std::vector<int16_t> pcm = decodebytes(stream, 2 * 2304);
        ASSERT_EQ(pcm.size(), 2304u);
        // The loud frame's tail rings into the silent frame, then dies out.
        int tail = 0;
        for (int i = 1152; i < 1152 + 480; i++) tail = std::max(tail, std::abs((int)pcm[i]));
        EXPECT_GT(tail, 0);
        for (int i = 1152 + 512; i < 2304; i++) ASSERT_EQ(pcm[i], 0) << i;
    }
}

// Stereo 48 kHz 192 kbit/s in joint stereo with bound 4: band 5 is shared,
// each channel scaling the one set of samples by its own scale factor.
TEST(MpegDecoder, Layer2JointStereoSharesSamplesAboveTheBound) {
    PathGuard path(0);
    BitWriter w;
    w.put(0xFFFD, 16);
    w.put(10, 4);  // 192 kbit/s
    w.put(1, 2);   // 48 kHz
    w.put(0, 2);
    w.put(1, 2);  // joint stereo
    w.put(0, 2);  // bound 4
    w.put(0, 4);
    // Table A: bands 0-2 and 3-10 have 4-bit fields, 11-22 3-bit, 23-26 2-bit.
    w.put(1, 4);  // band 0 left: 3 levels
    w.put(0, 4);  // band 0 right: none
    for (int sb = 1; sb < 4; sb++) w.put(0, 8);
    for (int sb = 4; sb < 27; sb++) w.put(sb == 5 ? 3 : 0, sb < 11 ? 4 : sb < 23 ? 3 : 2);  // band 5: 7 levels
    w.put(2, 2);                                                                            // band 0 left: one index
    w.put(2, 2);                                                                            // band 5 left
    w.put(2, 2);                                                                            // band 5 right
    w.put(6, 6);
    w.put(4, 6);
    w.put(30, 6);
    std::vector<float> expected(36 * 64, 0.0f);
    std::mt19937 random(5);
    for (int g = 0; g < 12; g++) {
        uint32_t word = (uint32_t)(random() % 27);
        w.put(word, 5);
        uint32_t x[3];
        for (int k = 0; k < 3; k++) w.put(x[k] = (uint32_t)(random() % 7), 3);
        for (int k = 0; k < 3; k++) {
            float* block = &expected[(3 * g + k) * 64];
            uint32_t level = (word / (k == 0 ? 1 : k == 1 ? 3 : 9)) % 3;
            block[0] = (float)(((int)level - 1) * 2.0 / 3.0 * scalefactor(6));
            block[5] = (float)(((int)x[k] - 3) * 2.0 / 7.0 * scalefactor(4));
            block[32 + 5] = (float)(((int)x[k] - 3) * 2.0 / 7.0 * scalefactor(30));
        }
    }
    w.padto(576);
    expectclose(decodebytes(w.bytes, 1152 * 4), synthesised(expected, 2), 1);
}

TEST(MpegDecoder, PartialRequestsAreStagedAndHandedOutNext) {
    PathGuard path(0);
    std::vector<uint8_t> stream;
    for (uint32_t f = 0; f < 3; f++) {
        Layer2Frame frame = monoframe(f, false);
        stream.insert(stream.end(), frame.bytes.begin(), frame.bytes.end());
    }
    std::vector<int16_t> whole = decodebytes(stream, 3 * 2304);
    ASSERT_EQ(whole.size(), 3u * 1152);

    std::vector<uint8_t> frames = stream;
    frames.resize(frames.size() + 4, 0);
    MpegDecoder d;
    ASSERT_EQ(d.open(frames.data(), (int32_t)stream.size()), 0);
    std::vector<uint8_t> out(3 * 2304 + 8, 0);
    ASSERT_EQ(d.decode(out.data(), 1000), 1000);
    EXPECT_EQ(d.stagingposition(), 1000);
    ASSERT_EQ(d.decode(out.data() + 1000, 2304), 2304);  // 1304 staged, then 1000 of frame 2
    EXPECT_EQ(d.stagingposition(), 1000);
    ASSERT_EQ(d.decode(out.data() + 3304, 7), 7);                   // odd sizes and odd addresses too
    ASSERT_EQ(d.decode(out.data() + 3311, 5000), 3 * 2304 - 3311);  // stops after the last frame
    EXPECT_EQ(0, std::memcmp(out.data(), whole.data(), 3 * 2304));
}

TEST(MpegDecoder, DamagedInputNeverReadsOutside) {
    for (int path = 0; path < 2; path++) {
        PathGuard guard(path);
        // Not a frame: open fails and decode gives nothing.
        std::vector<uint8_t> junk(64, 0x12);
        MpegDecoder d;
        EXPECT_EQ(d.open(junk.data(), 60), -1);
        int16_t pcm[2304];
        EXPECT_EQ(d.decode(pcm, 100), 0);

        // The last frame cut short, in a buffer with exactly the 4 spare
        // bytes: the cut frame decodes from what is there (then zeros), the
        // next header is missing.
        Layer2Frame frame = monoframe(3, false);
        std::vector<uint8_t> stream = frame.bytes;
        stream.insert(stream.end(), frame.bytes.begin(), frame.bytes.begin() + 100);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[stream.size() + 4]());
        std::memcpy(exact.get(), stream.data(), stream.size());
        ASSERT_EQ(d.open(exact.get(), (int32_t)stream.size()), 0);
        std::vector<int16_t> out(4 * 1152);
        EXPECT_EQ(d.decode(out.data(), 4 * 2304), 2 * 2304);

        // Random bodies behind valid headers, in layers I and II, mono and
        // stereo, with the stereo frames switching to mono part way: such a
        // frame cannot fit the layout fixed at open and comes out silent.
        std::mt19937 random(99 + path);
        for (uint32_t header : {0xFFFDE400u, 0xFFFDE4C0u, 0xFFFFE400u, 0xFFFFE040u}) {
            MPEGFRAMEINFO info;
            uint16_t body = mpegframeinfo(header, &info);
            std::vector<uint8_t> noise;
            for (int f = 0; f < 8; f++) {
                uint32_t h = f == 5 ? header | 0xC0 : header;
                for (int k = 3; k >= 0; k--) noise.push_back((uint8_t)(h >> (8 * k)));
                for (int k = 0; k < body; k++) noise.push_back((uint8_t)random());
            }
            std::unique_ptr<uint8_t[]> buffer(new uint8_t[noise.size() + 4]());
            std::memcpy(buffer.get(), noise.data(), noise.size());
            ASSERT_EQ(d.open(buffer.get(), (int32_t)noise.size()), 0);
            std::vector<int16_t> pcm8(8 * 1152 * 2 + 1);
            int32_t frameb = info.samplesperframe * info.channels * 2;
            EXPECT_EQ(d.decode(pcm8.data(), 8 * frameb), 8 * frameb);
            if (info.channels == 2) {
                for (int i = 5 * frameb / 2; i < 6 * frameb / 2; i++) ASSERT_EQ(pcm8[i], 0);
            }
        }
    }
}

TEST(MpegDecoder, Layer3FramesGoThroughTheLayer3Interface) {
    // 8 kbit/s MPEG-2 mono frames of zeros: whatever the layer III stages
    // make of them, every frame yields 576 samples.
    std::vector<uint8_t> stream;
    for (int f = 0; f < 5; f++) {
        std::vector<uint8_t> frame(36, 0);
        frame[0] = 0xFF, frame[1] = 0xF3, frame[2] = 0x18, frame[3] = 0xC0;
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    for (int path = 0; path < 2; path++) {
        PathGuard guard(path);
        EXPECT_EQ(decodebytes(stream, 5 * 1152).size(), 5u * 576);
    }
}

}  // namespace
