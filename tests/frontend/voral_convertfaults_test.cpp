// voral convert when the machine fails it: every allocation and every file
// operation in turn fails (a source that vanishes or cannot be read after
// it was identified, an output folder that refuses the file, a disk that
// fills up). Each run ends with status 1 and a message naming a file, or
// with the same output as an undisturbed run; a failed run leaves neither
// a partial output nor a damaged earlier one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/voral/commands.h"
#include "support/faultinject.h"
#include "testutil/testutil.h"

namespace fs = std::filesystem;
using testutil::TempDir;

namespace {

typedef std::vector<uint8_t> Bytes;

// A 16-bit stereo Wave file of `frames` frames of a ramp: several windows
// of the file layer long.
Bytes makewave(uint32_t frames, int seed) {
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    auto le = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    le(1, 2);
    le(2, 2);
    le(11025, 4);
    le(11025 * 4, 4);
    le(4, 2);
    le(16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    le(frames * 4, 4);
    for (uint32_t i = 0; i < frames * 2; ++i) le(uint32_t(int16_t((i * 37 + uint32_t(seed)) % 20000 - 10000)), 2);
    uint32_t riff = uint32_t(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = uint8_t(riff >> (8 * i));
    return b;
}

std::vector<std::string> entries(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct RUN {
    int status;
    std::string err;
};

RUN convert(std::vector<std::string> args) {
    args.insert(args.begin(), "-q");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int status = voral_convert(int(args.size()), argv.data());
    ::testing::internal::GetCapturedStdout();  // the file layer's own diagnostics
    return {status, ::testing::internal::GetCapturedStderr()};
}

struct FAULTCASE {
    const char* name;
    std::vector<std::string> options;  // before the inputs
    int inputs;
    const char* output;
};

class VoralConvertFaults : public ::testing::TestWithParam<FAULTCASE> {
protected:
    void TearDown() override { gfault_reset(); }
};

TEST_P(VoralConvertFaults, EveryFaultFailsCleanly) {
    const FAULTCASE& c = GetParam();
    TempDir dir;
    std::vector<std::string> args = c.options;
    for (int i = 0; i < c.inputs; ++i) {
        std::string in = dir.file("in" + std::to_string(i) + ".wav");
        testutil::writefile(in, makewave(9000 + 1000 * uint32_t(i), i));
        args.push_back(in);
    }
    std::string out = dir.file(c.output);
    args.push_back(out);
    RUN undisturbed = convert(args);
    ASSERT_EQ(undisturbed.status, 0) << undisturbed.err;
    const Bytes reference = testutil::readfile(out);
    const std::vector<std::string> names = entries(dir);

    for (void (*arm)(int32_t) : {gfault_allocfailafter, gfault_filefailafter}) {
        bool converted = false;
        int32_t n = 0;
        for (; n < 5000 && !converted; n++) {
            testutil::writefile(out, {'o', 'l', 'd'});
            arm(n);
            RUN r = convert(args);
            gfault_reset();
            SCOPED_TRACE(std::string(arm == gfault_allocfailafter ? "allocation " : "file operation ") +
                         std::to_string(n) + " fails\n" + r.err);
            converted = r.status == 0;
            EXPECT_EQ(entries(dir), names);
            if (converted) {
                EXPECT_EQ(testutil::readfile(out), reference);
                continue;
            }
            ASSERT_EQ(r.status, 1);
            // names one of the files, or the format it could not look up
            // before it opened any
            if (r.err.rfind("voral: not enough memory to look up format ", 0) != 0) {
                EXPECT_EQ(r.err.rfind("voral: " + dir.path(), 0), 0u);
            }
            EXPECT_EQ(testutil::readfile(out), (Bytes{'o', 'l', 'd'}));
        }
        EXPECT_TRUE(converted) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, VoralConvertFaults,
    ::testing::Values(FAULTCASE{"WaveToWave", {}, 1, "out.wav"},
                      FAULTCASE{"WaveToStream", {"-s", "qvxa_blk"}, 1, "out.asf"},
                      FAULTCASE{"RawToAiff", {"-t", "s16l_int", "-c", "2"}, 1, "out.aif"},
                      FAULTCASE{"WavesToBank", {"-f", "pcbank", "-s", "s16l_blk", "-R", "8000"}, 2, "out.bnk"}),
    [](const ::testing::TestParamInfo<FAULTCASE>& info) { return std::string(info.param.name); });

}  // namespace
