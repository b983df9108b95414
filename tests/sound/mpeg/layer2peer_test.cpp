// Layer II accuracy against mpg123's floating-point decode of files twolame
// makes here: the floating-point path to the full-accuracy bounds (no
// sample off by more than 2, RMS at most 0.35 of 16-bit output), the
// fixed-point path to the limited-accuracy bound (RMS at most 4.6).
#include <gtest/gtest.h>

#include "mpegtestutil.h"

using namespace mpegtest;

namespace {

struct EncodeCase {
    const char* name;
    int rate;
    int channels;
    const char* twolame;  // mode and bitrate options
};

const EncodeCase cases[] = {
    {"44k1_joint", 44100, 2, "-m j -b 192"},        {"44k1_joint_low", 44100, 2, "-m j -b 112"},
    {"44k1_joint_crc", 44100, 2, "-m j -b 192 -p"}, {"48k_stereo", 48000, 2, "-m s -b 256"},
    {"48k_stereo_crc", 48000, 2, "-m s -b 64 -p"},  {"32k_mono", 32000, 1, "-m m -b 48"},
    {"32k_mono_high", 32000, 1, "-m m -b 96"},      {"44k1_mono_low", 44100, 1, "-m m -b 32"},
    {"16k_mono", 16000, 1, "-m m -b 32"},           {"22k05_joint", 22050, 2, "-m j -b 64"},
    {"24k_stereo_crc", 24000, 2, "-m s -b 96 -p"},
};

class Layer2Peer : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Layer2Peer, BothPathsMeetTheirBoundsAgainstMpg123) {
    const EncodeCase& c = GetParam();
    testutil::TempDir dir;
    std::string wav = dir.file("in.wav"), mp2 = dir.file("in.mp2");
    // A sweep in one channel and pink noise in the other exercise every subband.
    std::string synth = c.channels == 2 ? "synth 2 sine 60-9000 pinknoise vol 0.6"
                                        : "synth 2 sine 60-7000 vol 0.6 : synth 1 pinknoise vol 0.5";
    ASSERT_EQ(testutil::run("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b 16 " +
                                testutil::shellquote(wav) + " " + synth,
                            "", true)
                  .status,
              0);
    ASSERT_EQ(testutil::run(std::string("twolame --quiet ") + c.twolame + " " + testutil::shellquote(wav) + " " +
                                testutil::shellquote(mp2),
                            "", true)
                  .status,
              0);
    std::vector<uint8_t> file = testutil::readfile(mp2);
    std::vector<double> peer = peerdecode(mp2);
    ASSERT_FALSE(peer.empty());

    std::vector<int16_t> floatpcm, fixedpcm;
    {
        PathGuard path(0);
        floatpcm = decodestream(file);
    }
    {
        PathGuard path(1);
        fixedpcm = decodestream(file);
    }
    ASSERT_EQ(floatpcm.size(), peer.size());
    ASSERT_EQ(fixedpcm.size(), peer.size());

    ErrorFigures f = measure(floatpcm, peer), x = measure(fixedpcm, peer);
    RecordProperty("float_max", std::to_string(f.maxerror));
    RecordProperty("float_rms", std::to_string(f.rms));
    RecordProperty("fixed_rms", std::to_string(x.rms));
    printf("%-16s float max %.3f rms %.4f | fixed max %.3f rms %.4f\n", c.name, f.maxerror, f.rms, x.maxerror, x.rms);
    EXPECT_LE(f.maxerror, 2.0);
    EXPECT_LE(f.rms, 0.35);
    EXPECT_LE(x.rms, 4.6);
}

INSTANTIATE_TEST_SUITE_P(Twolame, Layer2Peer, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

}  // namespace
