// The AIFF module against real peers: files made by sox read sample for
// sample as sox decodes them, our files read back by sox, ffmpeg's
// AIFF-C variants, and voral converting AIFF to and from Wave.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/gfile.h"
#include "testutil/testutil.h"
#include "tests/sound/formats/aifffixtures.h"

using namespace aifffixtures;
using testutil::run;
using testutil::shellquote;
using testutil::TempDir;

namespace {

// Both spellings are tried because ffmpeg takes -version with a single dash. The shell's || gives
// status 0 if either call succeeds, and all output is thrown away.
bool have(const char* tool) {
    return run(std::string(tool) + " --version >/dev/null 2>&1 || " + tool + " -version >/dev/null 2>&1").status == 0;
}

// sox's decode of a file as 16-bit little-endian values.
std::vector<int16_t> soxdecode(const std::string& path) {
    std::string raw = path + ".raw";
    // The -D switch turns off dithering, which would otherwise add noise when sox reduces
    // precision and spoil an exact comparison. The -L switch fixes the byte order that the loop
    // below relies on.
    auto r = run("sox -D " + shellquote(path) + " -t raw -e signed-integer -b 16 -L " + shellquote(raw), "", true);
    EXPECT_EQ(r.status, 0) << r.output;
    bytes b = testutil::readfile(raw);
    std::vector<int16_t> out(b.size() / 2);
    for (size_t i = 0; i < out.size(); i++) out[i] = int16_t(b[2 * i] | (b[2 * i + 1] << 8));
    return out;
}

// The SINFO's tracks interleaved, as sox's raw output orders them.
std::vector<int16_t> interleaved(const SINFO* sinfo) {
    // Only the first timbre is read. Its samples are kept in one array per channel, so the inner
    // loop over the channels yields stereo as left 0, right 0, left 1, right 1.
    const STIMBRE& t = sinfo->timbre[0];
    std::vector<int16_t> out;
    for (int32_t i = 0; i < t.numsamples; i++)
        for (int c = 0; c < t.numchannels; c++) out.push_back(t.samples[c][i]);
    return out;
}

// Computes each sample from the track and frame alone, so the same input is built on every run and
// the two channels differ.
int16_t music(int track, int32_t i) {
    // two detuned partials and a slow ramp, reaching both ends of the range
    int32_t v = (i * 613 + track * 977) % 65536 - 32768;
    // The sign flips every seven frames. Using -v - 1 instead of -v keeps the result in range:
    // frame 0 of track 0 has v = -32768 and returns 32767, where plain negation would give 32768
    // and not fit.
    return int16_t(((i / 7) & 1) ? v : -v - 1);
}

}  // namespace

TEST(AiffPeer, SoxMadeFilesReadAsSoxDecodesThem) {
    if (!have("sox")) GTEST_SKIP() << "sox not installed";
    struct Case {
        const char* rate;
        int channels;
        int bits;
        const char* type;  // sox file type
        // Kept apart from the rate given to sox, because 22254.545 Hz is expected back as the
        // whole number 22254.
        int32_t expectrate;
        int samplerep;
    } cases[] = {
        {"8000", 1, 16, "aiff", 8000, SREP_S16B_INT},
        {"11025", 2, 8, "aiff", 11025, SREP_S8_INT},
        {"22050", 1, 8, "aiff", 22050, SREP_S8_INT},
        {"22050", 2, 16, "aiff", 22050, SREP_S16B_INT},
        {"44100", 2, 16, "aiff", 44100, SREP_S16B_INT},
        {"44100", 1, 8, "aiff", 44100, SREP_S8_INT},
        {"48000", 1, 16, "aiff", 48000, SREP_S16B_INT},
        {"96000", 2, 16, "aiff", 96000, SREP_S16B_INT},
        {"22254.545", 1, 16, "aiff", 22254, SREP_S16B_INT},
        {"32000", 2, 16, "aifc", 32000, SREP_S16B_INT},  // AIFF-C "NONE"
        {"16000", 1, 8, "aifc", 16000, SREP_S8_INT},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.rate << " Hz, " << c.channels << " ch, " << c.bits
                                        << " bits");
        std::string path = dir.file("in." + std::string(c.type));
        // The -R switch makes sox's random numbers repeatable, so the pink noise is the same on
        // each run. At 0.4 seconds even the 8000 Hz case has about 3200 frames, enough for the
        // check for more than 3000 below.
        auto made = run("sox -D -R -n -r " + std::string(c.rate) + " -c " + std::to_string(c.channels) + " -b " +
                            std::to_string(c.bits) + " -t " + c.type + " " + shellquote(path) +
                            " synth 0.4 sine 200-5000 pinknoise gain -1",
                        "", true);
        ASSERT_EQ(made.status, 0) << made.output;
        readresult r = readaiff(path);
        ASSERT_TRUE(r.info && r.read) << r.error;
        EXPECT_EQ(r.score, 100);
        const STIMBRE& t = r.sinfo->timbre[0];
        EXPECT_EQ(t.samplerate, c.expectrate);
        EXPECT_EQ(t.numchannels, c.channels);
        EXPECT_EQ(t.samplerep, c.samplerep);
        EXPECT_GT(t.numsamples, 3000);
        std::vector<int16_t> ours = interleaved(r.sinfo);
        std::vector<int16_t> theirs = soxdecode(path);
        ASSERT_EQ(ours.size(), theirs.size());
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the contents of two long
        // vectors.
        EXPECT_TRUE(ours == theirs);
        VORAL_freesinfo(r.sinfo);
    }
}

TEST(AiffPeer, FfmpegLittleEndianAifcReadsAsFfmpegDecodesIt) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir;
    std::string path = dir.file("sowt.aiff");
    // Little-endian PCM is not in AIFF's export list {1, 2, 13}, so this input has to come from
    // another program.
    auto made =
        run("ffmpeg -hide_banner -loglevel error -f lavfi -i sine=frequency=440:duration=0.1 "
            "-c:a pcm_s16le -y " +
                shellquote(path),
            "", true);
    ASSERT_EQ(made.status, 0) << made.output;
    GFILE* file = gopen(path.c_str());
    EXPECT_EQ(VORAL_identify(file), VORAL_FMT_AIFF);
    SINSTANCE* instance = nullptr;
    ASSERT_TRUE(VORAL_open(file, &instance, VORAL_FMT_AIFF));
    SINFO* sinfo = nullptr;
    ASSERT_TRUE(VORAL_info(instance, &sinfo, 0));
    // Checked between the info and read calls: the sample representation is already known from the
    // header before any samples are loaded.
    EXPECT_EQ(sinfo->timbre[0].samplerep, SREP_S16L_INT);
    ASSERT_TRUE(VORAL_read(instance, sinfo, 0));
    EXPECT_EQ(interleaved(sinfo), soxdecode(path));
    VORAL_freesinfo(sinfo);
    VORAL_close(instance);
    gclose(file);
}

TEST(AiffPeer, SoxReadsOurFilesBackToTheSameSamples) {
    if (!have("sox")) GTEST_SKIP() << "sox not installed";
    // The odd frame counts matter: 1001 frames of 8-bit mono make an odd number of data bytes,
    // which an AIFF chunk has to follow with a pad byte that must not turn up as a sample.
    struct Case {
        int channels;
        int32_t frames;
        int32_t rate;
        int samplerep;
        bool looped;
    } cases[] = {
        {1, 22051, 22050, SREP_S16B_INT, false},
        {2, 44100, 44100, SREP_S16B_INT, true},
        {1, 1001, 11025, SREP_S8_INT, false},
        {2, 999, 8000, SREP_S8_INT, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, " << c.frames << " frames, rep " << c.samplerep);
        SINFO* sinfo = makesinfo(c.channels, c.frames, c.rate, c.samplerep, music);
        // The expected samples are the same with and without a loop, so the loop points must not
        // disturb the sound data.
        if (c.looped) {
            sinfo->timbre[0].loopstart = 10;
            sinfo->timbre[0].loopend = c.frames - 2;
        }
        std::string path = dir.file("out.aif");
        ASSERT_EQ(writeaiff(path, sinfo), 1);
        std::vector<int16_t> theirs = soxdecode(path);
        std::vector<int16_t> ours = interleaved(sinfo);
        // Writing 8 bits keeps only the high byte of each sample, so the expected values lose
        // their low byte too. The shift rounds downward: 300 becomes 256, and -1 becomes -256.
        if (c.samplerep == SREP_S8_INT)
            for (int16_t& v : ours) v = int16_t((v >> 8) * 256);
        ASSERT_EQ(ours.size(), theirs.size());
        EXPECT_TRUE(ours == theirs);
        // Each soxi call prints one number on its own line, hence the rate, a newline, the channel
        // count and a newline in the expected text.
        auto info = run("soxi -r " + shellquote(path) + " && soxi -c " + shellquote(path));
        EXPECT_EQ(info.output, std::to_string(c.rate) + "\n" + std::to_string(c.channels) + "\n");
        VORAL_freesinfo(sinfo);
    }
}

TEST(AiffPeer, FfmpegDecodesOurAdp4DataLikeUs) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    // ffmpeg's Simon & Schuster KVAG decoder takes the same continuous,
    // high-nibble-first IMA stream as dvi_int: wrap our SSND data in it
    TempDir dir;
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        // The odd frame count is deliberate for mono: 22051 four-bit codes fill 11025 bytes and
        // half of another, which leaves a spare nibble at the end.
        SINFO* sinfo = makesinfo(channels, 22051, 22050, SREP_DVI_INT, music);
        std::string path = dir.file("dvi.aifc");
        ASSERT_EQ(writeaiff(path, sinfo), 1);
        VORAL_freesinfo(sinfo);
        bytes file = testutil::readfile(path);
        size_t ssnd = 0;
        while (ssnd + 4 <= file.size() && memcmp(&file[ssnd], "SSND", 4) != 0) ssnd++;
        // The sample data begins 16 bytes after the chunk's start: four for the name, four for the
        // size and eight for the offset and block size fields. This check also catches a search
        // that found no SSND.
        ASSERT_LT(ssnd + 16, file.size());
        // The stored size is big-endian and counts the eight bytes of offset and block size, which
        // are taken off to leave the samples alone. For 11026 bytes of mono data the field would
        // hold 11034.
        uint32_t size =
            (uint32_t(file[ssnd + 4]) << 24 | file[ssnd + 5] << 16 | file[ssnd + 6] << 8 | file[ssnd + 7]) - 8;
        bytes kvag = {'K', 'V', 'A', 'G'};
        // KVAG stores its numbers little-endian, the reverse of AIFF, so the data size and the
        // rate are pushed low byte first: 22050 becomes 22 56 00 00.
        for (uint32_t v : {size, 22050u}) {
            for (int i = 0; i < 4; i++) kvag.push_back(uint8_t(v >> (8 * i)));
        }
        // The stereo flag is 0 for one channel and 1 for two. With the zero byte after it, the
        // header comes to 14 bytes, and the encoded data follows unchanged.
        kvag.push_back(uint8_t(channels - 1));
        kvag.push_back(0);
        kvag.insert(kvag.end(), file.begin() + long(ssnd + 16), file.begin() + long(ssnd + 16 + size));
        testutil::writefile(dir.file("dvi.vag"), kvag);
        auto r = run("ffmpeg -hide_banner -loglevel error -i " + shellquote(dir.file("dvi.vag")) + " -f s16le -y " +
                         shellquote(dir.file("ff.raw")),
                     "", true);
        ASSERT_EQ(r.status, 0) << r.output;
        bytes raw = testutil::readfile(dir.file("ff.raw"));
        std::vector<int16_t> theirs(raw.size() / 2);
        for (size_t i = 0; i < theirs.size(); i++) theirs[i] = int16_t(raw[2 * i] | (raw[2 * i + 1] << 8));

        // The coding is lossy, so the generated samples cannot serve as the reference. Our own
        // file is decoded again instead, and the two decoders are compared on the same encoded
        // bytes.
        readresult ours = readaiff(path);
        ASSERT_TRUE(ours.info && ours.read) << ours.error;
        std::vector<int16_t> decoded = interleaved(ours.sinfo);
        // The SINFO can go at this point because interleaved() has already copied the samples into
        // a vector of its own.
        VORAL_freesinfo(ours.sinfo);
        // a mono stream's final pad nibble is one more sample to ffmpeg
        if (channels == 1) theirs.resize(decoded.size());
        EXPECT_TRUE(decoded == theirs);
    }
}

#ifdef VORAL_EXE
TEST(AiffPeer, VoralConvertsAiffToAndFromWave) {
    if (!have("sox")) GTEST_SKIP() << "sox not installed";
    TempDir dir;
    std::string aiff = dir.file("in.aif"), wav = dir.file("mid.wav"), back = dir.file("back.aif");
    auto made =
        run("sox -D -R -n -r 22050 -c 2 -b 16 " + shellquote(aiff) + " synth 0.5 sine 300 sine 500 gain -2", "", true);
    ASSERT_EQ(made.status, 0) << made.output;
    // The second conversion starts from the Wave file made here, so this status must be checked
    // before going on.
    auto r1 = run(shellquote(VORAL_EXE) + " convert " + shellquote(aiff) + " " + shellquote(wav), "", true);
    ASSERT_EQ(r1.status, 0) << r1.output;
    auto r2 = run(shellquote(VORAL_EXE) + " convert " + shellquote(wav) + " " + shellquote(back), "", true);
    ASSERT_EQ(r2.status, 0) << r2.output;
    std::vector<int16_t> source = soxdecode(aiff);
    // Both formats hold 16-bit PCM and differ only in byte order, so neither step may change a
    // sample. Checking the Wave file as well as the final AIFF shows which direction went wrong,
    // and would catch two errors that cancel out.
    EXPECT_TRUE(soxdecode(wav) == source);
    EXPECT_TRUE(soxdecode(back) == source);
}
#endif
