// voral and tunedrop with the raw, VAG and CD-XA modules: raw input read
// with the stated description gives sox's samples, Wave→VAG→Wave and
// Wave→CD-XA→Wave round trips stay close to the source, and a VAG or
// CD-XA file becomes a ditty.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testutil/testutil.h"

using testutil::run;
using testutil::RunResult;
using testutil::shellquote;
using testutil::TempDir;

namespace {

// Runs voral and tunedrop as child processes in a temporary folder and checks their files against
// what sox makes of the same data. A test has its input built by sox or writes it itself, converts
// it, and usually decodes both ends with soxsamples into interleaved 16-bit values. Raw input must
// match those values exactly, while the lossy VAG and CD-XA round trips are judged by snr. Tests
// that need sox are skipped where it is not installed; the refusal tests also check that no output
// file is left behind.
typedef std::vector<int16_t> Samples;

// Runs in the test's folder, so args can use bare file names such as in.wav.
RunResult voral(const std::string& args, const TempDir& dir) {
    return run(shellquote(VORAL_EXE) + " " + args, dir.path(), true);
}

bool havesox() { return run("sox --version").status == 0; }

// With -R sox uses the same dither on each run, which keeps the inputs repeatable. The ASSERT
// returns from this helper only, so the calling test carries on after a failure.
void sox(const std::string& args, const TempDir& dir) {
    RunResult r = run("sox -R " + args, dir.path(), true);
    ASSERT_EQ(r.status, 0) << args << "\n" << r.output;
}

// 16-bit interleaved values of any file sox reads.
Samples soxsamples(const std::string& input, const TempDir& dir) {
    // `input` is sox arguments: a plain name or format options and a name
    RunResult r = run("sox " + input + " -t raw -e signed -b 16 -L decoded.raw", dir.path(), true);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<uint8_t> bytes = testutil::readfile(dir.file("decoded.raw"));
    Samples v(bytes.size() / 2);
    // Joins little-endian pairs, matching the -L given to sox: bytes 34 12 become 0x1234, and FF
    // FF become -1 through the cast.
    for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return v;
}

// Signal-to-noise ratio in dB over the part where both overlap, with test[i + offset] set against
// reference[i]. A constant signal of 1000 with an error of 10 throughout gives 10 * log10(1000000
// / 100) = 40.
double snr(const Samples& reference, const Samples& test, size_t offset) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < reference.size() && i + offset < test.size(); ++i) {
        double d = double(reference[i]) - test[i + offset];
        signal += double(reference[i]) * reference[i];
        noise += d * d;
    }
    // 200 stands for identical samples and avoids a division by zero. An empty overlap gives 200
    // as well, so the round-trip tests also check the number of samples.
    return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

// soxformat and samplerep must describe the same byte layout, one in sox's options and the other
// as voral's -t argument; otherwise the two readings of in.raw differ.
struct RAWCASE {
    const char* soxformat;
    const char* samplerep;
    int channels;
    int rate;
};

class VoralRawInput : public ::testing::TestWithParam<RAWCASE> {};

TEST_P(VoralRawInput, GivesSoxsSamples) {
    if (!havesox()) GTEST_SKIP() << "sox is not installed";
    const RAWCASE& c = GetParam();
    TempDir dir;
    std::string format =
        "-t raw -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " " + c.soxformat;
    sox("-n " + format + " in.raw synth 0.25 sine 330 sine 550 vol 0.8", dir);
    RunResult r = voral("convert -t " + std::string(c.samplerep) + " -c " + std::to_string(c.channels) + " -r " +
                            std::to_string(c.rate) + " in.raw out.wav",
                        dir);
    ASSERT_EQ(r.status, 0) << r.output;
    // Both sides start from the same in.raw, once through voral and once through sox alone.
    // Nothing lossy lies between, so equality is required, including how 8-bit values are widened
    // to 16 bits.
    EXPECT_EQ(soxsamples("out.wav", dir), soxsamples("-t raw -r " + std::to_string(c.rate) + " -c " +
                                                         std::to_string(c.channels) + " " + c.soxformat + " in.raw",
                                                     dir));
    // A raw file carries no rate, so the one in out.wav can only come from -r.
    RunResult info = run("soxi -r out.wav", dir.path());
    EXPECT_EQ(info.output, std::to_string(c.rate) + "\n");
}

// Covers both byte orders, signed and unsigned bytes, mono and stereo. The second case gives the
// representation as a number instead of a name.
INSTANTIATE_TEST_SUITE_P(Files, VoralRawInput,
                         ::testing::Values(RAWCASE{"-e signed -b 16 -B", "s16b_int", 2, 11025},
                                           RAWCASE{"-e signed -b 16 -L", "0", 1, 8000},
                                           RAWCASE{"-e unsigned -b 8", "u8_int", 2, 22050},
                                           RAWCASE{"-e signed -b 8", "s8_int", 1, 16000}));

TEST(VoralRawOptions, Refusals) {
    TempDir dir;
    // The input exists, so a refusal comes from the options and not from a missing file.
    testutil::writefile(dir.file("in.raw"), std::vector<uint8_t>(64, 1));
    // nosuch is rejected as a name, whereas vag_blk is a name voral knows and the raw importer
    // turns down, which is why that message starts with the input file.
    struct CASE {
        const char* args;
        const char* message;
    } cases[] = {
        {"convert -c 2 in.raw out.wav",
         "voral: convert: -c and -r describe a raw input; name its "
         "representation with -t\n"},
        {"convert -t s16l_int -c 0 in.raw out.wav", "voral: convert: bad channel count 0\n"},
        {"convert -t s16l_int -r x in.raw out.wav", "voral: convert: bad sample rate x\n"},
        {"convert -t nosuch in.raw out.wav", "voral: unknown sample representation nosuch (see 'voral --help')\n"},
        {"convert -t vag_blk in.raw out.wav",
         "voral: in.raw: Raw importer doesn't support this sample representation.\n"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.args);
        RunResult r = voral(c.args, dir);
        EXPECT_EQ(r.status, 1);
        // Compares the start of the output only, so text may follow the message.
        EXPECT_EQ(r.output.substr(0, std::string(c.message).size()), c.message) << r.output;
        EXPECT_FALSE(testutil::fileexists(dir.file("out.wav")));
    }
    RunResult help = voral("--help", dir);
    EXPECT_NE(help.output.find("-t SAMPLEREP  IN is a raw file"), std::string::npos);
    EXPECT_NE(help.output.find("-c CHANNELS"), std::string::npos);
    EXPECT_NE(help.output.find("-r RATE"), std::string::npos);
}

// The VAG file starts with a silent lead-in block: the source comes back
// 28 samples later.
TEST(VoralRoundTrip, WaveToVagToWave) {
    if (!havesox()) GTEST_SKIP() << "sox is not installed";
    TempDir dir;
    sox("-n -r 22050 -c 1 -b 16 in.wav synth 1 sine 440 sine 1000 vol 0.7", dir);
    RunResult to = voral("convert in.wav mid.vag", dir);
    ASSERT_EQ(to.status, 0) << to.output;
    RunResult back = voral("convert mid.vag out.wav", dir);
    ASSERT_EQ(back.status, 0) << back.output;
    Samples in = soxsamples("in.wav", dir), out = soxsamples("out.wav", dir);
    // The source is filled up to whole blocks of 28 samples and two more blocks are added. For
    // 22050 samples that is 788 * 28 + 56 = 22120.
    EXPECT_EQ(out.size(), (in.size() + 27) / 28 * 28 + 56);
    // The offset skips the lead-in block; without it the tones would be compared out of step. 25
    // dB means noise power of about 1/316 of the signal's.
    EXPECT_GT(snr(in, out, 28), 25.0);
    EXPECT_EQ(run("soxi -r out.wav", dir.path()).output, "22050\n");

    sox("in.wav -c 2 st.wav", dir);
    RunResult refused = voral("convert st.wav st.vag", dir);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("VAG files can only be mono."), std::string::npos) << refused.output;
    EXPECT_FALSE(testutil::fileexists(dir.file("st.vag")));
}

TEST(VoralRoundTrip, WaveToCdxaToWave) {
    if (!havesox()) GTEST_SKIP() << "sox is not installed";
    TempDir dir;
    // The second pass overwrites the files of the first, so the names are the same for both rates.
    for (const char* rate : {"37800", "18900"}) {
        SCOPED_TRACE(rate);
        // Each channel gets its own tone, so swapped or mixed channels would ruin the ratio.
        sox(std::string("-n -r ") + rate + " -c 2 -b 16 in.wav synth 1 sine 440 sine 660 vol 0.7", dir);
        RunResult to = voral("convert in.wav mid.xa", dir);
        ASSERT_EQ(to.status, 0) << to.output;
        RunResult back = voral("convert mid.xa out.wav", dir);
        ASSERT_EQ(back.status, 0) << back.output;
        Samples in = soxsamples("in.wav", dir), out = soxsamples("out.wav", dir);
        EXPECT_EQ(testutil::readfile(dir.file("mid.xa")).size() % 2336, 0u);
        // The file is made of whole 2336-byte units, so the last one may hold padding and the
        // result may be longer than the source, but not shorter.
        EXPECT_GE(out.size(), in.size());
        EXPECT_GT(snr(in, out, 0), 25.0);
        EXPECT_EQ(run("soxi -r out.wav", dir.path()).output, std::string(rate) + "\n");
    }
    // 44100 Hz is neither of the two accepted rates.
    sox("-n -r 44100 -c 1 -b 16 cd.wav synth 0.2 sine 440", dir);
    RunResult refused = voral("convert cd.wav cd.xa", dir);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("voral: cd.xa: CD XA files must be sampled at 18900 or 37800 Hz."), std::string::npos)
        << refused.output;
    EXPECT_FALSE(testutil::fileexists(dir.file("cd.xa")));
}

// VAG and CD-XA files become ditties through the whole front end.
TEST(TunedropAdpcmInputs, VagAndCdxaBecomeDitties) {
    if (!havesox()) GTEST_SKIP() << "sox is not installed";
    TempDir dir;
    sox("-n -r 22050 -c 1 -b 16 tone.wav synth 2 sine 440 vol 0.5", dir);
    sox("-n -r 37800 -c 2 -b 16 tone2.wav synth 2 sine 440 sine 550 vol 0.5", dir);
    ASSERT_EQ(voral("convert tone.wav song.vag", dir).status, 0);
    ASSERT_EQ(voral("convert tone2.wav other.xa", dir).status, 0);
    for (const char* name : {"song.vag", "other.xa"}) {
        SCOPED_TRACE(name);
        std::string base = std::string(name).substr(0, std::string(name).find('.'));
        // WINEPREFIX names a folder the test never creates, so a Wine setup on the test machine
        // cannot decide where the ditty goes; the checks below expect it in dir.
        RunResult r =
            run("LC_ALL=C WINEPREFIX=" + shellquote(dir.file("noprefix")) + " " + shellquote(TUNEDROP_EXE) + " " + name,
                dir.path(), true);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(std::string("Opening ") + name + "...\nReading " + name + "...\n"), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("Writing " + base + ".asf...\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Done.\n"), std::string::npos) << r.output;
        std::vector<uint8_t> ditty = testutil::readfile(dir.file(base + ".asf"));
        // Fatal, because the next check reads the first four bytes through iterators.
        ASSERT_GT(ditty.size(), 8u);
        EXPECT_EQ(std::string(ditty.begin(), ditty.begin() + 4), "SCHl");
        // and voral reads the ditty back at the source's rate
        RunResult info = voral("info " + base + ".asf", dir);
        EXPECT_NE(info.output.find(base == "song" ? "22050 Hz" : "37800 Hz"), std::string::npos) << info.output;
    }
}

}  // namespace
