// The MARL VAG stream writer: the worked sizes and sector fill, the block
// flags of the stream form, its refusals, and failing allocations and file
// calls.
#include <gtest/gtest.h>

#include <string>

#include "sound/formats/modulefixture.h"

using namespace modulefixture;
using testutil::TempDir;

namespace {

uint32_t le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Header, data and fill of a file written from `numsamples` samples.
struct SHAPE {
    int32_t numsamples;
    uint32_t datasize;
    size_t filesize;
};

TEST(MarlVagStream, HeaderDataAndSectorFill) {
    TempDir dir;
    const SHAPE shapes[] = {
        {100, 64, 2048},     // 80 bytes, then 123 fill blocks
        {3556, 2032, 4096},  // header and data end on 2048: a whole sector of fill
        {0, 0, 2048},       {28, 16, 2048}, {29, 32, 2048}, {3557, 2048, 4096},
    };
    for (const SHAPE& s : shapes) {
        SCOPED_TRACE(s.numsamples);
        SINFO* sinfo = makesinfo(1, 22050, SREP_VAG_BLK, testsignal(size_t(s.numsamples), 1, 3));
        std::string error;
        ASSERT_EQ(writeas(dir.file("x.mvs"), VORAL_FMT_MARLVAGSTREAM, sinfo, &error), int(s.filesize)) << error;
        Bytes b = testutil::readfile(dir.file("x.mvs"));
        ASSERT_EQ(b.size(), s.filesize);
        EXPECT_EQ(le32(b, 0), s.datasize);
        EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 16), Bytes(12, 0));
        // data blocks carry flag 2 and no end mark
        for (size_t at = 16; at < 16 + s.datasize; at += 16) ASSERT_EQ(b[at + 1], 2) << at;
        Bytes fill(16, 0);
        fill[1] = 2;
        for (size_t at = 16 + s.datasize; at < b.size(); at += 16)
            ASSERT_EQ(Bytes(b.begin() + long(at), b.begin() + long(at) + 16), fill) << at;
        VORAL_freesinfo(sinfo);
    }
}

// The blocks are those a VAG file of the same sound holds, without the VAG
// file's lead-in and end blocks.
TEST(MarlVagStream, BlocksAreTheVagEncodersBlocks) {
    TempDir dir;
    SINFO* sinfo = makesinfo(1, 22050, SREP_VAG_BLK, testsignal(28 * 10, 1, 5));
    std::string error;
    ASSERT_NE(writeas(dir.file("x.mvs"), VORAL_FMT_MARLVAGSTREAM, sinfo, &error), 0) << error;
    ASSERT_NE(writeas(dir.file("x.vag"), VORAL_FMT_VAG, sinfo, &error), 0) << error;
    Bytes stream = testutil::readfile(dir.file("x.mvs"));
    Bytes vag = testutil::readfile(dir.file("x.vag"));
    ASSERT_GE(vag.size(), 48u + 16u + 160u);
    for (size_t block = 0; block < 10; ++block) {
        const uint8_t* ours = &stream[16 + 16 * block];
        const uint8_t* theirs = &vag[48 + 16 + 16 * block];
        EXPECT_EQ(ours[0], theirs[0]) << block;  // same predictor and shift
        EXPECT_EQ(Bytes(ours + 2, ours + 16), Bytes(theirs + 2, theirs + 16)) << block;
    }
    VORAL_freesinfo(sinfo);
}

TEST(MarlVagStream, Refusals) {
    TempDir dir;
    std::string error;
    SINFO* stereo = makesinfo(2, 22050, SREP_VAG_BLK, testsignal(200, 2));
    EXPECT_EQ(writeas(dir.file("s.mvs"), VORAL_FMT_MARLVAGSTREAM, stereo, &error), 0);
    EXPECT_EQ(error, "MARL VAG stream files can only be mono.");
    EXPECT_EQ(testutil::readfile(dir.file("s.mvs")).size(), 0u);
    VORAL_freesinfo(stereo);
    SINFO* mono = makesinfo(1, 22050, SREP_VAG_BLK, testsignal(56, 1));
    EXPECT_EQ(writeas(dir.file("m.mvs"), VORAL_FMT_MARLVAGSTREAM, mono, &error, 1), 0);
    EXPECT_EQ(error, "MARL VAG stream files can only contain element 0.");
    EXPECT_GT(writeas(dir.file("r.mvs"), VORAL_FMT_MARLVAGSTREAM, mono, &error, 0), 0) << error;
    VORAL_freesinfo(mono);
    // write only: the registry has nothing to read it with
    testutil::writefile(dir.file("r.mvs"), Bytes(2048, 0));
    GFILE* file = gopen(dir.file("r.mvs").c_str());
    SINSTANCE* instance = nullptr;
    EXPECT_EQ(VORAL_open(file, &instance, VORAL_FMT_MARLVAGSTREAM), 0);
    EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_open is not supported.");
    gclose(file);
}

TEST(MarlVagStream, FailingAllocationsAndFileCalls) {
    TempDir dir;
    SINFO* sinfo = makesinfo(1, 22050, SREP_VAG_BLK, testsignal(1000, 1, 9));
    std::string error;
    ASSERT_NE(writeas(dir.file("good.mvs"), VORAL_FMT_MARLVAGSTREAM, sinfo, &error), 0) << error;
    writefailuresweep(
        dir.file("x.mvs"), VORAL_FMT_MARLVAGSTREAM, sinfo,
        {"Couldn't allocate memory for SINFO structure.",
         "This exporter does not support the sample representation specified.",
         "Couldn't allocate memory for testing SINFO.\n", "Couldn't allocate memory for compression state info.",
         "Error writing VAG header.", "Couldn't write exported samples to file stream."},
        testutil::readfile(dir.file("good.mvs")));
    VORAL_freesinfo(sinfo);
}

}  // namespace
