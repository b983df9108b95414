// Elements of a bank encoded ahead of their writes (VORAL_preparewrite), on
// several threads at once: the file equals the one written without it,
// the writes then encode nothing, and an element changed after it was
// prepared is encoded again by its write.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "modulefixture.h"

using namespace modulefixture;

namespace {

// A plain counter with no lock: the callback is installed only around the writes, which run on one
// thread after the preparing threads have been joined.
int progresscalls = 0;
void countprogress(int) { progresscalls++; }

struct BANKCASE {
    const char* name;
    int format;
    int samplerep;
};

// Even elements are mono and odd ones stereo, with 3000 to 5100 frames; element 3, for example, is
// stereo with 5100. The caller owns the results and frees each with VORAL_freesinfo.
std::vector<SINFO*> elements(int samplerep) {
    std::vector<SINFO*> made;
    for (int e = 0; e < 6; e++) {
        int channels = 1 + e % 2;
        // elements 1 and 4 are equal: the bank stores their block once
        int seed = e == 4 ? 1 : e;
        made.push_back(makesinfo(channels, 22050, samplerep,
                                 testsignal(3000 + 700 * size_t(seed % 4), channels, uint32_t(seed + 1))));
    }
    return made;
}

// Writes the elements in order; with `prepare`, each is prepared on a
// thread of its own first. Returns the file's bytes.
Bytes writebank(const std::string& path, int format, const std::vector<SINFO*>& sinfos, bool prepare,
                int* writeprogress) {
    GFILE* file = gwopen(path.c_str());
    SINSTANCE* instance = nullptr;
    EXPECT_EQ(VORAL_create(file, &instance, format), 1);
    if (prepare) {
        std::vector<std::thread> threads;
        // Sized before the first thread starts, so the vector never moves and each thread writes
        // an int of its own.
        std::vector<int> results(sinfos.size(), 0);
        for (size_t e = 0; e < sinfos.size(); e++)
            threads.emplace_back([&, e] { results[e] = VORAL_preparewrite(instance, sinfos[e], int(e)); });
        // All threads must be done before the results are read and the writes begin.
        for (std::thread& thread : threads) thread.join();
        for (int result : results) EXPECT_EQ(result, 1);
    }
    progresscalls = 0;
    // Set after the preparation, so the encoding done there is not counted and `writeprogress`
    // tells only what the writes encoded.
    VORAL_setprogress(countprogress);
    for (size_t e = 0; e < sinfos.size(); e++) EXPECT_EQ(VORAL_write(instance, sinfos[e], int(e)), 1);
    VORAL_setprogress(nullptr);
    *writeprogress = progresscalls;
    // The instance is closed before the file under it, and the bytes are read back only after
    // both.
    EXPECT_EQ(VORAL_wclose(instance), 1);
    gclose(file);
    return testutil::readfile(path);
}

}  // namespace

TEST(PrepareWrite, PreparedElementsGiveTheSameBank) {
    const BANKCASE cases[] = {
        {"pcbank qvxa", VORAL_FMT_PCBANK, SREP_QVXA_BLK}, {"pcbank voxpak", VORAL_FMT_PCBANK, SREP_VP_BLK},
        {"n64bank", VORAL_FMT_N64BANK, SREP_N64_BLK},     {"macbank vag", VORAL_FMT_MACBANK, SREP_VAG_BLK},
        {"pcbank pcm", VORAL_FMT_PCBANK, SREP_S16L_BLK},
    };
    testutil::TempDir dir;
    for (const BANKCASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SINFO*> sinfos = elements(c.samplerep);
        int plainprogress = 0, preparedprogress = 0;
        Bytes plain = writebank(dir.file("plain.bnk"), c.format, sinfos, false, &plainprogress);
        Bytes prepared = writebank(dir.file("prepared.bnk"), c.format, sinfos, true, &preparedprogress);
        // Keeps the comparison below from passing on two empty or nearly empty files.
        EXPECT_GT(plain.size(), 1000u);
        EXPECT_TRUE(plain == prepared);
        // the encoders report progress; the prepared writes encode nothing
        EXPECT_GT(plainprogress, 0);
        // Equal bytes alone would not show that the prepared data was used; a count of zero here,
        // against a positive one without preparation, does.
        EXPECT_EQ(preparedprogress, 0);
        for (SINFO* sinfo : sinfos) VORAL_freesinfo(sinfo);
    }
}

TEST(PrepareWrite, AnElementChangedAfterItsPreparationIsEncodedAgain) {
    testutil::TempDir dir;
    std::vector<SINFO*> sinfos = elements(SREP_QVXA_BLK);
    GFILE* file = gwopen(dir.file("changed.bnk").c_str());
    SINSTANCE* instance = nullptr;
    ASSERT_EQ(VORAL_create(file, &instance, VORAL_FMT_PCBANK), 1);
    for (size_t e = 0; e < sinfos.size(); e++) ASSERT_EQ(VORAL_preparewrite(instance, sinfos[e], int(e)), 1);
    // One element changes its representation and the next its length, from 5100 to 5000 frames.
    // The write has to notice each kind of change, though the sample values stay the same.
    sinfos[2]->timbre[0].samplerep = SREP_VP_BLK;
    sinfos[3]->timbre[0].numsamples -= 100;
    for (size_t e = 0; e < sinfos.size(); e++) EXPECT_EQ(VORAL_write(instance, sinfos[e], int(e)), 1);
    EXPECT_EQ(VORAL_wclose(instance), 1);
    gclose(file);

    int progress;
    // Written from the already changed elements with no preparation, so equal bytes mean that no
    // outdated encoding reached the file.
    Bytes expected = writebank(dir.file("expected.bnk"), VORAL_FMT_PCBANK, sinfos, false, &progress);
    EXPECT_TRUE(testutil::readfile(dir.file("changed.bnk")) == expected);
    for (SINFO* sinfo : sinfos) VORAL_freesinfo(sinfo);
}

TEST(PrepareWrite, FormatsThatEncodeAsTheyWriteHaveNothingToPrepare) {
    testutil::TempDir dir;
    SINFO* sinfo = makesinfo(1, 8000, SREP_S16L_INT, testsignal(800, 1));
    GFILE* file = gwopen(dir.file("x.wav").c_str());
    SINSTANCE* instance = nullptr;
    ASSERT_EQ(VORAL_create(file, &instance, VORAL_FMT_WAVE), 1);
    // Having nothing to prepare counts as success, so callers may prepare for any format without
    // asking first; the write further down works as usual.
    EXPECT_EQ(VORAL_preparewrite(instance, sinfo, 0), 1);
    EXPECT_EQ(VORAL_preparewrite(nullptr, sinfo, 0), 0);
    EXPECT_STREQ(VORAL_lasterror(), "A NULL instance or SINFO was passed to VORAL_preparewrite.");
    EXPECT_EQ(VORAL_write(instance, sinfo, 0), 1);
    EXPECT_EQ(VORAL_wclose(instance), 1);
    gclose(file);
    VORAL_freesinfo(sinfo);
}
