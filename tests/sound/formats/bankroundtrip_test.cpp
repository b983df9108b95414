// Patches and banks written by each module and read back by our reader:
// PCM exactly, ADPCM as decoding the encoder's own bytes gives it, and the
// timbre parameters, envelopes and scaling tables as they were, on an
// element of several timbres with one stereo timbre; equal elements share
// their data in the file.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sound/codecs/sampleexport.h"
#include "sound/codecs/sampleimport.h"
#include "sound/formats/modulefixture.h"
#include "support/faultinject.h"

using namespace modulefixture;
using testutil::TempDir;

namespace {

// The table comes from galloc because VORAL_freesinfo releases it along with its timbre. Values
// wrap at 256, and equal seeds give equal bytes, which is how makeelement gets two tables with the
// same content.
uint8_t* newtable(uint8_t seed) {
    uint8_t* table = static_cast<uint8_t*>(galloc(128));
    for (int i = 0; i < 128; ++i) table[i] = uint8_t(seed + 3 * i);
    return table;
}

// Within one timbre no two of these values are equal, and each also moves with k, so a field
// stored in the wrong place or taken from another timbre shows up. Several are negative or need
// more than 8 bits, which checks sign and width on the way through the file.
void setparams(STIMBRE* t, int k) {
    t->param1 = int8_t(1 + k);
    t->param2 = int8_t(100 - k);
    t->param3 = int8_t(3 + k);
    t->param4 = int8_t(90 + k);
    t->param5 = 123456 + k;
    t->param6 = int8_t(6 + k);
    t->param7 = int8_t(48 + k);
    t->param8 = int8_t(-3 - k);
    t->param10 = int8_t(10 + k);
    t->param12 = int8_t(-20 - k);
    t->param13 = int8_t(13 + k);
    t->param14 = int8_t(14 + k);
    t->param15 = int8_t(15 + k);
    t->param16 = int16_t(-1600 - k);
    t->param17 = int16_t(1700 + k);
    t->param28 = int8_t(28 + k);
    t->param30 = int8_t(30 + k);
    t->param31 = int8_t(31 + k);
    t->param33 = int8_t(33 + k);
    t->param34 = int16_t(-3400 - k);
    t->param35 = int8_t(35 + k);
    t->param37 = int8_t(37 + k);
    t->reverb = int8_t(40 + k);
}

// Three timbres: a mono one with an envelope and two scaling tables, a
// stereo looped one at another rate with the same envelope, and a mono one
// with the default envelope (which the reader gives the envelope before it).
SINFO* makeelement(int samplerep, uint32_t seed) {
    SINFO* sinfo = makesinfo(1, 22050, samplerep, testsignal(1000, 1, seed));
    SINFO* stereo = makesinfo(2, 11025, samplerep, testsignal(700, 2, seed + 1));
    SINFO* last = makesinfo(1, 32000, samplerep, testsignal(333, 1, seed + 2));
    // Copying the timbre hands its sample buffers to sinfo. Only the outer structures of the other
    // two are freed afterwards; VORAL_freesinfo would take the buffers with them.
    sinfo->timbre[1] = stereo->timbre[0];
    sinfo->timbre[2] = last->timbre[0];
    gfree(stereo);
    gfree(last);
    sinfo->numtimbres = 3;
    sinfo->bankparam36 = 36;
    for (int k = 0; k < 3; ++k) setparams(&sinfo->timbre[k], k);
    // Timbres 0 and 1 get equal envelopes, so the writer has something to share, and timbre 2 is
    // left without one.
    for (int k = 0; k < 2; ++k) {
        STIMBRE* t = &sinfo->timbre[k];
        t->numenvpoints = 3;
        const SENVPOINT points[3] = {{0, 127}, {500, 90}, {2000, 0}};
        for (int p = 0; p < 3; ++p) t->envelope[p] = points[p];
    }
    sinfo->timbre[0].scaletable18 = newtable(18);
    sinfo->timbre[0].scaletable32 = newtable(32);
    sinfo->timbre[1].scaletable21 = newtable(18);  // same bytes as timbre 0's 18
    // The loop covers 400 samples from 100 on. The start is a multiple of 4 but not of 28, so it
    // does not fall on a VAG block boundary.
    sinfo->timbre[1].loopstart = 100;
    sinfo->timbre[1].loopend = 499;
    return sinfo;
}

// What the reader must give for a timbre: the writer's filters, the
// encoder's bytes and the decoder run on them directly.
Samples expectedsamples(const STIMBRE& original, int samplerep, int32_t* count, int32_t* loopstart, int32_t* loopend) {
    // The plain assignment below shares its buffers with the original, so copysinfo makes a copy
    // with buffers of its own for the filters to change. Only the outer structure of the first
    // copy may be freed, because the original is still in use.
    SINFO* copy = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    VORAL_initsinfo(copy);
    copy->timbre[0] = original;
    SINFO* owned = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    EXPECT_EQ(copysinfo(owned, copy), 1);
    gfree(copy);
    STIMBRE* t = &owned->timbre[0];
    t->samplerep = int8_t(samplerep);
    // Lengths are cut to the unit of the representation: 28 samples for a VAG block, 4 for the
    // others.
    int granule = samplerep == SREP_VAG_BLK ? 28 : 4;
    // Aligning the loop comes before the truncation, which works on the loop end that the
    // alignment leaves.
    if (samplerep == SREP_VAG_BLK) VORAL_filteralignloopsound(t);
    EXPECT_EQ(VORAL_filtertruncateloopendsound(t, granule), 1);
    *count = samplerep == SREP_VAG_BLK ? VORAL_paddedlength(t) : t->numsamples;
    *loopstart = t->loopstart;
    *loopend = t->loopend;
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    // This call reports success as 0, while most calls around it report it as 1.
    EXPECT_EQ(VORAL_allocstates(states), 0);
    for (SCOMPSTATE* s : states) {
        // The encoder learns the loop from its states, and the VAG form marks it in the blocks, so
        // it has to be set before exporting.
        s->vagloopstart = t->loopstart;
        s->vagloopend = t->loopend;
    }
    uint8_t* block = nullptr;
    int32_t offsets[VORAL_MAXTRACKS] = {};
    // Encodes all samples in one piece; offsets receives the place in the block where each channel
    // starts, and decoding begins from the same places.
    int32_t size = exporttomemory(&block, t->numsamples, 0, states, offsets, t);
    EXPECT_GT(size, 0) << VORAL_lasterror();
    VORAL_freestates(states);
    TempDir dir;
    // The decoder reads from a GFILE, so the encoded block takes a detour through a temporary
    // file.
    testutil::writefile(dir.file("block"), Bytes(block, block + size));
    gfree(block);
    GFILE* file = gopen(dir.file("block").c_str());
    STIMBRE decoded = *t;
    decoded.numsamples = *count;
    // The copied pointers still belong to owned. Clearing them gives decoded its own buffers and
    // keeps the encoder's input apart from the decoder's output.
    for (auto& s : decoded.samples) s = nullptr;
    EXPECT_EQ(VORAL_allocsamples(&decoded), 0);
    // Decoding needs fresh states, since the ones used for encoding carry its history.
    EXPECT_EQ(VORAL_allocstates(states), 0);
    int32_t positions[VORAL_MAXTRACKS] = {offsets[0], offsets[1], offsets[2], offsets[3]};
    EXPECT_NE(importsamples(file, positions, 0, 0, *count, t->numchannels, samplerep, states, decoded.samples), 0)
        << VORAL_lasterror();
    // For VAG the loop points set above are replaced by those the decoder found in the block
    // marks, because that is where the reader gets them too.
    if (samplerep == SREP_VAG_BLK) {
        *loopstart = states[0]->vagloopstart;
        *loopend = states[0]->vagloopend;
    }
    VORAL_freestates(states);
    gclose(file);
    Samples values = interleaved(decoded);
    // Only the sample buffers are freed one by one. The other pointers in decoded are shared with
    // owned, which is released next.
    for (int c = 0; c < decoded.numchannels; ++c) gfree(decoded.samples[c]);
    VORAL_freesinfo(owned);
    return values;
}

void expectsametable(const uint8_t* read, const uint8_t* written) {
    // Both tables must be present or both absent. A failure here leaves only this helper, before a
    // null pointer could be read, and the calling test goes on.
    ASSERT_EQ(read == nullptr, written == nullptr);
    if (read) {
        EXPECT_EQ(Bytes(read, read + 128), Bytes(written, written + 128));
    }
}

// One run of the round trip: the module, the representation that the timbres are both given and
// expected to come back in, and whether the file holds several elements or just element 0.
struct CASE {
    int format;
    int samplerep;
    bool bank;
};

class BankRoundTrip : public ::testing::TestWithParam<CASE> {};

// Writes the elements, reads each one back through info and read, and compares it with the written
// SINFO and with the samples expectedsamples works out on its own. A bank is also checked for its
// gap and for shared data.
TEST_P(BankRoundTrip, ReaderGetsBackWhatWasWritten) {
    const CASE& c = GetParam();
    TempDir dir;
    SINFO* first = makeelement(c.samplerep, 5);
    SINFO* second = makeelement(c.samplerep, 50);
    std::string error;
    std::string path = dir.file("x.bin");
    std::vector<std::pair<int, SINFO*>> elements = {{0, first}};
    // Index 1 is left out to make a gap, and 3 repeats the SINFO of 0 to test sharing. The seeds 5
    // and 50 keep the samples of the two elements apart.
    if (c.bank) elements = {{0, first}, {2, second}, {3, first}};
    ASSERT_EQ(writeelements(path, c.format, elements, &error), 1) << error;

    GFILE* file = gopen(path.c_str());
    ASSERT_EQ(VORAL_identify(file), c.format);
    SINSTANCE* instance = nullptr;
    // A bank counts up to its highest index, so elements 0, 2 and 3 give 4.
    ASSERT_EQ(VORAL_open(file, &instance, c.format), c.bank ? 4 : 1);
    for (auto& e : elements) {
        SCOPED_TRACE(e.first);
        SINFO* written = e.second;
        SINFO* sinfo = nullptr;
        ASSERT_EQ(VORAL_info(instance, &sinfo, e.first), 1) << VORAL_lasterror();
        ASSERT_NE(sinfo, nullptr);
        ASSERT_EQ(VORAL_read(instance, sinfo, e.first), 1) << VORAL_lasterror();
        ASSERT_EQ(sinfo->numtimbres, 3);
        EXPECT_EQ(sinfo->bankparam36, 36);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const STIMBRE& r = sinfo->timbre[k];
            const STIMBRE& w = written->timbre[k];
            EXPECT_EQ(r.samplerep, c.samplerep);
            EXPECT_EQ(r.numchannels, w.numchannels);
            EXPECT_EQ(r.samplerate, w.samplerate);
            int32_t count, loopstart, loopend;
            Samples expected = expectedsamples(w, c.samplerep, &count, &loopstart, &loopend);
            EXPECT_EQ(r.numsamples, count);
            EXPECT_EQ(r.loopstart, loopstart);
            EXPECT_EQ(r.loopend, loopend);
            EXPECT_EQ(interleaved(r), expected);
            // PCM loses nothing, so the expected samples are also held against the original, which
            // guards against an error common to the writer and expectedsamples. Only the leading
            // part is compared because truncation may have shortened the sound.
            if (c.samplerep == SREP_S16L_BLK || c.samplerep == SREP_S16B_BLK) {
                Samples original = interleaved(w);
                EXPECT_EQ(expected, Samples(original.begin(), original.begin() + long(expected.size())));
            }
            EXPECT_EQ(r.param1, w.param1);
            EXPECT_EQ(r.param2, w.param2);
            EXPECT_EQ(r.param3, w.param3);
            EXPECT_EQ(r.param4, w.param4);
            EXPECT_EQ(r.param5, w.param5);
            EXPECT_EQ(r.param6, w.param6);
            EXPECT_EQ(r.param7, w.param7);
            EXPECT_EQ(r.param8, w.param8);
            EXPECT_EQ(r.param10, w.param10);
            EXPECT_EQ(r.param12, w.param12);
            EXPECT_EQ(r.param13, w.param13);
            EXPECT_EQ(r.param14, w.param14);
            EXPECT_EQ(r.param15, w.param15);
            EXPECT_EQ(r.param16, w.param16);
            EXPECT_EQ(r.param17, w.param17);
            EXPECT_EQ(r.param28, w.param28);
            EXPECT_EQ(r.param30, w.param30);
            EXPECT_EQ(r.param31, w.param31);
            EXPECT_EQ(r.param33, w.param33);
            EXPECT_EQ(r.param34, w.param34);
            EXPECT_EQ(r.param35, w.param35);
            EXPECT_EQ(r.param37, w.param37);
            EXPECT_EQ(r.reverb, w.reverb);
            // the last timbre has no envelope of its own and takes the one
            // before it, as the game's reader does: its first point
            const STIMBRE& envelopeof = k == 2 ? written->timbre[1] : w;
            // The count is compared with the timbre's own, even for the last one, while the points
            // below come from the timbre before it.
            EXPECT_EQ(r.numenvpoints, w.numenvpoints);
            for (int p = 0; p < w.numenvpoints; ++p) {
                EXPECT_EQ(r.envelope[p].time, envelopeof.envelope[p].time);
                EXPECT_EQ(r.envelope[p].level, envelopeof.envelope[p].level);
            }
            expectsametable(r.scaletable18, w.scaletable18);
            expectsametable(r.scaletable21, w.scaletable21);
            expectsametable(r.scaletable23, w.scaletable23);
            expectsametable(r.scaletable29, w.scaletable29);
            expectsametable(r.scaletable32, w.scaletable32);
        }
        VORAL_freesinfo(sinfo);
    }
    if (c.bank) {
        // Starts as a non-null pointer to show that info on the gap succeeds and clears it.
        SINFO* sinfo = reinterpret_cast<SINFO*>(&dir);
        EXPECT_EQ(VORAL_info(instance, &sinfo, 1), 1);
        EXPECT_EQ(sinfo, nullptr);
    }
    EXPECT_EQ(VORAL_close(instance), 1);
    gclose(file);

    if (c.bank) {
        // element 3 repeats element 0: its samples, envelope and tables are
        // stored once, so it costs only its header and table entry
        std::string once = dir.file("once.bin");
        ASSERT_EQ(writeelements(once, c.format, {{0, first}, {2, second}}, &error), 1) << error;
        // The subtraction is unsigned, so a file smaller than the one without element 3 would give
        // a huge value and fail the check below as well.
        size_t extra = testutil::readfile(path).size() - testutil::readfile(once).size();
        // A second copy of timbre 0 alone would add 2000 bytes in 16-bit PCM, well over this
        // limit.
        EXPECT_LT(extra, 600u);
    }
    // The first SINFO stands twice in the list of a bank but is freed once.
    VORAL_freesinfo(first);
    VORAL_freesinfo(second);
}

// The PC modules run with three representations, the PSX ones with VAG and the N64 ones with
// big-endian PCM. The Macintosh formats are not in the list because VORAL_open refuses them and
// nothing could be read back.
INSTANTIATE_TEST_SUITE_P(
    Modules, BankRoundTrip,
    ::testing::Values(CASE{VORAL_FMT_PCPATCH, SREP_S16L_BLK, false}, CASE{VORAL_FMT_PCPATCH, SREP_S8_BLK, false},
                      CASE{VORAL_FMT_PCPATCH, SREP_QVXA_BLK, false}, CASE{VORAL_FMT_PCBANK, SREP_S16L_BLK, true},
                      CASE{VORAL_FMT_PCBANK, SREP_QVXA_BLK, true}, CASE{VORAL_FMT_PCBANK, SREP_S8_BLK, true},
                      CASE{VORAL_FMT_PSXPATCH, SREP_VAG_BLK, false}, CASE{VORAL_FMT_PSXBANK, SREP_VAG_BLK, true},
                      CASE{VORAL_FMT_N64PATCH, SREP_S16B_BLK, false}, CASE{VORAL_FMT_N64BANK, SREP_S16B_BLK, true}));

TEST(BankModulesWrite, ElementRulesOfBanks) {
    TempDir dir;
    SINFO* sinfo = makesinfo(1, 22050, SREP_S16L_BLK, testsignal(100, 1));
    std::string error;
    // element 1 alone: element 0 is an empty element of the bank
    ASSERT_EQ(writeelements(dir.file("x.bnk"), VORAL_FMT_PCBANK, {{1, sinfo}}, &error), 1) << error;
    READRESULT r;
    readas(dir.file("x.bnk"), VORAL_FMT_PCBANK, &r, 0);
    // The only written index is 1, so the bank opens with two elements.
    EXPECT_EQ(r.opened, 2);
    EXPECT_EQ(r.info, 1);
    EXPECT_EQ(r.sinfo, nullptr);
    READRESULT one;
    readas(dir.file("x.bnk"), VORAL_FMT_PCBANK, &one, 1);
    ASSERT_TRUE(one.info && one.read) << one.error;
    EXPECT_EQ(interleaved(one.sinfo->timbre[0]), interleaved(sinfo->timbre[0]));
    // nothing written: wclose fails and the file stays empty
    EXPECT_EQ(writeelements(dir.file("e.bnk"), VORAL_FMT_PCBANK, {}, &error), 0);
    EXPECT_EQ(error, "No patches in bank to write.");
    EXPECT_EQ(testutil::readfile(dir.file("e.bnk")).size(), 0u);
    VORAL_freesinfo(sinfo);
}

// PSX modules store every timbre as vag_blk, whatever the caller's copy says,
// and leave the caller's SINFO alone.
TEST(BankModulesWrite, PsxWritesVagWithoutTouchingTheCaller) {
    TempDir dir;
    SINFO* sinfo = makesinfo(1, 22050, SREP_VAG_BLK, testsignal(280, 1));
    std::string error;
    ASSERT_EQ(writeelements(dir.file("x.pat"), VORAL_FMT_PSXPATCH, {{0, sinfo}}, &error), 1) << error;
    // The module filters and encodes for the file, but the caller must still find its 280 samples,
    // ten VAG blocks' worth, and its buffer.
    EXPECT_EQ(sinfo->timbre[0].numsamples, 280);
    ASSERT_NE(sinfo->timbre[0].samples[0], nullptr);
    READRESULT r;
    readas(dir.file("x.pat"), VORAL_FMT_PSXPATCH, &r);
    // Info alone is enough here, since the PSX forms decode during that step.
    ASSERT_TRUE(r.info) << r.error;
    EXPECT_EQ(r.sinfo->timbre[0].samplerep, SREP_VAG_BLK);
    VORAL_freesinfo(sinfo);
}

// Every allocation and file call of write and wclose failing in turn:
// each failure is reported with a message, leaks nothing (ASan run), and
// the first run without a failure writes the same bytes as an
// undisturbed one.
TEST(BankModulesWrite, FailingAllocationsAndFileCalls) {
    TempDir dir;
    for (int format : {VORAL_FMT_PSXPATCH, VORAL_FMT_PCBANK, VORAL_FMT_N64PATCH}) {
        SCOPED_TRACE(format);
        int samplerep = format == VORAL_FMT_PSXPATCH ? SREP_VAG_BLK
                        : format == VORAL_FMT_PCBANK ? SREP_QVXA_BLK
                                                     : SREP_S16B_BLK;
        SINFO* sinfo = makeelement(samplerep, 7);
        std::string error;
        ASSERT_EQ(writeelements(dir.file("good.bin"), format, {{0, sinfo}}, &error), 1) << error;
        Bytes good = testutil::readfile(dir.file("good.bin"));
        for (bool files : {false, true}) {
            bool succeeded = false;
            // Each round lets one more call through before the failure, until a round finishes
            // undisturbed. The limit of 400 ends the loop if none does, and the assertion after it
            // then reports that.
            for (int n = 0; n < 400 && !succeeded; ++n) {
                SCOPED_TRACE(std::string(files ? "file call " : "allocation ") + std::to_string(n));
                GFILE* file = gwopen(dir.file("x.bin").c_str());
                SINSTANCE* instance = nullptr;
                // Created before the fault is armed, so n counts only the calls made by write and
                // wclose.
                ASSERT_EQ(VORAL_create(file, &instance, format), 1);
                // A known text in place of the last error shows whether the failing step reported
                // a message of its own.
                VORAL_reporterror("No Error");
                files ? gfault_filefailafter(n) : gfault_allocfailafter(n);
                int written = VORAL_write(instance, sinfo, 0);
                // Called even when the write failed, because it is what ends the writer and its
                // instance.
                int closed = VORAL_wclose(instance);
                // Disarmed before gclose, so that closing the file is not part of the counted
                // calls.
                gfault_reset();
                gclose(file);
                succeeded = written && closed;
                if (!succeeded) {
                    EXPECT_STRNE(VORAL_lasterror(), "No Error");
                    EXPECT_STRNE(VORAL_lasterror(), "");
                }
            }
            ASSERT_TRUE(succeeded);
            // The file is opened anew for each round, so nothing from the failed rounds may remain
            // in the successful result.
            EXPECT_EQ(testutil::readfile(dir.file("x.bin")), good);
        }
        VORAL_freesinfo(sinfo);
    }
}

}  // namespace
