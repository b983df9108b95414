// ffmpeg reads the blocks of a MARL VAG stream: wrapped in a VAG file
// header, they decode like our own VAG decoder decodes them.
#include <gtest/gtest.h>

#include <string>

#include "sound/formats/modulefixture.h"

using namespace modulefixture;
using testutil::run;
using testutil::shellquote;
using testutil::TempDir;

namespace {

TEST(MarlVagStreamPeer, FfmpegDecodesTheBlocks) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    Samples signal = testsignal(22050, 1, 11);
    SINFO* sinfo = makesinfo(1, 22050, SREP_VAG_BLK, signal);
    std::string error;
    ASSERT_NE(writeas(dir.file("x.mvs"), VORAL_FMT_MARLVAGSTREAM, sinfo, &error), 0) << error;
    VORAL_freesinfo(sinfo);
    Bytes stream = testutil::readfile(dir.file("x.mvs"));
    uint32_t datasize =
        uint32_t(stream[0]) | uint32_t(stream[1]) << 8 | uint32_t(stream[2]) << 16 | uint32_t(stream[3]) << 24;
    ASSERT_EQ(datasize, (22050u + 27) / 28 * 16);

    // The data blocks under a VAG file header.
    Bytes vag = {'V', 'A', 'G', 'p'};
    be(vag, 2, 4);
    be(vag, 0, 4);
    be(vag, datasize, 4);
    be(vag, 22050, 4);
    vag.resize(48, 0);
    vag.insert(vag.end(), stream.begin() + 16, stream.begin() + 16 + datasize);
    testutil::writefile(dir.file("x.vag"), vag);

    READRESULT ours;
    readas(dir.file("x.vag"), VORAL_FMT_VAG, &ours);
    ASSERT_TRUE(ours.info) << ours.error;
    Samples decoded = interleaved(ours.sinfo->timbre[0]);

    std::string raw = dir.file("ff.raw");
    auto r =
        run("ffmpeg -v error -f vag -i " + shellquote(dir.file("x.vag")) + " -f s16le -y " + shellquote(raw), "", true);
    ASSERT_EQ(r.status, 0) << r.output;
    Samples ff = fromle(testutil::readfile(raw));
    ASSERT_GE(ff.size(), signal.size());
    ff.resize(decoded.size());
    double agreement = snr(decoded, ff);
    EXPECT_GT(agreement, 40.0);
    // no lead-in block: the signal starts at once
    EXPECT_GT(snr(signal, Samples(decoded.begin(), decoded.begin() + long(signal.size()))), 20.0);
    RecordProperty("ffmpeg_snr_db", std::to_string(agreement));
    printf("ffmpeg against our decoder: %.1f dB\n", agreement);
}

}  // namespace
