// Layer III against an independent decoder: files that lame makes here, and
// hand-built streams with the features lame does not write (intensity
// stereo, mixed blocks), decoded by our stages plus a plain double-precision
// synthesis and by mpg123 to 32-bit floats. Both are rounded to 16 bits and
// held to the full-accuracy bounds of the MPEG audio conformance test: no
// sample off by more than 2, RMS error at most 0.35 (units of 1/32768).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sound/mpeg/layer3_reference.h"
#include "sound/mpeg/layer3_streamgen.h"
#include "testutil/testutil.h"

using testutil::run;
using testutil::shellquote;

namespace {

// Result of one comparison. Both counts are in single floats, so one stereo sample pair adds two,
// and they stay separate so that a difference in length can be reported. The two errors are in
// 16-bit steps.
struct ERRORS {
    size_t samples = 0, reference = 0;
    double maximum = 0.0, rms = 0.0;
};

// Scales to 16-bit units and rounds before clamping, so 0.5 gives 16384 and 1.0 gives 32768, which
// is cut to 32767. Both decoders pass through here, so overshoot past full scale clips alike and
// adds no error.
int to16(float v) {
    double s = std::nearbyint((double)v * 32768.0);
    return (int)(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
}

ERRORS compare(const std::vector<float>& ours, const std::vector<uint8_t>& peer) {
    ERRORS e;
    e.samples = ours.size();
    e.reference = peer.size() / 4;
    // The shorter length bounds the loop. A missing tail is not scored here; expectfullaccuracy
    // catches it by comparing the two counts.
    size_t n = std::min(e.samples, e.reference);
    double sum = 0.0;
    for (size_t i = 0; i < n; i++) {
        float p;
        // The peer's samples are raw bytes, so they are copied into a float instead of being read
        // through a cast pointer.
        memcpy(&p, &peer[4 * i], 4);
        double d = to16(ours[i]) - to16(p);
        sum += d * d;
        e.maximum = std::max(e.maximum, std::fabs(d));
    }
    // Without samples the division would give NaN. The zero returned instead does not hide the
    // empty result, since expectfullaccuracy fails on the counts.
    e.rms = n ? std::sqrt(sum / n) : 0.0;
    return e;
}

ERRORS decodeboth(const testutil::TempDir& dir, const std::string& mp3) {
    std::string f32 = dir.file("peer.f32");
    // --no-gapless keeps the encoder's delay and padding, and --no-infoframe decodes lame's info
    // frame like any other frame. Otherwise mpg123 would trim samples and the two lengths would
    // differ.
    auto r = run("mpg123 -q --no-gapless --no-infoframe -e f32 -s " + shellquote(mp3) + " > " + shellquote(f32));
    // ASSERT_EQ needs a void function, so a failing mpg123 is recorded here and the comparison
    // still runs.
    EXPECT_EQ(r.status, 0) << r.output;
    layer3ref::DECODED ours = layer3ref::decode(testutil::readfile(mp3));
    return compare(ours.pcm, testutil::readfile(f32));
}

void expectfullaccuracy(const ERRORS& e, const std::string& name) {
    printf("%-34s %8zu samples  max %.0f  rms %.4f\n", name.c_str(), e.samples, e.maximum, e.rms);
    EXPECT_GT(e.samples, 0u) << name;
    EXPECT_EQ(e.samples, e.reference) << name;
    EXPECT_LE(e.maximum, 2.0) << name;
    // Off-by-one errors in a tenth of the samples give sqrt(0.1) = 0.316 and pass; in an eighth of
    // them they give 0.354 and fail, although the maximum is still 1.
    EXPECT_LE(e.rms, 0.35) << name;
}

// One lame run. The options go into the command unquoted so that the shell splits them into words.
// The source "music" selects the tonal file, other text the bursts.
struct LAMECASE {
    const char* name;
    const char* source;  // music or transients
    const char* options;
};

TEST(Layer3Peer, LameFilesMatchMpg123) {
    testutil::TempDir dir;
    // Tones, plucks and noise for the music; bursts of noise between
    // silences for short blocks.
    std::string music = dir.file("music.wav"), clicks = dir.file("clicks.wav");
    // The && chain stops at the first failing sox call, so one status covers the three steps. The
    // last step repeats 0.04 s of noise plus 0.25 s of silence 20 times, about 6 s in total.
    auto r = run("sox -n -r 44100 -c 2 -b 16 " + dir.file("a.wav") +
                     " synth 6 sine 440 sine 660 pinknoise remix 1,3 2,3 vol 0.6 && "
                     "sox -n -r 44100 -c 2 -b 16 " +
                     dir.file("b.wav") +
                     " synth 6 pluck 220 square 331 vol 0.4 && "
                     "sox -m " +
                     dir.file("a.wav") + " " + dir.file("b.wav") + " " + music +
                     " && "
                     "sox -n -r 44100 -c 2 -b 16 " +
                     clicks + " synth 0.04 whitenoise vol 0.9 pad 0 0.25 repeat 20",
                 "", true);
    ASSERT_EQ(r.status, 0) << r.output;
    // The sources are at 44.1 kHz; --resample reaches the other eight sampling rates of MPEG-1, 2
    // and 2.5.
    const LAMECASE cases[] = {
        {"cbr 128 joint stereo", "music", "-b 128"},
        {"cbr 320", "music", "-b 320"},
        {"vbr", "music", "-V 2"},
        {"mid/side forced", "music", "-m f -b 112"},
        {"plain stereo", "music", "-m s -b 192"},
        {"mono", "music", "-m m -b 64"},
        {"crc protected", "music", "-p -b 128"},
        {"short blocks", "clicks", "-b 128"},
        {"48 kHz", "music", "--resample 48 -b 256"},
        {"32 kHz", "music", "--resample 32 -b 96"},
        {"mpeg-2 16 kHz", "music", "--resample 16 -b 32"},
        {"mpeg-2 22.05 kHz", "music", "--resample 22.05 -b 64"},
        {"mpeg-2 24 kHz crc", "music", "--resample 24 -b 64 -p"},
        {"mpeg-2 22.05 kHz mono", "music", "--resample 22.05 -m m -b 32"},
        {"mpeg-2 24 kHz short blocks", "clicks", "--resample 24 -b 48"},
        {"mpeg-2.5 8 kHz", "music", "--resample 8 -b 32"},
        {"mpeg-2.5 11.025 kHz", "music", "--resample 11.025 -b 40"},
        {"mpeg-2.5 12 kHz mono", "music", "--resample 12 -m m -b 24"},
        {"mpeg-2.5 8 kHz short blocks", "clicks", "--resample 8 -b 24"},
        {"mpeg-2.5 11.025 kHz short blocks", "clicks", "--resample 11.025 -b 32"},
    };
    for (const LAMECASE& c : cases) {
        // The file is overwritten in each round, so it must be decoded before the next encode.
        std::string mp3 = dir.file("out.mp3");
        std::string source = std::string(c.source) == "music" ? music : clicks;
        r = run(std::string("lame --quiet ") + c.options + " " + shellquote(source) + " " + shellquote(mp3), "", true);
        ASSERT_EQ(r.status, 0) << r.output;
        expectfullaccuracy(decodeboth(dir, mp3), c.name);
    }
}

// One set of generator options. mixed has an effect only together with windowswitching, because a
// mixed block is a variant of block type 2.
struct GENCASE {
    const char* name;
    bool lsf;
    int mode, modeext;
    bool windowswitching, mixed;
};

TEST(Layer3Peer, HandBuiltStreamsMatchMpg123) {
    testutil::TempDir dir;
    const GENCASE cases[] = {
        {"mpeg-1 intensity, long blocks", false, 1, 1, false, false},
        {"mpeg-1 intensity, all blocks", false, 1, 1, true, true},
        {"mpeg-1 intensity + mid/side", false, 1, 3, true, true},
        {"mpeg-1 mid/side, mixed blocks", false, 1, 2, true, true},
        {"mpeg-1 stereo, mixed blocks", false, 0, 0, true, true},
        {"mpeg-1 mono, mixed blocks", false, 3, 0, true, true},
        {"mpeg-2 intensity, long blocks", true, 1, 1, false, false},
        {"mpeg-2 intensity, short blocks", true, 1, 1, true, false},
        {"mpeg-2 intensity + mid/side", true, 1, 3, true, false},
        {"mpeg-2 stereo, mixed blocks", true, 0, 0, true, true},
        {"mpeg-2 mid/side, mixed blocks", true, 1, 2, true, true},
    };
    for (const GENCASE& c : cases) {
        // Three seeds for 11 cases give 33 streams. The seed is part of the reported name, so a
        // failing stream can be built again.
        for (uint32_t seed = 1; seed <= 3; seed++) {
            layer3gen::OPTIONS o;
            o.lsf = c.lsf;
            o.mode = c.mode;
            o.modeext = c.modeext;
            o.windowswitching = c.windowswitching;
            o.mixedblocks = c.mixed;
            o.seed = seed;
            std::string mp3 = dir.file("gen.mp3");
            testutil::writefile(mp3, layer3gen::build(o));
            expectfullaccuracy(decodeboth(dir, mp3), std::string(c.name) + " #" + std::to_string(seed));
        }
    }
}

}  // namespace
