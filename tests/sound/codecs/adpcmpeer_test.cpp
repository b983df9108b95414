// Our VAG blocks and CD-XA sectors decoded by an independent decoder
// (ffmpeg) and by our own. ffmpeg rounds the prediction differently (it
// truncates VAG predictions and clips where we floor and keep 16 bits, and
// rounds XA predictions to nearest), and the difference feeds back, so
// the two are held to an SNR bound; on the first block after silence,
// where both start from a zero history, they agree exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sound/codecs/xa/xadecode.h"
#include "sound/codecs/xa/xaencode.h"
#include "sound/codecs/xa/xasector.h"
#include "sound/codecs/sampleexport.h"
#include "sound/codecs/sampleimport.h"
#include "support/gmem.h"
#include "tests/sound/codecs/adpcmsignal.h"
#include "testutil/testutil.h"

using testutil::TempDir;

namespace {

typedef std::vector<uint8_t> Bytes;

bool haveffmpeg() { return testutil::run("ffmpeg -hide_banner -version").status == 0; }

// Decodes `input` (forced to `format`) to mono or interleaved int16.
std::vector<int16_t> ffmpegdecode(const std::string& input, const std::string& format, const TempDir& dir) {
    std::string out = dir.file("ffmpeg.raw");
    testutil::RunResult r =
        testutil::run("ffmpeg -hide_banner -loglevel error -y -f " + format + " -i " + testutil::shellquote(input) +
                          " -f s16le -acodec pcm_s16le " + testutil::shellquote(out),
                      "", true);
    EXPECT_EQ(r.status, 0) << r.output;
    Bytes bytes = testutil::readfile(out);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); i++) samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

// Silence, a click (filters 0 and 1 tie on it, so it is coded without
// prediction), then music.
std::vector<int16_t> testsignal(int32_t n, uint32_t seed) {
    std::vector<int16_t> x(static_cast<size_t>(n), 0);
    std::vector<int16_t> music = adpcmtest::musiclike(n, seed);
    for (int32_t i = 5 * 28; i < n; i++) x[static_cast<size_t>(i)] = music[static_cast<size_t>(i)];
    for (int k = 0; k < 28; k++) x[5 * 28 + k] = static_cast<int16_t>(k == 0 ? 3000 : 0);
    return x;
}

void putbe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TEST(AdpcmPeer, FfmpegDecodesOurVagBlocks) {
    if (!haveffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const int32_t n = 28 * 2000;
    std::vector<int16_t> x = testsignal(n, 4);
    Bytes blocks(static_cast<size_t>(n) / 28 * 16);
    SCOMPSTATE s{};
    vagencode(x.data(), blocks.data(), n, &s, ADPCM_VAGMASK);
    ASSERT_EQ(blocks[5 * 16] >> 4, 0) << "the click block should use filter 0";

    Bytes file(48 + blocks.size(), 0);
    memcpy(file.data(), "VAGp", 4);
    putbe32(file, 4, 2);
    putbe32(file, 12, static_cast<uint32_t>(blocks.size()));
    putbe32(file, 16, 22050);
    memcpy(&file[32], "PSX.AIFF", 8);
    memcpy(&file[48], blocks.data(), blocks.size());
    TempDir dir;
    testutil::writefile(dir.file("ours.vag"), file);
    std::vector<int16_t> theirs = ffmpegdecode(dir.file("ours.vag"), "vag", dir);

    std::vector<int16_t> ours(static_cast<size_t>(n));
    SCOMPSTATE d{};
    int32_t loopstart, loopend;
    vagdecode(n, &d, blocks.data(), ours.data(), &loopstart, &loopend);
    ASSERT_EQ(theirs.size(), ours.size());
    for (int k = 0; k < 6 * 28; k++) ASSERT_EQ(theirs[k], ours[k]) << "sample " << k;
    double snr = adpcmtest::snrdb(ours, theirs);
    printf("VAG: ffmpeg against our decoder %.1f dB, our decoder against the input %.1f dB\n", snr,
           adpcmtest::snrdb(x, ours));
    EXPECT_GT(snr, 40.0);
}

// A CD-XA file of 2336-byte sectors as raw 2352-byte CD sectors: sync
// pattern and a mode 2 header with the sector's address in front.
Bytes rawsectors(const Bytes& xa) {
    Bytes raw(xa.size() / CDXA_SECTORBYTES * 2352);
    for (size_t s = 0; s < xa.size() / CDXA_SECTORBYTES; s++) {
        size_t lba = s + 150;
        auto bcd = [](size_t v) { return static_cast<uint8_t>(v / 10 * 16 + v % 10); };
        uint8_t head[16] = {0,
                            0xFF,
                            0xFF,
                            0xFF,
                            0xFF,
                            0xFF,
                            0xFF,
                            0xFF,
                            0xFF,
                            0xFF,
                            0xFF,
                            0,
                            bcd(lba / 4500),
                            bcd(lba / 75 % 60),
                            bcd(lba % 75),
                            2};
        memcpy(&raw[s * 2352], head, 16);
        memcpy(&raw[s * 2352 + 16], &xa[s * CDXA_SECTORBYTES], CDXA_SECTORBYTES);
    }
    return raw;
}

void checkcdxa(int numchannels, int32_t rate) {
    const int32_t frames = 4032 / numchannels * 6;
    std::vector<int16_t> tracks[2] = {testsignal(frames, 8), testsignal(frames, 9)};
    STIMBRE timbre;
    VORAL_initsound(&timbre);
    timbre.samplerep = SREP_CDXA;
    timbre.numchannels = static_cast<int8_t>(numchannels);
    timbre.numsamples = frames;
    timbre.samplerate = rate;
    for (int t = 0; t < numchannels; t++) timbre.samples[t] = tracks[t].data();
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    ASSERT_EQ(VORAL_allocstates(states), 0);
    for (int t = 0; t < numchannels; t++) states[t]->cdxawriter = rate;
    int32_t offsets[VORAL_MAXTRACKS] = {};
    TempDir dir;
    GFILE* file = gwopen(dir.file("ours.xa").c_str());
    ASSERT_EQ(isexportsamples(file, nullptr, 0, frames, 0, states, offsets, &timbre), -1);
    gclose(file);
    VORAL_freestates(states);

    Bytes xa = testutil::readfile(dir.file("ours.xa"));
    ASSERT_EQ(xa.size(), 6u * CDXA_SECTORBYTES);
    testutil::writefile(dir.file("ours.str"), rawsectors(xa));
    std::vector<int16_t> theirs = ffmpegdecode(dir.file("ours.str"), "psxstr", dir);
    // The sectors' coding byte tells ffmpeg the rate and the channel count.
    testutil::RunResult probe =
        testutil::run("ffprobe -v error -f psxstr -show_entries stream=sample_rate,channels -of compact=p=0:nk=1 " +
                      testutil::shellquote(dir.file("ours.str")));
    EXPECT_EQ(probe.output, std::to_string(rate) + "|" + std::to_string(numchannels) + "\n");

    // Our own reader on the same sectors.
    std::vector<int16_t> ours[2] = {std::vector<int16_t>(frames), std::vector<int16_t>(frames)};
    int16_t* buffers[VORAL_MAXTRACKS] = {ours[0].data(), ours[1].data()};
    ASSERT_EQ(VORAL_allocstates(states), 0);
    file = gopen(dir.file("ours.xa").c_str());
    int32_t positions[VORAL_MAXTRACKS] = {};
    ASSERT_EQ(importsamples(file, positions, 0, 0, frames, numchannels, SREP_CDXA, states, buffers), 1);
    gclose(file);
    VORAL_freestates(states);

    ASSERT_EQ(theirs.size(), static_cast<size_t>(frames * numchannels));
    for (int t = 0; t < numchannels; t++) {
        std::vector<int16_t> theirtrack(static_cast<size_t>(frames));
        for (int32_t i = 0; i < frames; i++)
            theirtrack[static_cast<size_t>(i)] = theirs[static_cast<size_t>(i * numchannels + t)];
        for (int k = 0; k < 6 * 28; k++) ASSERT_EQ(theirtrack[k], ours[t][k]) << "track " << t << " sample " << k;
        double snr = adpcmtest::snrdb(ours[t], theirtrack);
        printf(
            "CD-XA %d track(s) at %d Hz, track %d: ffmpeg against our decoder %.1f dB, ours against the input %.1f "
            "dB\n",
            numchannels, rate, t, snr, adpcmtest::snrdb(tracks[t], ours[t]));
        EXPECT_GT(snr, 40.0);
    }
}

TEST(AdpcmPeer, FfmpegDecodesOurCdxaSectors) {
    if (!haveffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    checkcdxa(1, 37800);
    checkcdxa(2, 18900);
}

}  // namespace
