// FFmpeg's libraries are loaded by the first file that reaches the FFmpeg
// module and by nothing else: identifying and reading the native formats,
// making ditties of them, and everything that only names the module leave
// them unloaded. The registry, which asks the module last, gives every
// file the module it gave it when every module was asked in slot order.
// The first test of this program must run while nothing has loaded them.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "frontend/dittyfolder.h"
#include "sound/core/voral.h"
#include "sound/formats/ffmpeg/ffmpegapi.h"
#include "sound/formats/ffmpeg/ffmpegmodule.h"
#include "support/gmem.h"
#include "testutil/testutil.h"

namespace {

std::string fixture(const std::string& name) { return std::string(FFMPEG_FILES_DIR) + "/" + name; }

// The module VORAL_identify picks for a file, and the sample count its
// info and read give (-1 when they fail).
struct IDENTIFIED {
    int format = -1;
    int32_t frames = -1;
};

IDENTIFIED identifyandread(const std::string& path) {
    IDENTIFIED found;
    GFILE* file = gopen(path.c_str());
    if (!file) return found;
    found.format = VORAL_identify(file);
    SINSTANCE* instance = nullptr;
    SINFO* sinfo = nullptr;
    if (found.format >= 0 && VORAL_open(file, &instance, found.format) == 1 && VORAL_info(instance, &sinfo, 0) &&
        sinfo && VORAL_read(instance, sinfo, 0))
        found.frames = sinfo->timbre[0].numsamples;
    if (sinfo) VORAL_freesinfo(sinfo);
    if (instance) VORAL_close(instance);
    gclose(file);
    return found;
}

class FfmpegLoad : public DittyFolder {};

TEST_F(FfmpegLoad, NativeFilesNeverLoadTheLibrariesAndTheFirstOtherFileDoes) {
    ASSERT_FALSE(ffmpegloaded()) << "a test before this one loaded FFmpeg's libraries";
    // what only names the module
    SABOUT* about = VORAL_about(VORAL_FMT_FFMPEG);
    ASSERT_NE(about, nullptr);
    gfree(about);
    EXPECT_NE(std::string(VORAL_extensions(VORAL_FMT_FFMPEG)).find("flac"), std::string::npos);
    EXPECT_NE(VORAL_operations(VORAL_FMT_FFMPEG), 0u);

    const struct {
        const char* file;
        int format;
    } natives[] = {{"stereo.wav", VORAL_FMT_WAVE}, {"stereo.aiff", VORAL_FMT_AIFF}, {"lame.mp3", VORAL_FMT_MPEG}};
    for (const auto& c : natives) {
        SCOPED_TRACE(c.file);
        IDENTIFIED found = identifyandread(fixture(c.file));
        EXPECT_EQ(found.format, c.format);
        EXPECT_GT(found.frames, 44100);
        testutil::writefile(dir.file(c.file), testutil::readfile(fixture(c.file)));
        std::string out;
        EXPECT_EQ(convert(c.file, DITTYSETTINGS{1, 0}, out), 1) << out;
        EXPECT_FALSE(ffmpegloaded());
    }
    EXPECT_STREQ(ffmpegloadfailure(), "");

    // four FFmpeg files read side by side: one load, every decode whole
    const char* others[] = {"flac16.flac", "vorbis.ogg", "alac.m4a", "wavpack.wv"};
    IDENTIFIED found[4];
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; i++) readers.emplace_back([&, i] { found[i] = identifyandread(fixture(others[i])); });
    for (std::thread& reader : readers) reader.join();
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(found[i].format, VORAL_FMT_FFMPEG) << others[i];
        EXPECT_GT(found[i].frames, 44100) << others[i];
    }
    EXPECT_TRUE(ffmpegloaded());
    EXPECT_STREQ(ffmpegloadfailure(), "");
    // the place they come from is settled once they are loaded
    EXPECT_FALSE(ffmpeglibraryfolder("elsewhere"));
}

TEST(FfmpegIdentify, EveryFileGoesWhereItWentBeforeTheModuleWasAskedLast) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("noise.bin"), std::vector<uint8_t>(4000, 0x33));
    testutil::writefile(dir.file("empty.bin"), {});
    const struct {
        std::string path;
        int format;
    } cases[] = {
        {fixture("stereo.wav"), VORAL_FMT_WAVE},
        {fixture("stereo.aiff"), VORAL_FMT_AIFF},
        {fixture("lame.mp3"), VORAL_FMT_MPEG},
        {fixture("flac16.flac"), VORAL_FMT_FFMPEG},
        {fixture("vorbis.ogg"), VORAL_FMT_FFMPEG},
        {fixture("aac.m4a"), VORAL_FMT_FFMPEG},
        // Waves the Wave module knows the container of but cannot decode
        {fixture("ima.wav"), VORAL_FMT_FFMPEG},
        {fixture("msadpcm.wav"), VORAL_FMT_FFMPEG},
        {fixture("surround51.wav"), VORAL_FMT_FFMPEG},
        // damaged: still the module's, so that reading it says why
        {fixture("cut.m4a"), VORAL_FMT_FFMPEG},
        // a container without sound, and files of nothing
        {fixture("video.mkv"), -1},
        {dir.file("noise.bin"), -1},
        {dir.file("empty.bin"), -1},
    };
    for (const auto& c : cases) {
        GFILE* file = gopen(c.path.c_str());
        ASSERT_NE(file, nullptr) << c.path;
        EXPECT_EQ(VORAL_identify(file), c.format) << c.path;
        gclose(file);
    }
}

#ifndef _WIN32
// The programs themselves: the dynamic loader's own record of the files
// it maps names FFmpeg's libraries only for the FLAC.
TEST(FfmpegLoadPrograms, OnlyAFileForFfmpegMapsItsLibraries) {
    testutil::TempDir dir;
    for (const char* name : {"stereo.wav", "lame.mp3", "flac16.flac"})
        testutil::writefile(dir.file(name), testutil::readfile(fixture(name)));
    std::string environment = "WINEPREFIX=" + testutil::shellquote(dir.file("noprefix")) + " LD_DEBUG=files ";
    const struct {
        std::string command;
        bool loads;
    } cases[] = {
        {testutil::shellquote(TUNEDROP_EXE) + " stereo.wav", false},
        {testutil::shellquote(TUNEDROP_EXE) + " lame.mp3", false},
        {testutil::shellquote(VORAL_EXE) + " convert -q lame.mp3 out.wav", false},
        {testutil::shellquote(VORAL_EXE) + " info stereo.wav", false},
        {testutil::shellquote(VORAL_EXE) + " --help", false},
        {testutil::shellquote(TUNEDROP_EXE) + " flac16.flac", true},
        {testutil::shellquote(VORAL_EXE) + " convert -q flac16.flac out.wav", true},
    };
    for (const auto& c : cases) {
        testutil::RunResult r = testutil::run(environment + c.command, dir.path(), true);
        EXPECT_EQ(r.status, 0) << c.command << "\n" << r.output;
        EXPECT_EQ(r.output.find("libavformat.so") != std::string::npos, c.loads) << c.command;
        EXPECT_EQ(r.output.find("libavcodec.so") != std::string::npos, c.loads) << c.command;
    }
}
#endif

}  // namespace
