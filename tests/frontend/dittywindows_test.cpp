// Ditties written a window at a time while the source is read: the bytes
// equal those of the whole-sound path (read, clip, fade, write) for every
// stored form, length and option, and a file that fails part way through
// leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/tunedrop/importditty.h"
#include "dittyfolder.h"
#include "sound/core/voral.h"
#include "sound/formats/aiffextended.h"
#include "sound/formats/soundstream.h"
#include "sound/core/simd.h"
#include "support/faultinject.h"
#include "support/gfile.h"
#include "testutil/testutil.h"

namespace fs = std::filesystem;

namespace {

void put(std::vector<uint8_t>& bytes, uint64_t value, int n, bool bigendian) {
    for (int i = 0; i < n; i++) bytes.push_back(uint8_t(value >> (8 * (bigendian ? n - 1 - i : i))));
}

void putid(std::vector<uint8_t>& bytes, const char* id) { bytes.insert(bytes.end(), id, id + 4); }

// Loud noise with a slow swell, `valuebytes` per value: every bit of the
// stored form matters, and the ADPCM encoder's state travels far.
std::vector<uint8_t> samplebytes(int32_t frames, int channels, int valuebytes, bool isfloat, bool bigendian) {
    std::vector<uint8_t> bytes;
    uint32_t seed = 12345;
    for (int64_t i = 0; i < int64_t{frames} * channels; i++) {
        seed = seed * 1103515245u + 12345u;
        double swell = (i % 9000) / 9000.0;
        double value = (int32_t(seed >> 8) - 0x800000) / double(0x800000) * swell;
        if (isfloat) {
            float f = float(value * 1.2);  // some values past full scale
            uint32_t bits;
            memcpy(&bits, &f, 4);
            put(bytes, bits, 4, bigendian);
        } else if (valuebytes == 1) {
            bytes.push_back(uint8_t(int(value * 127) + 128));
        } else {
            put(bytes, uint32_t(int32_t(value * ((1u << (8 * valuebytes - 1)) - 1))), valuebytes, bigendian);
        }
    }
    return bytes;
}

std::vector<uint8_t> wavefile(int32_t rate, int channels, int bits, int tag, int32_t frames) {
    std::vector<uint8_t> data = samplebytes(frames, channels, bits / 8, tag == 3, false);
    std::vector<uint8_t> bytes;
    putid(bytes, "RIFF");
    put(bytes, uint32_t(36 + data.size()), 4, false);
    putid(bytes, "WAVE");
    putid(bytes, "fmt ");
    put(bytes, 16, 4, false);
    put(bytes, uint32_t(tag), 2, false);
    put(bytes, uint32_t(channels), 2, false);
    put(bytes, uint32_t(rate), 4, false);
    put(bytes, uint32_t(rate * channels * bits / 8), 4, false);
    put(bytes, uint32_t(channels * bits / 8), 2, false);
    put(bytes, uint32_t(bits), 2, false);
    putid(bytes, "data");
    put(bytes, uint32_t(data.size()), 4, false);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

std::vector<uint8_t> aifffile(int32_t rate, int channels, int bits, int32_t frames) {
    std::vector<uint8_t> data = samplebytes(frames, channels, bits / 8, false, true);
    std::vector<uint8_t> bytes;
    putid(bytes, "FORM");
    put(bytes, uint32_t(4 + 26 + 16 + data.size()), 4, true);
    putid(bytes, "AIFF");
    putid(bytes, "COMM");
    put(bytes, 18, 4, true);
    put(bytes, uint32_t(channels), 2, true);
    put(bytes, uint32_t(frames), 4, true);
    put(bytes, uint32_t(bits), 2, true);
    uint8_t extended[10];
    inttoextended(uint32_t(rate), extended);
    bytes.insert(bytes.end(), extended, extended + 10);
    putid(bytes, "SSND");
    put(bytes, uint32_t(8 + data.size()), 4, true);
    put(bytes, 0, 8, true);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// What tunedrop did before it read a window at a time: the whole sound
// read, clipped, faded and written.
bool wholesoundditty(const std::string& source, const std::string& target, DITTYSETTINGS settings) {
    VORAL_setprogress(nullptr);  // tunedrop's bar, left by an earlier conversion
    GFILE* in = gopen(source.c_str());
    if (!in) return false;
    SINSTANCE* instance = nullptr;
    SINFO* sinfo = nullptr;
    int format = VORAL_identify(in);
    bool ok = format >= 0 && VORAL_open(in, &instance, format) == 1 && VORAL_info(instance, &sinfo, 0) && sinfo &&
              VORAL_read(instance, sinfo, 0);
    if (ok) {
        STIMBRE& first = sinfo->timbre[0];
        if (settings.crop) VORAL_filterclipsectionsinfo(sinfo, 0, first.samplerate / first.numchannels * 140);
        VORAL_filterfadeinsinfo(sinfo, 500);
        VORAL_filterfadeoutsinfo(sinfo, 1500);
        first.samplerep = SREP_QVXA_BLK;
        first.reverb = int8_t(settings.reverb);
        GFILE* out = gwopen(target.c_str());
        SINSTANCE* writer = nullptr;
        ok = out && VORAL_create(out, &writer, VORAL_FMT_PCSTREAM) > 0 && VORAL_write(writer, sinfo, 0);
        if (writer) ok = VORAL_wclose(writer) && ok;
        if (out) ok = gclose(out) && ok;
    }
    if (sinfo) VORAL_freesinfo(sinfo);
    if (instance) VORAL_close(instance);
    gclose(in);
    return ok;
}

// Whether the library reads the file a window at a time.
bool readsinwindows(const std::string& path) {
    GFILE* in = gopen(path.c_str());
    SINSTANCE* instance = nullptr;
    SINFO* sinfo = nullptr;
    SOUNDREADER* reader = nullptr;
    int format = in ? VORAL_identify(in) : -1;
    if (format >= 0 && VORAL_open(in, &instance, format) == 1 && VORAL_info(instance, &sinfo, 0) && sinfo)
        reader = VORAL_openreader(instance, sinfo);
    bool windows = reader != nullptr;
    VORAL_closereader(reader);
    if (sinfo) VORAL_freesinfo(sinfo);
    if (instance) VORAL_close(instance);
    if (in) gclose(in);
    return windows;
}

using DittyWindows = DittyFolder;

}  // namespace

TEST_F(DittyWindows, SameBytesAsTheWholeSound) {
    struct CASE {
        const char* what;
        std::vector<uint8_t> file;
        const char* name;
        DITTYSETTINGS settings;
    };
    const CASE cases[] = {
        // many chunks and a short last one
        {"16-bit stereo", wavefile(44100, 2, 16, 1, 110000), "a.wav", {0, 0}},
        {"16-bit stereo, reverb", wavefile(44100, 2, 16, 1, 110000), "a.wav", {0, 77}},
        // both fades cover the whole sound and overlap, within one chunk
        {"16-bit mono, shorter than a chunk", wavefile(8000, 1, 16, 1, 100), "b.wav", {0, 0}},
        {"one frame", wavefile(8000, 1, 16, 1, 1), "c.wav", {0, 0}},
        {"no frames", wavefile(8000, 2, 16, 1, 0), "d.wav", {0, 0}},
        // the crop pads with silence, and the fade out acts on the padding
        {"short, cropped", wavefile(8000, 1, 16, 1, 100), "e.wav", {1, 3}},
        {"8-bit stereo, cropped", wavefile(11025, 2, 8, 1, 30000), "f.wav", {1, 0}},
        // the crop cuts: 400 Hz mono keeps 56000 frames
        {"longer than the crop", wavefile(400, 1, 16, 1, 60000), "g.wav", {1, 0}},
        {"24-bit stereo", wavefile(48000, 2, 24, 1, 50000), "h.wav", {0, 0}},
        {"32-bit float mono", wavefile(22050, 1, 32, 3, 20000), "i.wav", {1, 0}},
        {"AIFF 16-bit stereo", aifffile(22050, 2, 16, 40000), "j.aif", {0, 0}},
        {"AIFF 24-bit mono, cropped", aifffile(32000, 1, 24, 9000), "k.aif", {1, 9}},
        {"AIFF 8-bit four tracks", aifffile(16000, 4, 8, 20000), "l.aif", {0, 0}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::writefile(dir.file(c.name), c.file);
        EXPECT_TRUE(readsinwindows(dir.file(c.name)));
        ASSERT_TRUE(wholesoundditty(dir.file(c.name), dir.file("whole.asf"), c.settings));
        std::string out;
        ASSERT_EQ(convert(c.name, c.settings, out), 1) << out;
        std::string base = std::string(c.name).substr(0, 1);
        EXPECT_EQ(testutil::readfile(dir.file(base + ".asf")), testutil::readfile(dir.file("whole.asf")));
        fs::remove(dir.file(c.name));
        fs::remove(dir.file(base + ".asf"));
    }
}

// MPEG files made by lame and twolame, on both synthesis paths: with the
// LAME tag's trim and without, layer II, MPEG-2 and MPEG-2.5 rates, a cut
// file whose last frame is short.
TEST_F(DittyWindows, MpegSameBytesAsTheWholeSound) {
    SKIP_WITHOUT_PEERS();
    ASSERT_EQ(testutil::run("sox -n -r 44100 -c 2 -b 16 tones.wav synth 7 sine 220 sine 1375 tremolo 3 40 vol 0.9",
                            dir.path())
                  .status,
              0);
    ASSERT_EQ(
        testutil::run("sox -n -r 22050 -c 1 -b 16 mono.wav synth 4 pluck 110 pinknoise vol 0.7", dir.path()).status, 0);
    const char* makers[] = {
        "lame --quiet -b 128 tones.wav a.mp3",  // LAME tag: delay and padding trimmed
        "lame --quiet -t -b 128 tones.wav b.mp3",
        "lame --quiet -m m -b 32 mono.wav c.mp3",               // MPEG-2
        "lame --quiet -m m -b 16 --resample 8 mono.wav d.mp3",  // MPEG-2.5
        "twolame --quiet -b 192 tones.wav e.mp2",
        "lame --quiet -b 320 tones.wav f.mp3",  // many blocks of frames
    };
    for (const char* maker : makers) ASSERT_EQ(testutil::run(maker, dir.path()).status, 0) << maker;
    const int saved = fixedsynthesis;
    for (int fixed : {0, 1}) {
        fixedsynthesis = fixed;
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp2", "f.mp3"}) {
            for (int crop : {0, 1}) {
                SCOPED_TRACE(std::string(name) + (fixed ? " fixed" : " float") + (crop ? " cropped" : ""));
                EXPECT_TRUE(readsinwindows(dir.file(name)));
                ASSERT_TRUE(wholesoundditty(dir.file(name), dir.file("whole.bin"), {crop, 0}));
                std::string out;
                ASSERT_EQ(convert(name, {crop, 0}, out), 1) << out;
                std::string base = std::string(name).substr(0, 1);
                EXPECT_EQ(testutil::readfile(dir.file(base + ".asf")), testutil::readfile(dir.file("whole.bin")));
            }
        }
    }
    fixedsynthesis = saved;

    // cut in a frame far into the file: the failure comes while the ditty
    // is written, and the staged ditty goes
    ASSERT_EQ(testutil::run("head -c 200000 f.mp3 > g.mp3", dir.path()).status, 0);
    std::string out;
    EXPECT_EQ(convert("g.mp3", {0, 0}, out), 0);
    EXPECT_NE(out.find("Writing g.asf...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nRead failed: Couldn't read MPEG frames.\n"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir.file("g.asf")));
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos);
}

// A header that promises more frames than the file holds is read whole,
// so the failure is reported before anything is written, as before.
TEST_F(DittyWindows, ShortFileFailsBeforeWriting) {
    std::vector<uint8_t> file = wavefile(8000, 1, 16, 1, 8000);
    file.resize(file.size() - 100);
    testutil::writefile(dir.file("cut.wav"), file);
    EXPECT_FALSE(readsinwindows(dir.file("cut.wav")));
    std::string out;
    EXPECT_EQ(convert("cut.wav", {0, 0}, out), 0);
    EXPECT_EQ(out, "Opening cut.wav...\nReading cut.wav...\n\nRead failed: Couldn't read 16-bit samples from file.\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"cut.wav"}));
}

// Every file operation and allocation in turn fails, reads part way through
// the sound among them: each run leaves the earlier ditty as it was and no
// temporary file.
TEST_F(DittyWindows, FailurePartWayLeavesNoOutput) {
    testutil::writefile(dir.file("song.wav"), wavefile(8000, 2, 16, 1, 8000));
    ASSERT_TRUE(readsinwindows(dir.file("song.wav")));
    ASSERT_TRUE(wholesoundditty(dir.file("song.wav"), dir.file("whole.bin"), {0, 0}));
    bool readfailedwhilewriting = false;
    for (void (*arm)(int32_t) : {gfault_allocfailafter, gfault_filefailafter}) {
        bool converted = false;
        for (int32_t n = 0; n < 2000 && !converted; n++) {
            testutil::writefile(dir.file("song.asf"), {'o', 'l', 'd'});
            arm(n);
            std::string out;
            converted = convert("song.wav", {0, 0}, out) == 1;
            gfault_reset();
            EXPECT_EQ(entries(), (std::vector<std::string>{"song.asf", "song.wav", "whole.bin"})) << n << "\n" << out;
            if (!converted) {
                EXPECT_EQ(testutil::readfile(dir.file("song.asf")), (std::vector<uint8_t>{'o', 'l', 'd'})) << n;
                size_t writing = out.find("Writing song.asf...\n");
                if (writing != std::string::npos && out.find("\nRead failed: ", writing) != std::string::npos)
                    readfailedwhilewriting = true;
            }
        }
        EXPECT_TRUE(converted);
        EXPECT_EQ(testutil::readfile(dir.file("song.asf")), testutil::readfile(dir.file("whole.bin")));
    }
    EXPECT_TRUE(readfailedwhilewriting);
}

namespace {

// Sources made by sox and turned by `voral convert` into the formats whose
// codecs decode whole units, in the folder src/ (the ditties go to the
// current folder, under the same names).
void makeunitsources(const testutil::TempDir& dir) {
    fs::create_directories(dir.file("src"));
    const char* makers[] = {
        "sox -n -r 44100 -c 1 -b 16 mono44.wav synth 3.3037 sine 220 pinknoise tremolo 3 40 vol 0.8",
        "sox -n -r 37800 -c 2 -b 16 stereo37.wav synth 2.1 sine 330 sine 1375 vol 0.9",
        "sox -n -r 18900 -c 1 -b 16 mono18.wav synth 1.7 pluck 110 vol 0.9",
        "sox -n -r 22050 -c 2 -b 16 stereo22.wav synth 2.77 sine 300 pinknoise vol 0.7",
        "sox -n -r 22050 -c 1 -b 16 short.wav synth 0.0113 sine 500",
        "sox -n -r 8000 -c 2 -b 16 shortstereo.wav synth 0.0041 sine 700",
    };
    for (const char* maker : makers) ASSERT_EQ(testutil::run(maker, dir.file("src")).status, 0) << maker;
    const char* conversions[] = {
        "mono44.wav a.vag",
        "stereo37.wav b.xa",
        "mono18.wav c.xa",
        "stereo22.wav d.asf",  // 16-bit tracks
        "-s qvxa_blk stereo22.wav e.asf",
        "-s s8_blk mono44.wav f.asf",
        "-f psxstream stereo22.wav g.str",
        "-f psxstream mono44.wav h.str",
        "short.wav i.vag",
        "-s qvxa_blk shortstereo.wav j.asf",
        "-f psxstream short.wav k.str",
    };
    for (const char* conversion : conversions) {
        testutil::RunResult r =
            testutil::run(testutil::shellquote(VORAL_EXE) + " convert -q " + conversion, dir.file("src"), true);
        ASSERT_EQ(r.status, 0) << conversion << "\n" << r.output;
    }
}

const char* const unitsources[] = {"a.vag", "b.xa",  "c.xa",  "d.asf", "e.asf", "f.asf",
                                   "g.str", "h.str", "i.vag", "j.asf", "k.str"};

}  // namespace

// VAG, CD-XA, LUM PC and PSX streams, long and shorter than the fades,
// with the crop (which cuts 44.1 kHz mono at 140 s, so pads all of these)
// and the reverb.
TEST_F(DittyWindows, UnitFormatsSameBytesAsTheWholeSound) {
    SKIP_WITHOUT_PEERS();
    makeunitsources(dir);
    const DITTYSETTINGS settings[] = {{0, 0}, {1, 0}, {0, 77}, {1, 5}};
    for (const char* name : unitsources) {
        std::string source = std::string("src/") + name;
        std::string ditty = std::string(name).substr(0, 1) + ".asf";
        for (const DITTYSETTINGS& s : settings) {
            SCOPED_TRACE(std::string(name) + " crop " + std::to_string(s.crop) + " reverb " + std::to_string(s.reverb));
            EXPECT_TRUE(readsinwindows(dir.file(source)));
            ASSERT_TRUE(wholesoundditty(dir.file(source), dir.file("whole.bin"), s));
            std::string out;
            ASSERT_EQ(convert(source, s, out), 1) << out;
            EXPECT_EQ(testutil::readfile(dir.file(ditty)), testutil::readfile(dir.file("whole.bin")));
            fs::remove(dir.file(ditty));
        }
    }
}

// Every file operation and allocation in turn fails while a VAG, a CD-XA
// file and the two streams become ditties: no run leaves a ditty or a
// temporary file, and some fail in a window while the ditty is written.
TEST_F(DittyWindows, UnitFormatsFailingPartWayLeaveNoOutput) {
    SKIP_WITHOUT_PEERS();
    makeunitsources(dir);
    for (const char* name : {"c.xa", "e.asf", "h.str", "a.vag"}) {
        SCOPED_TRACE(name);
        std::string source = std::string("src/") + name;
        std::string ditty = std::string(name).substr(0, 1) + ".asf";
        ASSERT_TRUE(readsinwindows(dir.file(source)));
        ASSERT_TRUE(wholesoundditty(dir.file(source), dir.file("whole.bin"), {0, 0}));
        bool readfailedwhilewriting = false;
        for (void (*arm)(int32_t) : {gfault_allocfailafter, gfault_filefailafter}) {
            bool converted = false;
            for (int32_t n = 0; n < 5000 && !converted; n++) {
                arm(n);
                std::string out;
                converted = convert(source, {0, 0}, out) == 1;
                gfault_reset();
                std::vector<std::string> expected = {"src", "whole.bin"};
                if (converted) expected.insert(expected.begin(), ditty);
                EXPECT_EQ(entries(), expected) << n << "\n" << out;
                size_t writing = out.find("Writing " + ditty + "...\n");
                if (!converted && writing != std::string::npos &&
                    out.find("\nRead failed: ", writing) != std::string::npos)
                    readfailedwhilewriting = true;
            }
            EXPECT_TRUE(converted);
            EXPECT_EQ(testutil::readfile(dir.file(ditty)), testutil::readfile(dir.file("whole.bin")));
            fs::remove(dir.file(ditty));
        }
        EXPECT_TRUE(readfailedwhilewriting);
    }
}
