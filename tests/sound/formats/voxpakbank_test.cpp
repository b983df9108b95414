// VoxPak data in patches and banks: the same sounds written as vp_blk into
// a PC stream, a PC patch, a PC bank and an N64 patch and bank of several
// elements (one element stored twice), read back through each module's
// reader and the VoxPak decoder, give the same samples; the MAC modules,
// which only write, carry the very bytes of the raw file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "sound/formats/modulefixture.h"
#include "testutil/testutil.h"
#include "tests/sound/formats/streamfixtures.h"

using namespace streamfixtures;
using testutil::TempDir;

namespace {

typedef std::vector<int16_t> Track;

// Two elements of vp_blk timbres: A a stereo timbre (not a whole number
// of frames) and a mono one at another rate, B one mono timbre of more
// than a chunk's worth of frames.
struct ELEMENTS {
    sound stereo{2, 22050, 5000, SREP_VP_BLK};
    sound mono{1, 11025, 3000, SREP_VP_BLK};
    sound longer{1, 32000, 9000, SREP_VP_BLK};
    SINFO* a;
    SINFO* b;
    ELEMENTS() {
        a = copyof({&stereo.timbre(), &mono.timbre()});
        b = copyof({&longer.timbre()});
    }
    ~ELEMENTS() {
        VORAL_freesinfo(a);
        VORAL_freesinfo(b);
    }
    ELEMENTS(const ELEMENTS&) = delete;
    ELEMENTS& operator=(const ELEMENTS&) = delete;

    // A SINFO owning copies of the timbres.
    static SINFO* copyof(const std::vector<const STIMBRE*>& timbres) {
        SINFO* view = static_cast<SINFO*>(galloc(static_cast<int32_t>(sizeof(SINFO))));
        VORAL_initsinfo(view);
        for (size_t k = 0; k < timbres.size(); k++) view->timbre[k] = *timbres[k];
        view->numtimbres = static_cast<int32_t>(timbres.size());
        SINFO* owned = static_cast<SINFO*>(galloc(static_cast<int32_t>(sizeof(SINFO))));
        EXPECT_EQ(copysinfo(owned, view), 1);
        gfree(view);
        return owned;
    }
};

std::vector<Track> tracksof(const STIMBRE& t) {
    std::vector<Track> tracks;
    for (int c = 0; c < t.numchannels; c++) tracks.emplace_back(t.samples[c], t.samples[c] + t.numsamples);
    return tracks;
}

// The timbre's samples as a PC stream decodes them.
std::vector<Track> streamed(const STIMBRE& timbre, const TempDir& dir) {
    SINFO* one = ELEMENTS::copyof({&timbre});
    std::string path = dir.file("reference.asf");
    EXPECT_EQ(writesound(path, VORAL_FMT_PCSTREAM, one), 1);
    VORAL_freesinfo(one);
    SINFO* back = readsound(path, VORAL_FMT_PCSTREAM);
    EXPECT_NE(back, nullptr);
    if (!back) return {};
    std::vector<Track> tracks = tracksof(back->timbre[0]);
    VORAL_freesinfo(back);
    return tracks;
}

// Writes the elements (number, SINFO) with `format`; 1 on success.
int writeelements(const std::string& path, int format, const std::vector<std::pair<int, SINFO*>>& elements) {
    std::string error;
    int ok = modulefixture::writeelements(path, format, elements, &error);
    EXPECT_EQ(ok, 1) << error;
    return ok;
}

struct CONTAINER {
    int format;
    bool bank;
};

class VoxPakInPatchesAndBanks : public ::testing::TestWithParam<CONTAINER> {};

TEST_P(VoxPakInPatchesAndBanks, DecodeAsTheStream) {
    const CONTAINER& c = GetParam();
    TempDir dir;
    ELEMENTS e;
    std::vector<std::pair<int, SINFO*>> elements = {{0, e.a}};
    if (c.bank) elements = {{0, e.a}, {2, e.b}, {3, e.a}};
    std::string path = dir.file("sounds.bin");
    ASSERT_EQ(writeelements(path, c.format, elements), 1);

    GFILE* file = gopen(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(VORAL_identify(file), c.format);
    SINSTANCE* instance = nullptr;
    ASSERT_NE(VORAL_open(file, &instance, c.format), 0) << VORAL_lasterror();
    for (const auto& element : elements) {
        SCOPED_TRACE(element.first);
        const SINFO* written = element.second;
        SINFO* sinfo = nullptr;
        ASSERT_EQ(VORAL_info(instance, &sinfo, element.first), 1) << VORAL_lasterror();
        ASSERT_NE(sinfo, nullptr);
        ASSERT_EQ(VORAL_read(instance, sinfo, element.first), 1) << VORAL_lasterror();
        ASSERT_EQ(sinfo->numtimbres, written->numtimbres);
        for (int k = 0; k < written->numtimbres; k++) {
            SCOPED_TRACE(k);
            const STIMBRE& r = sinfo->timbre[k];
            const STIMBRE& w = written->timbre[k];
            EXPECT_EQ(r.samplerep, SREP_VP_BLK);
            EXPECT_EQ(r.numchannels, w.numchannels);
            EXPECT_EQ(r.samplerate, w.samplerate);
            ASSERT_EQ(r.numsamples, w.numsamples);
            std::vector<Track> expected = streamed(w, dir), read = tracksof(r);
            EXPECT_TRUE(read == expected) << "decodes as the PC stream";
            // and follows the sound that was written
            for (int t = 0; t < w.numchannels; t++) {
                double signal = 0.0, noise = 0.0;
                for (int32_t i = 0; i < w.numsamples; i++) {
                    double x = w.samples[t][i], d = x - read[size_t(t)][size_t(i)];
                    signal += x * x;
                    noise += d * d;
                }
                EXPECT_GT(signal, 16.0 * noise) << "track " << t;
            }
        }
        VORAL_freesinfo(sinfo);
    }
    EXPECT_EQ(VORAL_close(instance), 1);
    gclose(file);
}

INSTANTIATE_TEST_SUITE_P(Modules, VoxPakInPatchesAndBanks,
                         ::testing::Values(CONTAINER{VORAL_FMT_PCPATCH, false}, CONTAINER{VORAL_FMT_PCBANK, true},
                                           CONTAINER{VORAL_FMT_N64PATCH, false}, CONTAINER{VORAL_FMT_N64BANK, true}));

// Every patch and bank module that writes vp_blk stores a timbre's VoxPak
// data as the raw file holds it (both tracks, the closing byte); the MAC
// modules have no reader, so this is what can be checked of them.
TEST(VoxPakInPatchesAndBanks, FilesHoldTheRawBytes) {
    TempDir dir;
    ELEMENTS e;
    SINFO* stereo = ELEMENTS::copyof({&e.stereo.timbre()});
    ASSERT_GT(writesound(dir.file("s.raw"), VORAL_FMT_RAW, stereo), 0);
    bytes raw = testutil::readfile(dir.file("s.raw"));
    ASSERT_GT(raw.size(), 100u);
    for (int format : {VORAL_FMT_PCPATCH, VORAL_FMT_PCBANK, VORAL_FMT_N64PATCH, VORAL_FMT_N64BANK, VORAL_FMT_MACPATCH,
                       VORAL_FMT_MACBANK}) {
        SCOPED_TRACE(format);
        std::string path = dir.file("f" + std::to_string(format));
        ASSERT_EQ(writeelements(path, format, {{0, stereo}}), 1);
        bytes file = testutil::readfile(path);
        EXPECT_NE(std::search(file.begin(), file.end(), raw.begin(), raw.end()), file.end());
    }
    VORAL_freesinfo(stereo);
}

}  // namespace
