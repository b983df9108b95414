// voral with N64 ADPCM banks, end to end: files made by sox and lame
// turned into an N64 bank in N64 ADPCM, listed, and brought back to Wave
// element by element (sox reads the results); the bank rewritten as PCM
// decodes to the same samples, and an N64 ADPCM patch comes back too.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testutil/testutil.h"
#include "tests/frontend/voralpeer.h"

using testutil::run;
using testutil::shellquote;
using testutil::TempDir;
using namespace voralpeer;

namespace {

TEST(VoralN64, FilesIntoAnN64AdpcmBankAndBackToWave) {
    if (!testutil::peersavailable() || run("lame --version").status != 0) GTEST_SKIP() << "sox and lame are needed";
    TempDir dir;
    std::string a = dir.file("A.wav"), b = dir.file("B.mp3"), c = dir.file("C.aif");
    tool("sox -R -n -r 22050 -c 1 -b 16 " + shellquote(a) + " synth 0.6 pluck C4 pluck E4 pluck G4 vol 0.7");
    tool("sox -R -n -r 22050 -c 1 -b 16 " + shellquote(dir.file("b.wav")) + " synth 0.5 sine 300-900 vol 0.5");
    tool("lame --quiet -b 64 " + shellquote(dir.file("b.wav")) + " " + shellquote(b));
    tool("sox -R -n -r 16000 -c 2 -b 16 " + shellquote(c) + " synth 0.4 sine 300 sine 500 vol 0.5");
    // what voral reads from each input (the MPEG one through our decoder)
    tool(voral("convert " + shellquote(b) + " " + shellquote(dir.file("b16.wav"))));
    std::vector<Samples> originals = {decode(a, dir), decode(dir.file("b16.wav"), dir), decode(c, dir)};

    std::string bank = dir.file("n64.bnk");
    auto r = voralrun("convert -f n64bank -s n64_blk " + shellquote(a) + " " + shellquote(b) + " " + shellquote(c) +
                      " " + shellquote(bank));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    auto info = voralrun("info " + shellquote(bank));
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("(n64bank, index"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("  elements:       3\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("n64_blk"), std::string::npos) << info.output;

    // the same bank as PCM: decoding it gives what the Wave files hold
    std::string pcm = dir.file("pcm.bnk");
    r = voralrun("convert -f n64bank -s s16b_blk " + shellquote(bank) + " " + shellquote(pcm));
    ASSERT_EQ(r.status, 0) << r.output;
    const double floors[] = {25, 55, 60};  // measured: 27.2, 58.7 and 65.6 dB
    for (int e = 0; e < 3; ++e) {
        SCOPED_TRACE(e);
        std::string wav = dir.file("e" + std::to_string(e) + ".wav");
        r = voralrun("convert -e " + std::to_string(e) + " " + shellquote(bank) + " " + shellquote(wav));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(soxi("-c", wav), e == 2 ? "2\n" : "1\n");
        EXPECT_EQ(soxi("-r", wav), e == 2 ? "16000\n" : "22050\n");
        Samples back = decode(wav, dir);
        EXPECT_EQ(back.size(), originals[size_t(e)].size()) << "frames are cut to the sound's length";
        double quality = snr(originals[size_t(e)], back);
        printf("n64_blk element %d: %.1f dB\n", e, quality);
        EXPECT_GT(quality, floors[e]);
        std::string pcmwav = dir.file("p" + std::to_string(e) + ".wav");
        r = voralrun("convert -e " + std::to_string(e) + " " + shellquote(pcm) + " " + shellquote(pcmwav));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(decode(pcmwav, dir), back);
    }

    // one file as an N64 ADPCM patch, and back
    std::string patch = dir.file("one.ptc");
    r = voralrun("convert -f n64patch -s n64_blk " + shellquote(c) + " " + shellquote(patch));
    ASSERT_EQ(r.status, 0) << r.output;
    std::string wav = dir.file("patch.wav");
    r = voralrun("convert " + shellquote(patch) + " " + shellquote(wav));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(decode(wav, dir), decode(dir.file("e2.wav"), dir));
}

}  // namespace
