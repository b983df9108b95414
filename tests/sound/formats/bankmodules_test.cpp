// The patch and bank modules of the four platforms through the registry:
// identification by platform byte and byte order, the element rules and
// their messages, the PSX forms decoding during info, and creating and
// dropping a writer.
#include <gtest/gtest.h>

#include <string>

#include "sound/formats/modulefixture.h"
#include "support/faultinject.h"

using namespace modulefixture;
using testutil::TempDir;

namespace {

// Appends the low n bytes of v, lowest first; the little-endian partner of be.
void le(Bytes& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A patch header on `platform` with PC s16l_blk samples at `dataat` (or
// none), and the data right after when `data` is given.
Bytes ptheader(int platform, int32_t numsamples, int32_t dataat) {
    // The tests place sample data by this header's length: 4 bytes of start, 6 more for platform
    // 0, 6 for the sample count, 6 for the data position if present and 1 terminator. That is 23
    // bytes for platform 0 with data and 17 for platform 1.
    Bytes b = {'P', 'T', uint8_t(platform), 0};
    if (platform == 0) {
        b.insert(b.end(), {0x80, 1, 1, 0xA0, 1, SREP_S16L_BLK});
    }
    b.insert(b.end(), {0x85, 4});
    // Header values are big-endian on every platform, even inside a little-endian bank.
    be(b, uint32_t(numsamples), 4);
    // The position counts from the start of the whole file, so a header inside a bank has to
    // include the bytes before it. A negative value leaves the field out.
    if (dataat >= 0) {
        b.insert(b.end(), {0x88, 4});
        be(b, uint32_t(dataat), 4);
    }
    b.push_back(255);
    return b;
}

// A bank of `version` in the byte order, with `entries` (distances from
// each entry), followed by `rest`.
Bytes bankhead(bool bigendian, int version, uint16_t count, const std::vector<uint32_t>& entries) {
    Bytes b = {'B', 'N', 'K', uint8_t(bigendian ? 'b' : 'l'), uint8_t(version), 0};
    auto put = [&](uint32_t v, int n) { bigendian ? be(b, v, n) : le(b, v, n); };
    put(count, 2);
    // The extra words decide where the entries begin: at byte 20 for version 4 and at byte 12 for
    // the other versions. A second entry in a version 4 bank is therefore at 24.
    for (int word = 0; word < (version == 4 ? 3 : 1); ++word) put(0, 4);
    for (uint32_t e : entries) put(e, 4);
    return b;
}

// Leaves the bytes in x.bin, which the PSX test opens again after identifying them.
int identify(const TempDir& dir, const Bytes& bytes) { return identifybytes(dir.file("x.bin"), bytes); }

TEST(BankModules, IdentificationByPlatformAndByteOrder) {
    TempDir dir;
    auto bank = [](bool bigendian, int version, int platform) {
        // entries 0, 0 and then one pointing 12 bytes on from itself
        Bytes b = bankhead(bigendian, version, 3, {0, 0, 12});
        // The last entry starts 4 bytes before the end of the head, and its distance counts from
        // there. Padding to that start plus 12 puts the patch header exactly where the entry
        // points: 20 + 12 = 32 for version 2.
        b.resize(b.size() - 4 + 12, 0);
        Bytes h = ptheader(platform, 0, -1);
        b.insert(b.end(), h.begin(), h.end());
        return b;
    };
    // A bank is recognized only when the platform byte of its element fits the byte order of the
    // bank, so the same head with another element gives -1.
    struct CASE {
        const char* what;
        Bytes bytes;
        int format;
    } cases[] = {
        {"PC patch", ptheader(0, 0, -1), VORAL_FMT_PCPATCH},
        {"PC patch bytes with platform 1", ptheader(1, 0, -1), VORAL_FMT_PSXPATCH},
        {"N64 patch", ptheader(2, 0, -1), VORAL_FMT_N64PATCH},
        {"MAC patch is not read", ptheader(3, 0, -1), -1},
        {"BNKl PC", bank(false, 2, 0), VORAL_FMT_PCBANK},
        {"BNKl PSX", bank(false, 2, 1), VORAL_FMT_PSXBANK},
        {"BNKl v4 PSX", bank(false, 4, 1), VORAL_FMT_PSXBANK},
        {"BNKb N64", bank(true, 2, 2), VORAL_FMT_N64BANK},
        {"BNKb holding a PC element", bank(true, 2, 0), -1},
        {"BNKl holding an N64 element", bank(false, 2, 2), -1},
        {"version 3", bank(false, 3, 0), -1},
    };
    for (const CASE& c : cases) EXPECT_EQ(identify(dir, c.bytes), c.format) << c.what;
}

// A bank of entries 0, 0, 12: elements 0, 1 and 3 are empty or absent.
TEST(BankModules, EmptyAndAbsentElements) {
    TempDir dir;
    Bytes b = bankhead(false, 2, 3, {0, 0, 12});
    ASSERT_EQ(b.size(), 24u);  // element 2's entry at 20
    b.resize(32, 0);
    // The data position is 55: 32 bytes of bank before the header plus the header's own 23.
    Bytes h = ptheader(0, 2, 32 + 23);
    b.insert(b.end(), h.begin(), h.end());
    ASSERT_EQ(b.size(), 32u + 23u);
    le(b, 0x1234, 2);
    le(b, 0xFEDC, 2);
    testutil::writefile(dir.file("x.bnk"), b);
    GFILE* file = gopen(dir.file("x.bnk").c_str());
    SINSTANCE* instance = nullptr;
    // The result of opening a bank is its entry count, with the empty entries included.
    ASSERT_EQ(VORAL_open(file, &instance, VORAL_FMT_PCBANK), 3);
    // An empty entry and an index outside the table, such as 600 or -1, behave alike: info
    // succeeds with a null SINFO, while read fails with a message.
    for (int element : {0, 1, 3, 600, -1}) {
        SCOPED_TRACE(element);
        SINFO* sinfo = reinterpret_cast<SINFO*>(&b);  // must be cleared
        EXPECT_EQ(VORAL_info(instance, &sinfo, element), 1);
        EXPECT_EQ(sinfo, nullptr);
        // Read gets a usable SINFO here, so the refusal can only come from the element.
        SINFO* target = makesinfo(1, 8000, SREP_S16L_BLK, {});
        EXPECT_EQ(VORAL_read(instance, target, element), 0);
        EXPECT_STREQ(VORAL_lasterror(), "Can't read empty bank element.");
        VORAL_freesinfo(target);
    }
    SINFO* sinfo = nullptr;
    ASSERT_EQ(VORAL_info(instance, &sinfo, 2), 1);
    ASSERT_NE(sinfo, nullptr);
    EXPECT_EQ(sinfo->timbre[0].samplerep, SREP_S16L_BLK);
    ASSERT_EQ(VORAL_read(instance, sinfo, 2), 1);
    // The samples are little-endian in the file, so the bytes DC FE come back as 0xFEDC, which is
    // -292 as a signed value.
    EXPECT_EQ(interleaved(sinfo->timbre[0]), (Samples{0x1234, int16_t(0xFEDC)}));
    VORAL_freesinfo(sinfo);
    EXPECT_EQ(VORAL_close(instance), 1);
    gclose(file);
}

TEST(BankModules, PatchElementRules) {
    TempDir dir;
    // The data follows the 23-byte header directly, so its position is 23.
    Bytes p = ptheader(0, 2, 23);
    le(p, 7, 2);
    le(p, 9, 2);
    testutil::writefile(dir.file("x.pat"), p);
    GFILE* file = gopen(dir.file("x.pat").c_str());
    SINSTANCE* instance = nullptr;
    ASSERT_EQ(VORAL_open(file, &instance, VORAL_FMT_PCPATCH), 1);
    SINFO* sinfo = nullptr;
    EXPECT_EQ(VORAL_info(instance, &sinfo, 1), 0);
    EXPECT_STREQ(VORAL_lasterror(), "An attempt to get info from an element other than 0 was made.");
    // The refused calls must leave the instance usable: element 0 is still described and read
    // through it afterwards.
    ASSERT_EQ(VORAL_info(instance, &sinfo, 0), 1);
    EXPECT_EQ(VORAL_read(instance, sinfo, 1), 0);
    EXPECT_STREQ(VORAL_lasterror(), "An attempt to read from an element other than 0 was made.");
    ASSERT_EQ(VORAL_read(instance, sinfo, 0), 1);
    EXPECT_EQ(interleaved(sinfo->timbre[0]), (Samples{7, 9}));
    VORAL_freesinfo(sinfo);
    EXPECT_EQ(VORAL_close(instance), 1);
    gclose(file);
}

// VAG blocks: filter 0 data, a loop start mark (6) and a loop end mark (3).
Bytes vagblocks() {
    // Four blocks of 16 bytes hold 28 samples each, which gives the 112 samples named in the
    // headers below.
    Bytes b;
    const uint8_t flags[] = {0, 6, 2, 3};
    for (int k = 0; k < 4; ++k) {
        // The high nibble selects the prediction filter and the low one the shift, so block 2 runs
        // with filter 1 and its samples depend on those decoded before it.
        b.push_back(uint8_t(k == 2 ? 0x14 : 0x02));
        b.push_back(flags[k]);
        for (int i = 0; i < 14; ++i) b.push_back(uint8_t(k * 37 + i * 11));
    }
    return b;
}

// The PSX forms decode during info; the loop comes from the block marks,
// exactly as the VAG module finds it in the same blocks.
TEST(BankModules, PsxInfoDecodesAndReadChangesNothing) {
    TempDir dir;
    Bytes blocks = vagblocks();
    Bytes vag = {'V', 'A', 'G', 'p'};
    be(vag, 2, 4);
    be(vag, 0, 4);
    be(vag, uint32_t(blocks.size()), 4);
    be(vag, 22050, 4);
    vag.resize(48, 0);
    vag.insert(vag.end(), blocks.begin(), blocks.end());
    testutil::writefile(dir.file("x.vag"), vag);
    READRESULT reference;
    readas(dir.file("x.vag"), VORAL_FMT_VAG, &reference);
    ASSERT_TRUE(reference.info) << reference.error;
    // Without a real loop in the reference, the loop comparisons below could pass on two unset
    // values.
    ASSERT_GT(reference.sinfo->timbre[0].loopend, 0);

    Bytes patch = ptheader(1, 112, 20);
    // The platform 1 header is 17 bytes long; three filler bytes bring the blocks to position 20.
    patch.resize(20, 252);
    patch.insert(patch.end(), blocks.begin(), blocks.end());
    // The version 4 head with two entries is 28 bytes. Entry 1 is at 24 and points 4 bytes on, to
    // 28, where the element starts; entry 0 stays empty.
    Bytes bank = bankhead(false, 4, 2, {0, 4});
    // Inside the bank the blocks begin at 28 + 20 = 48 from the start of the file.
    Bytes element = ptheader(1, 112, 28 + 20);
    element.resize(20, 252);
    bank.insert(bank.end(), element.begin(), element.end());
    bank.insert(bank.end(), blocks.begin(), blocks.end());
    struct CASE {
        const char* what;
        Bytes bytes;
        int format;
        int element;
    } cases[] = {{"patch", patch, VORAL_FMT_PSXPATCH, 0}, {"bank", bank, VORAL_FMT_PSXBANK, 1}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(identify(dir, c.bytes), c.format);
        GFILE* file = gopen(dir.file("x.bin").c_str());
        SINSTANCE* instance = nullptr;
        ASSERT_GT(VORAL_open(file, &instance, c.format), 0);
        SINFO* sinfo = nullptr;
        ASSERT_EQ(VORAL_info(instance, &sinfo, c.element), 1) << VORAL_lasterror();
        ASSERT_NE(sinfo, nullptr);
        const STIMBRE& t = sinfo->timbre[0];
        EXPECT_EQ(t.samplerep, SREP_VAG_BLK);
        EXPECT_EQ(t.loopstart, reference.sinfo->timbre[0].loopstart);
        EXPECT_EQ(t.loopend, reference.sinfo->timbre[0].loopend);
        // Taken before read is called, so that a second decoding into the same buffers would show
        // as a difference.
        Samples decoded = interleaved(t);
        EXPECT_EQ(decoded, interleaved(reference.sinfo->timbre[0]));
        EXPECT_EQ(VORAL_read(instance, sinfo, c.element), 1);
        EXPECT_EQ(interleaved(t), decoded);
        VORAL_freesinfo(sinfo);
        EXPECT_EQ(VORAL_close(instance), 1);
        gclose(file);
    }
}

TEST(BankModules, WriteOnlyAndPatchElementRefusals) {
    TempDir dir;
    SINFO* sinfo = makesinfo(1, 22050, SREP_S16L_BLK, testsignal(100, 1));
    for (int format : {VORAL_FMT_PCPATCH, VORAL_FMT_PSXPATCH, VORAL_FMT_N64PATCH, VORAL_FMT_MACPATCH}) {
        SCOPED_TRACE(format);
        GFILE* file = gwopen(dir.file("x.pat").c_str());
        SINSTANCE* instance = nullptr;
        ASSERT_EQ(VORAL_create(file, &instance, format), 1);
        SABOUT* about = VORAL_about(format);
        // The timbre gets a representation this format can export, so that the write is refused
        // for its element number and not for its samples.
        sinfo->timbre[0].samplerep = about->exportreps[0];
        gfree(about);
        EXPECT_EQ(VORAL_write(instance, sinfo, 1), 0);
        EXPECT_STREQ(VORAL_lasterror(), "A patch file can only contain element 0.");
        // dropped without its wclose: the writer goes with the instance
        if (format == VORAL_FMT_MACPATCH) {
            EXPECT_EQ(VORAL_close(instance), 0);   // write only: no close
            // The instance is still used here, so the refused close above must not have released
            // it.
            EXPECT_EQ(VORAL_wclose(instance), 0);  // nothing was written
            EXPECT_STREQ(VORAL_lasterror(), "No patches in bank to write.");
        } else {
            EXPECT_EQ(VORAL_close(instance), 1);
        }
        gclose(file);
        // Neither the refused write nor dropping the writer may put a byte into the file.
        EXPECT_EQ(testutil::readfile(dir.file("x.pat")).size(), 0u);
    }
    VORAL_freesinfo(sinfo);
    // The Macintosh formats can be created but not opened, whatever the file holds; here it is
    // empty.
    GFILE* file = gopen(dir.file("x.pat").c_str());
    SINSTANCE* instance = nullptr;
    for (int format : {VORAL_FMT_MACPATCH, VORAL_FMT_MACBANK}) {
        EXPECT_EQ(VORAL_open(file, &instance, format), 0);
        EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_open is not supported.");
    }
    gclose(file);
}

TEST(BankModules, CreateFailures) {
    TempDir dir;
    const int formats[] = {VORAL_FMT_PCBANK,  VORAL_FMT_PCPATCH,  VORAL_FMT_PSXBANK, VORAL_FMT_PSXPATCH,
                           VORAL_FMT_N64BANK, VORAL_FMT_N64PATCH, VORAL_FMT_MACBANK, VORAL_FMT_MACPATCH};
    for (int format : formats) {
        SCOPED_TRACE(format);
        GFILE* file = gwopen(dir.file("x.bnk").c_str());
        const char* messages[] = {"Couldn't allocate memory needed for SINSTANCE structure.",
                                  "Couldn't allocate internal memory needed for bank writer."};
        for (int n = 0; n < 2; ++n) {
            // Starts as a non-null pointer to show that a failed create clears it.
            SINSTANCE* instance = reinterpret_cast<SINSTANCE*>(&dir);
            // Lets n allocations through and fails the next: 0 hits the SINSTANCE, 1 the bank
            // writer behind it.
            gfault_allocfailafter(n);
            EXPECT_EQ(VORAL_create(file, &instance, format), 0);
            // Switched off before the checks, so that allocations made by the test itself cannot
            // fail.
            gfault_reset();
            EXPECT_STREQ(VORAL_lasterror(), messages[n]);
            EXPECT_EQ(instance, nullptr);
        }
        gclose(file);
    }
}

}  // namespace
