// tunedrop converting real files end to end: Wave files made by sox in,
// LUM PC streams out, with the exact console text, the ditty folder of a
// Wine prefix and the run status over several files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sound/core/voral.h"
#include "support/gmem.h"
#include "testutil/testutil.h"
#include "frontend/tunedropbanner.h"

namespace fs = std::filesystem;
using testutil::RunResult;
using testutil::TempDir;

namespace {

// Runs the real tunedrop program on tones generated for each test, then judges the console text,
// the exit status and the files left behind. The fixture's temporary folder is both where the
// tones are made and the working directory of the run, so bare file names in the arguments and in
// the messages agree. A test makes its tones, runs the program and then inspects the ditty, either
// by its leading bytes or by opening it through the library.
const std::string& banner = tunedropbanner;

class TunedropConvert : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_PEERS();  // the tones come from sox
        // This path is not created, so no game folder can be found below it and the ditties land
        // in the working directory. A test that wants a real prefix changes this member before it
        // calls tunedrop().
        prefix = dir.file("noprefix");
        // these runs need the Wave reader and the LUM PC stream writer
        for (int format : {VORAL_FMT_WAVE, VORAL_FMT_PCSTREAM}) {
            // Null means the format is not built in. Otherwise the result belongs to the caller
            // and is released with gfree().
            SABOUT* about = VORAL_about(format);
            if (!about) GTEST_SKIP() << "format " << format << " is not built in";
            gfree(about);
        }
    }

    // A sine tone made by sox.
    void maketone(const std::string& name, int rate, int channels, double seconds) {
        // With -n sox reads no input file and synth alone sets the length: 22050 Hz for 3 seconds
        // gives 66150 samples per channel.
        RunResult r = testutil::run("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                                        " -b 16 " + testutil::shellquote(dir.file(name)) + " synth " +
                                        std::to_string(seconds) + " sine 440 vol 0.5",
                                    "", true);
        // A fatal assertion in a helper leaves the helper only, so the calling test carries on
        // without its tone.
        ASSERT_EQ(r.status, 0) << r.output;
    }

    RunResult tunedrop(const std::string& args, const std::string& locale = "C") {
        return testutil::run("LC_ALL=" + locale + " WINEPREFIX=" + testutil::shellquote(prefix) + " " +
                                 testutil::shellquote(TUNEDROP_EXE) + " " + args,
                             dir.path(), true);
    }

    bool isstream(const std::string& path) {
        std::vector<uint8_t> bytes = testutil::readfile(path);
        // The size is tested first because taking four bytes from a shorter file would run past
        // the end of the vector.
        return bytes.size() > 8 && std::string(bytes.begin(), bytes.begin() + 4) == "SCHl";
    }

    TempDir dir;
    std::string prefix;
};

// The first timbre of a ditty as the library reads it back.
bool readditty(const std::string& path, STIMBRE& timbre) {
    GFILE* file = gopen(path.c_str());
    if (!file) return false;
    SINSTANCE* instance = nullptr;
    SINFO* sinfo = nullptr;
    // The && chain keeps the order identify, open, info: each step runs only if the one before it
    // succeeded, and the pointers of steps not reached stay null for the clean-up below.
    bool ok = VORAL_identify(file) == VORAL_FMT_PCSTREAM && VORAL_open(file, &instance, VORAL_FMT_PCSTREAM) == 1 &&
              VORAL_info(instance, &sinfo, 0) && sinfo;
    // The timbre is copied out before VORAL_freesinfo() releases the structure that holds it.
    if (ok) timbre = sinfo->timbre[0];
    if (sinfo) VORAL_freesinfo(sinfo);
    if (instance) VORAL_close(instance);
    gclose(file);
    return ok;
}

// The bar's lines between two messages, with the glyphs left out.
std::string withoutbars(const std::string& text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t cr = text.find('\r', pos);
        size_t nl = text.find('\n', pos);
        // A carriage return ahead of the next newline ends a drawing of the bar, which is dropped.
        // For "A\n##..\rB\n" the newline at 1 comes first, so "A\n" is kept; then the return at 6
        // precedes the newline at 8, so the bar goes and "B\n" follows.
        if (cr != std::string::npos && (nl == std::string::npos || cr < nl)) {
            pos = cr + 1;  // a drawing of the bar
            continue;
        }
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        out += text.substr(pos, end - pos);
        pos = end;
    }
    return out;
}

}  // namespace

TEST_F(TunedropConvert, ConvertsAWaveFileWithEveryMessage) {
    maketone("song.wav", 22050, 1, 3);
    // The reverb of 300 is above the range, and the expected text below shows it limited to 127.
    RunResult r = tunedrop("-r 300 song.wav");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(withoutbars(r.output), banner +
                                         "Opening song.wav...\n"
                                         "Reading song.wav...\n"
                                         "\n"
                                         "Fading...\n"
                                         "Setting reverb to 127...\n"
                                         "Writing song.asf...\n"
                                         "\n"
                                         "Done.\n");
    // the bar is drawn while reading, in the "C" locale with '#' and '.'
    EXPECT_NE(r.output.find("    ##"), std::string::npos);
    // A bar of 25 dots is the empty bar, drawn before any progress.
    EXPECT_NE(r.output.find("    " + std::string(25, '.') + "\r"), std::string::npos);
    EXPECT_TRUE(isstream(dir.file("song.asf")));
    EXPECT_FALSE(fs::exists(dir.file("song.wav.asf")));
}

TEST_F(TunedropConvert, BarUsesBlockCharactersInAUtf8Locale) {
    maketone("song.wav", 8000, 1, 1);
    RunResult r = tunedrop("song.wav", "C.UTF-8");
    ASSERT_EQ(r.status, 0) << r.output;
    std::string light;
    // Each shade character takes three bytes in UTF-8, so the 25 cells are built up as a string
    // and not with a repeat count of one char.
    for (int i = 0; i < 25; i++) light += "\u2591";
    EXPECT_NE(r.output.find("    \u2588\u2588"), std::string::npos);
    EXPECT_NE(r.output.find("    " + light + "\r"), std::string::npos);
}

TEST_F(TunedropConvert, LaterFailuresAfterASuccessKeepStatusZero) {
    maketone("first.wav", 11025, 2, 1);
    RunResult r = tunedrop("first.wav missing.wav");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Done.\nOpening missing.wav...\nCan't find missing.wav\n"), std::string::npos) << r.output;
    EXPECT_TRUE(isstream(dir.file("first.asf")));

    // a failing first file ends the run before the file that would convert
    fs::remove(dir.file("first.asf"));
    r = tunedrop("missing.wav first.wav");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, banner + "Opening missing.wav...\nCan't find missing.wav\n");
    EXPECT_FALSE(fs::exists(dir.file("first.asf")));
}

TEST_F(TunedropConvert, SameBaseNameReplacesTheEarlierDitty) {
    maketone("a.wav", 8000, 1, 1);
    maketone("a.b.wav", 8000, 1, 2);
    // Both names give a.asf, since the base name ends at its first dot. The "./" adds a dot in the
    // folder part, which must not be taken for that one.
    RunResult r = tunedrop("a.wav ./a.b.wav");
    ASSERT_EQ(r.status, 0) << r.output;
    auto second = testutil::readfile(dir.file("a.asf"));
    ASSERT_EQ(tunedrop("a.b.wav").status, 0);
    // Converting a.b.wav alone must give the same bytes as the two-file run left, which shows that
    // the second ditty replaced the first whole.
    EXPECT_EQ(testutil::readfile(dir.file("a.asf")), second);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.asf", "a.b.wav", "a.wav"}));
}

TEST_F(TunedropConvert, ReadOnlyEarlierDittyIsRefusedAndKept) {
    maketone("song.wav", 8000, 1, 1);
    testutil::writefile(dir.file("song.asf"), {'o', 'l', 'd'});
    fs::permissions(dir.file("song.asf"), fs::perms(0444));
    RunResult r = tunedrop("song.wav");
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.output.find("Writing song.asf...\ngwopen - ATTEMPT TO OPEN READONLY FILE FOR WRITING (song.asf)\n"
                            "Can't open song.asf for writing"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(testutil::readfile(dir.file("song.asf")), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(TunedropConvert, DittyGoesIntoTheWinePrefixDittyFolder) {
    prefix = dir.file("wine");
    fs::create_directories(prefix + "/dosdevices");
    fs::create_directories(prefix + "/drive_c/Program Files/KORVA 2000/user/DITTIES");
    // The link target is relative to dosdevices, the folder that holds the link, and so leads to
    // drive_c beside it.
    fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
    // Backslashes are doubled once for C++ and once for the registry file. The folder's letter
    // case differs from the one on disk ("PROGRAM FILES" against "Program Files"), so finding it
    // needs a lookup that ignores case.
    std::string reg =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
        "[Software\\\\Wow6432Node\\\\QV GAMES\\\\KORVA 2000] 1700000000\n"
        "\"Game Directory\"=\"C:\\\\PROGRAM FILES\\\\Korva 2000\"\n";
    testutil::writefile(prefix + "/system.reg", std::vector<uint8_t>(reg.begin(), reg.end()));
    std::string folder = fs::canonical(prefix + "/drive_c/Program Files/KORVA 2000/user/DITTIES").string();

    maketone("tune.wav", 8000, 1, 1);
    RunResult r = tunedrop("tune.wav");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Writing " + folder + "/tune.asf...\n"), std::string::npos) << r.output;
    EXPECT_TRUE(isstream(folder + "/tune.asf"));
    EXPECT_FALSE(fs::exists(dir.file("tune.asf")));
}

TEST_F(TunedropConvert, CropMakesTenSecondsOfMonoLast140Seconds) {
    maketone("short.wav", 8000, 1, 10);
    maketone("stereo.wav", 16000, 2, 100);
    RunResult r = tunedrop("-c -r 64 short.wav stereo.wav");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\nCropping...\nFading...\nSetting reverb to 64...\n"), std::string::npos) << r.output;
    STIMBRE timbre;
    ASSERT_TRUE(readditty(dir.file("short.asf"), timbre));
    // The source has 8000 x 10 = 80000 samples and the ditty 1120000, so -c also lengthens a short
    // sound.
    EXPECT_EQ(timbre.numsamples, 8000 * 140);
    EXPECT_EQ(timbre.samplerate, 8000);
    EXPECT_EQ(timbre.reverb, 64);
    EXPECT_EQ(timbre.samplerep, SREP_QVXA_BLK);
    // stereo keeps (16000 / 2) x 140 samples per channel: 70 seconds
    ASSERT_TRUE(readditty(dir.file("stereo.asf"), timbre));
    EXPECT_EQ(timbre.numchannels, 2);
    // Of 16000 x 100 = 1600000 samples per channel 1120000 remain, and 1120000 / 16000 is 70
    // seconds.
    EXPECT_EQ(timbre.numsamples, 8000 * 140);
}
