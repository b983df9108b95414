// A machine without FFmpeg's libraries: the module recognises nothing,
// reading through it says why, and the native formats work as ever. The
// libraries are looked for in a folder that does not exist, before
// anything of this program has loaded them.
#include <gtest/gtest.h>

#include <string>

#include "sound/core/voral.h"
#include "sound/formats/ffmpeg/ffmpegapi.h"
#include "sound/formats/ffmpeg/ffmpegmodule.h"
#include "testutil/testutil.h"

namespace {

std::string fixture(const std::string& name) { return std::string(FFMPEG_FILES_DIR) + "/" + name; }

class FfmpegMissing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testutil::TempDir dir;
        // set before any load, so it holds for the whole program
        ASSERT_TRUE(ffmpeglibraryfolder(dir.file("no such folder").c_str()));
    }
};

TEST_F(FfmpegMissing, TheModuleRecognisesNothingAndSaysWhyWhenAsked) {
    const struct {
        const char* file;
        int format;
    } cases[] = {
        {"flac16.flac", -1},
        {"aac.m4a", -1},
        {"cut.m4a", -1},
        // the native modules' files are theirs as before
        {"stereo.wav", VORAL_FMT_WAVE},
        {"lame.mp3", VORAL_FMT_MPEG},
    };
    for (const auto& c : cases) {
        GFILE* file = gopen(fixture(c.file).c_str());
        ASSERT_NE(file, nullptr) << c.file;
        EXPECT_EQ(VORAL_identify(file), c.format) << c.file;
        gclose(file);
    }
    EXPECT_FALSE(ffmpegloaded());
    std::string why = ffmpegloadfailure();
    EXPECT_EQ(why.rfind("FFmpeg's libraries could not be loaded: ", 0), 0u) << why;
    EXPECT_NE(why.find("avutil"), std::string::npos) << why;

    // opened as the module's file on purpose: its info fails with the reason
    GFILE* file = gopen(fixture("flac16.flac").c_str());
    ASSERT_NE(file, nullptr);
    SINSTANCE* instance = nullptr;
    ASSERT_EQ(VORAL_open(file, &instance, VORAL_FMT_FFMPEG), 1);
    SINFO* sinfo = nullptr;
    EXPECT_EQ(VORAL_info(instance, &sinfo, 0), 0);
    EXPECT_EQ(sinfo, nullptr);
    EXPECT_EQ(std::string(VORAL_lasterror()), why);
    VORAL_close(instance);
    gclose(file);

    // what the build reads through FFmpeg: nothing, and why
    char containers[512], codecs[512];
    ffmpegreadable(containers, codecs, sizeof containers);
    EXPECT_EQ(std::string(containers), "none (" + why + ")");
    EXPECT_STREQ(codecs, "none");
    // a later attempt gives the same answer and still does not crash
    EXPECT_FALSE(ffmpegload());
    EXPECT_FALSE(ffmpeglibraryfolder(""));
}

}  // namespace
