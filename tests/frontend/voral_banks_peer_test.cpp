// voral with whole banks, end to end: a bank built from three files made
// by sox and lame, turned into N64 and PSX banks and back into Wave files
// element by element; info on banks; and the promise that OUT is replaced
// only by a complete file.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sound/core/voral.h"
#include "testutil/testutil.h"
#include "tests/frontend/voralpeer.h"

using testutil::run;
using testutil::shellquote;
using testutil::TempDir;
using namespace voralpeer;

namespace {

// Builds a PC bank from a mono Wave file, a mono MPEG file and a stereo AIFF file, converts it to
// other platforms' banks, and compares each element taken back out with what was read from its
// source. SetUp fills `inputs` and `originals` in the same order, and the position in both is the
// element number the tests pass to -e. The remaining tests check error messages, that a failed run
// leaves an existing output untouched, and the text of `info` and `formats`. Those built on plain
// TEST do without the fixture, and so without sox and lame.
typedef std::vector<uint8_t> Bytes;

class VoralBanks : public ::testing::Test {
protected:
    TempDir dir;
    std::vector<std::string> inputs;
    std::vector<Samples> originals;  // what voral reads from each input

    // A skip here also keeps the test body from running, so the tests may rely on three inputs and
    // three originals being present.
    void SetUp() override {
        if (!testutil::peersavailable() || run("lame --version").status != 0) GTEST_SKIP() << "sox and lame are needed";
        std::string a = dir.file("A.wav"), b = dir.file("B.mp3"), c = dir.file("C.aif");
        tool("sox -R -n -r 22050 -c 1 -b 16 " + shellquote(a) + " synth 0.5 sine 440 vol 0.5");
        tool("sox -R -n -r 22050 -c 1 -b 16 " + shellquote(dir.file("b.wav")) + " synth 0.4 sine 660 vol 0.5");
        tool("lame --quiet -b 64 " + shellquote(dir.file("b.wav")) + " " + shellquote(b));
        // The only input with two channels and another rate, so a mix-up of elements, channels or
        // rates shows up at element 2.
        tool("sox -R -n -r 16000 -c 2 -b 16 " + shellquote(c) + " synth 0.3 sine 300 sine 500 vol 0.5");
        inputs = {a, b, c};
        // the MPEG input as our decoder reads it
        tool(voral("convert " + shellquote(b) + " " + shellquote(dir.file("b16.wav"))));
        // The second entry comes from voral's own decoding of B.mp3, not from b.wav: MPEG coding
        // is lossy, so the exact comparison could not hold against the tone that went into lame.
        originals = {decode(a, dir), decode(dir.file("b16.wav"), dir), decode(c, dir)};
    }

    // Leaves a space after the last input, so callers append the output path directly.
    std::string allinputs() const {
        std::string args;
        for (const std::string& in : inputs) args += shellquote(in) + " ";
        return args;
    }
};

TEST_F(VoralBanks, ThreeFilesIntoBanksOfEveryPlatformAndBack) {
    std::string pc = dir.file("pc.bnk");
    // s16l_blk keeps the 16-bit samples as they are, so this bank can stand between the inputs and
    // the n64bank target, which is compared exactly.
    auto r = voralrun("convert -f pcbank -s s16l_blk " + allinputs() + shellquote(pc));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    auto info = voralrun("info " + shellquote(pc));
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("LUM PC bank (pcbank, index 8)"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("  elements:       3\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("  element 2\n    timbres:        1\n    timbre 0\n      channels:       2\n"
                               "      sample rate:    16000 Hz\n"),
              std::string::npos)
        << info.output;

    struct TARGET {
        const char* format;
        const char* samplerep;
        double minsnr;  // 0: exact
    } targets[] = {{"n64bank", "s16b_blk", 0}, {"psxbank", "vag_blk", 20}, {"pcbank", "qvxa_blk", 20}};
    for (const TARGET& t : targets) {
        SCOPED_TRACE(t.format);
        std::string bank = dir.file(std::string(t.format) + ".bnk");
        r = voralrun(std::string("convert -f ") + t.format + " -s " + t.samplerep + " " + shellquote(pc) + " " +
                     shellquote(bank));
        ASSERT_EQ(r.status, 0) << r.output;
        for (int e = 0; e < 3; ++e) {
            SCOPED_TRACE(e);
            std::string wav = dir.file("e" + std::to_string(e) + ".wav");
            r = voralrun("convert -e " + std::to_string(e) + " " + shellquote(bank) + " " + shellquote(wav));
            ASSERT_EQ(r.status, 0) << r.output;
            Samples back = decode(wav, dir);
            EXPECT_EQ(soxi("-c", wav), e == 2 ? "2\n" : "1\n");
            EXPECT_EQ(soxi("-r", wav), e == 2 ? "16000\n" : "22050\n");
            // s16b_blk is plain 16-bit data too and must return the very same samples. The
            // compressed representations only have to stay above 20 dB.
            if (t.minsnr == 0) {
                EXPECT_EQ(back, originals[size_t(e)]);
            } else {
                // VAG data starts one block late, after the lead-in block
                size_t lead = std::string(t.samplerep) == "vag_blk" ? 28 * (e == 2 ? 2 : 1) : 0;
                // Besides checking that nothing was cut off, this keeps the iterator below in
                // range. The lead is counted over all channels: 28 values for a mono element, 28 *
                // 2 = 56 for the stereo one, and none for qvxa_blk.
                ASSERT_GE(back.size(), originals[size_t(e)].size());
                double quality = snr(originals[size_t(e)], Samples(back.begin() + long(lead), back.end()));
                EXPECT_GT(quality, t.minsnr);
                printf("%s element %d: %.1f dB\n", t.samplerep, e, quality);
            }
        }
    }
}

TEST_F(VoralBanks, OutputIsReplacedOnlyByACompleteFile) {
    std::string out = dir.file("out.bnk");
    testutil::writefile(out, {1, 2, 3});
    // ls -a also shows names that begin with a dot, so a hidden temporary file would change the
    // listing. The first listing is taken after out.bnk exists, and comparing against it later
    // shows that nothing was added or removed.
    auto listing = [&]() { return run("ls -a " + shellquote(dir.path())).output; };
    std::string before = listing();
    // the third input is missing: nothing is written, OUT is as it was
    auto r = voralrun("convert -f pcbank " + shellquote(inputs[0]) + " " + shellquote(inputs[1]) + " " +
                      shellquote(dir.file("missing.wav")) + " " + shellquote(out));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("missing.wav: cannot open the file"), std::string::npos) << r.output;
    EXPECT_EQ(testutil::readfile(out), (Bytes{1, 2, 3}));
    EXPECT_EQ(listing(), before);
    // a representation the format refuses, found after two elements
    r = voralrun("convert -f psxbank -s s16l_blk " + allinputs() + shellquote(out));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testutil::readfile(out), (Bytes{1, 2, 3}));
    EXPECT_EQ(listing(), before);

    // a bank converted into itself
    std::string x = dir.file("x.bnk");
    ASSERT_EQ(voralrun("convert -f pcbank -s s16l_blk " + allinputs() + shellquote(x)).status, 0);
    Bytes original = testutil::readfile(x);
    // Input and output are the same path, so a refusal that came after the file had been opened
    // for writing would destroy the only copy of the bank.
    r = voralrun("convert -f pcbank -s vag_blk " + shellquote(x) + " " + shellquote(x));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("format pcbank cannot write vag_blk"), std::string::npos) << r.output;
    EXPECT_EQ(testutil::readfile(x), original);
    // The same path again, this time with a representation pcbank accepts. The old bank has to
    // stay readable until the new one is complete; the smaller size shows it was replaced, and the
    // decoding of element 2 shows the sound survived.
    r = voralrun("convert -f pcbank -s qvxa_blk " + shellquote(x) + " " + shellquote(x));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_LT(testutil::readfile(x).size(), original.size() / 2);
    r = voralrun("convert -e 2 " + shellquote(x) + " " + shellquote(dir.file("c.wav")));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_GT(snr(originals[2], decode(dir.file("c.wav"), dir)), 20.0);
}

TEST_F(VoralBanks, NamesAndMessages) {
    std::string out = dir.file("out.bnk");
    // Without -f the format has to come from the extension, and .bnk belongs to more than one bank
    // format.
    auto r = voralrun("convert " + allinputs() + shellquote(out));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("several formats use this extension; name the format with -f"), std::string::npos)
        << r.output;
    r = voralrun("convert -f pcpatch " + allinputs() + shellquote(out));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("format pcpatch holds 1 element, not 3; name a bank format with -f"), std::string::npos)
        << r.output;
    // Has to come before the successful conversion below, which creates this file.
    EXPECT_FALSE(testutil::fileexists(out));
    // -e picks one element of a bank, written as element 0
    ASSERT_EQ(voralrun("convert -f pcbank " + allinputs() + shellquote(out)).status, 0);
    std::string one = dir.file("one.bnk");
    auto picked = voralrun("convert -f n64bank -s s16b_blk -e 1 " + shellquote(out) + " " + shellquote(one));
    ASSERT_EQ(picked.status, 0) << picked.output;
    auto info = voralrun("info " + shellquote(one));
    EXPECT_NE(info.output.find("  elements:       1\n"), std::string::npos) << info.output;
    // Elements count from 0, so a bank of three ends at element 2 and 3 is the first number out of
    // range.
    r = voralrun("convert -e 3 " + shellquote(out) + " " + shellquote(dir.file("x.wav")));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("there is no element 3 (the file holds 3)"), std::string::npos) << r.output;
}

// A hand-made bank whose element 0 is empty.
TEST(VoralBankInfo, SaysWhichElementsAreEmpty) {
    TempDir dir;
    Bytes b = {'B', 'N', 'K', 'l', 2, 0, 2, 0, 0, 0, 0, 0};
    // Appends each table entry as four bytes, lowest first: 4 becomes 04 00 00 00. The zero entry
    // is the one that makes element 0 empty.
    for (uint32_t entry : {0u, 4u})
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(entry >> (8 * i)));
    b.insert(b.end(), {'P', 'T', 0, 0, 0x80, 1, 1, 0xA0, 1, SREP_S16L_BLK, 0x85, 1, 2, 0x88, 4, 0, 0, 0, 40, 255});
    // 12 bytes at the start, two entries of 4 and the 20 just added make 40, so the sample bytes
    // appended next begin at offset 40. A miscount in the bytes above stops the test here and not
    // in a puzzling voral message.
    ASSERT_EQ(b.size(), 40u);
    b.insert(b.end(), {0x10, 0x00, 0xF0, 0xFF});
    testutil::writefile(dir.file("x.bnk"), b);
    auto r = run(voral("info " + shellquote(dir.file("x.bnk"))), "", true);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("  element 0: empty\n  element 1\n"), std::string::npos) << r.output;
    // converting the whole bank to Wave needs one element: the first, which is empty
    r = run(voral("convert " + shellquote(dir.file("x.bnk")) + " " + shellquote(dir.file("x.wav"))), "", true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("element 0 is empty"), std::string::npos) << r.output;
    EXPECT_FALSE(testutil::fileexists(dir.file("x.wav")));
    r = run(voral("convert -e 1 " + shellquote(dir.file("x.bnk")) + " " + shellquote(dir.file("x.wav"))), "", true);
    EXPECT_EQ(r.status, 0) << r.output;
    Bytes wav = testutil::readfile(dir.file("x.wav"));
    // A 44-byte Wave header and the 4 sample bytes, which come through unchanged: as 16-bit
    // little-endian values they are 16 and -16.
    ASSERT_EQ(wav.size(), 48u);
    EXPECT_EQ(Bytes(wav.end() - 4, wav.end()), (Bytes{0x10, 0x00, 0xF0, 0xFF}));
}

TEST(VoralBankInfo, FormatsListsEveryModule) {
    auto r = run(voral("formats"));
    EXPECT_EQ(r.status, 0);
    // the table's rows, each starting with its index; the notes below it do not
    std::istringstream lines(r.output);
    int rows = 0;
    // Adds 1 for a line that opens with optional spaces, a number and two more spaces, as in " 16
    // macbank". A new native module changes both totals below.
    for (std::string line; std::getline(lines, line);) rows += std::regex_search(line, std::regex("^ *[0-9]+  "));
        // a row per module: 19 native ones, and FFmpeg's
#if VORAL_FFMPEG
    EXPECT_EQ(rows, 20) << r.output;
#else
    EXPECT_EQ(rows, 19) << r.output;
#endif
    // The spaces around the name make it match as a whole column entry, not as part of a longer
    // name.
    for (const char* name : {"n64hybrid", "pcbank", "pcpatch", "psxbank", "psxpatch", "n64bank", "n64patch", "macbank",
                             "macpatch", "marlvagstream"})
        EXPECT_NE(r.output.find(std::string(" ") + name + " "), std::string::npos) << name;
    // Pins macbank to index 16, so a module inserted before it in the table fails here even when
    // the row count has been updated.
    EXPECT_TRUE(std::regex_search(r.output, std::regex("\n 16  macbank +LUM MAC bank +no +yes ")));
}

}  // namespace
