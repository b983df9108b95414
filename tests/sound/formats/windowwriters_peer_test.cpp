// The writers that take a sound a window at a time: for files made by sox,
// lame and twolame, the bytes of VORAL_writewindows fed by the window
// reader equal those of VORAL_read and VORAL_write, in every format and
// representation that writes so; the others are refused, and a source
// that fails part way through fails the write with its message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sound/core/voral.h"
#include "sound/formats/soundstream.h"
#include "support/gfile.h"
#include "sound/formats/wholeconvert.h"
#include "testutil/testutil.h"

namespace {

using testutil::shellquote;
using wholeconvert::INPUT;

// The files every test converts, made once.
class WindowWriters : public ::testing::Test {
protected:
    // Without the peers `dir` stays null, which is harmless because SetUp skips each test before
    // its body uses it.
    static void SetUpTestSuite() {
        if (!testutil::peersavailable()) return;
        dir = new testutil::TempDir;
        wholeconvert::makepeerinputs(*dir);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { SKIP_WITHOUT_PEERS(); }

    // Shared by the whole suite, so the output files made in it are overwritten from one
    // conversion to the next.
    static testutil::TempDir* dir;
};

testutil::TempDir* WindowWriters::dir = nullptr;

// These names must match the files that makepeerinputs creates.
const char* const inputs[] = {"s16.wav", "u8.wav", "s24.wav", "s16.aiff", "tagged.mp3", "plain.mp3", "layer2.mp2"};

// The reader's frames, with the windows' starts checked to follow on.
struct READ {
    // May be null in tests where the write has to be refused before any window is asked for.
    SOUNDREADER* reader;
    // The frame at which the next window has to start.
    int32_t next = 0;
    // Counts the calls, including one that is made to fail.
    int windows = 0;
    int failat = -1;  // the window that fails, or -1
};

// The callback behind SOUNDWINDOWS, with a READ as its context. It returns 0 after reporting an
// error, or else whatever the reader returns.
int readnext(void* context, int32_t start, int32_t count, int16_t* tracks[VORAL_MAXTRACKS]) {
    READ* read = static_cast<READ*>(context);
    EXPECT_EQ(start, read->next) << "windows come in order, without gaps";
    read->next = start + count;
    // The count is compared before it goes up, so failat 0 fails the first call, and failat 3
    // serves windows 0, 1 and 2 and fails the fourth. The default -1 never matches.
    if (read->windows++ == read->failat) {
        VORAL_reporterror("The source failed.");
        return 0;
    }
    // The reader is given a count but no position, so it can only go forward; the check on `start`
    // above is what shows that the writer asks in that same order.
    return VORAL_readwindow(read->reader, count, tracks);
}

// Writes `in` as `format` in `samplerep` a window at a time from the
// reader; the file's bytes, or empty with *ok 0.
std::vector<uint8_t> writewindows(const std::string& in, const std::string& out, int format, int samplerep, int* ok,
                                  int failat = -1) {
    INPUT input(in);
    *ok = 0;
    SOUNDREADER* reader = input.sinfo ? VORAL_openreader(input.instance, input.sinfo) : nullptr;
    if (!reader) {
        ADD_FAILURE() << in << " gives no reader";
        return {};
    }
    // As in writewhole, the target representation is set after the source has been opened for
    // reading, so the reader is opened with the sinfo as VORAL_info gave it.
    input.sinfo->timbre[0].samplerep = int8_t(samplerep);
    GFILE* file = gwopen(out.c_str());
    SINSTANCE* instance = nullptr;
    EXPECT_EQ(VORAL_create(file, &instance, format), 1);
    READ read = {reader};
    read.failat = failat;
    SOUNDWINDOWS source = {readnext, &read};
    *ok = VORAL_writewindows(instance, input.sinfo, 0, &source);
    // The reader goes before `input`, whose destructor closes the instance it was opened on. From
    // here on `read` is used just for its counters.
    VORAL_closereader(reader);
    // A failed write stops early, so the total is compared after a success alone. `next` adds up
    // the frames asked for, and has to end exactly at the sound's length.
    if (*ok) {
        EXPECT_EQ(read.next, input.sinfo->timbre[0].numsamples) << "every frame is asked for";
    }
    // The writer and the file are expected to close properly even when the write itself failed.
    EXPECT_EQ(VORAL_wclose(instance), 1);
    EXPECT_EQ(gclose(file), 1);
    return *ok ? testutil::readfile(out) : std::vector<uint8_t>();
}

struct OUTPUT {
    int format;
    int samplerep;
};

// The pairs that must give identical bytes both ways; with seven inputs and eleven pairs the test
// below makes 77 comparisons.
const OUTPUT writable[] = {
    {VORAL_FMT_WAVE, SREP_S16L_INT},     {VORAL_FMT_WAVE, SREP_U8_INT},     {VORAL_FMT_AIFF, SREP_S16B_INT},
    {VORAL_FMT_AIFF, SREP_S8_INT},       {VORAL_FMT_RAW, SREP_S16L_INT},    {VORAL_FMT_RAW, SREP_S16B_INT},
    {VORAL_FMT_RAW, SREP_U8_INT},        {VORAL_FMT_RAW, SREP_S8_INT},      {VORAL_FMT_PCSTREAM, SREP_QVXA_BLK},
    {VORAL_FMT_PCSTREAM, SREP_S16L_BLK}, {VORAL_FMT_PCSTREAM, SREP_S8_BLK},
};

TEST_F(WindowWriters, EqualTheWholeSoundWriteForEveryInputAndRepresentation) {
    for (const char* name : inputs) {
        for (const OUTPUT& output : writable) {
            SCOPED_TRACE(std::string(name) + " as " + std::to_string(output.format) + " " +
                         VORAL_samplerepshortname(output.samplerep));
            ASSERT_TRUE(VORAL_canwritewindowsas(output.format, output.samplerep));
            int windowsok = 0;
            auto whole =
                wholeconvert::writewhole(dir->file(name), dir->file("whole.out"), output.format, output.samplerep);
            auto windows =
                writewindows(dir->file(name), dir->file("windows.out"), output.format, output.samplerep, &windowsok);
            // Stops here on a failed write, whose empty result would otherwise be compared as if
            // it were a file.
            ASSERT_EQ(windowsok, 1) << VORAL_lasterror();
            // Two empty or header-only results would also be equal, so the size shows that there
            // is sound to compare.
            EXPECT_GT(whole.size(), 1000u);
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing the contents of both
            // files; the sizes are given instead.
            EXPECT_TRUE(whole == windows) << whole.size() << " bytes whole, " << windows.size() << " in windows";
        }
    }
}

TEST_F(WindowWriters, RefuseWhatWindowsCannotWriteExactly) {
    // block layouts put each track's frames together, the VoxPak encoder
    // starts only at the first frame, DVI keeps the whole path's state
    const OUTPUT refused[] = {{VORAL_FMT_RAW, SREP_S16L_BLK}, {VORAL_FMT_RAW, SREP_DVI_INT},
                              {VORAL_FMT_AIFF, SREP_DVI_INT}, {VORAL_FMT_PCSTREAM, SREP_VP_BLK},
                              {VORAL_FMT_WAVE, SREP_S8_INT},  {VORAL_FMT_PCBANK, SREP_S16L_BLK}};
    for (const OUTPUT& output : refused) {
        SCOPED_TRACE(std::to_string(output.format) + " " + VORAL_samplerepshortname(output.samplerep));
        EXPECT_FALSE(VORAL_canwritewindowsas(output.format, output.samplerep));
        INPUT input(dir->file("s16.wav"));
        ASSERT_NE(input.sinfo, nullptr);
        input.sinfo->timbre[0].samplerep = int8_t(output.samplerep);
        GFILE* file = gwopen(dir->file("refused.out").c_str());
        SINSTANCE* instance = nullptr;
        ASSERT_EQ(VORAL_create(file, &instance, output.format), 1);
        // No reader is needed, since a refused write must not call readnext; the window count
        // checked below confirms it.
        READ read = {nullptr};
        SOUNDWINDOWS source = {readnext, &read};
        EXPECT_EQ(VORAL_writewindows(instance, input.sinfo, 0, &source), 0);
        // The expected message follows the order of the refusals: first a representation the
        // format cannot export at all, then one that it exports but not in windows, and last a
        // format with no window writer. VORAL_FMT_PCBANK can never give the middle one, as
        // VORAL_canwritewindows is false for it.
        EXPECT_STREQ(VORAL_lasterror(), !VORAL_canexport(output.format, output.samplerep)
                                            ? "This exporter does not support the sample representation specified."
                                        : VORAL_canwritewindows(output.format)
                                            ? "This representation cannot be written a window at a time."
                                            : "The file format passed to VORAL_write is not supported.");
        EXPECT_EQ(read.windows, 0) << "nothing is read for a refused write";
        VORAL_wclose(instance);
        gclose(file);
    }
    EXPECT_TRUE(VORAL_canwritewindows(VORAL_FMT_WAVE));
    EXPECT_FALSE(VORAL_canwritewindows(VORAL_FMT_PCBANK));
}

TEST_F(WindowWriters, ASourceThatFailsPartWayFailsTheWriteWithItsMessage) {
    for (const OUTPUT& output : {OUTPUT{VORAL_FMT_WAVE, SREP_S16L_INT}, OUTPUT{VORAL_FMT_AIFF, SREP_S16B_INT},
                                 OUTPUT{VORAL_FMT_RAW, SREP_U8_INT}}) {
        // Covers a failure before any sound has arrived and one after three windows have been
        // delivered; the input must be long enough to need a fourth, or the write would succeed.
        for (int failat : {0, 3}) {
            SCOPED_TRACE(std::to_string(output.format) + " fails at window " + std::to_string(failat));
            int ok = 1;
            writewindows(dir->file("tagged.mp3"), dir->file("failed.out"), output.format, output.samplerep, &ok,
                         failat);
            EXPECT_EQ(ok, 0);
            // The message is read after writewindows has closed the reader, the writer and the
            // file, so none of those may replace it.
            EXPECT_STREQ(VORAL_lasterror(), "The source failed.");
        }
    }
}

// The input has its element described at index 0, and both ways of writing are asked for element
// 1. The samples are never read, because the refusal has to come first.
TEST_F(WindowWriters, WrongElementIsRefusedAsTheWholeWriteRefusesIt) {
    INPUT input(dir->file("s16.wav"));
    ASSERT_NE(input.sinfo, nullptr);
    for (int format : {VORAL_FMT_WAVE, VORAL_FMT_AIFF, VORAL_FMT_RAW, VORAL_FMT_PCSTREAM}) {
        SCOPED_TRACE(format);
        // Each format gets a representation from the `writable` table, so that the element number
        // is the one thing left to refuse.
        input.sinfo->timbre[0].samplerep = format == VORAL_FMT_AIFF       ? SREP_S16B_INT
                                           : format == VORAL_FMT_PCSTREAM ? SREP_S16L_BLK
                                                                          : SREP_S16L_INT;
        std::string messages[2];
        // Pass 0 is the whole write and pass 1 the window write, each on a newly created file.
        for (int windows = 0; windows < 2; ++windows) {
            GFILE* file = gwopen(dir->file("element.out").c_str());
            SINSTANCE* instance = nullptr;
            ASSERT_EQ(VORAL_create(file, &instance, format), 1);
            READ read = {nullptr};
            SOUNDWINDOWS source = {readnext, &read};
            EXPECT_EQ(
                windows ? VORAL_writewindows(instance, input.sinfo, 1, &source) : VORAL_write(instance, input.sinfo, 1),
                0);
            // Copied into a string before the closing calls and the next pass can change the last
            // error.
            messages[windows] = VORAL_lasterror();
            VORAL_wclose(instance);
            gclose(file);
        }
        EXPECT_EQ(messages[1], messages[0]);
    }
}

}  // namespace
