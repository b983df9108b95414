// The raw module: never identified, sized by the caller's description,
// read against sox's own decode of sox-made raw files, and its refusals.
#include <gtest/gtest.h>

#include <string>

#include "sound/formats/modulefixture.h"
#include "testutil/aboutrecord.h"

using namespace modulefixture;
using testutil::run;
using testutil::shellquote;
using testutil::TempDir;

namespace {

// Reads `path` as raw with the given description.
void readraw(const std::string& path, int samplerep, int channels, int rate, READRESULT* out,
             FAULTS faults = FAULTS()) {
    // Raw data has no header, so the callback supplies the representation, channel count and rate
    // that another format would read from the file. The 0 after it is the element, the only one
    // this format accepts.
    readas(
        path, VORAL_FMT_RAW, out,
        [=](STIMBRE* t) {
            t->samplerep = int8_t(samplerep);
            t->numchannels = int8_t(channels);
            t->samplerate = rate;
        },
        0, faults);
}

TEST(Raw, NeverIdentified) {
    TempDir dir;
    // The contents are plain zeros, the opening letters of a VAG file, and a longer run of ones.
    // What they are identified as does not matter, as long as it is not raw.
    for (const Bytes& bytes : {Bytes(100, 0), Bytes{'V', 'A', 'G', 'p'}, Bytes(2336, 1)}) {
        testutil::writefile(dir.file("x.raw"), bytes);
        GFILE* file = gopen(dir.file("x.raw").c_str());
        ASSERT_NE(file, nullptr);
        EXPECT_NE(VORAL_identify(file), VORAL_FMT_RAW);
        gclose(file);
    }
}

struct COUNTCASE {
    int samplerep, channels;
    size_t bytes;
    int numsamples;
};

TEST(Raw, SampleCountsFromTheFileSize) {
    TempDir dir;
    // The count is the file size divided by the channels and by the bytes of a sample, rounded
    // down. 7 bytes of 16-bit mono give 3 samples, and 9 bytes of 16-bit stereo give 2; the
    // leftover bytes are ignored.
    const COUNTCASE cases[] = {
        {SREP_S16L_INT, 2, 10, 2},  // 10 / 2 / 2
        {SREP_S16B_INT, 1, 7, 3},  {SREP_S16B_BLK, 2, 9, 2}, {SREP_S16L_BLK, 1, 4, 2},
        {SREP_S8_INT, 2, 7, 3},    {SREP_S8_BLK, 1, 5, 5},   {SREP_U8_INT, 2, 4, 2},
    };
    for (const COUNTCASE& c : cases) {
        SCOPED_TRACE(VORAL_samplerepshortname(c.samplerep));
        Bytes data(c.bytes);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i + 1);
        testutil::writefile(dir.file("x.raw"), data);
        READRESULT r;
        readraw(dir.file("x.raw"), c.samplerep, c.channels, 8000, &r);
        ASSERT_TRUE(r.read) << r.error;
        EXPECT_EQ(r.sinfo->timbre[0].numsamples, c.numsamples);
        EXPECT_EQ(r.sinfo->timbre[0].samplerate, 8000);
    }
}

// The interleaved 16-bit forms, with literal values.
TEST(Raw, LiteralSixteenBitStereo) {
    TempDir dir;
    // Eight bytes make two stereo samples and the ninth, 0x55, must be dropped. Read big-endian,
    // the same bytes give other values: FF 7F is 32767 in little-endian order and -129 in
    // big-endian.
    testutil::writefile(dir.file("x.raw"), {0x01, 0x02, 0xFF, 0x7F, 0x00, 0x80, 0xFE, 0xFF, 0x55});
    READRESULT le;
    readraw(dir.file("x.raw"), SREP_S16L_INT, 2, 8000, &le);
    ASSERT_TRUE(le.read) << le.error;
    EXPECT_EQ(interleaved(le.sinfo->timbre[0]), (Samples{0x0201, 32767, -32768, -2}));
    READRESULT be;
    readraw(dir.file("x.raw"), SREP_S16B_INT, 2, 8000, &be);
    ASSERT_TRUE(be.read) << be.error;
    EXPECT_EQ(interleaved(be.sinfo->timbre[0]), (Samples{0x0102, -129, 128, -257}));
}

struct SOXCASE {
    const char* soxformat;  // sox options of the raw file
    int samplerep;
    int channels;
};

class RawFromSox : public ::testing::TestWithParam<SOXCASE> {};

TEST_P(RawFromSox, ReadsTheSamplesSoxDecodes) {
    // The test depends on a program that may be missing, so it is skipped then and not failed.
    if (!have("sox")) GTEST_SKIP() << "sox is not installed";
    const SOXCASE& c = GetParam();
    TempDir dir;
    std::string rawfile = dir.file("x.raw"), decoded = dir.file("d.raw");
    std::string format = std::string("-t raw -r 11025 -c ") + std::to_string(c.channels) + " " + c.soxformat;
    // The option -R makes sox repeatable between runs. The same format string describes the file
    // when it is written here and when it is read back below.
    auto made =
        run("sox -R -n " + format + " " + shellquote(rawfile) + " synth 0.3 sine 300 sine 500 vol 0.9", "", true);
    ASSERT_EQ(made.status, 0) << made.output;
    // sox decodes its own file to signed 16-bit little-endian whatever the source was, which is
    // the layout fromle expects. The 8-bit cases thus also check how samples are widened.
    auto back = run(
        "sox -R " + format + " " + shellquote(rawfile) + " -t raw -e signed -b 16 -L " + shellquote(decoded), "", true);
    ASSERT_EQ(back.status, 0) << back.output;
    READRESULT r;
    readraw(rawfile, c.samplerep, c.channels, 11025, &r);
    ASSERT_TRUE(r.read) << r.error;
    EXPECT_EQ(r.sinfo->timbre[0].numsamples, 3307);  // 0.3 s at 11025 Hz
    EXPECT_EQ(interleaved(r.sinfo->timbre[0]), fromle(testutil::readfile(decoded)));
}

INSTANTIATE_TEST_SUITE_P(
    Files, RawFromSox,
    ::testing::Values(SOXCASE{"-e signed -b 16 -L", SREP_S16L_INT, 1}, SOXCASE{"-e signed -b 16 -L", SREP_S16L_INT, 2},
                      SOXCASE{"-e signed -b 16 -B", SREP_S16B_INT, 2}, SOXCASE{"-e signed -b 8", SREP_S8_INT, 2},
                      SOXCASE{"-e unsigned -b 8", SREP_U8_INT, 1}, SOXCASE{"-e unsigned -b 8", SREP_U8_INT, 2}));

TEST(Raw, Refusals) {
    TempDir dir;
    testutil::writefile(dir.file("x.raw"), Bytes(64, 3));
    // 64 bytes of one channel are counted as 64 samples before the representation is looked at, so
    // the count is set although the read fails.
    READRESULT vag;
    readraw(dir.file("x.raw"), SREP_VAG_BLK, 1, 8000, &vag);
    EXPECT_EQ(vag.read, 0);
    EXPECT_EQ(vag.error, "Raw importer doesn't support this sample representation.");
    EXPECT_EQ(vag.sinfo->timbre[0].numsamples, 64);  // stored before the refusal

    // undescribed: no channel count to divide the size by
    READRESULT none;
    // No callback is passed, so the timbre keeps a description that cannot be read. The info step
    // still succeeds, and the error appears only when the samples are asked for.
    readas(dir.file("x.raw"), VORAL_FMT_RAW, &none);
    EXPECT_EQ(none.info, 1);
    EXPECT_EQ(none.read, 0);
    EXPECT_EQ(none.error, "Unsupported sample import format.");

    READRESULT other;
    readas(dir.file("x.raw"), VORAL_FMT_RAW, &other, 1);
    EXPECT_EQ(other.info, 0);
    EXPECT_EQ(other.error, "An attempt to get info from an element other than 0 was made.");

    // an empty file is no refusal: it reads as the empty sound the writer
    // makes it from (it once failed as an allocation failure)
    testutil::writefile(dir.file("empty.raw"), {});
    READRESULT empty;
    readraw(dir.file("empty.raw"), SREP_S16L_INT, 1, 8000, &empty);
    EXPECT_EQ(empty.read, 1) << empty.error;
    EXPECT_EQ(empty.sinfo->timbre[0].numsamples, 0);

    // The writer has the same limit as the reader: the last argument asks for element 1, and the
    // call must fail with its own message. The SINFO stays with the test, which frees it.
    SINFO* sinfo = makesinfo(1, 8000, SREP_S16L_INT, {1, 2});
    std::string error;
    EXPECT_EQ(writeas(dir.file("w.raw"), VORAL_FMT_RAW, sinfo, &error, 1), 0);
    EXPECT_EQ(error, "RAW files can only contain element 0.");
    VORAL_freesinfo(sinfo);
}

struct WRITECASE {
    int samplerep;
    Bytes expected;
};

// Every representation writes the timbre's data and nothing else.
TEST(Raw, WritesTheDataOnly) {
    TempDir dir;
    // The four values are two stereo samples. The 8-bit forms keep the high byte only: 0x0201
    // becomes 0x02 in the signed form. The unsigned form adds 0x80, so 0x02 becomes 0x82 and
    // -32768 becomes 0x00.
    const WRITECASE cases[] = {
        {SREP_S16L_INT, {0x01, 0x02, 0x00, 0x80, 0xFF, 0x7F, 0xFE, 0xFF}},
        {SREP_S16B_INT, {0x02, 0x01, 0x80, 0x00, 0x7F, 0xFF, 0xFF, 0xFE}},
        {SREP_U8_INT, {0x82, 0x00, 0xFF, 0x7F}},
        {SREP_S8_INT, {0x02, 0x80, 0x7F, 0xFF}},
    };
    for (const WRITECASE& c : cases) {
        SCOPED_TRACE(VORAL_samplerepshortname(c.samplerep));
        SINFO* sinfo = makesinfo(2, 8000, c.samplerep, {0x0201, -32768, 32767, -2});
        std::string error;
        ASSERT_NE(writeas(dir.file("w.raw"), VORAL_FMT_RAW, sinfo, &error), 0) << error;
        EXPECT_EQ(testutil::readfile(dir.file("w.raw")), c.expected);
        VORAL_freesinfo(sinfo);
    }
    // and the compressed ones read back by their own modules' sizes
    SINFO* vag = makesinfo(1, 8000, SREP_VAG_BLK, testsignal(100, 1));
    std::string error;
    ASSERT_NE(writeas(dir.file("w.raw"), VORAL_FMT_RAW, vag, &error), 0) << error;
    // VAG data comes in 16-byte blocks, so a header or any stray bytes in the output would most
    // likely break the multiple.
    EXPECT_EQ(testutil::readfile(dir.file("w.raw")).size() % 16, 0u);
    VORAL_freesinfo(vag);
}

TEST(Raw, EveryFailureOfTheReadPathIsReported) {
    TempDir dir;
    // 30000 bytes are 7500 samples for each of two channels, and the varying bytes make a
    // misplaced sample visible.
    Bytes data(30000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 29);
    testutil::writefile(dir.file("x.raw"), data);
    // The sweep repeats the read with faults injected and is given the messages that may result.
    // The last function checks a read that came through.
    readfailuresweep(
        [&](READRESULT* r, FAULTS faults) { readraw(dir.file("x.raw"), SREP_S16B_INT, 2, 8000, r, faults); },
        {"Couldn't allocate memory for a SINSTANCE structure.", "Couldn't allocate memory for an SINFO structure.",
         "Couldn't allocate memory for compression state info.", "Couldn't allocate memory for audio samples.",
         "Couldn't read 16-bit samples from file."},
        [&](const READRESULT& r) {
            // The last sample of the second channel comes from the final two bytes, at 7499 * 4 +
            // 2 = 29998, so a correct value shows that the file was read to its end.
            EXPECT_EQ(r.sinfo->timbre[0].samples[1][7499], int16_t(data[29998] << 8 | data[29999]));
        });
}

TEST(Raw, About) {
    // Both lists end with -1. The second one repeats the first in the same order and then adds
    // further entries, so a change to the first has to be made in both.
    testutil::expectabout(
        VORAL_FMT_RAW,
        {"raw", "RAW (no header)", 0x3u, 2, {2, 9, 11, 1, 7, 0, 8, -1}, {2, 9, 11, 1, 7, 0, 8, 10, 12, 5, 13, 4, -1}});
}

}  // namespace
