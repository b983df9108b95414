// The AIFF/AIFC module on files built from bytes: identification, COMM,
// INST and MARK, the writer's exact layout, and damaged input.
#include <gtest/gtest.h>

#include <cstring>

#include "sound/formats/aiff.h"
#include "support/faultinject.h"
#include "support/gfile.h"
#include "testutil/aboutrecord.h"
#include "testutil/testutil.h"
#include "tests/sound/formats/aifffixtures.h"

using namespace aifffixtures;
using testutil::TempDir;

namespace {

// Puts the bytes in a file and asks the AIFF module itself for its score. readaiff goes through
// VORAL_identify and reports only 100 or 0, so an in-between score such as 5 can be seen only
// here.
int identify(const bytes& file) {
    TempDir dir;
    testutil::writefile(dir.file("f.aif"), file);
    GFILE* f = gopen(dir.file("f.aif").c_str());
    int score = aiffformat.is(f);
    gclose(f);
    return score;
}

// Runs readaiff on the bytes through a temporary file. The sinfo in the result, when not null,
// belongs to the caller, who must release it with VORAL_freesinfo. It can be set even though the
// read step failed.
readresult readbytes(const bytes& file) {
    TempDir dir;
    testutil::writefile(dir.file("f.aif"), file);
    return readaiff(dir.file("f.aif"));
}

// Sixteen bytes that the tests reinterpret by changing only COMM: 8 mono or 4 stereo frames of 16
// bits, or 16 frames of 8 bits. The values cover both extremes and both signs, and 256 is stored
// as 1, 0, so swapped bytes would show up as 1.
const bytes eightsamples = s16be({0, 1000, -1000, 32767, -32768, 5, -5, 256});

// A repeatable signal for makesinfo that a test can recompute when it checks the output. It wraps
// at 16 bits: on track 0, frame 338 gives 32786, which becomes -32750. The tracks lie 5000 apart,
// so they can be told apart.
int16_t ramp(int track, int32_t i) { return int16_t((i * 97 + track * 5000) & 0xFFFF); }

}  // namespace

// Full marks need a FORM of type AIFF or AIFC and, for AIFC, a COMM whose compression type the
// module reads, even if another chunk comes first. The short case is 38 bytes: 12 of FORM header
// and 26 of COMM. The last case states a FORM size far past the end, so the search for COMM has to
// stop at the end of the file.
TEST(AiffIdentify, FormTypesAndCompressionTypes) {
    struct Case {
        const char* name;
        bytes file;
        int score;
    } cases[] = {
        {"AIFF", form("AIFF", {comm(1, 8, 16, 22050), ssnd(eightsamples)}), 100},
        {"AIFC NONE", form("AIFC", {comm(1, 8, 16, 22050, "NONE"), ssnd(eightsamples)}), 100},
        {"AIFC ADP4", form("AIFC", {comm(1, 8, 16, 22050, "ADP4"), ssnd(eightsamples)}), 100},
        {"AIFC sowt", form("AIFC", {comm(1, 8, 16, 22050, "sowt"), ssnd(eightsamples)}), 100},
        {"AIFC fl32", form("AIFC", {comm(1, 4, 32, 22050, "fl32"), ssnd(eightsamples)}), 100},
        // a type another reader decodes: below it, above no answer
        {"AIFC ima4", form("AIFC", {comm(1, 8, 16, 22050, "ima4"), ssnd(eightsamples)}), 5},
        {"AIFC COMM after another chunk",
         form("AIFC", {chunk("FVER", {0xA2, 0x80, 0x51, 0x40}), comm(1, 8, 16, 8000, "NONE"), ssnd(eightsamples)}),
         100},
        {"AIFC without COMM", form("AIFC", {ssnd(eightsamples), chunk("APPL", bytes(30, 1))}), 0},
        {"other form type", form("8SVX", {comm(1, 8, 16, 22050), ssnd(eightsamples)}), 0},
        {"not a FORM",
         [] {
             // Builds a good file and then spoils only its first byte, so the score of 0 can come
             // from nothing but the FORM id.
             bytes b = form("AIFF", {comm(1, 8, 16, 22050), ssnd(eightsamples)});
             b[0] = 'R';
             return b;
         }(),
         0},
        {"shorter than 50 bytes", form("AIFF", {comm(1, 0, 16, 22050)}), 0},
        {"AIFC with a FORM size past the end", form("AIFC", {chunk("APPL", bytes(40, 0))}, 0x7FFFFFF0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(identify(c.file), c.score);
    }
}

// Every case carries the same 16 data bytes, and frames times channels times bytes per sample
// comes to 16 each time. No case has INST or MARK, so both loop ends must read as -1.
TEST(AiffRead, CommFieldsAndBigEndianSamples) {
    struct Case {
        const char* name;
        bytes file;
        int samplerep;
        int channels;
        int32_t frames;
        int32_t rate;
    } cases[] = {
        {"16-bit mono", form("AIFF", {comm(1, 8, 16, 22050), ssnd(eightsamples)}), SREP_S16B_INT, 1, 8, 22050},
        {"16-bit stereo", form("AIFF", {comm(2, 4, 16, 44100), ssnd(eightsamples)}), SREP_S16B_INT, 2, 4, 44100},
        {"AIFC NONE", form("AIFC", {comm(1, 8, 16, 8000, "NONE"), ssnd(eightsamples)}), SREP_S16B_INT, 1, 8, 8000},
        {"8-bit mono", form("AIFF", {comm(1, 16, 8, 11025), ssnd(eightsamples)}), SREP_S8_INT, 1, 16, 11025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readresult r = readbytes(c.file);
        // Stops the test here on failure, because the lines below dereference sinfo, which is null
        // when info fails.
        ASSERT_TRUE(r.info && r.read) << r.error;
        const STIMBRE& t = r.sinfo->timbre[0];
        EXPECT_EQ(t.samplerep, c.samplerep);
        EXPECT_EQ(t.numchannels, c.channels);
        EXPECT_EQ(t.numsamples, c.frames);
        EXPECT_EQ(t.samplerate, c.rate);
        EXPECT_EQ(t.loopstart, -1);
        EXPECT_EQ(t.loopend, -1);
        // Counts values in file order, where the channels of a frame lie side by side, while the
        // timbre keeps one buffer per track. In stereo, value 5 is track 1, frame 2.
        for (int32_t i = 0; i < c.frames * c.channels; i++) {
            // 8-bit samples are widened to 16 bits by a factor of 256: byte 4 is 0xFC, or -4, and
            // must read as -1024. 16-bit samples are put together high byte first: 0x03 and 0xE8
            // give 1000.
            int16_t expect = c.samplerep == SREP_S8_INT ? int16_t(int8_t(eightsamples[i]) * 256)
                                                        : int16_t((eightsamples[2 * i] << 8) | eightsamples[2 * i + 1]);
            ASSERT_EQ(t.samples[i % c.channels][i / c.channels], expect) << "value " << i;
        }
        VORAL_freesinfo(r.sinfo);
    }
}

// The SSND header states an offset of 4, yet the samples must start right after it. If the offset
// were applied, two samples would be skipped and the first value would be -1000 instead of 0.
TEST(AiffRead, SsndOffsetFieldIsIgnored) {
    readresult r = readbytes(form("AIFF", {comm(1, 8, 16, 22050), ssnd(eightsamples, 4)}));
    ASSERT_TRUE(r.info && r.read) << r.error;
    EXPECT_EQ(r.sinfo->timbre[0].samples[0][0], 0);
    EXPECT_EQ(r.sinfo->timbre[0].samples[0][1], 1000);
    VORAL_freesinfo(r.sinfo);
}

// A sound of no frames is a sound, with or without its (then optional)
// SSND chunk: it reads as an empty timbre, not as a failed allocation.
TEST(AiffRead, NoFramesReadAsAnEmptySound) {
    // The second file is only 38 bytes long, a size that identification scores 0. It still reads,
    // because readaiff names the format when it opens the file and does not depend on the score.
    const bytes files[] = {
        form("AIFF", {comm(1, 0, 16, 22050), ssnd({})}),
        form("AIFF", {comm(2, 0, 16, 22050)}),
        form("AIFC", {comm(1, 0, 16, 8000, "ADP4"), ssnd({})}),
    };
    for (const bytes& file : files) {
        readresult r = readbytes(file);
        ASSERT_TRUE(r.info && r.read) << r.error;
        EXPECT_EQ(r.sinfo->timbre[0].numsamples, 0);
        VORAL_freesinfo(r.sinfo);
    }
}

// The loop comes from the marker ids in INST, looked up in MARK, whichever chunk comes first. The
// end marker stands one past the last looped frame, so position 5000 gives a loopend of 4999. Only
// play mode 1 yields a loop here; mode 2 leaves both ends at -1.
TEST(AiffRead, SustainLoopFromInstAndMark) {
    // Marker 7 comes last, so reaching it means stepping over the two 8-character names and their
    // pad bytes. The case with ids 7 and 1 also shows that names do not matter: "beg loop" serves
    // as the end there, giving 999.
    bytes marks = mark({{1, 1000, "beg loop"}, {2, 5000, "end loop"}, {7, 300, "odd"}});
    // Silence of 6000 16-bit frames, long enough for position 5000 to lie inside the sound.
    bytes data(2 * 6000, 0);
    struct Case {
        const char* name;
        bytes file;
        int32_t loopstart, loopend;
    } cases[] = {
        {"forward loop", form("AIFF", {comm(1, 6000, 16, 22050), inst(1, 1, 2), marks, ssnd(data)}), 1000, 4999},
        {"MARK before INST", form("AIFF", {comm(1, 6000, 16, 22050), marks, inst(1, 1, 2), ssnd(data)}), 1000, 4999},
        {"ids taken from INST", form("AIFF", {comm(1, 6000, 16, 22050), inst(1, 7, 1), marks, ssnd(data)}), 300, 999},
        {"back and forth", form("AIFF", {comm(1, 6000, 16, 22050), inst(2, 1, 2), marks, ssnd(data)}), -1, -1},
        {"no INST", form("AIFF", {comm(1, 6000, 16, 22050), marks, ssnd(data)}), -1, -1},
        {"no MARK", form("AIFF", {comm(1, 6000, 16, 22050), inst(1, 1, 2), ssnd(data)}), -1, -1},
        {"marker count beyond the chunk",
         form("AIFF",
              {comm(1, 6000, 16, 22050), inst(1, 1, 2), chunk("MARK", {0, 200, 0, 1, 0, 0, 3, 232, 0}), ssnd(data)}),
         1000, -1},
        {"marker positions past what a timbre counts",
         form("AIFF", {comm(1, 6000, 16, 22050), inst(1, 1, 2),
                       mark({{1, 0x80000000u, "beg loop"}, {2, 0xFFFFFFFFu, "end loop"}}), ssnd(data)}),
         -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readresult r = readbytes(c.file);
        ASSERT_TRUE(r.info && r.read) << r.error;
        // The two ends are settled separately. The MARK that claims 200 markers holds just one, id
        // 1 at 0x03E8, so the start is 1000 while the end, never found, stays -1. Positions of
        // 0x80000000 and above do not fit the signed 32-bit fields and also give -1.
        EXPECT_EQ(r.sinfo->timbre[0].loopstart, c.loopstart);
        EXPECT_EQ(r.sinfo->timbre[0].loopend, c.loopend);
        VORAL_freesinfo(r.sinfo);
    }
}

// Faults in the headers must be caught by info, before a sinfo exists. Missing or short sample
// data is found only by read, after info has succeeded; infofails tells the two kinds apart.
TEST(AiffRead, DamagedFilesGiveTheirMessage) {
    struct Case {
        const char* name;
        bytes file;
        bool infofails;
        const char* message;
    } cases[] = {
        {"chunk of size zero", form("AIFF", {comm(1, 8, 16, 22050), chunk("APPL", {}), ssnd(eightsamples)}), true,
         "AIFF file had a chunk of size zero.  Aborting."},
        {"33-bit samples", form("AIFF", {comm(1, 8, 33, 22050), ssnd(eightsamples)}), true,
         "Unsupported bitspersample in AIFF importer."},
        {"no bits", form("AIFC", {comm(1, 8, 0, 22050, "sowt"), ssnd(eightsamples)}), true,
         "Unsupported bitspersample in AIFF importer."},
        {"ima4 data", form("AIFC", {comm(1, 8, 16, 22050, "ima4"), ssnd(eightsamples)}), true,
         "AIFF-C file with ima4 data: not supported by this build."},
        {"24-bit SSND cut short", form("AIFF", {comm(1, 8, 24, 22050), ssnd(eightsamples)}), false,
         "Couldn't read 24-bit samples from file."},
        {"MARK larger than the file",
         [] {
             bytes b = form("AIFF", {comm(1, 8, 16, 22050), inst(1, 1, 2), ssnd(eightsamples)});
             // The chunk claims 0x7FFFFFF0 bytes, but only two follow. It is appended after form()
             // has set the FORM size, which is why that size is raised as well: otherwise the
             // chunk would lie outside the FORM.
             bytes m = {'M', 'A', 'R', 'K', 0x7F, 0xFF, 0xFF, 0xF0, 0, 2};
             b.insert(b.end(), m.begin(), m.end());
             b[4] = 0x7F;  // FORM size past the end too
             return b;
         }(),
         true, "AIFF file had a MARK chunk larger than the file."},
        {"65535 channels", form("AIFF", {comm(65535, 8, 16, 22050), ssnd(eightsamples)}), true,
         "Unsupported channel count 65535 in AIFF importer."},
        {"no channels", form("AIFF", {comm(0, 8, 16, 22050), ssnd(eightsamples)}), true,
         "Unsupported channel count 0 in AIFF importer."},
        {"frames no file could hold", form("AIFF", {comm(2, 0x7FFFFFFF, 16, 22050), ssnd(eightsamples)}), true,
         "AIFF file states more sample frames than it holds."},
        {"frames beyond 32 bits of bytes", form("AIFF", {comm(4, 0xFFFFFFFF, 16, 22050), ssnd(eightsamples)}), true,
         "AIFF file states more sample frames than it holds."},
        {"no COMM", form("AIFF", {ssnd(eightsamples)}), true, "Couldn't find the COMM chunk in the AIFF file."},
        {"short COMM", form("AIFF", {chunk("COMM", {0, 1, 0, 0, 0, 8}), ssnd(eightsamples)}), true,
         "AIFF file had a COMM chunk too short for its fields."},
        {"no SSND", form("AIFF", {comm(1, 8, 16, 22050), chunk("APPL", bytes(16, 0))}), false,
         "Couldn't find the SSND chunk."},
        {"SSND cut short",
         [] {
             bytes b = form("AIFF", {comm(1, 8, 16, 22050), ssnd(eightsamples)});
             // Removes 10 of the 16 data bytes while COMM still states 8 frames and SSND its full
             // size. The headers stay valid, so info succeeds and the shortage appears only in
             // read.
             b.resize(b.size() - 10);
             return b;
         }(),
         false, "Couldn't read 16-bit samples from file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readresult r = readbytes(c.file);
        EXPECT_EQ(r.info, c.infofails ? 0 : 1);
        // A failed info must leave sinfo null. After a failed read, the sinfo that info made is
        // still there, and this test has to free it.
        EXPECT_EQ(r.sinfo == nullptr, c.infofails);
        EXPECT_EQ(r.read, 0);
        EXPECT_EQ(r.error, c.message);
        if (r.sinfo) VORAL_freesinfo(r.sinfo);
    }
}

// The real file is 70 bytes, and each stated size runs past that. 0xFFFFFFFF would be -1 as a
// signed 32-bit number. The builder takes the size as 64 bits, so this value is written as given
// and not mistaken for its default of -1.
TEST(AiffRead, FormSizePastTheEndStopsAtTheEndOfTheFile) {
    for (uint32_t formsize : {0x7FFFFFFEu, 0xFFFFFFFFu, 5000u}) {
        SCOPED_TRACE(formsize);
        readresult r = readbytes(form("AIFF", {comm(1, 8, 16, 22050), ssnd(eightsamples)}, formsize));
        ASSERT_TRUE(r.info && r.read) << r.error;
        EXPECT_EQ(r.sinfo->timbre[0].samples[0][3], 32767);
        VORAL_freesinfo(r.sinfo);
    }
}

// Cuts the file at each length short of the whole. SSND must stay last and end on a sample byte:
// with an optional chunk or a pad byte at the end, some shorter files would still be readable and
// the test would fail wrongly.
TEST(AiffRead, EveryTruncationFailsCleanly) {
    bytes whole = form("AIFF", {comm(2, 4, 16, 22050), chunk("NAME", {'a', 'b', 'c'}), inst(1, 1, 2),
                                mark({{1, 0, "beg loop"}, {2, 2, "end loop"}}), ssnd(eightsamples)});
    // The offending lengths are collected, not checked inside the loop, so that a failure prints
    // all of them at once and the captured output is released first.
    std::vector<size_t> readable;
    std::vector<size_t> silent;
    testing::internal::CaptureStdout();  // the file layer's own diagnostics
    for (size_t length = 0; length < whole.size(); length++) {
        readresult r = readbytes(bytes(whole.begin(), whole.begin() + long(length)));
        if (r.info && r.read)
            readable.push_back(length);
        else if (r.error.empty())
            silent.push_back(length);
        if (r.sinfo) VORAL_freesinfo(r.sinfo);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readable, std::vector<size_t>());
    EXPECT_EQ(silent, std::vector<size_t>());
    // The uncut file must read, which shows that the failures above come from the cuts and not
    // from the fixture.
    readresult r = readbytes(whole);
    EXPECT_TRUE(r.info && r.read) << r.error;
    VORAL_freesinfo(r.sinfo);
}

// Overwrites one header byte at a time with edge values. Many of the damaged files may still read,
// so success is allowed; what is checked is that a failed info has a message and that returned
// counts stay within bounds.
TEST(AiffRead, CorruptedHeaderBytesNeverOverreach) {
    bytes whole = form("AIFF", {comm(2, 4, 16, 22050), inst(1, 1, 2), mark({{1, 0, "beg loop"}, {2, 2, "end loop"}}),
                                ssnd(eightsamples)});
    std::vector<std::string> wrong;
    testing::internal::CaptureStdout();
    // The last 16 bytes are the samples, where any value is valid, so the loop stops before them.
    for (size_t at = 0; at + 16 < whole.size(); at++) {
        for (uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            bytes damaged = whole;
            damaged[at] = value;
            // The score is not checked, since damage may or may not change it. The call only has
            // to return.
            identify(damaged);
            readresult r = readbytes(damaged);
            std::string where = std::to_string(at) + "=" + std::to_string(value);
            if (!r.info && !r.sinfo && r.error.empty()) wrong.push_back(where + " silent");
            if (r.sinfo) {
                const STIMBRE& t = r.sinfo->timbre[0];
                // Even when the read fails, the counts from info must be usable: 1 to
                // VORAL_MAXTRACKS channels, and no more sample values than the file has bytes. The
                // product is taken in 64 bits because a damaged frame count times the channels
                // could overflow 32.
                if (t.numchannels < 1 || t.numchannels > VORAL_MAXTRACKS ||
                    int64_t(t.numsamples) * t.numchannels > int64_t(damaged.size()))
                    wrong.push_back(where + " counts");
                VORAL_freesinfo(r.sinfo);
            }
        }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(wrong, std::vector<std::string>());
}

// Calls the module's own operations instead of the VORAL_ functions, so its return values and
// messages are seen directly.
TEST(AiffRead, ElementOtherThanZero) {
    TempDir dir;
    testutil::writefile(dir.file("f.aif"), form("AIFF", {comm(1, 8, 16, 22050), ssnd(eightsamples)}));
    GFILE* file = gopen(dir.file("f.aif").c_str());
    SINSTANCE* instance = nullptr;
    ASSERT_EQ(aiffformat.open(&instance, file), 1);
    EXPECT_EQ(instance->numelements, 1);
    // A pointer that is neither null nor valid: the null check below passes only if the failing
    // info call clears it.
    SINFO* sinfo = reinterpret_cast<SINFO*>(1);
    EXPECT_EQ(aiffformat.info(instance, &sinfo, 1), 0);
    EXPECT_EQ(sinfo, nullptr);
    EXPECT_STREQ(VORAL_lasterror(), "An attempt to get info from a patch element other than 0 was made.");
    ASSERT_EQ(aiffformat.info(instance, &sinfo, 0), 1);
    EXPECT_EQ(aiffformat.read(instance, sinfo, 1), 0);
    EXPECT_STREQ(VORAL_lasterror(), "An attempt to read from a patch element other than 0 was made.");
    VORAL_freesinfo(sinfo);
    EXPECT_EQ(aiffformat.close(instance), 1);
    // Closing a null instance counts as success here, unlike wclose, which returns 0 for null and
    // sets a message.
    EXPECT_EQ(aiffformat.close(nullptr), 1);
    gclose(file);
}

// An AIFF inside a larger file is read from the current position, not from offset 0. The 100
// filler bytes in front make any seek to the start land on data that is no FORM.
TEST(AiffRead, EmbeddedFormReadWithoutSeekingToTheStart) {
    bytes inner = form("AIFF", {comm(1, 8, 16, 22050), ssnd(eightsamples)});
    bytes outer(100, 0xEE);
    outer.insert(outer.end(), inner.begin(), inner.end());
    // A following chunk of size zero, which the reader rejects inside a FORM. Reading past the end
    // of the inner FORM would therefore fail.
    outer.insert(outer.end(), {'N', 'E', 'X', 'T', 0, 0, 0, 0});
    TempDir dir;
    testutil::writefile(dir.file("f.bin"), outer);
    GFILE* file = gopen(dir.file("f.bin").c_str());
    SINSTANCE* instance = nullptr;
    ASSERT_EQ(aiffformat.open(&instance, file), 1);
    SINFO* sinfo = nullptr;
    gseek(file, 100);
    ASSERT_EQ(aiffinfohere(instance, &sinfo, 0), 1) << VORAL_lasterror();
    EXPECT_EQ(sinfo->timbre[0].numsamples, 8);
    // info must stop right after the inner FORM: 100 filler bytes plus 70 of AIFF put the position
    // at 170 of 178, where the next chunk begins.
    EXPECT_EQ(gtell(file), int32_t(outer.size()) - 8);
    // info has moved the position to the end of the FORM, so the caller must seek back before
    // reading.
    gseek(file, 100);
    ASSERT_EQ(aiffreadhere(instance, sinfo, 0), 1) << VORAL_lasterror();
    EXPECT_EQ(sinfo->timbre[0].samples[0][1], 1000);
    EXPECT_EQ(sinfo->timbre[0].samples[0][7], 256);
    VORAL_freesinfo(sinfo);
    aiffformat.close(instance);
    gclose(file);
}

TEST(AiffAbout, SelfDescription) {
    testutil::expectabout(VORAL_FMT_AIFF,
                          {"aiff", "Apple AIFF/AIFC", 0x1044003u, 2, {1, 2, 13, 0, 11, -1}, {1, 2, 13, -1}});
}

// Without a loop the file has an INST but no MARK. Its 82 header bytes, 101 samples and one pad
// byte make 184. SSND states 109, which is 8 plus 101 without the pad, while FORM states 176,
// which includes it. The rate is an 80-bit extended number: exponent 0x400D means 2 to the 14th,
// and 0xAC44 / 0x8000 times 16384 is 22050.
TEST(AiffWrite, MonoEightBitLayoutByteForByte) {
    TempDir dir;
    SINFO* sinfo = makesinfo(1, 101, 22050, SREP_S8_INT, ramp);
    ASSERT_EQ(writeaiff(dir.file("o.aif"), sinfo), 1);
    bytes out = testutil::readfile(dir.file("o.aif"));
    ASSERT_EQ(out.size(), 184u);
    const bytes header = {
        'F', 'O', 'R', 'M', 0,   0,   0,   176,  'A',  'I',  'F',  'F', 'C', 'O', 'M', 'M', 0, 0,   0,   18,  0,
        1,   0,   0,   0,   101, 0,   8,   0x40, 0x0D, 0xAC, 0x44, 0,   0,   0,   0,   0,   0, 'I', 'N', 'S', 'T',
        0,   0,   0,   20,  60,  0,   0,   127,  0,    127,  0,    0,   0,   0,   0,   0,   0, 0,   0,   0,   0,
        0,   0,   0,   'S', 'S', 'N', 'D', 0,    0,    0,    109,  0,   0,   0,   0,   0,   0, 0,   0,
    };
    ASSERT_EQ(bytes(out.begin(), out.begin() + long(header.size())), header);
    // An 8-bit sample is the high byte of the 16-bit one: frame 10 is 970, or 0x03CA, and is
    // written as 3.
    for (int i = 0; i < 101; i++) EXPECT_EQ(out[header.size() + i], uint8_t(ramp(0, i) >> 8)) << i;
    EXPECT_EQ(out[183], 0);  // pad byte
    VORAL_freesinfo(sinfo);
}

TEST(AiffWrite, InstCarriesPatchParameters) {
    TempDir dir;
    SINFO* sinfo = makesinfo(1, 4, 8000, SREP_S16B_INT, ramp);
    STIMBRE& t = sinfo->timbre[0];
    t.param7 = 48;
    // Wider than the single byte INST has for it, so only the low byte, 0x34, may reach the file.
    t.param16 = 0x1234;
    t.param3 = 10;
    t.param4 = 90;
    t.param1 = 5;
    t.param2 = 100;
    ASSERT_EQ(writeaiff(dir.file("o.aif"), sinfo), 1);
    bytes out = testutil::readfile(dir.file("o.aif"));
    const bytes inst = {'I', 'N', 'S', 'T', 0, 0, 0, 20, 48, 0x34, 10, 90, 5, 100, 0, 0};
    // INST starts at 38, after 12 bytes of FORM header and 26 of COMM. The parameters do not
    // follow their numbering in the file: the order is 7, 16, 3, 4, 1, 2.
    EXPECT_EQ(bytes(out.begin() + 38, out.begin() + 54), inst);
    VORAL_freesinfo(sinfo);
}

TEST(AiffWrite, LoopedTimbreRoundTripsItsMarkers) {
    TempDir dir;
    SINFO* sinfo = makesinfo(2, 1000, 44100, SREP_S16B_INT, ramp);
    sinfo->timbre[0].loopstart = 100;
    sinfo->timbre[0].loopend = 899;
    ASSERT_EQ(writeaiff(dir.file("stereo.aif"), sinfo), 1);
    bytes out = testutil::readfile(dir.file("stereo.aif"));
    // The sum is 12 for the FORM header, 26 COMM, 28 INST, 42 MARK, 16 for the SSND header and
    // 4000 for 1000 stereo frames of 16 bits. The FORM size leaves out the first 8 bytes, giving
    // 4116.
    EXPECT_EQ(out.size(), 4124u);
    EXPECT_EQ(bytes(out.begin() + 4, out.begin() + 8), bytes({0, 0, 0x10, 0x14}));  // 4116
    VORAL_freesinfo(sinfo);

    sinfo = makesinfo(1, 6000, 22050, SREP_S16B_INT, ramp);
    sinfo->timbre[0].loopstart = 1000;
    sinfo->timbre[0].loopend = 4999;
    ASSERT_EQ(writeaiff(dir.file("mono.aif"), sinfo), 1);
    out = testutil::readfile(dir.file("mono.aif"));
    // The second part of the INST body: play mode 1, begin marker id 1, end marker id 2, then six
    // zero bytes.
    const bytes sustain = {0, 1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bytes(out.begin() + 54, out.begin() + 66), sustain);
    // loopend names the last frame played, so 4999 is stored as 5000, or 0x1388, and the reader
    // subtracts the one again. A name's length byte plus its 8 characters makes 9, so a pad byte
    // follows and each marker takes 16 bytes: 2 + 2 * 16 = 34.
    const bytes marks = {'M',  'A',  'R',  'K',  0,   0,   0,   34,  0,   2,   0,   1,   0,   0,
                         0x03, 0xE8, 8,    'b',  'e', 'g', ' ', 'l', 'o', 'o', 'p', 0,   0,   2,
                         0,    0,    0x13, 0x88, 8,   'e', 'n', 'd', ' ', 'l', 'o', 'o', 'p', 0};
    EXPECT_EQ(bytes(out.begin() + 66, out.begin() + 108), marks);
    EXPECT_EQ(bytes(out.begin() + 108, out.begin() + 112), bytes({'S', 'S', 'N', 'D'}));

    readresult r = readaiff(dir.file("mono.aif"));
    ASSERT_TRUE(r.info && r.read) << r.error;
    EXPECT_EQ(r.score, 100);
    EXPECT_EQ(r.sinfo->timbre[0].loopstart, 1000);
    EXPECT_EQ(r.sinfo->timbre[0].loopend, 4999);
    // Over 6000 frames the ramp wraps many times, so positive and negative samples are both
    // compared.
    for (int32_t i = 0; i < 6000; i++) ASSERT_EQ(r.sinfo->timbre[0].samples[0][i], ramp(0, i));
    VORAL_freesinfo(r.sinfo);
    VORAL_freesinfo(sinfo);
}

TEST(AiffWrite, DviGoesIntoAnAifcWithAdp4) {
    TempDir dir;
    // Has no captures, so it converts to the plain function pointer makesinfo takes. The jumps are
    // larger than the coder can follow at its first small steps, which forces the largest code
    // twice.
    SINFO* sinfo = makesinfo(1, 3, 22050, SREP_DVI_INT, [](int, int32_t i) -> int16_t {
        const int16_t v[] = {0, 100, 400};
        return v[i];
    });
    ASSERT_EQ(writeaiff(dir.file("o.aifc"), sinfo), 1);
    bytes out = testutil::readfile(dir.file("o.aifc"));
    // 94 fixed bytes + 2 data bytes; the file is even, so no pad
    ASSERT_EQ(out.size(), 8u + 96u);
    EXPECT_EQ(bytes(out.begin(), out.begin() + 12), bytes({'F', 'O', 'R', 'M', 0, 0, 0, 96, 'A', 'I', 'F', 'C'}));
    // COMM still states 16 bits although the data uses 4 per sample. The name is 14 characters,
    // its trailing space included; with its length byte that makes 15, so a pad byte brings the
    // chunk to 38.
    const bytes comm = {'C',  'O',  'M',  'M',  0,   0,   0,   38,  0,   1,   0,   0,   0,   3,   0,  16,
                        0x40, 0x0D, 0xAC, 0x44, 0,   0,   0,   0,   0,   0,   'A', 'D', 'P', '4', 14, 'D',
                        'V',  'I',  ' ',  '4',  ':', '1', ' ', 'A', 'D', 'P', 'C', 'M', ' ', 0};
    EXPECT_EQ(bytes(out.begin() + 12, out.begin() + 58), comm);
    EXPECT_EQ(bytes(out.begin() + 86, out.begin() + 94), bytes({'S', 'S', 'N', 'D', 0, 0, 0, 10}));
    // codes 0, 7, 7: the odd sample leaves the low nibble 0
    EXPECT_EQ(bytes(out.begin() + 102, out.end()), bytes({0x07, 0x70}));

    readresult r = readaiff(dir.file("o.aifc"));
    ASSERT_TRUE(r.info && r.read) << r.error;
    EXPECT_EQ(r.score, 100);
    EXPECT_EQ(r.sinfo->timbre[0].samplerep, SREP_DVI_INT);
    EXPECT_EQ(r.sinfo->timbre[0].samples[0][0], 0);
    // DVI is lossy, so the values differ from the input. Code 7 at step 7 adds 0 + 7 + 3 + 1 = 11.
    // The step then grows to 16, and the next code 7 adds 2 + 16 + 8 + 4 = 30, giving 41 where the
    // source had 400.
    EXPECT_EQ(r.sinfo->timbre[0].samples[0][1], 11);
    EXPECT_EQ(r.sinfo->timbre[0].samples[0][2], 41);
    VORAL_freesinfo(r.sinfo);
    VORAL_freesinfo(sinfo);
}

TEST(AiffWrite, RefusalsGiveTheirMessage) {
    TempDir dir;
    GFILE* file = gwopen(dir.file("o.aif").c_str());
    SINSTANCE* instance = nullptr;
    ASSERT_EQ(aiffformat.create(&instance, file), 1);
    EXPECT_EQ(instance->numelements, 0);
    SINFO* sinfo = makesinfo(1, 4, 8000, SREP_S16L_INT, ramp);
    EXPECT_EQ(aiffformat.write(instance, sinfo, 0), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Unsupported samplerep in AIFF exporter.");
    // Makes the sample format acceptable, so the next refusal can be due only to the element
    // number.
    sinfo->timbre[0].samplerep = SREP_S16B_INT;
    EXPECT_EQ(aiffformat.write(instance, sinfo, 1), 0);
    EXPECT_STREQ(VORAL_lasterror(), "AIFF/C files can only contain element 0.");
    // Both refusals must come before the first byte is written, so the file is still empty.
    EXPECT_EQ(gsize(file), 0);
    EXPECT_EQ(aiffformat.wclose(instance), 1);
    EXPECT_EQ(aiffformat.wclose(nullptr), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Problem freeing SINSTANCE structure.");
    gclose(file);
    VORAL_freesinfo(sinfo);
}

// Raises the allocation limit n round by round until a write and a read have each succeeded. Each
// failure on the way must leave an error message.
TEST(AiffFaults, EveryAllocationFailureIsReportedAndCleanedUp) {
    TempDir dir;
    SINFO* source = makesinfo(2, 300, 22050, SREP_S16B_INT, ramp);
    source->timbre[0].loopstart = 10;
    source->timbre[0].loopend = 200;
    // Written before any failure is set up, so the read in each round has a complete file whatever
    // becomes of that round's own write to f.aif.
    ASSERT_EQ(writeaiff(dir.file("good.aif"), source), 1);
    testing::internal::CaptureStdout();  // galloc's own diagnostics
    bool wrote = false, read = false;
    std::vector<std::string> silent;
    for (int n = 0; n < 20 && !(wrote && read); n++) {
        gfault_allocfailafter(n);
        std::string error;
        int w = writeaiff(dir.file("f.aif"), source, &error);
        readresult r = readaiff(dir.file("good.aif"));
        // Ends the forced failures before the cleanup and the next round, so they touch only the
        // write and the read.
        gfault_reset();
        if (r.sinfo) VORAL_freesinfo(r.sinfo);
        // The text is looked at only after a failure, because writeaiff copies the last error
        // whatever the result.
        if (!w && error.empty()) silent.push_back("write " + std::to_string(n));
        if (!(r.info && r.read) && r.error.empty()) silent.push_back("read " + std::to_string(n));
        wrote = wrote || w;
        read = read || (r.info && r.read);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(silent, std::vector<std::string>());
    // If 20 rounds were not enough to reach success, the loop may have ended before trying every
    // failure point. These two checks make that visible.
    EXPECT_TRUE(wrote);
    EXPECT_TRUE(read);
    VORAL_freesinfo(source);
}
