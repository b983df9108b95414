// Every writer, with each of its file calls failing in turn: the write
// fails with the file layer's or the writer's own message, never reports a
// short file as written, and the run without a failure writes the whole
// file. The sanitizer build checks that no failure leaks or crashes.
#include <gtest/gtest.h>

#include "modulefixture.h"

using namespace modulefixture;
using testutil::TempDir;

namespace {

struct WRITER {
    int format;
    int samplerep;
    int channels;
    int rate;
    size_t frames;
    bool looped;
    std::vector<std::string> messages;  // the writer's own, besides the common ones
};

const std::vector<std::string> crcmessages = {"Couldn't seek back to start of chunk in writecrc.",
                                              "Couldn't read chunk in writecrc."};

class WriteFailures : public ::testing::TestWithParam<WRITER> {};

TEST_P(WriteFailures, EveryFailingFileCallFailsTheWrite) {
    const WRITER& w = GetParam();
    SINFO* sinfo = makesinfo(w.channels, w.rate, w.samplerep, testsignal(w.frames, w.channels));
    if (w.looped) {
        sinfo->timbre[0].loopstart = 100;
        sinfo->timbre[0].loopend = int32_t(w.frames) - 200;
    }
    TempDir dir;
    std::string error;
    ASSERT_NE(writeas(dir.file("good"), w.format, sinfo, &error), 0) << error;
    Bytes good = testutil::readfile(dir.file("good"));
    std::vector<std::string> allowed = {gwritefailed, "Couldn't write exported samples to file stream."};
    allowed.insert(allowed.end(), w.messages.begin(), w.messages.end());
    writesweep(dir.file("x"), w.format, sinfo, allowed, good, true);
    VORAL_freesinfo(sinfo);
}

std::string writername(const ::testing::TestParamInfo<WRITER>& info) {
    SABOUT* about = VORAL_about(info.param.format);
    std::string name = std::string(about->shortname) + "_" + VORAL_samplerepshortname(info.param.samplerep);
    gfree(about);
    return name;
}

const WRITER writers[] = {
    {VORAL_FMT_AIFF, SREP_S16B_INT, 2, 22050, 3000, true, {}},
    {VORAL_FMT_AIFF, SREP_S8_INT, 1, 8000, 3001, false, {}},
    // DVI samples go out a byte at a time, each byte a file call
    {VORAL_FMT_AIFF, SREP_DVI_INT, 2, 22050, 120, false, {}},
    {VORAL_FMT_WAVE, SREP_S16L_INT, 2, 22050, 3000, false, {}},
    {VORAL_FMT_WAVE, SREP_U8_INT, 1, 11025, 3001, false, {}},
    {VORAL_FMT_CDXA, SREP_CDXA, 2, 37800, 3000, false, {"Couldn't write CD-XA samples to file stream."}},
    {VORAL_FMT_VAG, SREP_VAG_BLK, 1, 22050, 3000, true, {"Error writing VAG header."}},
    {VORAL_FMT_RAW, SREP_S16L_INT, 2, 22050, 3000, false, {}},
    {VORAL_FMT_RAW, SREP_QVXA_BLK, 2, 22050, 3000, false, {}},
    {VORAL_FMT_PCSTREAM, SREP_QVXA_BLK, 2, 22050, 3000, false, crcmessages},
    {VORAL_FMT_PCSTREAM, SREP_S16L_BLK, 1, 11025, 2000, false, crcmessages},
    {VORAL_FMT_PSXSTREAM, SREP_VAG_BLK, 2, 22050, 3000, false, crcmessages},
    {VORAL_FMT_TELMAPSSTREAM, SREP_VAG_BLK, 1, 22050, 3000, false, crcmessages},
    {VORAL_FMT_PCBANK, SREP_QVXA_BLK, 2, 22050, 3000, true, {}},
    {VORAL_FMT_PCPATCH, SREP_S16L_BLK, 1, 11025, 2000, false, {}},
    {VORAL_FMT_PSXBANK, SREP_VAG_BLK, 1, 22050, 3000, true, {}},
    {VORAL_FMT_PSXPATCH, SREP_VAG_BLK, 2, 22050, 3000, false, {}},
    {VORAL_FMT_N64BANK, SREP_S16B_BLK, 1, 22050, 3000, false, {}},
    {VORAL_FMT_N64PATCH, SREP_N64_BLK, 1, 22050, 3000, true, {}},
    {VORAL_FMT_MACBANK, SREP_S16B_BLK, 2, 22050, 3000, false, {}},
    {VORAL_FMT_MACPATCH, SREP_S16B_BLK, 1, 22050, 3000, false, {}},
    {VORAL_FMT_MARLVAGSTREAM, SREP_VAG_BLK, 1, 22050, 3000, false, {"Error writing VAG header."}},
};

INSTANTIATE_TEST_SUITE_P(Writers, WriteFailures, ::testing::ValuesIn(writers), writername);

// A module that writes needs its row above.
TEST(WriteFailures, CoverEveryWriter) {
    for (int format = 0; format < VORAL_NUMFORMATS; ++format) {
        if (!(VORAL_operations(format) & VORAL_OP_WRITE)) continue;
        bool listed = false;
        for (const WRITER& w : writers) listed = listed || w.format == format;
        EXPECT_TRUE(listed) << "format " << format << " writes but has no row";
    }
}

}  // namespace
