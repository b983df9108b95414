// Conversions the way a whole sound goes, for comparing the window path
// with: the element described, read whole and written.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sound/core/voral.h"
#include "support/gfile.h"
#include "testutil/testutil.h"

namespace wholeconvert {

// Runs a command that makes a test file; a failure fails the test.
inline void make(const std::string& command) {
    auto made = testutil::run(command, "", true);
    ASSERT_EQ(made.status, 0) << command << "\n" << made.output;
}

// The files of each kind the peers make, in `dir`: s16.wav (long enough
// for many windows), u8.wav (an odd number of mono frames), s24.wav,
// s16.aiff, tagged.mp3 and plain.mp3 (with and without the LAME tag) and
// layer2.mp2.
inline void makepeerinputs(const testutil::TempDir& dir) {
    using testutil::shellquote;
    std::string s16 = dir.file("s16.wav");
    make("sox -n -r 44100 -c 2 -b 16 " + shellquote(s16) + " synth 3.1 pinknoise vol 0.7");
    make("sox -n -r 22050 -c 1 -b 8 " + shellquote(dir.file("u8.wav")) + " synth 1.77 sine 300-900");
    make("sox -n -r 48000 -c 2 -b 24 " + shellquote(dir.file("s24.wav")) + " synth 1.5 pinknoise");
    make("sox -n -r 32000 -c 2 -b 16 " + shellquote(dir.file("s16.aiff")) + " synth 1.9 brownnoise");
    make("lame --quiet " + shellquote(s16) + " " + shellquote(dir.file("tagged.mp3")));
    make("lame --quiet -t " + shellquote(s16) + " " + shellquote(dir.file("plain.mp3")));
    make("twolame --quiet " + shellquote(s16) + " " + shellquote(dir.file("layer2.mp2")));
}

// An input opened and described, its samples still in the file.
struct INPUT {
    INPUT(const INPUT&) = delete;
    INPUT& operator=(const INPUT&) = delete;
    explicit INPUT(const std::string& path) {
        file = gopen(path.c_str());
        if (!file) return;
        int format = VORAL_identify(file);
        if (VORAL_open(file, &instance, format) != 1) instance = nullptr;
        if (instance && !VORAL_info(instance, &sinfo, 0)) sinfo = nullptr;
    }
    ~INPUT() {
        if (sinfo) VORAL_freesinfo(sinfo);
        if (instance) VORAL_close(instance);
        if (file) gclose(file);
    }
    GFILE* file = nullptr;
    SINSTANCE* instance = nullptr;
    SINFO* sinfo = nullptr;
};

// A change of rate (-R, with --hq interpolating), then of length (-L);
// 0: none.
struct RESIZE {
    int32_t rate = 0;
    bool interpolate = false;
    int32_t most = 0;
};

// Element 0 of `in` read whole, resized, and written to `out` as `format`
// in `samplerep`: the file's bytes, or empty after a failure.
inline std::vector<uint8_t> writewhole(const std::string& in, const std::string& out, int format, int samplerep,
                                       RESIZE resize = {}) {
    INPUT input(in);
    if (!input.sinfo || !VORAL_read(input.instance, input.sinfo, 0)) {
        ADD_FAILURE() << in << ": " << VORAL_lasterror();
        return {};
    }
    int resized = 1;
    if (resize.rate)
        resized = resize.interpolate ? VORAL_resamplesinfointerpolated(input.sinfo, resize.rate)
                                     : VORAL_resamplesinfo(input.sinfo, resize.rate);
    if (resized && resize.most) resized = VORAL_filterdownsampletofitsinfo(input.sinfo, resize.most);
    if (!resized) {
        ADD_FAILURE() << in << ": " << VORAL_lasterror();
        return {};
    }
    input.sinfo->timbre[0].samplerep = int8_t(samplerep);
    GFILE* file = gwopen(out.c_str());
    SINSTANCE* instance = nullptr;
    EXPECT_EQ(VORAL_create(file, &instance, format), 1);
    int ok = VORAL_write(instance, input.sinfo, 0);
    EXPECT_EQ(ok, 1) << VORAL_lasterror();
    EXPECT_EQ(VORAL_wclose(instance), 1);
    EXPECT_EQ(gclose(file), 1);
    return ok ? testutil::readfile(out) : std::vector<uint8_t>();
}

}  // namespace wholeconvert
