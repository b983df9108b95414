// The Sony VAG module: identification, the worked sizes and loop marks,
// literal blocks, damaged headers, ffmpeg reading what we write, and
// failing allocations and file calls on both paths.
#include <gtest/gtest.h>

#include <string>

#include "sound/formats/modulefixture.h"
#include "support/faultinject.h"
#include "testutil/aboutrecord.h"

using namespace modulefixture;
using testutil::run;
using testutil::shellquote;
using testutil::TempDir;

namespace {

// A VAG header stating `datasize` and `rate`, then the blocks.
Bytes makevag(uint32_t datasize, uint32_t rate, const Bytes& blocks) {
    Bytes b = {'V', 'A', 'G', 'p'};
    be(b, 2, 4);
    be(b, 0, 4);
    be(b, datasize, 4);
    be(b, rate, 4);
    b.resize(48, 0);
    b.insert(b.end(), blocks.begin(), blocks.end());
    return b;
}

Bytes block(uint8_t coding, uint8_t flag, std::initializer_list<uint8_t> data) {
    Bytes b(16, 0);
    b[0] = coding;
    b[1] = flag;
    size_t i = 2;
    for (uint8_t d : data) b[i++] = d;
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(Vag, Identification) {
    TempDir dir;
    struct CASE {
        Bytes bytes;
        int format;
    } cases[] = {
        {makevag(16, 22050, Bytes(16, 0)), VORAL_FMT_VAG},
        {{'V', 'A', 'G', 'p', 0, 0}, VORAL_FMT_VAG},  // shorter than the header
        {{'V', 'A', 'G', 'q', 0, 0}, -1},
        {{'p', 'G', 'A', 'V', 0, 0}, -1},  // magic read big-endian
        {{}, -1},
    };
    for (const CASE& c : cases) {
        testutil::writefile(dir.file("x.vag"), c.bytes);
        GFILE* file = gopen(dir.file("x.vag").c_str());
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(VORAL_identify(file), c.format);
        gclose(file);
    }
}

// Filter 0, shift 0: each nibble times 4096; then filter 1 (60/64) with
// shift 12 on zero nibbles decays the last value, rounding down.
TEST(Vag, LiteralBlocksDecode) {
    TempDir dir;
    Bytes blocks = concat({block(0x00, 0, {0x21, 0x7F, 0x08}), block(0x1C, 0, {})});
    testutil::writefile(dir.file("x.vag"), makevag(32, 11025, blocks));
    READRESULT r;
    readas(dir.file("x.vag"), VORAL_FMT_VAG, &r);
    ASSERT_TRUE(r.info) << r.error;
    const STIMBRE& t = r.sinfo->timbre[0];
    EXPECT_EQ(t.numsamples, 56);
    EXPECT_EQ(t.samplerate, 11025);
    EXPECT_EQ(t.numchannels, 1);
    EXPECT_EQ(t.samplerep, SREP_VAG_BLK);
    EXPECT_EQ(t.loopstart, -1);
    EXPECT_EQ(t.loopend, -1);
    Samples first(t.samples[0], t.samples[0] + 8);
    EXPECT_EQ(first, (Samples{4096, 8192, -4096, 28672, -32768, 0, 0, 0}));
    // y = floor(y1 * 61440 / 65536): 0 → after 0 → 0 ...; the last value of
    // block 0 is 0, so craft the decay from a block ending at 4096.
    Bytes decay = concat({block(0x00, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}), block(0x1C, 0, {})});
    testutil::writefile(dir.file("d.vag"), makevag(32, 11025, decay));
    READRESULT d;
    readas(dir.file("d.vag"), VORAL_FMT_VAG, &d);
    ASSERT_TRUE(d.info) << d.error;
    const int16_t* s = d.sinfo->timbre[0].samples[0];
    EXPECT_EQ(s[27], 4096);
    EXPECT_EQ(s[28], 3840);
    EXPECT_EQ(s[29], 3600);
    EXPECT_EQ(s[30], 3375);
}

TEST(Vag, SizesAndLoopMarks) {
    TempDir dir;
    // data size 0x10: one block, 28 samples, no loop
    testutil::writefile(dir.file("a.vag"), makevag(0x10, 8000, Bytes(16, 0)));
    READRESULT a;
    readas(dir.file("a.vag"), VORAL_FMT_VAG, &a);
    ASSERT_TRUE(a.info) << a.error;
    EXPECT_EQ(a.sinfo->timbre[0].numsamples, 28);
    EXPECT_EQ(a.sinfo->timbre[0].loopstart, -1);
    EXPECT_EQ(a.sinfo->timbre[0].loopend, -1);

    // flags 6 and 3 mark the loop's first and last blocks
    Bytes blocks = concat({block(0, 2, {}), block(0, 6, {}), block(0, 2, {}), block(0, 3, {})});
    testutil::writefile(dir.file("b.vag"), makevag(64, 8000, blocks));
    READRESULT b;
    readas(dir.file("b.vag"), VORAL_FMT_VAG, &b);
    ASSERT_TRUE(b.info) << b.error;
    EXPECT_EQ(b.sinfo->timbre[0].numsamples, 112);
    EXPECT_EQ(b.sinfo->timbre[0].loopstart, 28);
    EXPECT_EQ(b.sinfo->timbre[0].loopend, 111);

    // read does nothing more; info has done the import
    EXPECT_EQ(b.read, 1);
}

TEST(Vag, DamagedFilesFailWithoutSizingBuffersByTheHeader) {
    TempDir dir;
    struct CASE {
        const char* what;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {"size beyond the file", makevag(64, 8000, Bytes(48, 0)), "Couldn't read VAG samples."},
        {"size 4 GB", makevag(0xFFFFFFFF, 8000, Bytes(16, 0)), "Couldn't read VAG samples."},
        {"size wrapping 32 bits", makevag(0x92492493, 8000, Bytes(16, 0)), "Couldn't read VAG samples."},
        {"part of a block missing", makevag(32, 8000, Bytes(20, 0)), "Couldn't read VAG samples."},
        {"empty file", {}, "Problem reading VAG header from disk."},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::writefile(dir.file("x.vag"), c.bytes);
        READRESULT r;
        readas(dir.file("x.vag"), VORAL_FMT_VAG, &r);
        EXPECT_EQ(r.info, 0);
        EXPECT_EQ(r.error, c.error);
    }
    // a header alone, shorter than 48 bytes, states no data: an empty
    // sound, read without sample buffers
    testutil::writefile(dir.file("s.vag"), {'V', 'A', 'G', 'p', 0, 0, 0, 2});
    READRESULT s;
    readas(dir.file("s.vag"), VORAL_FMT_VAG, &s);
    EXPECT_EQ(s.info, 1);
    EXPECT_EQ(s.read, 1);
    ASSERT_NE(s.sinfo, nullptr);
    EXPECT_EQ(s.sinfo->timbre[0].numsamples, 0);
    EXPECT_EQ(s.sinfo->timbre[0].samples[0], nullptr);
}

TEST(Vag, InfoOfAnotherElement) {
    TempDir dir;
    testutil::writefile(dir.file("x.vag"), makevag(16, 8000, Bytes(16, 0)));
    READRESULT r;
    readas(dir.file("x.vag"), VORAL_FMT_VAG, &r, 1);
    EXPECT_EQ(r.info, 0);
    EXPECT_EQ(r.sinfo, nullptr);
    EXPECT_EQ(r.error, "An attempt to read from an element other than 0 was made.");
}

TEST(Vag, HundredSamplesMakeA144ByteFile) {
    TempDir dir;
    SINFO* sinfo = makesinfo(1, 22050, SREP_VAG_BLK, testsignal(100, 1));
    std::string error;
    ASSERT_NE(writeas(dir.file("x.vag"), VORAL_FMT_VAG, sinfo, &error), 0) << error;
    Bytes bytes = testutil::readfile(dir.file("x.vag"));
    ASSERT_EQ(bytes.size(), 144u);
    const Bytes header = {'V', 'A', 'G',  'p',  0,    0,    0,    2,    0,    0,    0,    0,    0,    0,    0,    96,
                          0,   0,   0x56, 0x22, 0xC6, 0x76, 0xFF, 0xFF, 0x58, 0xA2, 0x00, 0x34, 0x99, 0xDE, 0x00, 0x11,
                          'P', 'S', 'X',  '.',  'A',  'I',  'F',  'F',  0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 48), header);
    EXPECT_EQ(Bytes(bytes.begin() + 48, bytes.begin() + 64), Bytes(16, 0));  // lead-in
    for (int b = 1; b <= 4; ++b) EXPECT_EQ(bytes[size_t(48 + 16 * b + 1)], 0) << "block " << b;
    Bytes closing(16, 0);
    closing[1] = 1;
    EXPECT_EQ(Bytes(bytes.end() - 16, bytes.end()), closing);
    VORAL_freesinfo(sinfo);
}

// A looped sound: the loop start moves onto a block, the sound ends one
// block after the loop, and reading the file gives the loop back.
TEST(Vag, LoopedSoundRoundTrip) {
    TempDir dir;
    SINFO* sinfo = makesinfo(1, 22050, SREP_VAG_BLK, testsignal(300, 1));
    sinfo->timbre[0].loopstart = 30;
    sinfo->timbre[0].loopend = 149;
    std::string error;
    ASSERT_NE(writeas(dir.file("x.vag"), VORAL_FMT_VAG, sinfo, &error), 0) << error;
    EXPECT_EQ(sinfo->timbre[0].numsamples, 300);  // the caller's SINFO is untouched
    Bytes bytes = testutil::readfile(dir.file("x.vag"));
    // aligned: 26 zeros in front, loop 56..175, cut at 196; + lead-in block
    ASSERT_EQ(bytes.size(), 48u + (196 + 28) / 28 * 16);
    READRESULT r;
    readas(dir.file("x.vag"), VORAL_FMT_VAG, &r);
    ASSERT_TRUE(r.info) << r.error;
    // the reader counts the lead-in block: everything one block later
    EXPECT_EQ(r.sinfo->timbre[0].loopstart, 56 + 28);
    EXPECT_EQ(r.sinfo->timbre[0].loopend, 195 + 28);
    VORAL_freesinfo(sinfo);
}

TEST(Vag, WriteRefusals) {
    TempDir dir;
    std::string error;
    SINFO* stereo = makesinfo(2, 22050, SREP_VAG_BLK, testsignal(56, 2));
    EXPECT_EQ(writeas(dir.file("s.vag"), VORAL_FMT_VAG, stereo, &error), 0);
    EXPECT_EQ(error, "VAG files can only be mono.");
    VORAL_freesinfo(stereo);
    SINFO* mono = makesinfo(1, 22050, SREP_VAG_BLK, testsignal(56, 1));
    EXPECT_EQ(writeas(dir.file("m.vag"), VORAL_FMT_VAG, mono, &error, 1), 0);
    EXPECT_EQ(error, "VAG files can only contain element 0.");
    VORAL_freesinfo(mono);
}

// An empty sound still gets its lead-in and closing blocks, so the data
// size of the header matches the file.
TEST(Vag, EmptySoundIsAWholeFile) {
    TempDir dir;
    SINFO* sinfo = makesinfo(1, 8000, SREP_VAG_BLK, {});
    std::string error;
    ASSERT_NE(writeas(dir.file("x.vag"), VORAL_FMT_VAG, sinfo, &error), 0) << error;
    EXPECT_EQ(testutil::readfile(dir.file("x.vag")).size(), 48u + 32u);
    READRESULT r;
    readas(dir.file("x.vag"), VORAL_FMT_VAG, &r);
    ASSERT_TRUE(r.info) << r.error;
    EXPECT_EQ(r.sinfo->timbre[0].numsamples, 56);
    VORAL_freesinfo(sinfo);
}

Samples ffmpegdecode(const std::string& path, const TempDir& dir) {
    std::string raw = dir.file("ff.raw");
    auto r = run("ffmpeg -v error -f vag -i " + shellquote(path) + " -f s16le -y " + shellquote(raw), "", true);
    EXPECT_EQ(r.status, 0) << r.output;
    return fromle(testutil::readfile(raw));
}

// ffmpeg's decoder rounds its predictions where ours floors them, so the
// two agree exactly only where no prediction is made (filter 0): on our
// literal blocks exactly, on our encoder's output within a bound.
TEST(Vag, FfmpegReadsOurFiles) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    Bytes blocks = concat({Bytes(16, 0), block(0x00, 0, {0x21, 0x7F, 0x08, 0x9a, 0xbc}),
                           block(0x03, 0, {0xde, 0xf0, 0x12, 0x34}), block(0, 1, {})});
    testutil::writefile(dir.file("lit.vag"), makevag(64, 22050, blocks));
    READRESULT lit;
    readas(dir.file("lit.vag"), VORAL_FMT_VAG, &lit);
    ASSERT_TRUE(lit.info) << lit.error;
    Samples theirs = ffmpegdecode(dir.file("lit.vag"), dir);
    Samples ours = interleaved(lit.sinfo->timbre[0]);
    theirs.resize(std::min(theirs.size(), ours.size()));
    EXPECT_EQ(Samples(ours.begin(), ours.begin() + long(theirs.size())), theirs);
    EXPECT_GE(theirs.size(), 84u);

    Samples signal = testsignal(22050, 1, 7);
    SINFO* sinfo = makesinfo(1, 22050, SREP_VAG_BLK, signal);
    std::string error;
    ASSERT_NE(writeas(dir.file("x.vag"), VORAL_FMT_VAG, sinfo, &error), 0) << error;
    READRESULT back;
    readas(dir.file("x.vag"), VORAL_FMT_VAG, &back);
    ASSERT_TRUE(back.info) << back.error;
    Samples decoded = interleaved(back.sinfo->timbre[0]);
    Samples ff = ffmpegdecode(dir.file("x.vag"), dir);
    ASSERT_GE(ff.size(), signal.size());
    EXPECT_GT(snr(decoded, ff), 40.0);
    // the lead-in block is silence for both, and the first sample after it
    // has no history to predict from
    EXPECT_EQ(Samples(ff.begin(), ff.begin() + 29), Samples(decoded.begin(), decoded.begin() + 29));
    // and both are the signal, one block late
    EXPECT_GT(snr(signal, Samples(decoded.begin() + 28, decoded.end())), 20.0);
    VORAL_freesinfo(sinfo);

    // an empty sound is a file ffmpeg accepts too
    SINFO* empty = makesinfo(1, 8000, SREP_VAG_BLK, {});
    ASSERT_NE(writeas(dir.file("e.vag"), VORAL_FMT_VAG, empty, &error), 0) << error;
    EXPECT_EQ(ffmpegdecode(dir.file("e.vag"), dir), Samples(ffmpegdecode(dir.file("e.vag"), dir).size(), 0));
    VORAL_freesinfo(empty);
}

TEST(Vag, EveryFailingAllocationOfTheReadPathIsReported) {
    TempDir dir;
    Bytes blocks;
    for (int b = 0; b < 40; ++b) {
        Bytes one = block(uint8_t(b % 3), b == 5 ? 6 : b == 30 ? 3 : 2, {uint8_t(b * 7), uint8_t(b)});
        blocks.insert(blocks.end(), one.begin(), one.end());
    }
    testutil::writefile(dir.file("x.vag"), makevag(uint32_t(blocks.size()), 8000, blocks));
    bool succeeded = false;
    for (int n = 0; n < 50 && !succeeded; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        READRESULT r;
        FAULTS faults;
        faults.allocs = n;
        readas(dir.file("x.vag"), VORAL_FMT_VAG, &r, 0, faults);
        succeeded = r.info && r.read;
        if (!succeeded) {
            EXPECT_TRUE(r.error == "Couldn't allocate memory for a SINSTANCE structure." ||
                        r.error == "Couldn't allocate memory for an SINFO structure." ||
                        r.error == "Couldn't allocate memory for compression state info." ||
                        r.error == "Couldn't allocate memory for audio samples.")
                << r.error;
        } else {
            EXPECT_EQ(r.sinfo->timbre[0].loopstart, 140);
            EXPECT_EQ(r.sinfo->timbre[0].loopend, 867);
        }
    }
    EXPECT_TRUE(succeeded);
}

TEST(Vag, EveryFailingFileCallOfTheReadPathIsReported) {
    TempDir dir;
    Bytes blocks;
    for (int b = 0; b < 1200; ++b) {
        Bytes one = block(uint8_t(b % 5 << 4 | 4), 2, {uint8_t(b * 7), uint8_t(b), 0x33});
        blocks.insert(blocks.end(), one.begin(), one.end());
    }
    testutil::writefile(dir.file("x.vag"), makevag(uint32_t(blocks.size()), 8000, blocks));
    READRESULT whole;
    readas(dir.file("x.vag"), VORAL_FMT_VAG, &whole);
    ASSERT_TRUE(whole.info) << whole.error;
    bool succeeded = false;
    for (int n = 0; n < 400 && !succeeded; ++n) {
        SCOPED_TRACE("file call " + std::to_string(n));
        READRESULT r;
        FAULTS faults;
        faults.files = n;
        readas(dir.file("x.vag"), VORAL_FMT_VAG, &r, 0, faults);
        succeeded = r.info && r.read;
        if (!succeeded) {
            EXPECT_TRUE(r.error == "Problem reading VAG header from disk." || r.error == "Couldn't read VAG samples.")
                << r.error;
        } else {
            EXPECT_EQ(interleaved(r.sinfo->timbre[0]), interleaved(whole.sinfo->timbre[0]));
        }
    }
    EXPECT_TRUE(succeeded);
}

TEST(Vag, EveryFailureOfTheWritePathIsReported) {
    TempDir dir;
    SINFO* sinfo = makesinfo(1, 22050, SREP_VAG_BLK, testsignal(40000, 1));
    sinfo->timbre[0].loopstart = 1000;
    sinfo->timbre[0].loopend = 30000;
    std::string error;
    ASSERT_NE(writeas(dir.file("good.vag"), VORAL_FMT_VAG, sinfo, &error), 0) << error;
    Bytes good = testutil::readfile(dir.file("good.vag"));
    // the registry's own check of the format's list needs memory too
    writefailuresweep(
        dir.file("x.vag"), VORAL_FMT_VAG, sinfo,
        {"Error writing VAG header.", "This exporter does not support the sample representation specified.",
         "Couldn't write exported samples to file stream.", "Couldn't allocate memory for SINFO structure.",
         "Couldn't allocate memory for testing SINFO.\n", "Couldn't allocate memory for compression state info.",
         "Couldn't allocate memory to clip sample section.", "Couldn't allocate memory to truncate loop end.",
         "Couldn't allocate memory for copysinfo.\n"},
        good);
    EXPECT_EQ(sinfo->timbre[0].loopstart, 1000);
    VORAL_freesinfo(sinfo);
}

TEST(Vag, About) {
    testutil::expectabout(VORAL_FMT_VAG, {"vag", "Sony VAG", 0x1000003u, 1, {SREP_VAG_BLK, -1}, {SREP_VAG_BLK, -1}});
}

}  // namespace
