// voral converts a Wave file made by sox into each stream form and back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "streamfixtures.h"
#include "testutil/testutil.h"

#ifdef VORAL_EXE

namespace {

using namespace streamfixtures;
using testutil::shellquote;

// Signal-to-noise ratio in decibels over the first n samples; both arrays must hold that many. A
// result of 30 means the error has a thousandth of the signal's energy.
double snr(const int16_t* reference, const int16_t* test, int32_t n) {
    double signal = 0, noise = 0;
    for (int32_t i = 0; i < n; ++i) {
        signal += (double)reference[i] * reference[i];
        double d = (double)reference[i] - test[i];
        noise += d * d;
    }
    return 10 * std::log10(signal / (noise > 0 ? noise : 1e-9));
}

testutil::RunResult voral(const std::string& arguments) {
    // The arguments go into a command line as they are, so callers have to quote paths with
    // shellquote.
    return testutil::run(std::string(VORAL_EXE) + " " + arguments, "", true);
}

TEST(StreamConvert, WaveToEveryStreamFormAndBack) {
    SKIP_WITHOUT_PEERS();  // the source comes from sox
    testutil::TempDir dir;
    std::string wav = dir.file("in.wav");
    // The two channels carry different tones, so exchanged tracks would fail the ratio check. Two
    // seconds at 22050 Hz make 44100 samples per track.
    auto made = testutil::run(
        "sox -n -r 22050 -c 2 -b 16 " + shellquote(wav) + " synth 2 sine 440 sine 660 tremolo 3 40 vol 0.5", "", true);
    ASSERT_EQ(made.status, 0) << made.output;
    SINFO* source = readsound(wav, VORAL_FMT_WAVE);
    ASSERT_NE(source, nullptr);
    // This refers into `source`, which therefore stays allocated until all formats have been
    // compared.
    const STIMBRE& in = source->timbre[0];

    // The telmapsstream form is written under its own name but recognized and read as psxstream.
    struct {
        const char* format;
        const char* readas;
        int samplerep;
        double minsnr;
    } cases[] = {
        {"pcstream", "pcstream", SREP_QVXA_BLK, 30},
        {"psxstream", "psxstream", SREP_VAG_BLK, 30},
        {"telmapsstream", "psxstream", SREP_VAG_BLK, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::string asf = dir.file(std::string(c.format) + ".asf");
        std::string back = dir.file(std::string(c.format) + ".wav");
        auto to = voral(std::string("convert -f ") + c.format + " -s " + VORAL_samplerepshortname(c.samplerep) + " " +
                        shellquote(wav) + " " + shellquote(asf));
        ASSERT_EQ(to.status, 0) << to.output;
        auto info = voral("info " + shellquote(asf));
        EXPECT_EQ(info.status, 0) << info.output;
        EXPECT_NE(info.output.find(c.readas), std::string::npos) << info.output;

        auto from = voral("convert -f wave " + shellquote(asf) + " " + shellquote(back));
        ASSERT_EQ(from.status, 0) << from.output;
        // The library decodes the stream directly, giving a second result to hold against the Wave
        // file that the program made from it.
        SINFO* stream = readsound(asf, std::string(c.readas) == "pcstream" ? VORAL_FMT_PCSTREAM : VORAL_FMT_PSXSTREAM);
        SINFO* wave = readsound(back, VORAL_FMT_WAVE);
        ASSERT_NE(stream, nullptr);
        ASSERT_NE(wave, nullptr);
        const STIMBRE& s = stream->timbre[0];
        const STIMBRE& w = wave->timbre[0];
        EXPECT_EQ(s.samplerep, c.samplerep);
        ASSERT_EQ(w.numchannels, 2);
        ASSERT_EQ(w.numsamples, s.numsamples);
        // VAG streams hold whole blocks of 28 samples, so a stream may be longer than its source,
        // never shorter.
        ASSERT_GE(w.numsamples, in.numsamples);
        for (int t = 0; t < 2; ++t) {
            // the Wave file holds exactly what the stream decodes to
            for (int32_t i = 0; i < w.numsamples; ++i) ASSERT_EQ(w.samples[t][i], s.samples[t][i]) << i;
            // The comparison stops at the source's length, as samples beyond it would be fill.
            EXPECT_GT(snr(in.samples[t], w.samples[t], in.numsamples), c.minsnr);
        }
        VORAL_freesinfo(stream);
        VORAL_freesinfo(wave);
    }
    VORAL_freesinfo(source);
}

}  // namespace

#endif
