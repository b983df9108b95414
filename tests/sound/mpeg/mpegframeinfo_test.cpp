// Frame header measurement: the worked header examples, and the order in
// which fields are stored before a header is refused.
#include <gtest/gtest.h>

#include <cstring>

#include "sound/mpeg/mpegframeinfo.h"

namespace {

struct HeaderCase {
    uint8_t bytes[4];
    uint16_t body;
    uint16_t samples;
    uint8_t channels;
    uint8_t layer;
    uint8_t version;
    uint16_t rate;
    int32_t bitrate;
};

const HeaderCase goodheaders[] = {
    // MPEG-1 layer III, 128 kbit/s, 44.1 kHz, joint stereo, without and with padding.
    {{0xFF, 0xFB, 0x90, 0x64}, 413, 1152, 2, 3, 3, 44100, 128},
    {{0xFF, 0xFB, 0x92, 0x64}, 414, 1152, 2, 3, 3, 44100, 128},
    // Layer I, 32 kbit/s, 32 kHz, padding: (32 * 12000 / 32000 + 1) * 4 - 4.
    {{0xFF, 0xFF, 0x1A, 0xC0}, 48, 384, 1, 1, 3, 32000, 32},
    // MPEG-2 layer III, 8 kbit/s, 16 kHz: 72 halved to 36.
    {{0xFF, 0xF3, 0x18, 0xC0}, 32, 576, 1, 3, 2, 16000, 8},
    // MPEG-2 layer II keeps 1152 samples and the unhalved length.
    {{0xFF, 0xF5, 0x18, 0xC0}, 68, 1152, 1, 2, 2, 16000, 8},
    // MPEG-1 layer II, 192 kbit/s, 48 kHz, stereo, CRC: 576 bytes.
    {{0xFF, 0xFC, 0xA4, 0x00}, 572, 1152, 2, 2, 3, 48000, 192},
};

uint32_t word(const uint8_t* b) { return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3]; }

TEST(MpegFrameInfo, MeasuresTheWorkedHeaders) {
    for (const HeaderCase& c : goodheaders) {
        MPEGFRAMEINFO info;
        SCOPED_TRACE(testing::Message() << std::hex << word(c.bytes));
        EXPECT_EQ(mpegframeinfo(word(c.bytes), &info), c.body);
        EXPECT_EQ(info.bodylength, c.body);
        EXPECT_EQ(info.samplesperframe, c.samples);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.layer, c.layer);
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(info.samplerate, c.rate);
        EXPECT_EQ(info.bitrate, c.bitrate);
    }
    MPEGFRAMEINFO info;
    mpegframeinfo(0xFFFCA400u, &info);
    EXPECT_EQ(info.crcpresent, 1);
    mpegframeinfo(0xFFFB9064u, &info);
    EXPECT_EQ(info.crcpresent, 0);
    EXPECT_EQ(info.mode, 1);
    EXPECT_EQ(info.modeextension, 2);
}

TEST(MpegFrameInfo, RefusedWordsKeepWhatWasStoredBeforeTheFailingTest) {
    MPEGFRAMEINFO info;
    std::memset(&info, 0xAA, sizeof info);
    // Ten sync bits: nothing stored.
    EXPECT_EQ(mpegframeinfo(0xFFC39064u, &info), 0);
    EXPECT_EQ(info.layer, 0xAA);

    // The reserved version code, and MPEG-2.5 outside layer III: refused
    // once the version and the sampling index are stored.
    EXPECT_EQ(mpegframeinfo(0xFFEB9064u, &info), 0);
    EXPECT_EQ(info.version, 1);
    EXPECT_EQ(info.channels, 0xAA);
    EXPECT_EQ(mpegframeinfo(0xFFE59064u, &info), 0);
    EXPECT_EQ(info.version, 0);
    EXPECT_EQ(info.layer, 2);
    EXPECT_EQ(info.channels, 0xAA);
    std::memset(&info, 0xAA, sizeof info);

    // Reserved layer: step 2's fields are stored, the version is not.
    EXPECT_EQ(mpegframeinfo(0xFFF99264u, &info), 0);
    EXPECT_EQ(info.layer, 4);
    EXPECT_EQ(info.padding, 1);
    EXPECT_EQ(info.bitrateindex, 9);
    EXPECT_EQ(info.version, 0xAA);

    // Sampling index 3: version and index stored, channels and rate not.
    std::memset(&info, 0xAA, sizeof info);
    EXPECT_EQ(mpegframeinfo(0xFFFB9C64u, &info), 0);
    EXPECT_EQ(info.version, 3);
    EXPECT_EQ(info.samplingindex, 3);
    EXPECT_EQ(info.channels, 0xAA);

    // Bitrate index 15.
    EXPECT_EQ(mpegframeinfo(0xFFFBF064u, &info), 0);

    // Free format: everything up to the rate is filled, the bitrate is not.
    std::memset(&info, 0xAA, sizeof info);
    EXPECT_EQ(mpegframeinfo(0xFFFD04C0u, &info), 0);
    EXPECT_EQ(info.layer, 2);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.samplesperframe, 0xAAAA);
    EXPECT_EQ(info.bitrate, (int32_t)0xAAAAAAAA);
}

}  // namespace
