// Layer III end to end: the decoder object on both synthesis paths against
// mpg123's floating-point decode, and MP3 files through the MPEG module and
// the voral program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mpegtestutil.h"
#include "sound/core/voral.h"
#include "sound/mpeg/layer3_streamgen.h"
#include "support/gfile.h"
#include "testutil/testutil.h"

using namespace mpegtest;
using testutil::run;
using testutil::shellquote;

namespace {

// Produces MP3 data with lame or the stream generator, decodes it with float and then fixed-point
// synthesis, and holds the result to error limits in 16-bit sample units. The first two tests pass
// each stream as a file path to checkbothpaths, which runs the peer once and our decoder twice.
// The last test cuts ten frames from a lame encode and checks format, length and, where VORAL_EXE
// is defined, the exact PCM of the converted file.
typedef std::vector<uint8_t> Bytes;

// Music-like test material and a transient-rich one for short blocks.
struct Sources {
    // Must stay ahead of music and clicks: members initialise in declaration order, and both
    // initialisers call dir.file.
    testutil::TempDir dir;
    std::string music = dir.file("music.wav"), clicks = dir.file("clicks.wav");
    Sources() {
        // The remix adds the noise channel to both tones, so left and right share some content and
        // differ in the rest. The clicks are 0.04 s of noise plus 0.25 s of silence, played 21
        // times, about 6.1 s. Because && joins the commands, one failure shows in the final
        // status.
        auto r = run("sox -n -r 44100 -c 2 -b 16 " + dir.file("a.wav") +
                         " synth 6 sine 440 sine 660 pinknoise remix 1,3 2,3 vol 0.6 && "
                         "sox -n -r 44100 -c 2 -b 16 " +
                         dir.file("b.wav") + " synth 6 pluck 220 square 331 vol 0.4 && sox -m " + dir.file("a.wav") +
                         " " + dir.file("b.wav") + " " + music + " && sox -n -r 44100 -c 2 -b 16 " + clicks +
                         " synth 0.04 whitenoise vol 0.9 pad 0 0.25 repeat 20",
                     "", true);
        // EXPECT, because a fatal ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(r.status, 0) << r.output;
    }
    std::string encode(const std::string& source, const std::string& options, const std::string& name) {
        std::string mp3 = dir.file(name);
        // The options go in unquoted so that the shell splits them into separate arguments.
        auto r = run("lame --quiet " + options + " " + shellquote(source) + " " + shellquote(mp3), "", true);
        EXPECT_EQ(r.status, 0) << r.output;
        return mp3;
    }
};

void checkbothpaths(const std::string& mp3, const std::string& name) {
    std::vector<double> peer = peerdecode(mp3);
    // An empty peer result means mpg123 failed. Without this stop, measure would compare nothing
    // and report zero error.
    ASSERT_FALSE(peer.empty()) << name;
    Bytes file = testutil::readfile(mp3);
    for (int path = 0; path < 2; path++) {
        // Sets the global fixedsynthesis before decodestream creates its decoder, and puts the old
        // value back at the end of each pass.
        PathGuard guard(path);
        std::vector<int16_t> ours = decodestream(file);
        ErrorFigures e = measure(ours, peer);
        printf("%-32s %-5s %8zu samples  max %5.0f  rms %.4f\n", name.c_str(), path ? "fixed" : "float", e.compared,
               e.maxerror, e.rms);
        // measure stops at the shorter of the two, so a missing tail shows up only here.
        EXPECT_EQ(ours.size(), peer.size()) << name;
        if (path == 0) {
            EXPECT_LE(e.maxerror, 2.0) << name;
            // Rounding to whole samples alone costs about 0.29 rms (1/sqrt(12)), so 0.35 leaves
            // little room for decoding error.
            EXPECT_LE(e.rms, 0.35) << name;
        } else {
            EXPECT_LE(e.rms, 4.6) << name;
        }
    }
}

TEST(Layer3Decoder, LameFilesOnBothPaths) {
    Sources s;
    struct CASE {
        const char* name;
        bool clicks;
        const char* options;
    } cases[] = {
        {"cbr 128 joint stereo", false, "-b 128"},
        {"vbr", false, "-V 2"},
        {"mid/side forced", false, "-m f -b 112"},
        {"plain stereo", false, "-m s -b 192"},
        {"mono", false, "-m m -b 64"},
        {"crc protected", false, "-p -b 128"},
        {"short blocks", true, "-b 128"},
        {"mpeg-2 16 kHz", false, "--resample 16 -b 32"},
        {"mpeg-2 22.05 kHz", false, "--resample 22.05 -b 64"},
        {"mpeg-2 24 kHz crc", false, "--resample 24 -b 64 -p"},
    };
    // Every case reuses t.mp3, which works because each encode is checked before the next one
    // overwrites it.
    for (const auto& c : cases) checkbothpaths(s.encode(c.clicks ? s.clicks : s.music, c.options, "t.mp3"), c.name);
}

TEST(Layer3Decoder, IntensityStereoStreamsOnBothPaths) {
    testutil::TempDir dir;
    struct CASE {
        const char* name;
        bool lsf;
        int modeext;
    } cases[] = {{"mpeg-1 intensity", false, 1},
                 {"mpeg-1 intensity + mid/side", false, 3},
                 {"mpeg-2 intensity", true, 1},
                 {"mpeg-2 intensity + mid/side", true, 3}};
    for (const auto& c : cases) {
        layer3gen::OPTIONS o;
        o.lsf = c.lsf;
        o.modeext = c.modeext;
        o.mixedblocks = !c.lsf;  // decoders disagree on MPEG-2 mixed blocks under intensity stereo
        o.frames = 40;
        std::string mp3 = dir.file("is.mp3");
        testutil::writefile(mp3, layer3gen::build(o));
        checkbothpaths(mp3, c.name);
    }
}

// The first `frames` frames of a stream.
Bytes firstframes(const Bytes& file, int frames) {
    // The first header must sit at byte 0. The body length excludes the four header bytes, so a
    // 413-byte body advances pos by 417; a refused header gives an empty result.
    size_t pos = 0;
    MPEGFRAMEINFO info;
    for (int f = 0; f < frames; f++) {
        uint16_t body = mpegframeinfo(be32(&file[pos]), &info);
        if (!body) return {};
        pos += 4 + body;
    }
    return Bytes(file.begin(), file.begin() + pos);
}

int identify(const std::string& path) {
    GFILE* g = gopen(path.c_str());
    if (!g) return -2;
    int format = VORAL_identify(g);
    gclose(g);
    return format;
}

TEST(Layer3Decoder, FileModuleCountsIdentifiesAndConverts) {
    Sources s;
    // Ten MPEG-1 frames: 11520 samples (no LAME tag, so nothing is trimmed).
    Bytes ten = firstframes(testutil::readfile(s.encode(s.music, "-t -b 128", "long.mp3")), 10);
    ASSERT_FALSE(ten.empty());
    std::string song = s.dir.file("song.mp3");
    testutil::writefile(song, ten);
    EXPECT_EQ(identify(song), VORAL_FMT_MPEG);
    GFILE* g = gopen(song.c_str());
    SINSTANCE* instance = nullptr;
    ASSERT_TRUE(VORAL_open(g, &instance, VORAL_FMT_MPEG));
    SINFO* sinfo = nullptr;
    ASSERT_TRUE(VORAL_info(instance, &sinfo, 0));
    // Counted per channel: 10 frames of 1152 samples, not doubled for stereo.
    EXPECT_EQ(sinfo->timbre[0].numsamples, 11520);
    EXPECT_EQ(sinfo->timbre[0].samplerate, 44100);
    EXPECT_EQ(sinfo->timbre[0].numchannels, 2);
    VORAL_freesinfo(sinfo);
    VORAL_close(instance);
    gclose(g);

    // MPEG-2.5 (8 kHz) streams are identified, free-format streams are not.
    EXPECT_EQ(identify(s.encode(s.music, "--resample 8 -b 16", "mpeg25.mp3")), VORAL_FMT_MPEG);
    // A free-format header names no bitrate, and mpegframeinfo returns 0 for it.
    EXPECT_NE(identify(s.encode(s.music, "--freeformat -b 400", "free.mp3")), VORAL_FMT_MPEG);

#ifdef VORAL_EXE
    // voral convert writes the decoded PCM.
    auto r = run(std::string("VORAL_SYNTH=float ") + VORAL_EXE + " convert song.mp3 out.wav", s.dir.path(), true);
    ASSERT_EQ(r.status, 0) << r.output;
    Bytes wav = testutil::readfile(s.dir.file("out.wav"));
    // 11520 samples x 2 channels x 2 bytes is 46080, plus a 44-byte header; the copy below relies
    // on that offset.
    ASSERT_EQ(wav.size(), 44u + 11520 * 2 * 2);
    std::vector<int16_t> pcm((wav.size() - 44) / 2);
    std::memcpy(pcm.data(), wav.data() + 44, wav.size() - 44);
    // Matches the float setting given to the program, since the comparison allows no tolerance.
    PathGuard path(0);
    EXPECT_EQ(pcm, decodestream(ten));
    r = run("sox " + shellquote(s.dir.file("out.wav")) + " -n stat", "", true);
    EXPECT_EQ(r.status, 0) << r.output;
#endif
}

}  // namespace
