// voral convert reads a single element while it writes it, a window at a
// time: for files made by sox, lame and twolame its output equals the
// whole sound read and written by the library, sox reads back the input's
// samples where the conversion is exact, and an input that fails part way
// through leaves no output and an existing OUT as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "sound/core/voral.h"
#include "sound/formats/wholeconvert.h"
#include "testutil/testutil.h"

namespace fs = std::filesystem;

namespace {

using testutil::run;
using testutil::shellquote;

// Checks the convert command against the library's whole-sound path, byte for byte, over many
// inputs, output formats, representations and resampling options. The suite builds its inputs once
// in a shared folder, which the tests only read. Tests that damage, truncate or overwrite an input
// do so on copies in a folder of their own. Two further checks stand apart from the library: sox
// must read back the input's samples, and an input that breaks off must leave the folder as it
// was.
class ConvertWindows : public ::testing::Test {
protected:
    // Runs once before the suite's tests. Without the peer programs it returns with dir still
    // null, and SetUp then skips each test before its body can use dir.
    static void SetUpTestSuite() {
        if (!testutil::peersavailable()) return;
        // Static and on the heap because the fixture object is created anew for each test, while
        // these inputs are costly and shared. TearDownTestSuite deletes the folder.
        dir = new testutil::TempDir;
        // Has to come first: the steps below start from s16.wav in this folder.
        wholeconvert::makepeerinputs(*dir);
        using wholeconvert::make;
        std::string s16 = dir->file("s16.wav");
        // The same samples without a header. The raw case must therefore state rate, channels and
        // representation itself.
        make("sox " + shellquote(s16) + " -t raw " + shellquote(dir->file("s16.raw")));
        // long enough that a cut leaves many windows before it
        std::string long20 = dir->file("long.wav");
        // 20 s at 44100 Hz are 882000 frames per channel.
        make("sox -n -r 44100 -c 2 -b 16 " + shellquote(long20) + " synth 20 pinknoise vol 0.7");
        make("lame --quiet " + shellquote(long20) + " " + shellquote(dir->file("long.mp3")));
        // the game's forms, written by voral from sox's sound
        std::string mono = dir->file("mono.wav"), xarate = dir->file("37800.wav");
        make("sox " + shellquote(s16) + " -c 1 " + shellquote(mono));
        make("sox " + shellquote(s16) + " -r 37800 " + shellquote(xarate));
        std::string convert = std::string(VORAL_EXE) + " convert -q ";
        // These inputs are voral's own output, so the tests that use them compare two ways of
        // reading them and do not judge the encoders.
        make(convert + "-s qvxa_blk " + shellquote(s16) + " " + shellquote(dir->file("ditty.asf")));
        make(convert + "-f psxstream " + shellquote(mono) + " " + shellquote(dir->file("psx.asf")));
        make(convert + shellquote(mono) + " " + shellquote(dir->file("mono.vag")));
        make(convert + "-f cdxa " + shellquote(xarate) + " " + shellquote(dir->file("stereo.xa")));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { SKIP_WITHOUT_PEERS(); }

    // Failures are left to the caller: some tests require status 0, another requires status 1 and
    // reads the message.
    static testutil::RunResult voral(const std::string& arguments) {
        return run(std::string(VORAL_EXE) + " convert -q " + arguments, "", true);
    }

    static testutil::TempDir* dir;
};

// A static data member that is not inline needs this one definition outside the class. Null is
// also what marks the folder as not made.
testutil::TempDir* ConvertWindows::dir = nullptr;

TEST_F(ConvertWindows, OutputEqualsTheWholeSoundForEveryInputAndOption) {
    // format and samplerep must say what the command line leads to, since the reference is built
    // from them and not from the options. resize mirrors -R, --hq and -L in that order: "-R 48000
    // -L 60000" is {48000, false, 60000}, and {} means no resampling.
    struct {
        const char* input;
        const char* options;
        const char* output;
        int format;
        int samplerep;  // what convert chooses, or what -s names
        wholeconvert::RESIZE resize;
    } cases[] = {
        {"s16.wav", "", "out.wav", VORAL_FMT_WAVE, SREP_S16L_INT, {}},
        {"u8.wav", "", "out.wav", VORAL_FMT_WAVE, SREP_U8_INT, {}},
        {"s24.wav", "", "out.wav", VORAL_FMT_WAVE, SREP_S16L_INT, {}},
        {"s16.aiff", "", "out.wav", VORAL_FMT_WAVE, SREP_S16L_INT, {}},
        {"tagged.mp3", "", "out.wav", VORAL_FMT_WAVE, SREP_S16L_INT, {}},
        {"plain.mp3", "", "out.wav", VORAL_FMT_WAVE, SREP_S16L_INT, {}},
        {"layer2.mp2", "", "out.wav", VORAL_FMT_WAVE, SREP_S16L_INT, {}},
        {"tagged.mp3", "-s u8_int", "out.wav", VORAL_FMT_WAVE, SREP_U8_INT, {}},
        {"s16.wav", "-e 0 -s u8_int", "out.wav", VORAL_FMT_WAVE, SREP_U8_INT, {}},
        {"u8.wav", "-s s16l_int", "out.wav", VORAL_FMT_WAVE, SREP_S16L_INT, {}},
        {"s16.wav", "", "out.aiff", VORAL_FMT_AIFF, SREP_S16B_INT, {}},
        {"tagged.mp3", "-s s8_int", "out.aiff", VORAL_FMT_AIFF, SREP_S8_INT, {}},
        {"layer2.mp2", "-f raw -s s16b_int", "out.pcm", VORAL_FMT_RAW, SREP_S16B_INT, {}},
        {"tagged.mp3", "", "out.asf", VORAL_FMT_PCSTREAM, SREP_S16L_BLK, {}},
        {"s16.wav", "-s qvxa_blk", "out.asf", VORAL_FMT_PCSTREAM, SREP_QVXA_BLK, {}},
        {"plain.mp3", "-s s8_blk", "out.asf", VORAL_FMT_PCSTREAM, SREP_S8_BLK, {}},
        {"ditty.asf", "", "out.wav", VORAL_FMT_WAVE, SREP_S16L_INT, {}},
        {"ditty.asf", "-s u8_int", "out.wav", VORAL_FMT_WAVE, SREP_U8_INT, {}},
        {"ditty.asf", "", "again.asf", VORAL_FMT_PCSTREAM, SREP_QVXA_BLK, {}},
        {"psx.asf", "", "out.aiff", VORAL_FMT_AIFF, SREP_S16B_INT, {}},
        {"mono.vag", "", "out.wav", VORAL_FMT_WAVE, SREP_S16L_INT, {}},
        {"stereo.xa", "", "out.wav", VORAL_FMT_WAVE, SREP_S16L_INT, {}},
        // resampled on the way, down and up, interpolated, shrunk to fit
        {"s16.wav", "-R 22050", "out.wav", VORAL_FMT_WAVE, SREP_S16L_INT, {22050, false, 0}},
        {"tagged.mp3", "-R 48000", "out.wav", VORAL_FMT_WAVE, SREP_S16L_INT, {48000, false, 0}},
        {"layer2.mp2", "-R 32000 --hq", "out.wav", VORAL_FMT_WAVE, SREP_S16L_INT, {32000, true, 0}},
        {"u8.wav", "-R 44100 --hq", "out.wav", VORAL_FMT_WAVE, SREP_U8_INT, {44100, true, 0}},
        {"s16.aiff", "-L 40000", "out.aiff", VORAL_FMT_AIFF, SREP_S16B_INT, {0, false, 40000}},
        {"s24.wav", "-L 1000000", "out.wav", VORAL_FMT_WAVE, SREP_S16L_INT, {0, false, 1000000}},
        {"ditty.asf", "-R 48000 -L 60000", "out.wav", VORAL_FMT_WAVE, SREP_S16L_INT, {48000, false, 60000}},
        {"plain.mp3", "-R 22050 -s qvxa_blk", "out.asf", VORAL_FMT_PCSTREAM, SREP_QVXA_BLK, {22050, false, 0}},
        // the whole path, for representations windows cannot write exactly
        {"s16.wav", "-s vp_blk", "out.asf", VORAL_FMT_PCSTREAM, SREP_VP_BLK, {}},
        {"tagged.mp3", "-s dvi_int", "out.aiff", VORAL_FMT_AIFF, SREP_DVI_INT, {}},
    };
    for (const auto& c : cases) {
        std::string out = dir->file(c.output);
        SCOPED_TRACE(std::string(c.input) + " " + c.options + " -> " + c.output);
        auto converted = voral(std::string(c.options) + " " + shellquote(dir->file(c.input)) + " " + shellquote(out));
        ASSERT_EQ(converted.status, 0) << converted.output;
        // With -q a successful conversion must print nothing, so a stray warning fails the case.
        EXPECT_EQ(converted.output, "");
        std::vector<uint8_t> ours = testutil::readfile(out);
        // Written to a name of its own, so it cannot replace the file under test. The format is
        // passed in and does not depend on the ending .out.
        std::vector<uint8_t> whole =
            wholeconvert::writewhole(dir->file(c.input), dir->file("whole.out"), c.format, c.samplerep, c.resize);
        // Two empty or header-only results would also be equal. The size makes sure that there was
        // sound to compare.
        EXPECT_GT(whole.size(), 1000u);
        // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the contents
        // of both files.
        EXPECT_TRUE(ours == whole) << ours.size() << " bytes converted, " << whole.size() << " whole";
    }
}

TEST_F(ConvertWindows, OutMayBeInWhileItsWindowsAreRead) {
    testutil::TempDir work;
    // Works on a copy, because the conversion replaces its input and the other tests still need
    // s16.wav.
    std::string same = work.file("same.wav");
    testutil::writefile(same, testutil::readfile(dir->file("s16.wav")));
    // Input and output are one path. If the output were opened over the input at the start, the
    // windows not yet read would be lost. The sound also shrinks to 8 bits, so leftover bytes of
    // the old file would show.
    auto converted = voral("-s u8_int " + shellquote(same) + " " + shellquote(same));
    ASSERT_EQ(converted.status, 0) << converted.output;
    // The reference is read from the untouched original, since the copy now holds the result.
    std::vector<uint8_t> whole =
        wholeconvert::writewhole(dir->file("s16.wav"), work.file("whole.wav"), VORAL_FMT_WAVE, SREP_U8_INT);
    EXPECT_GT(whole.size(), 1000u);
    EXPECT_TRUE(testutil::readfile(same) == whole);
}

TEST_F(ConvertWindows, SoxReadsBackTheInputSamples) {
    // Only conversions that keep each sample's value belong here. A change of width or rate would
    // make the comparison fail.
    struct {
        const char* input;
        const char* options;
        const char* output;
    } cases[] = {
        {"s16.wav", "", "exact.wav"},
        {"s16.aiff", "", "exact.wav"},
        {"u8.wav", "", "exact.wav"},
        {"s16.wav", "", "exact.aiff"},
        {"s16.raw", "-t s16l_int -c 2 -r 44100", "exact.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.output);
        std::string in = dir->file(c.input), out = dir->file(c.output);
        auto converted = voral(std::string(c.options) + " " + shellquote(in) + " " + shellquote(out));
        ASSERT_EQ(converted.status, 0) << converted.output;
        // sox cannot tell the layout of a headerless file, so the raw input needs it spelled out
        // ahead of its name. The other inputs describe themselves.
        std::string type =
            std::string(c.input).find(".raw") != std::string::npos ? "-t raw -r 44100 -c 2 -b 16 -e signed " : "";
        // Sends the samples to standard output with no rate or width asked for, so sox does not
        // convert to a form of the test's choosing. EXPECT is used because the lambda returns a
        // value.
        auto samples = [](const std::string& options, const std::string& path) {
            auto read = run("sox " + options + shellquote(path) + " -t raw -", "", false);
            EXPECT_EQ(read.status, 0);
            return read.output;
        };
        std::string expected = samples(type, in), got = samples("", out);
        EXPECT_GT(expected.size(), 10000u);
        EXPECT_TRUE(got == expected) << got.size() << " bytes read back, " << expected.size() << " in the input";
    }
}

// The names in the folder, to see that nothing was left behind.
std::set<std::string> listing(const std::string& folder) {
    // A set is ordered, so two listings are equal whenever they hold the same names, whatever
    // order the directory gives.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST_F(ConvertWindows, AnInputThatFailsPartWayLeavesNoOutputAndOutUntouched) {
    std::vector<uint8_t> mp3 = testutil::readfile(dir->file("long.mp3"));
    std::vector<uint8_t> wave = testutil::readfile(dir->file("s16.wav"));
    std::vector<uint8_t> ditty = testutil::readfile(dir->file("ditty.asf"));
    // Makes sure the recording is long enough for a cut at 60% to leave a good deal of sound
    // before it.
    ASSERT_GT(mp3.size(), 20000u);
    testutil::TempDir work;
    // an MP3 cut in a frame at 60%: the windows before the cut are
    // written when the read fails
    std::string shortmp3 = work.file("short.mp3");
    // Multiplies before dividing: 20000 bytes give 12000, whereas 6 / 10 on its own would be 0 in
    // integers.
    testutil::writefile(shortmp3, std::vector<uint8_t>(mp3.begin(), mp3.begin() + mp3.size() * 6 / 10));
    // a Wave data chunk promising more frames than follow
    std::string shortwave = work.file("short.wav");
    // The header is copied unchanged, so it still announces the full length while half of the file
    // is gone.
    testutil::writefile(shortwave, std::vector<uint8_t>(wave.begin(), wave.begin() + wave.size() / 2));
    // a ditty cut in a data chunk two thirds of the way through
    std::string shortditty = work.file("short.asf");
    testutil::writefile(shortditty, std::vector<uint8_t>(ditty.begin(), ditty.begin() + ditty.size() * 2 / 3));
    // The output's name carries meaning: one that starts with "old" exists before the run, one
    // that starts with "new" does not. Rows that give no options get an empty string.
    struct {
        std::string input;
        const char* output;
        const char* message;  // how the message ends
        const char* options = "";
    } cases[] = {
        {shortmp3, "new.wav", "Couldn't read MPEG frames."},
        {shortmp3, "old.wav", "Couldn't read MPEG frames."},
        {shortmp3, "old.asf", "Couldn't read MPEG frames."},
        {shortmp3, "old.aiff", "Couldn't read MPEG frames."},
        {shortwave, "old.wav", "Couldn't read 16-bit samples from file."},
        {shortditty, "old.wav", " runs past the end of the stream."},
        {shortditty, "new.aiff", " runs past the end of the stream."},
        // a resampling the resampler refuses comes after the failed read
        {shortmp3, "old.wav", "Couldn't read MPEG frames.", "-L 100"},
        {shortmp3, "new.wav", "Couldn't read MPEG frames.", "-R 1"},
    };
    const std::vector<uint8_t> before = {'k', 'e', 'e', 'p'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.output);
        std::string out = work.file(c.output);
        bool existing = std::string(c.output).rfind("old", 0) == 0;
        if (existing) testutil::writefile(out, before);
        // Listed after an existing OUT is written and before the conversion. A new OUT is
        // therefore not in the set, and one equality rules out both a partial output and a
        // leftover temporary file.
        std::set<std::string> files = listing(work.path());
        auto converted = voral(std::string(c.options) + " " + shellquote(c.input) + " " + shellquote(out));
        EXPECT_EQ(converted.status, 1);
        // Start and end are checked separately, because some messages have details in the middle
        // that the table leaves out.
        std::string said = "voral: " + c.input + ": ", ending = std::string(c.message) + "\n";
        EXPECT_EQ(converted.output.rfind(said, 0), 0u) << converted.output;
        // The size is tested first: it keeps the offset in compare from wrapping below zero, and
        // it keeps the two parts from overlapping.
        EXPECT_TRUE(converted.output.size() >= said.size() + ending.size() &&
                    converted.output.compare(converted.output.size() - ending.size(), ending.size(), ending) == 0)
            << converted.output;
        EXPECT_EQ(listing(work.path()), files) << "no file is left behind";
        if (existing) {
            EXPECT_EQ(testutil::readfile(out), before);
        }
        // Names recur in the table, so each case must clear its output for the next. Removing a
        // file that is not there is no error.
        fs::remove(out);
    }
}

TEST_F(ConvertWindows, DamagedFramesInTheMiddleConvertAsTheWholeSoundReadsThem) {
    std::vector<uint8_t> mp3 = testutil::readfile(dir->file("tagged.mp3"));
    testutil::TempDir work;
    // The middle of the file keeps the damage away from the tags and the first frames, so the file
    // is still recognized as MP3.
    size_t middle = mp3.size() / 2;
    struct {
        const char* name;
        uint8_t fill;
    } damages[] = {{"zeros.mp3", 0x00}, {"ones.mp3", 0xFF}, {"pattern.mp3", 0x5A}};
    for (const auto& d : damages) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> damaged = mp3;
        // Overwrites up to 2500 bytes and leaves the length as it is, so sound frames follow the
        // damage. The second condition stops at the end of a short file.
        for (size_t i = middle; i < middle + 2500 && i < damaged.size(); ++i) damaged[i] = d.fill;
        std::string in = work.file(d.name), out = work.file("damaged.wav");
        testutil::writefile(in, damaged);
        auto converted = voral(shellquote(in) + " " + shellquote(out));
        // Unlike a file that is cut off, damage in the middle is not an error: the conversion must
        // succeed.
        ASSERT_EQ(converted.status, 0) << converted.output;
        // The reference reads the same damaged file. What becomes of the damaged stretch is left
        // open here, as long as both ways of reading agree on it.
        std::vector<uint8_t> whole =
            wholeconvert::writewhole(in, work.file("whole.wav"), VORAL_FMT_WAVE, SREP_S16L_INT);
        EXPECT_GT(whole.size(), 1000u);
        EXPECT_TRUE(testutil::readfile(out) == whole);
    }
}

}  // namespace
