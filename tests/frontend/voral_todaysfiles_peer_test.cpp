// Wave, AIFF and MP3 files as today's ffmpeg, sox and lame write them:
// voral converts each to a Wave whose samples equal ffmpeg's reduction to
// pcm_s16le sample for sample, length included; MP3s have the length of
// mpg123's default (gapless) decode, their source's length, and stay within
// the full-accuracy bounds of mpg123's float decode on the float path;
// tunedrop makes a ditty of each. Damaged variants fail with a message
// naming the file and leave no output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testutil/testutil.h"

namespace fs = std::filesystem;
using testutil::run;
using testutil::RunResult;
using testutil::shellquote;
using testutil::TempDir;

namespace {

typedef std::vector<int16_t> Samples;

// Runs a shell command in `dir`; a failure fails the test.
void make(const TempDir& dir, const std::string& command) {
    RunResult r = run(command, dir.path(), true);
    ASSERT_EQ(r.status, 0) << command << "\n" << r.output;
}

Samples fromle(const std::vector<uint8_t>& b, size_t skip = 0) {
    Samples s((b.size() - skip) / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(b[skip + 2 * i] | (b[skip + 2 * i + 1] << 8));
    return s;
}

// ffmpeg's reduction of any file to 16-bit little-endian values.
Samples ffmpeg16(const TempDir& dir, const std::string& file) {
    make(dir, "ffmpeg -v error -y -i " + shellquote(file) + " -c:a pcm_s16le -f s16le ref.raw");
    return fromle(testutil::readfile(dir.file("ref.raw")));
}

// The samples of the 16-bit Wave voral writes (a 44-byte header, then the data).
Samples voralconvert(const TempDir& dir, const std::string& file, const std::string& env = "") {
    fs::remove(dir.file("ours.wav"));
    make(dir, env + shellquote(VORAL_EXE) + " convert -q -s s16l_int " + shellquote(file) + " ours.wav");
    std::vector<uint8_t> b = testutil::readfile(dir.file("ours.wav"));
    return b.size() >= 44 ? fromle(b, 44) : Samples();
}

// tunedrop makes NAME.asf of the file in the folder it runs in.
void expectditty(const TempDir& dir, const std::string& file) {
    std::string base = fs::path(file).stem().string();
    fs::remove(dir.file(base + ".asf"));
    RunResult r =
        run("WINEPREFIX=" + shellquote(dir.file("noprefix")) + " " + shellquote(TUNEDROP_EXE) + " " + shellquote(file),
            dir.path(), true);
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<uint8_t> ditty = testutil::readfile(dir.file(base + ".asf"));
    EXPECT_TRUE(ditty.size() > 8 && memcmp(ditty.data(), "SCHl", 4) == 0) << file;
}

struct VARIANT {
    const char* file;
    const char* command;  // makes `file` in the folder from src.wav
    const char* stored;   // what voral info tells of the stored form, or ""
};

class TodaysFiles : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_PEERS();
        // tones, noise and a pluck: every sample value region, no clipping
        make(dir,
             "sox -n -r 44100 -c 2 -b 16 a.wav synth 1.5 sine 440 sine 660 pinknoise remix 1,3 2,3 vol 0.6 && "
             "sox -n -r 44100 -c 2 -b 16 b.wav synth 1.5 pluck 220 square 331 vol 0.4 && "
             "sox -m a.wav b.wav src.wav");
    }
    TempDir dir;
};

}  // namespace

TEST_F(TodaysFiles, PcmVariantsReadAsFfmpegReducesThem) {
    const VARIANT variants[] = {
        {"ff24.wav", "ffmpeg -v error -i src.wav -c:a pcm_s24le ff24.wav", "24-bit PCM"},
        {"ff32.wav", "ffmpeg -v error -i src.wav -c:a pcm_s32le ff32.wav", "32-bit PCM"},
        {"fff32.wav", "ffmpeg -v error -i src.wav -c:a pcm_f32le fff32.wav", "32-bit float"},
        // beyond full scale: clipped, as ffmpeg clips
        {"fffloud.wav", "ffmpeg -v error -i src.wav -af volume=2.5 -c:a pcm_f32le fffloud.wav", "32-bit float"},
        {"fff64.wav", "ffmpeg -v error -i src.wav -c:a pcm_f64le fff64.wav", "64-bit float"},
        {"ffulaw.wav", "ffmpeg -v error -i src.wav -ar 8000 -ac 1 -c:a pcm_mulaw ffulaw.wav", "u-law"},
        {"ffalaw.wav", "ffmpeg -v error -i src.wav -c:a pcm_alaw ffalaw.wav", "A-law"},
        {"ffrf64.wav", "ffmpeg -v error -i src.wav -c:a pcm_s16le -rf64 always ffrf64.wav", ""},
        {"ffrf64_24.wav", "ffmpeg -v error -i src.wav -c:a pcm_s24le -rf64 always ffrf64_24.wav", "24-bit PCM"},
        // a pipe: RIFF and data sizes unknown (all ones)
        {"ffpipe.wav", "ffmpeg -v error -i src.wav -c:a pcm_s16le -f wav - > ffpipe.wav", ""},
        {"ffpipef32.wav", "ffmpeg -v error -i src.wav -c:a pcm_f32le -f wav - > ffpipef32.wav", "32-bit float"},
        {"fftagged.wav", "ffmpeg -v error -i src.wav -metadata title=data -c:a pcm_s24le fftagged.wav", "24-bit PCM"},
        {"sox24.wav", "sox src.wav -b 24 sox24.wav", "24-bit PCM"},
        {"sox32.wav", "sox src.wav -b 32 sox32.wav", "32-bit PCM"},
        {"soxf32.wav", "sox src.wav -e floating-point -b 32 soxf32.wav", "32-bit float"},
        {"soxf64.wav", "sox src.wav -e floating-point -b 64 soxf64.wav", "64-bit float"},
        {"soxulaw.wav", "sox src.wav -e u-law soxulaw.wav", "u-law"},
        {"soxalaw.wav", "sox src.wav -r 11025 -e a-law soxalaw.wav", "A-law"},
        {"ff24.aiff", "ffmpeg -v error -i src.wav -c:a pcm_s24be ff24.aiff", "24-bit PCM"},
        {"ff32.aiff", "ffmpeg -v error -i src.wav -c:a pcm_s32be ff32.aiff", "32-bit PCM"},
        {"ffsowt.aiff", "ffmpeg -v error -i src.wav -c:a pcm_s16le ffsowt.aiff", ""},
        {"fffl32.aiff", "ffmpeg -v error -i src.wav -c:a pcm_f32be fffl32.aiff", "32-bit float"},
        {"fffl64.aiff", "ffmpeg -v error -i src.wav -c:a pcm_f64be fffl64.aiff", "64-bit float"},
        {"ffulaw.aiff", "ffmpeg -v error -i src.wav -c:a pcm_mulaw ffulaw.aiff", "u-law"},
        {"ffalaw.aiff", "ffmpeg -v error -i src.wav -c:a pcm_alaw ffalaw.aiff", "A-law"},
        {"ffin24.aiff", "ffmpeg -v error -i src.wav -c:a pcm_s24be -tag:a in24 ffin24.aiff", "24-bit PCM"},
        {"ffraw.aiff", "ffmpeg -v error -i src.wav -c:a pcm_u8 ffraw.aiff", ""},
        {"sox24.aiff", "sox src.wav -b 24 sox24.aiff", "24-bit PCM"},
        {"sox32.aiff", "sox src.wav -b 32 sox32.aiff", "32-bit PCM"},
        {"sox24.aifc", "sox src.wav -b 24 -t aifc sox24.aifc", "24-bit PCM"},
    };
    for (const VARIANT& v : variants) {
        SCOPED_TRACE(v.file);
        make(dir, v.command);
        Samples reference = ffmpeg16(dir, v.file);
        ASSERT_FALSE(reference.empty());
        Samples ours = voralconvert(dir, v.file);
        EXPECT_EQ(ours.size(), reference.size());
        EXPECT_TRUE(ours == reference);
        RunResult info = run(shellquote(VORAL_EXE) + " info " + shellquote(v.file), dir.path());
        EXPECT_EQ(info.status, 0);
        if (*v.stored)
            EXPECT_NE(info.output.find("stored as:      " + std::string(v.stored) + ", read as 16-bit\n"),
                      std::string::npos)
                << info.output;
        else
            EXPECT_EQ(info.output.find("stored as:"), std::string::npos) << info.output;
        expectditty(dir, v.file);
    }
}

TEST_F(TodaysFiles, EveryCompandedCodeExpandsAsFfmpegExpandsIt) {
    // all 256 codes of u-law and A-law, written by sox from raw bytes
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i) codes[size_t(i)] = uint8_t(i);
    testutil::writefile(dir.file("codes.raw"), codes);
    for (const char* law : {"u-law", "a-law"}) {
        SCOPED_TRACE(law);
        make(dir, std::string("sox -t raw -r 8000 -c 1 -e ") + law + " -b 8 codes.raw -e " + law + " codes.wav");
        Samples reference = ffmpeg16(dir, "codes.wav");
        ASSERT_EQ(reference.size(), 256u);
        EXPECT_EQ(voralconvert(dir, "codes.wav"), reference);
    }
}

TEST_F(TodaysFiles, Mp3sHaveTheirSourcesLengthAsMpg123DecodesThem) {
    struct MP3 {
        const char* file;
        const char* source;   // src.wav as sox turns it into source.wav: output options, effects
        const char* encoder;  // the command making `file` from source.wav
    } cases[] = {
        {"cbr.mp3", "-r 44100 -c 2", "lame --quiet -b 128 source.wav cbr.mp3"},
        {"vbr.mp3", "-r 44100 -c 2", "lame --quiet -V 2 source.wav vbr.mp3"},
        {"abr.mp3", "-r 48000 -c 2", "lame --quiet --abr 192 source.wav abr.mp3"},
        {"mono.mp3", "-r 32000 -c 1", "lame --quiet -b 48 source.wav mono.mp3"},
        {"lsf22.mp3", "-r 22050 -c 2", "lame --quiet -b 64 source.wav lsf22.mp3"},
        {"mpeg25_8.mp3", "-r 8000 -c 1", "lame --quiet -b 32 source.wav mpeg25_8.mp3"},
        {"mpeg25_11.mp3", "-r 11025 -c 2", "lame --quiet -V 5 source.wav mpeg25_11.mp3"},
        {"mpeg25_12.mp3", "-r 12000 -c 2", "lame --quiet -b 32 source.wav mpeg25_12.mp3"},
        {"ffmpeg.mp3", "-r 44100 -c 2", "ffmpeg -v error -i source.wav -c:a libmp3lame -b:a 160k ffmpeg.mp3"},
        // a sound effect of 0.1 s: five frames after the info frame
        {"effect.mp3", "-r 44100 -c 1 source.wav trim 0 0.1", "lame --quiet -b 96 source.wav effect.mp3"},
    };
    for (const MP3& c : cases) {
        SCOPED_TRACE(c.file);
        std::string source = c.source;
        if (source.find("source.wav") == std::string::npos) source += " source.wav";
        make(dir, "sox src.wav " + source);
        RunResult r = run(c.encoder, dir.path(), true);
        if (r.status != 0 && std::string(c.encoder).rfind("ffmpeg", 0) == 0) continue;  // ffmpeg without libmp3lame
        ASSERT_EQ(r.status, 0) << r.output;
        size_t sourcelength = fromle(testutil::readfile(dir.file("source.wav")), 44).size();
        make(dir, std::string("mpg123 -q -s ") + c.file + " > gapless.raw");
        size_t mpg123length = fromle(testutil::readfile(dir.file("gapless.raw"))).size();
        EXPECT_EQ(mpg123length, sourcelength);

        Samples ours = voralconvert(dir, c.file, "VORAL_SYNTH=float ");
        EXPECT_EQ(ours.size(), mpg123length);
        // full accuracy against mpg123's float decode, trimmed as it trims
        make(dir, std::string("mpg123 -q -e f32 -s ") + c.file + " > gapless.f32");
        std::vector<uint8_t> f32 = testutil::readfile(dir.file("gapless.f32"));
        ASSERT_EQ(f32.size() / 4, ours.size());
        double worst = 0, sum = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            float v;
            memcpy(&v, &f32[4 * i], 4);
            double reference = std::fmin(32767.0, std::fmax(-32768.0, double(v) * 32768.0));
            double error = std::fabs(ours[i] - reference);
            worst = std::fmax(worst, error);
            sum += error * error;
        }
        EXPECT_LE(worst, 2.0);
        EXPECT_LE(std::sqrt(sum / double(ours.size())), 0.35);
        expectditty(dir, c.file);
    }
}

TEST_F(TodaysFiles, DamagedVariantsFailNamingTheFileWithNoOutput) {
    make(dir,
         "ffmpeg -v error -i src.wav -c:a pcm_s24le good24.wav && "
         "ffmpeg -v error -i src.wav -c:a pcm_s24le -rf64 always goodrf64.wav && "
         "ffmpeg -v error -i src.wav -c:a pcm_f32be goodfl32.aiff && "
         "ffmpeg -v error -i src.wav -c:a adpcm_ms adpcm.wav && "
         "ffmpeg -v error -i src.wav -c:a adpcm_ima_qt ima4.aiff");
    std::vector<uint8_t> wave24 = testutil::readfile(dir.file("good24.wav"));
    std::vector<uint8_t> rf64 = testutil::readfile(dir.file("goodrf64.wav"));
    std::vector<uint8_t> fl32 = testutil::readfile(dir.file("goodfl32.aiff"));
    ASSERT_GT(rf64.size(), 100u);
    std::vector<uint8_t> bigds64 = rf64;
    bigds64[28] = 0x7F;  // the ds64 data size far beyond the file
    struct CASE {
        const char* file;
        std::vector<uint8_t> bytes;  // empty: made above
        const char* message;
    };
    std::vector<CASE> cases = {
        {"cut24.wav", std::vector<uint8_t>(wave24.begin(), wave24.end() - 1000),
         "Couldn't read 24-bit samples from file."},
        {"bigds64.wav", bigds64, "Couldn't read 24-bit samples from file."},
        {"cutfl32.aiff", std::vector<uint8_t>(fl32.begin(), fl32.end() - 999),
         "AIFF file states more sample frames than it holds."},
    };
#if VORAL_FFMPEG
    // the data the native modules cannot decode goes to FFmpeg, which does
    for (const char* file : {"adpcm.wav", "ima4.aiff"}) {
        SCOPED_TRACE(file);
        RunResult r = run(shellquote(VORAL_EXE) + " convert -q " + file + " out.wav", dir.path(), true);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(fs::exists(dir.file("out.wav")));
        fs::remove(dir.file("out.wav"));
    }
#else
    cases.push_back({"adpcm.wav", {}, "Wave file with MS ADPCM data (format 2): not supported by this build."});
    cases.push_back({"ima4.aiff", {}, "AIFF-C file with ima4 data: not supported by this build."});
#endif
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (!c.bytes.empty()) testutil::writefile(dir.file(c.file), c.bytes);
        RunResult r = run(shellquote(VORAL_EXE) + " convert -q " + c.file + " out.wav", dir.path(), true);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "voral: " + std::string(c.file) + ": " + c.message + "\n");
        EXPECT_FALSE(fs::exists(dir.file("out.wav")));
        std::string ditty = fs::path(c.file).stem().string() + ".asf";
        r = run("WINEPREFIX=" + shellquote(dir.file("noprefix")) + " " + shellquote(TUNEDROP_EXE) + " " + c.file,
                dir.path(), true);
        // tunedrop refuses the file by name, or tells the library's text
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(r.output.find("Invalid data in " + std::string(c.file) + "\n") != std::string::npos ||
                    r.output.find("Read failed: " + std::string(c.message) + "\n") != std::string::npos)
            << r.output;
        EXPECT_FALSE(fs::exists(dir.file(ditty)));
    }
}
