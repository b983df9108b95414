// The FFmpeg module against the ffmpeg command line: every file is made by
// ffmpeg (tests/ffmpeg/makefiles.sh, at build time), and our samples must
// be the ones `ffmpeg -i FILE -c:a pcm_s16le [-ac 2]` writes, length
// included, through the library, through `voral convert` and into a
// ditty. The Windows build runs the same cases under Wine on the same
// files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sound/core/voral.h"
#include "sound/formats/ffmpeg/ffmpegmodule.h"
#include "support/faultinject.h"
#include "support/gmem.h"
#include "testutil/testutil.h"

using testutil::RunResult;
using testutil::TempDir;

namespace {

std::string fixture(const std::string& name) { return std::string(FFMPEG_FILES_DIR) + "/" + name; }

// The samples of a 16-bit PCM Wave, interleaved, with its layout.
struct PCM {
    int channels = 0, rate = 0;
    std::vector<int16_t> samples;
};

uint32_t le(const std::vector<uint8_t>& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = v << 8 | b[at + size_t(i)];
    return v;
}

PCM readwave(const std::string& path) {
    std::vector<uint8_t> b = testutil::readfile(path);
    PCM pcm;
    EXPECT_GE(b.size(), 12u) << path;
    for (size_t at = 12; at + 8 <= b.size();) {
        std::string id(b.begin() + long(at), b.begin() + long(at) + 4);
        size_t size = le(b, at + 4, 4);
        if (id == "fmt ") {
            pcm.channels = int(le(b, at + 10, 2));
            pcm.rate = int(le(b, at + 12, 4));
            EXPECT_EQ(le(b, at + 22, 2), 16u) << path;
        } else if (id == "data") {
            size = std::min(size, b.size() - at - 8);
            pcm.samples.resize(size / 2);
            for (size_t i = 0; i < pcm.samples.size(); i++) pcm.samples[i] = int16_t(le(b, at + 8 + 2 * i, 2));
        }
        at += 8 + size + (size & 1);
    }
    return pcm;
}

// What the library makes of a file through the usual calls.
struct READ {
    int format = -1;
    int channels = 0, rate = 0, count = -1;
    std::vector<int16_t> interleaved;
    std::string error;
};

READ readthrough(const std::string& path, int format = -2) {
    READ r;
    GFILE* file = gopen(path.c_str());
    if (!file) {
        r.error = "cannot open";
        return r;
    }
    r.format = VORAL_identify(file);
    if (format == -2) format = r.format;
    SINSTANCE* instance = nullptr;
    SINFO* sinfo = nullptr;
    if (format >= 0 && VORAL_open(file, &instance, format) == 1) {
        if (VORAL_info(instance, &sinfo, 0) && sinfo && VORAL_read(instance, sinfo, 0)) {
            const STIMBRE& t = sinfo->timbre[0];
            r.channels = t.numchannels;
            r.rate = t.samplerate;
            r.count = t.numsamples;
            for (int32_t i = 0; i < t.numsamples; i++)
                for (int c = 0; c < t.numchannels; c++) r.interleaved.push_back(t.samples[c][i]);
        } else {
            r.error = VORAL_lasterror();
        }
    }
    if (sinfo) VORAL_freesinfo(sinfo);
    if (instance) VORAL_close(instance);
    gclose(file);
    return r;
}

// The files and how many channels ffmpeg gives for each.
struct CASE {
    const char* file;
    int channels;
    const char* contents;  // as voral info names them
    // The Opus decoder calls the C library's exp2f and kin for every
    // frame, and Windows' runtime rounds a few of them in the last place
    // otherwise than glibc: a sample now and then ends one step apart.
    bool exactonwindows = true;
};

// Our samples against the reference: the same, or (for a file decoded
// with the C library's float functions, on Windows) the same length with
// at most one sample in 10000 one step apart and none further.
void expectsamples(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference, const CASE& c) {
    ASSERT_EQ(ours.size(), reference.size());
#ifdef _WIN32
    if (!c.exactonwindows) {
        size_t differ = 0;
        for (size_t i = 0; i < ours.size(); i++) {
            EXPECT_LE(std::abs(ours[i] - reference[i]), 1) << "sample " << i;
            differ += ours[i] != reference[i];
        }
        EXPECT_LE(differ, ours.size() / 10000) << "samples one step apart";
        return;
    }
#endif
    (void)c;
    EXPECT_TRUE(ours == reference) << "the samples differ";
}

const CASE cases[] = {
    {"flac16.flac", 2, "FLAC, FLAC"},
    {"flac24.flac", 2, "FLAC, FLAC"},
    {"vorbis.ogg", 2, "Ogg, Vorbis"},
    {"vorbismono.oga", 1, "Ogg, Vorbis"},
    {"opus.opus", 2, "Ogg, Opus", false},
    {"opus.webm", 2, "Matroska/WebM, Opus", false},
    {"aac.m4a", 2, "MP4/M4A, AAC LC"},
    {"aac.aac", 2, "ADTS AAC, AAC LC"},
    {"alac.m4a", 2, "MP4/M4A, ALAC"},
    {"wma.wma", 2, "ASF/WMA, WMA 2"},
    {"wavpack.wv", 2, "WavPack, WavPack"},
    {"caf.caf", 2, "CAF, PCM signed 16-bit big-endian"},
    {"w64.w64", 2, "Sony Wave64, PCM signed 16-bit little-endian"},
    {"ima.wav", 2, "Wave, IMA ADPCM"},
    {"msadpcm.wav", 2, "Wave, MS ADPCM"},
    {"surround.flac", 2, "FLAC, FLAC"},
    {"surround51.wav", 2, "Wave, PCM signed 16-bit little-endian"},
    // the header claims 2^36 - 1 samples
    {"claimslong.flac", 2, "FLAC, FLAC"},
};

class FfmpegFiles : public ::testing::TestWithParam<CASE> {};

TEST_P(FfmpegFiles, LibraryGivesTheSamplesOfTheFfmpegCommandLine) {
    const CASE& c = GetParam();
    PCM reference = readwave(fixture(std::string(c.file) + ".ref.wav"));
    ASSERT_EQ(reference.channels, c.channels);
    ASSERT_FALSE(reference.samples.empty());
    READ r = readthrough(fixture(c.file));
    EXPECT_EQ(r.format, VORAL_FMT_FFMPEG);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.channels, reference.channels);
    EXPECT_EQ(r.rate, reference.rate);
    EXPECT_EQ(r.count, int(reference.samples.size()) / reference.channels);
    expectsamples(r.interleaved, reference.samples, c);
}

TEST_P(FfmpegFiles, VoralConvertAndTunedropReadIt) {
    const CASE& c = GetParam();
    PCM reference = readwave(fixture(std::string(c.file) + ".ref.wav"));
    TempDir dir;
    std::string out = dir.file("out.wav");
    RunResult r = testutil::run(testutil::shellquote(VORAL_EXE) + " convert -q " +
                                    testutil::shellquote(fixture(c.file)) + " " + testutil::shellquote(out),
                                "", true);
    ASSERT_EQ(r.status, 0) << r.output;
    PCM converted = readwave(out);
    EXPECT_EQ(converted.channels, reference.channels);
    EXPECT_EQ(converted.rate, reference.rate);
    expectsamples(converted.samples, reference.samples, c);

    r = testutil::run(testutil::shellquote(VORAL_EXE) + " info " + testutil::shellquote(fixture(c.file)), "", true);
    EXPECT_NE(r.output.find(std::string("  format:         ") + c.contents + " (ffmpeg, index 2)\n"), std::string::npos)
        << r.output;

    // the ditty goes beside a copy of the file (no game installed here)
    std::string name = c.file;
    std::string ditty = dir.file(name.substr(0, name.rfind('.')) + ".asf");
    testutil::writefile(dir.file(name), testutil::readfile(fixture(name)));
#ifdef _WIN32
    std::string environment;
#else
    std::string environment = "WINEPREFIX=" + testutil::shellquote(dir.file("noprefix")) + " ";
#endif
    r = testutil::run(environment + testutil::shellquote(TUNEDROP_EXE) + " " + name, dir.path(), true);
    ASSERT_EQ(r.status, 0) << r.output;
    READ back = readthrough(ditty);
    EXPECT_EQ(back.format, VORAL_FMT_PCSTREAM) << r.output;
    EXPECT_EQ(back.rate, reference.rate);
    EXPECT_EQ(back.channels, reference.channels);
    EXPECT_EQ(back.count, int(reference.samples.size()) / reference.channels);
}

INSTANTIATE_TEST_SUITE_P(Made, FfmpegFiles, ::testing::ValuesIn(cases), [](const auto& info) {
    std::string name = info.param.file;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(FfmpegModule, DamagedAndSoundlessFilesSaySo) {
    // an MP4 cut before its index is the module's file, and FFmpeg says why
    READ cut = readthrough(fixture("cut.m4a"));
    EXPECT_EQ(cut.format, VORAL_FMT_FFMPEG);
    EXPECT_EQ(cut.error, "Couldn't decode the MP4/M4A file: Invalid data found when processing input.");
    // a video without sound is nobody's; read as this module's, it says so
    EXPECT_EQ(readthrough(fixture("video.mkv")).format, -1);
    EXPECT_EQ(readthrough(fixture("video.mkv"), VORAL_FMT_FFMPEG).error, "The file holds no audio stream.");
    // a file no probe is sure of is not taken on a guess
    TempDir dir;
    testutil::writefile(dir.file("noise.bin"), std::vector<uint8_t>(4000, 0x33));
    EXPECT_EQ(readthrough(dir.file("noise.bin")).format, -1);

    RunResult r =
        testutil::run(testutil::shellquote(VORAL_EXE) + " convert " + testutil::shellquote(fixture("cut.m4a")) + " " +
                          testutil::shellquote(dir.file("x.wav")),
                      "", true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("cut.m4a: Couldn't decode the MP4/M4A file: Invalid data found when processing input.\n"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(testutil::fileexists(dir.file("x.wav")));
}

std::vector<int> progresscalls;
void recordprogress(int percentage) { progresscalls.push_back(percentage); }

TEST(FfmpegModule, ProgressRisesToOneHundred) {
    progresscalls.clear();
    VORAL_setprogress(recordprogress);
    READ r = readthrough(fixture("flac16.flac"));
    VORAL_setprogress(nullptr);
    EXPECT_EQ(r.error, "");
    ASSERT_GE(progresscalls.size(), 3u);
    for (size_t i = 1; i < progresscalls.size(); i++) EXPECT_GT(progresscalls[i], progresscalls[i - 1]);
    EXPECT_EQ(progresscalls.back(), 100);
}

TEST(FfmpegModule, ReadWithoutInfoAndAgainDecodesAgain) {
    GFILE* file = gopen(fixture("opus.webm").c_str());
    ASSERT_NE(file, nullptr);
    SINSTANCE* instance = nullptr;
    ASSERT_EQ(VORAL_open(file, &instance, VORAL_FMT_FFMPEG), 1);
    SINFO* sinfo = nullptr;
    ASSERT_EQ(VORAL_info(instance, &sinfo, 0), 1);
    ASSERT_EQ(VORAL_read(instance, sinfo, 0), 1);
    std::vector<int16_t> first(sinfo->timbre[0].samples[1], sinfo->timbre[0].samples[1] + sinfo->timbre[0].numsamples);
    // a second read replaces the tracks by a fresh decode of the same samples
    ASSERT_EQ(VORAL_read(instance, sinfo, 0), 1);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), sinfo->timbre[0].samples[1]));
    // a SINFO describing another sound is refused
    sinfo->timbre[0].numsamples -= 1;
    EXPECT_EQ(VORAL_read(instance, sinfo, 0), 0);
    EXPECT_STREQ(VORAL_lasterror(), "The SINFO passed to VORAL_read does not describe this file.");
    sinfo->timbre[0].numsamples += 1;
    EXPECT_EQ(VORAL_read(instance, sinfo, 1), 0);
    VORAL_freesinfo(sinfo);
    char text[64];
    EXPECT_STREQ(ffmpegdescription(instance, text, sizeof text), "Matroska/WebM, Opus");
    EXPECT_EQ(VORAL_close(instance), 1);
    gclose(file);
}

TEST(FfmpegModule, EveryRefusedAllocationEndsInAMessage) {
    // each galloc of the decode refused in turn: a message (and, in the
    // sanitizer build, no leak), until the decode gets through
    PCM reference = readwave(fixture("vorbis.ogg.ref.wav"));
    for (int n = 0;; n++) {
        ASSERT_LT(n, 64);
        GFILE* file = gopen(fixture("vorbis.ogg").c_str());
        ASSERT_NE(file, nullptr);
        SINSTANCE* instance = nullptr;
        ASSERT_EQ(VORAL_open(file, &instance, VORAL_FMT_FFMPEG), 1);
        SINFO* sinfo = nullptr;
        VORAL_reporterror("before");
        gfault_allocfailafter(n);
        int ok = VORAL_info(instance, &sinfo, 0) && VORAL_read(instance, sinfo, 0);
        gfault_reset();
        if (ok) {
            EXPECT_EQ(sinfo->timbre[0].numsamples, int(reference.samples.size()) / 2);
            VORAL_freesinfo(sinfo);
        } else {
            EXPECT_STRNE(VORAL_lasterror(), "before") << n;
            EXPECT_EQ(sinfo, nullptr);
        }
        EXPECT_EQ(VORAL_close(instance), 1);
        gclose(file);
        if (ok) break;
    }
}

}  // namespace
