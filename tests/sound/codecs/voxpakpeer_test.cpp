// VoxPak on real sound: speech from espeak-ng brought to four sample
// rates by sox, and chords from sox's synthesiser, coded and
// decoded, held to floors of segmental SNR and to a size in bytes per
// sample; a stereo sound codes each track alone; the voral tool converts
// speech to a VoxPak stream and back, and tunedrop reads such a stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sound/codecs/sampleexport.h"
#include "sound/codecs/sampleimport.h"
#include "sound/codecs/voxpak/voxpak.h"
#include "sound/codecs/voxpak/voxpakimport.h"
#include "support/gmem.h"
#include "testutil/testutil.h"

using testutil::RunResult;
using testutil::shellquote;
using testutil::TempDir;

namespace {

typedef std::vector<int16_t> Samples;

const char* const sentence =
    "The quick brown fox jumps over the lazy dog. Speech coding keeps the voice and drops the rest; "
    "how well does it sound at four different sampling rates?";

void runok(const std::string& command, const std::string& workdir = "") {
    RunResult r = testutil::run(command, workdir, true);
    ASSERT_EQ(r.status, 0) << command << "\n" << r.output;
}

// The samples of a sound file as mono or interleaved 16-bit, through sox.
Samples soxsamples(const std::string& path, const TempDir& dir) {
    std::string raw = dir.file("sox.raw");
    runok("sox " + shellquote(path) + " -t raw -e signed -b 16 -L " + shellquote(raw));
    std::vector<uint8_t> bytes = testutil::readfile(raw);
    Samples s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return s;
}

// espeak-ng's speech (22050 Hz) brought to `rate` by sox.
Samples speech(int rate, const TempDir& dir) {
    std::string voice = dir.file("voice.wav"), out = dir.file("speech.wav");
    runok("espeak-ng -w " + shellquote(voice) + " " + shellquote(sentence));
    runok("sox -R " + shellquote(voice) + " -r " + std::to_string(rate) + " " + shellquote(out));
    return soxsamples(out, dir);
}

// Chords from sox's synthesiser: a plucked guitar chord, three sines, and
// a square wave under two sines.
Samples chord(const std::string& what, int rate, const TempDir& dir) {
    std::string out = dir.file("chord.wav");
    std::string voices = what == "pluck" ? "pl G2 pl B2 pl D3 pl G3 pl D4 pl G4 delay 0 .05 .1 .15 .2 .25"
                         : what == "mix" ? "square 220 sine 277.18 sine 329.63"
                                         : "sine 220 sine 277.18 sine 329.63";
    runok("sox -R -n -r " + std::to_string(rate) + " -b 16 -c 1 " + shellquote(out) + " synth 3 " + voices +
          " remix - fade 0 3 .1 norm -1");
    return soxsamples(out, dir);
}

// Codes tracks of equal length and decodes them again through the
// library's exporter (to memory, as the patch writer does) and reader;
// the bytes the sound took.
std::vector<Samples> roundtrip(const std::vector<Samples>& in, const TempDir& dir, size_t* bytes) {
    int channels = static_cast<int>(in.size());
    int32_t count = static_cast<int32_t>(in[0].size());
    SINFO* sinfo = static_cast<SINFO*>(galloc(static_cast<int32_t>(sizeof(SINFO))));
    VORAL_initsinfo(sinfo);
    STIMBRE& t = sinfo->timbre[0];
    t.numchannels = static_cast<int8_t>(channels);
    t.samplerate = 22050;
    t.numsamples = count;
    t.samplerep = SREP_VP_BLK;
    EXPECT_EQ(VORAL_allocsamples(&t), 0);
    for (int c = 0; c < channels; c++) std::copy(in[c].begin(), in[c].end(), t.samples[c]);
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    EXPECT_EQ(VORAL_allocstates(states), 0);
    int32_t offsets[VORAL_MAXTRACKS] = {};
    uint8_t* block = nullptr;
    int32_t size = exporttomemory(&block, count, 0, states, offsets, &t);
    EXPECT_GT(size, 0);
    *bytes = static_cast<size_t>(size);
    testutil::writefile(dir.file("vox.bin"), std::vector<uint8_t>(block, block + size));
    gfree(block);
    VORAL_freestates(states);
    VORAL_freesinfo(sinfo);

    GFILE* file = gopen(dir.file("vox.bin").c_str());
    EXPECT_EQ(VORAL_allocstates(states), 0);
    std::vector<Samples> out(in.size(), Samples(in[0].size()));
    int16_t* buffers[VORAL_MAXTRACKS] = {};
    for (int c = 0; c < channels; c++) buffers[c] = out[c].data();
    int32_t positions[VORAL_MAXTRACKS] = {};
    EXPECT_EQ(importsamples(file, positions, 0, 0, count, channels, SREP_VP_BLK, states, buffers), 1);
    VORAL_freestates(states);
    gclose(file);
    return out;
}

// Mean SNR of 432-sample segments; segments quieter than -60 dB of full
// scale are left out.
double segmentalsnr(const Samples& x, const Samples& y) {
    double total = 0.0;
    int segments = 0;
    for (size_t at = 0; at + VP_FRAME <= x.size(); at += VP_FRAME) {
        double signal = 0.0, noise = 0.0;
        for (size_t i = at; i < at + VP_FRAME; i++) {
            signal += double(x[i]) * x[i];
            noise += (double(x[i]) - y[i]) * (double(x[i]) - y[i]);
        }
        if (signal < VP_FRAME * 32.768 * 32.768) continue;
        total += noise > 0.0 ? 10 * std::log10(signal / noise) : 100.0;
        segments++;
    }
    return segments ? total / segments : 0.0;
}

struct QUALITYCASE {
    const char* what;
    int rate;
    double floor;    // segmental SNR in dB
    double ceiling;  // bytes per sample
};

class VoxPakQuality : public ::testing::TestWithParam<QUALITYCASE> {};

TEST_P(VoxPakQuality, SegmentalSnrAndSize) {
    const QUALITYCASE& c = GetParam();
    TempDir dir;
    Samples in = std::string(c.what) == "speech" ? speech(c.rate, dir) : chord(c.what, c.rate, dir);
    ASSERT_GT(in.size(), 10000u);
    size_t bytes = 0;
    Samples out = roundtrip({in}, dir, &bytes)[0];
    double snr = segmentalsnr(in, out), perSample = double(bytes) / in.size();
    printf("%s at %d Hz: segmental SNR %.2f dB, %.4f bytes per sample\n", c.what, c.rate, snr, perSample);
    EXPECT_GT(snr, c.floor);
    EXPECT_LT(perSample, c.ceiling);
}

// Floors a little under what was measured: speech 12.02, 14.54, 19.05 and
// 24.59 dB at 0.171, 0.163, 0.174 and 0.188 bytes per sample; the plucked
// chord 27.11 dB at 0.196, the sine chord 46.40 dB at 0.189 and the square
// and sines 25.11 dB at 0.184.
INSTANTIATE_TEST_SUITE_P(
    Peers, VoxPakQuality,
    ::testing::Values(QUALITYCASE{"speech", 8000, 11.7, 0.18}, QUALITYCASE{"speech", 11025, 14.2, 0.17},
                      QUALITYCASE{"speech", 22050, 18.6, 0.18}, QUALITYCASE{"speech", 44100, 24.0, 0.19},
                      QUALITYCASE{"pluck", 22050, 26.6, 0.2}, QUALITYCASE{"sines", 22050, 45.5, 0.2},
                      QUALITYCASE{"mix", 22050, 24.5, 0.19}));

TEST(VoxPakPeer, StereoCodesEachTrackAlone) {
    TempDir dir;
    Samples voice = speech(22050, dir), guitar = chord("pluck", 22050, dir);
    guitar.resize(voice.size());
    size_t bytes = 0, left = 0, right = 0;
    std::vector<Samples> both = roundtrip({voice, guitar}, dir, &bytes);
    EXPECT_EQ(both[0], roundtrip({voice}, dir, &left)[0]);
    EXPECT_EQ(both[1], roundtrip({guitar}, dir, &right)[0]);
    // Each mono form has its own closing byte.
    EXPECT_EQ(bytes, left + right - 1);
}

// The voral tool converts speech to a VoxPak PC stream and back to Wave;
// tunedrop takes that stream as its input.
TEST(VoxPakPeer, VoralAndTunedropCarryVoxPakStreams) {
    TempDir dir;
    std::string voice = dir.file("voice.wav"), asf = dir.file("in") + "/speech.asf";
    runok("espeak-ng -w " + shellquote(voice) + " " + shellquote(sentence));
    runok("mkdir " + shellquote(dir.file("in")));
    std::string voral = shellquote(VORAL_EXE);
    runok(voral + " convert -s vp_blk " + shellquote(voice) + " " + shellquote(asf));
    RunResult info = testutil::run(voral + " info " + shellquote(asf), "", true);
    EXPECT_NE(info.output.find("(vp_blk)"), std::string::npos) << info.output;
    runok(voral + " convert " + shellquote(asf) + " " + shellquote(dir.file("back.wav")));
    Samples original = soxsamples(voice, dir), back = soxsamples(dir.file("back.wav"), dir);
    ASSERT_EQ(back.size(), original.size());
    EXPECT_GT(segmentalsnr(original, back), 18.6);
    size_t bytes = 0;
    EXPECT_EQ(back, roundtrip({original}, dir, &bytes)[0]) << "the stream decodes as the plain track";

    RunResult r = testutil::run(
        "WINEPREFIX=" + shellquote(dir.file("noprefix")) + " " + shellquote(TUNEDROP_EXE) + " in/speech.asf",
        dir.path(), true);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Done."), std::string::npos) << r.output;
    // The ditty holds the decoded speech (faded at both ends) in QV-XA.
    runok(voral + " convert " + shellquote(dir.file("speech.asf")) + " " + shellquote(dir.file("ditty.wav")));
    Samples ditty = soxsamples(dir.file("ditty.wav"), dir);
    ASSERT_EQ(ditty.size(), back.size());
    size_t from = 22050, to = back.size() - 2 * 22050;
    EXPECT_GT(segmentalsnr(Samples(back.begin() + from, back.begin() + to),
                           Samples(ditty.begin() + from, ditty.begin() + to)),
              15.0);
}

}  // namespace
