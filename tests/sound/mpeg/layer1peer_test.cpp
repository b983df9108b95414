// Layer I against mpg123 and ffmpeg's floating-point layer I decoder, on
// frames this test generates (no tool here encodes layer I).
#include <gtest/gtest.h>

#include "mpegframes.h"
#include "mpegtestutil.h"

using namespace mpegtest;

namespace {

// Each case generates one stream, decodes it by the floating-point and then the fixed-point path,
// and holds both results against each peer's decode of the same bytes from disk.
struct StreamCase {
    const char* name;
    int bitrateindex, samplingindex, mode;
};

const StreamCase cases[] = {
    {"44k1_stereo_384", 12, 0, 0}, {"44k1_joint_448", 14, 0, 1}, {"48k_dual_256", 8, 1, 2},
    {"32k_mono_192", 6, 2, 3},     {"48k_joint_128", 4, 1, 1},
};

class Layer1Peer : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Layer1Peer, BothPathsMeetTheirBoundsAgainstPeers) {
    const StreamCase& c = GetParam();
    testutil::TempDir dir;
    std::string path = dir.file("generated.mp1");
    std::vector<uint8_t> stream = layer1stream(60, c.bitrateindex, c.samplingindex, c.mode, 1234);
    testutil::writefile(path, stream);

    std::vector<int16_t> floatpcm, fixedpcm;
    {
        PathGuard p(0);
        floatpcm = decodestream(stream);
    }
    {
        PathGuard p(1);
        fixedpcm = decodestream(stream);
    }
    ASSERT_EQ(floatpcm.size(), 60u * 384 * (c.mode == 3 ? 1 : 2));
    double power = 0;
    for (int16_t v : floatpcm) power += (double)v * v;
    // Near-silent output could meet the error bounds below without proving anything.
    EXPECT_GT(std::sqrt(power / (double)floatpcm.size()), 300.0);  // a real signal, not near-silence

    for (const char* peername : {"mpg123", "mp1float"}) {
        std::vector<double> peer = peerdecode(path, peername);
        ASSERT_EQ(peer.size(), floatpcm.size()) << peername;
        ErrorFigures f = measure(floatpcm, peer), x = measure(fixedpcm, peer);
        printf("%-16s %-8s float max %.3f rms %.4f | fixed max %.3f rms %.4f\n", c.name, peername, f.maxerror, f.rms,
               x.maxerror, x.rms);
        EXPECT_LE(f.maxerror, 2.0) << peername;
        EXPECT_LE(f.rms, 0.35) << peername;
        // The fixed-point path is held to RMS only; its maximum is just printed.
        EXPECT_LE(x.rms, 4.6) << peername;
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, Layer1Peer, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

}  // namespace
