// The N64/AIFF hybrid reader on files built here: an "N64b" chunk, chunks
// it must pass over, and an "NATb" chunk holding an AIFF file written by
// our AIFF module.
#include <gtest/gtest.h>

#include <string>

#include "sound/formats/modulefixture.h"

using namespace modulefixture;
using testutil::TempDir;

namespace {

// Builds one chunk: four id characters without their terminator, the body's size as a big-endian
// 32-bit word, then the body. The size leaves out the eight header bytes, and no pad byte follows
// an odd-sized body.
Bytes chunk(const char* id, const Bytes& body) {
    Bytes b(id, id + 4);
    be(b, uint32_t(body.size()), 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Joins the parts in the order given and adds nothing between them, so a chunk of odd length
// leaves the next one at an odd offset.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A stereo AIFF file of our own making, and the sound it holds.
struct EMBEDDED {
    // 300 samples for each of two channels, 600 values in all, kept so that tests can compare what
    // the reader returns with what was written.
    Samples values = testsignal(300, 2, 4);
    Bytes file;
    explicit EMBEDDED(const TempDir& dir) {
        SINFO* sinfo = makesinfo(2, 16000, SREP_S16B_INT, values);
        sinfo->timbre[0].loopstart = 10;
        sinfo->timbre[0].loopend = 250;
        std::string error;
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns from its function and
        // cannot be used in a constructor. The file can be read back below because writeas has
        // closed it by then.
        EXPECT_NE(writeas(dir.file("in.aif"), VORAL_FMT_AIFF, sinfo, &error), 0) << error;
        VORAL_freesinfo(sinfo);
        file = testutil::readfile(dir.file("in.aif"));
    }
};

// A 48-byte chunk: the 8-byte header, `first` at file offset 8 when the chunk leads the file, a
// second word, and 0xEE filler up to the 40-byte body.
Bytes n64b(uint32_t first = 0) {
    Bytes body;
    be(body, first, 4);
    be(body, 0x12345678, 4);
    body.resize(40, 0xEE);
    return chunk("N64b", body);
}

// Leaves the bytes in x.n64, so a test can go on to read the same file without writing it again.
int identify(const TempDir& dir, const Bytes& bytes) { return identifybytes(dir.file("x.n64"), bytes); }

TEST(N64Hybrid, ReadsTheEmbeddedAiffPastOtherChunks) {
    TempDir dir;
    EMBEDDED aiff(dir);
    // The 37-byte body makes the walk step by the exact size: XTRa starts at 48 and takes 45
    // bytes, so NATb sits at 93. Rounding up to an even offset would miss it.
    Bytes hybrid = cat({n64b(), chunk("XTRa", Bytes(37, 0x55)), chunk("NATb", aiff.file), chunk("TAIL", Bytes(8, 1))});
    ASSERT_EQ(identify(dir, hybrid), VORAL_FMT_N64HYBRID);
    READRESULT r;
    readas(dir.file("x.n64"), VORAL_FMT_N64HYBRID, &r);
    ASSERT_TRUE(r.info && r.read) << r.error;
    const STIMBRE& t = r.sinfo->timbre[0];
    EXPECT_EQ(t.numchannels, 2);
    EXPECT_EQ(t.samplerate, 16000);
    EXPECT_EQ(t.numsamples, 300);
    EXPECT_EQ(t.loopstart, 10);
    EXPECT_EQ(t.loopend, 250);
    EXPECT_EQ(interleaved(t), aiff.values);
}

TEST(N64Hybrid, Identification) {
    TempDir dir;
    EMBEDDED aiff(dir);
    Bytes good = cat({n64b(), chunk("NATb", aiff.file)});
    // Each rejected case breaks one condition: the length, the word at offset 8, or the first id.
    // The 300-byte cut falls inside the NATb body, which holds 1200 bytes of samples alone, so
    // identification must not require that chunk to be complete.
    struct CASE {
        const char* what;
        Bytes bytes;
        int format;
    } cases[] = {
        {"whole", good, VORAL_FMT_N64HYBRID},
        {"299 bytes", Bytes(good.begin(), good.begin() + 299), -1},
        {"300 bytes", Bytes(good.begin(), good.begin() + 300), VORAL_FMT_N64HYBRID},
        {"body word not 0", cat({n64b(1), chunk("NATb", aiff.file)}), -1},
        {"other first chunk", cat({chunk("N64c", Bytes(8, 0)), chunk("NATb", aiff.file)}), -1},
    };
    for (const CASE& c : cases) EXPECT_EQ(identify(dir, c.bytes), c.format) << c.what;
}

TEST(N64Hybrid, WithoutAnAiffFile) {
    TempDir dir;
    EMBEDDED aiff(dir);
    // The last case ends in a bare header claiming 0x7F000000 bytes, so stepping over it leads far
    // beyond the end of the file.
    struct CASE {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"no NATb chunk", cat({n64b(), chunk("XTRa", Bytes(400, 0))})},
        // a chunk of size 0 ends the walk before the AIFF file
        {"size 0 first", cat({n64b(), chunk("XTRa", {}), chunk("NATb", aiff.file)})},
        {"past the end", cat({n64b(), chunk("XTRa", Bytes(300, 0)), Bytes{'X', 'T', 'R', 'a', 0x7F, 0, 0, 0}})},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::writefile(dir.file("x.n64"), c.bytes);
        READRESULT r;
        readas(dir.file("x.n64"), VORAL_FMT_N64HYBRID, &r);
        ASSERT_EQ(r.opened, 1);
        // Info succeeds but gives no SINFO, so callers must test the pointer as well as the
        // result. The helper skips the read in that case, which is why the read is made by hand
        // below.
        EXPECT_EQ(r.info, 1);
        EXPECT_EQ(r.sinfo, nullptr);
        // asked to read anyway, it says there is nothing
        GFILE* file = gopen(dir.file("x.n64").c_str());
        SINSTANCE* instance = nullptr;
        ASSERT_EQ(VORAL_open(file, &instance, VORAL_FMT_N64HYBRID), 1);
        // Info supplied no SINFO to pass, so an empty one with zero samples stands in.
        SINFO* sinfo = makesinfo(1, 8000, SREP_S16B_INT, {});
        EXPECT_EQ(VORAL_read(instance, sinfo, 0), 0);
        EXPECT_STREQ(VORAL_lasterror(), "The N64/AIFF hybrid file holds no AIFF file.");
        VORAL_freesinfo(sinfo);
        EXPECT_EQ(VORAL_close(instance), 1);
        gclose(file);
    }
}

TEST(N64Hybrid, ElementsOtherThanZeroAndTheStoredWord) {
    TempDir dir;
    EMBEDDED aiff(dir);
    // the word at 8 is kept; only identification insists on 0
    testutil::writefile(dir.file("x.n64"), cat({n64b(0x0102), chunk("NATb", aiff.file)}));
    GFILE* file = gopen(dir.file("x.n64").c_str());
    SINSTANCE* instance = nullptr;
    // The format is named outright, so the nonzero word that would fail identification does not
    // matter here.
    ASSERT_EQ(VORAL_open(file, &instance, VORAL_FMT_N64HYBRID), 1);
    EXPECT_EQ(instance->numelements, 1);
    EXPECT_EQ(instance->bankversion, 0x0102);
    SINFO* sinfo = nullptr;
    EXPECT_EQ(VORAL_info(instance, &sinfo, 1), 0);
    EXPECT_STREQ(VORAL_lasterror(), "An attempt to get info from an element other than 0 was made.");
    EXPECT_EQ(sinfo, nullptr);
    ASSERT_EQ(VORAL_info(instance, &sinfo, 0), 1);
    ASSERT_NE(sinfo, nullptr);
    // Read checks the element for itself, even with a valid SINFO from element 0. The SINFO still
    // belongs to the caller after the failure.
    EXPECT_EQ(VORAL_read(instance, sinfo, 1), 0);
    EXPECT_STREQ(VORAL_lasterror(), "An attempt to read from an element other than 0 was made.");
    VORAL_freesinfo(sinfo);
    EXPECT_EQ(VORAL_close(instance), 1);
    gclose(file);
    // read only
    SINSTANCE* writer = nullptr;
    GFILE* out = gwopen(dir.file("y.n64").c_str());
    // Creation fails, so there is no instance to close, only the file.
    EXPECT_EQ(VORAL_create(out, &writer, VORAL_FMT_N64HYBRID), 0);
    gclose(out);
}

TEST(N64Hybrid, FailingAllocationsAndFileCalls) {
    TempDir dir;
    EMBEDDED aiff(dir);
    testutil::writefile(dir.file("x.n64"), cat({n64b(), chunk("XTRa", Bytes(300, 0)), chunk("NATb", aiff.file)}));
    // The file is written once, as the sweep only reads it. A run counts as a success only if both
    // info and read succeed, so the check can use the SINFO without testing it.
    readfailuresweep(
        [&](READRESULT* r, FAULTS faults) { readas(dir.file("x.n64"), VORAL_FMT_N64HYBRID, r, 0, faults); },
        {"Couldn't allocate memory for a SINSTANCE structure.", "Couldn't allocate memory for an SINFO structure.",
         "Couldn't allocate memory for audio samples.", "Couldn't allocate memory for compression state info.",
         "Couldn't read 16-bit samples from file.", "Couldn't find the COMM chunk in the AIFF file.",
         "Couldn't find the SSND chunk.", "Couldn't allocate memory for a marker chunk.",
         "AIFF file had a chunk of size zero.  Aborting.", "AIFF file had a COMM chunk too short for its fields.",
         "AIFF file had a MARK chunk larger than the file.", "The N64/AIFF hybrid file holds no AIFF file.",
         // a chunk header that cannot be read ends the walk as the file's
         // end does: info without a SINFO
         "No Error"},
        [&](const READRESULT& r) { EXPECT_EQ(interleaved(r.sinfo->timbre[0]), aiff.values); });
}

}  // namespace
