// The "PT" patch header reader and the bank element table, on headers
// built byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sound/codecs/n64/n64codec.h"
#include "sound/codecs/sampleexport.h"
#include "sound/formats/lum/patchreader.h"
#include "support/faultinject.h"
#include "support/gmem.h"
#include "tests/sound/codecs/adpcmsignal.h"
#include "tests/sound/codecs/n64signal.h"
#include "testutil/testutil.h"

namespace {

using bytes = std::vector<uint8_t>;

// `more` must be another vector than `to`, because insert may not take its range from the vector
// it grows.
void append(bytes& to, const bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// Low byte first: 300 (0x12C) becomes 2C 01 00 00.
void putle32(bytes& to, uint32_t value) {
    for (int i = 0; i < 4; ++i) to.push_back((uint8_t)(value >> (8 * i)));
}

// High byte first: 300 becomes 00 00 01 2C, the order in which the record values are stored.
void putbe32(bytes& to, uint32_t value) {
    for (int i = 3; i >= 0; --i) to.push_back((uint8_t)(value >> (8 * i)));
}

// A 4-byte relative-offset record whose target is `target`: the reader
// resolves it against the position of its first value byte.
void putreference(bytes& to, int tag, int32_t target) {
    // The tag and the length byte go in before the offset is worked out, so that `to.size()` in
    // the last step is already the position of the first value byte. With 7 bytes in `to` and
    // target 20, the size is then 9 and the stored offset 11. A target behind that position gives
    // a negative offset, stored as its two's complement.
    to.push_back((uint8_t)tag);
    to.push_back(4);
    putbe32(to, (uint32_t)(target - (int32_t)to.size()));
}

// Owns one open file, the instance on it and the SINFO last read from it. Null means nothing is
// held, and each new `open` gives back the earlier set, so a test may read several headers in a
// row. Pointers and references into `sinfo` do not outlive the next `header` or `open` call.
class PatchReader : public ::testing::Test {
protected:
    testutil::TempDir dir;
    GFILE* file = nullptr;
    SINSTANCE* instance = nullptr;
    SINFO* sinfo = nullptr;

    // Returns void because the ASSERT macros need that. The release comes first since every call
    // writes the same file name again and overwrites the three pointers.
    void open(const bytes& contents, int format) {
        release();
        std::string path = dir.file("patch.bin");
        testutil::writefile(path, contents);
        file = gopen(path.c_str());
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(openpatch(&instance, file), 1);
        // openpatch is not told the format, so it is set here, before a header is read.
        instance->format = format;
    }

    // Reads the header at 0 of a PC (format pcstream) or PSX file.
    int header(const bytes& contents, int platform = PATCH_PC, int bigendian = 0) {
        // Every platform other than PATCH_PC gets the PSX patch format, PATCH_N64 included. A test
        // that needs the N64 format calls `open` itself.
        open(contents, platform == PATCH_PC ? VORAL_FMT_PCSTREAM : VORAL_FMT_PSXPATCH);
        return readpatchheader(instance, &sinfo, platform, bigendian, 0);
    }

    // Works backwards from the order of acquisition: the SINFO, then the instance, then the file
    // the instance reads. The null checks and resets make a second call harmless, as when TearDown
    // follows a failed `open`.
    void release() {
        if (sinfo) VORAL_freesinfo(sinfo);
        sinfo = nullptr;
        if (instance) closepatch(instance);
        instance = nullptr;
        if (file) gclose(file);
        file = nullptr;
    }

    // Runs after a failed ASSERT too, and before the members are destroyed, so the file is closed
    // while `dir` still exists.
    void TearDown() override { release(); }
};

TEST_F(PatchReader, EmptyHeaderGivesOneTimbreOfDefaults) {
    // After the magic come the platform code (0 for PC) and the flags; tag 255 then ends the
    // header before any record, so every value checked below is a default.
    ASSERT_EQ(header({'P', 'T', 0, 0, 255}), 1);
    ASSERT_NE(sinfo, nullptr);
    EXPECT_EQ(sinfo->numtimbres, 1);
    const STIMBRE& t = sinfo->timbre[0];
    EXPECT_EQ(t.numchannels, 1);
    EXPECT_EQ(t.samplerate, 22050);
    EXPECT_EQ(t.numsamples, 0);
    EXPECT_EQ(t.loopstart, -1);
    EXPECT_EQ(t.loopend, -1);
    EXPECT_EQ(t.samplerep, SREP_S16L_BLK);  // 16 bits, no compression, for the PC stream's list
    EXPECT_EQ(t.param2, 127);
    EXPECT_EQ(t.param5, -1);
    EXPECT_EQ(t.param7, 60);
    EXPECT_EQ(t.param8, -1);
    EXPECT_EQ(t.param37, 1);
    EXPECT_EQ(t.numenvpoints, 1);
    EXPECT_EQ(t.directrep, 0);
    // An exact comparison is fine here, as 15 has an exact float form.
    EXPECT_EQ(sinfo->chunkrate, 15.0f);

    // This call frees the first SINFO, so `t` must not be used from here on.
    ASSERT_EQ(header({'P', 'T', 1, 0, 255}, PATCH_PSX), 1);
    EXPECT_EQ(sinfo->timbre[0].samplerep, SREP_VAG_BLK);
}

TEST_F(PatchReader, ValueRecordsAreSignExtendedBigEndian) {
    // Each record is a tag, a length and that many value bytes, the first of which carries the
    // sign. AC 44 in two bytes is therefore 44100 - 65536 = -21436, and a rate of 44100 needs a
    // leading zero byte and length 3. A length of 0 gives the value 0.
    struct {
        bytes record;
        // A pointer to member lets one loop check different fields; it fits int32_t fields only.
        int32_t STIMBRE::*field;
        int32_t expected;
    } cases[] = {
        {{0x85, 0x02, 0x01, 0x00}, &STIMBRE::numsamples, 256},
        {{0x85, 0x01, 0xFF}, &STIMBRE::numsamples, -1},
        {{0x85, 0x03, 0xFF, 0xFF, 0xFE}, &STIMBRE::numsamples, -2},
        {{0x85, 0x03, 0x7F, 0xFF, 0x00}, &STIMBRE::numsamples, 0x7FFF00},
        {{0x85, 0x04, 0x80, 0x00, 0x00, 0x00}, &STIMBRE::numsamples, INT32_MIN},
        {{0x85, 0x00}, &STIMBRE::numsamples, 0},
        {{0x84, 0x02, 0xAC, 0x44}, &STIMBRE::samplerate, -21436},
        {{0x84, 0x03, 0x00, 0xAC, 0x44}, &STIMBRE::samplerate, 44100},
        {{0x86, 0x04, 0x00, 0x00, 0x01, 0x00}, &STIMBRE::loopstart, 256},
        {{0x88, 0x02, 0x12, 0x34}, &STIMBRE::dataoffset, 0x1234},
        {{0x05, 0x01, 0x80}, &STIMBRE::param5, -128},
    };
    for (const auto& c : cases) {
        bytes contents = {'P', 'T', 0, 0};
        append(contents, c.record);
        contents.push_back(255);
        ASSERT_EQ(header(contents), 1);
        // The `.*` operator binds more loosely than `.`, so this reads the member that `c.field`
        // selects in timbre 0.
        EXPECT_EQ(sinfo->timbre[0].*c.field, c.expected) << "record of " << c.record.size() << " bytes";
    }
}

TEST_F(PatchReader, NarrowFieldsKeepTheLowBits) {
    // All records sit in one header, so a record that took too many or too few bytes would also
    // upset those after it. FF 38 is 65336 - 65536 = -200, while 0x145 and 0x109 lose their upper
    // byte and leave 0x45 and 9.
    bytes contents = {'P',  'T',  0,    0,    0x13, 0x01, 0x64,  // reverb 100
                      0x10, 0x02, 0xFF, 0x38,                    // param16 -200
                      0x07, 0x02, 0x01, 0x45,                    // param7 0x145 -> 0x45
                      0x80, 0x01, 0x01,                          // directrep 1
                      0xA0, 0x02, 0x01, 0x09,                    // samplerep 0x109 -> 9
                      0x92, 0x01, 0x02,                          // method3d 2
                      0x24, 0x02, 0x12, 0x34,                    // bank parameter 36
                      255};
    ASSERT_EQ(header(contents), 1);
    const STIMBRE& t = sinfo->timbre[0];
    EXPECT_EQ(t.reverb, 100);
    EXPECT_EQ(t.param16, -200);
    EXPECT_EQ(t.param7, 0x45);
    EXPECT_EQ(t.directrep, 1);
    EXPECT_EQ(t.samplerep, 9);
    EXPECT_EQ(t.method3d, 2);
    // Tag 0x24 (36) lands in the SINFO rather than in the timbre, and keeps both of its bytes.
    EXPECT_EQ(sinfo->bankparam36, 0x1234);
}

TEST_F(PatchReader, LongRecordsAreSkippedExceptTheLoopRecord) {
    // Tag 0x8D with length 12 is the loop record: its first two words are the loop start and end,
    // which the reader keeps although the record is longer than a plain value.
    bytes contents = {'P', 'T', 0, 0, 0x8D, 0x0C};
    putbe32(contents, 1000);
    putbe32(contents, 5000);
    putbe32(contents, 0xFFFFFFFF);
    // a block record with a 4-byte length, then one with a short length
    append(contents, {0x98, 0xFF, 0x00, 0x00, 0x01, 0x2C});
    // A length byte of 0xFF says that the real length follows in four bytes, here 0x12C = 300. The
    // filler is 0x85, the tag of numsamples, so a skip that stopped short would take filler for
    // records.
    contents.insert(contents.end(), 300, 0x85);
    append(contents, {0x99, 0x05, 0x85, 0x85, 0x85, 0x85, 0x85});
    append(contents, {0x85, 0x01, 0x10, 255});
    ASSERT_EQ(header(contents), 1);
    EXPECT_EQ(sinfo->timbre[0].loopstart, 1000);
    EXPECT_EQ(sinfo->timbre[0].loopend, 5000);
    // The 16 comes from the last record, which is reached only if both block records were skipped
    // to their exact ends.
    EXPECT_EQ(sinfo->timbre[0].numsamples, 16);
}

TEST_F(PatchReader, FlagsBitOneSkipsFourMorePreambleBytes) {
    // The four bytes after the flags look like a numsamples record of 0x22. A reader that ignored
    // the flag would parse them as records instead of starting at the 0x33 one.
    ASSERT_EQ(header({'P', 'T', 0, 2, 0x85, 0x01, 0x22, 0x00, 0x85, 0x01, 0x33, 255}), 1);
    EXPECT_EQ(sinfo->timbre[0].numsamples, 0x33);
}

TEST_F(PatchReader, EnvelopeInEitherByteOrder) {
    for (int bigendian = 0; bigendian < 2; ++bigendian) {
        bytes contents = {'P', 'T', 0, 0, 0x09, 0x01, 0x02};
        // The record and its offset stay big-endian in both runs; only the envelope data it points
        // to follows `bigendian`.
        putreference(contents, 25, 20);
        contents.push_back(255);
        // Pads the 14 header bytes up to 20, so that the first value lands on the reference's
        // target.
        contents.resize(20, 0);
        // Two points of time and level, 8 bytes each. 0x12345678 reads differently in the wrong
        // byte order, and 0xFFFFFFFE shows that levels are signed.
        for (uint32_t value : {100u, 127u, 0x12345678u, 0xFFFFFFFEu}) {
            if (bigendian)
                putbe32(contents, value);
            else
                putle32(contents, value);
        }
        ASSERT_EQ(header(contents, PATCH_PC, bigendian), 1);
        const STIMBRE& t = sinfo->timbre[0];
        EXPECT_EQ(t.numenvpoints, 2);
        EXPECT_EQ(t.envelope[0].time, 100);
        EXPECT_EQ(t.envelope[0].level, 127);
        EXPECT_EQ(t.envelope[1].time, 0x12345678);
        EXPECT_EQ(t.envelope[1].level, -2);
    }
}

TEST_F(PatchReader, EnvelopeCountMattersOnlyWhenAnEnvelopeIsRead) {
    // With no envelope record the count is merely stored, so even 9 passes.
    ASSERT_EQ(header({'P', 'T', 0, 0, 0x09, 0x01, 0x09, 255}), 1);
    EXPECT_EQ(sinfo->timbre[0].numenvpoints, 9);

    bytes contents = {'P', 'T', 0, 0, 0x09, 0x01, 0x09};
    putreference(contents, 25, 16);
    contents.push_back(255);
    // All nine points of 8 bytes are present, so the failure comes from the count and not from a
    // short read.
    contents.resize(16 + 72, 0);
    EXPECT_EQ(header(contents), 0);
    EXPECT_EQ(sinfo, nullptr);
    EXPECT_STREQ(VORAL_lasterror(), "Envelope array to small for storage.");
}

TEST_F(PatchReader, EnvelopeFailures) {
    bytes beyond = {'P', 'T', 0, 0};
    // The file is 11 bytes long, so the target lies far past its end and the seek itself fails.
    putreference(beyond, 25, 5000);
    beyond.push_back(255);
    EXPECT_EQ(header(beyond), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't seek to envelope offset.");

    bytes shortenvelope = {'P', 'T', 0, 0, 0x09, 0x01, 0x02};
    putreference(shortenvelope, 25, 16);
    shortenvelope.push_back(255);
    // Two points need 16 bytes and only 12 follow the target: the seek succeeds and the read
    // fails.
    shortenvelope.resize(16 + 12, 0);
    EXPECT_EQ(header(shortenvelope), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't read envelope.");
}

TEST_F(PatchReader, TimbresSharePreviousEnvelopeAndPositions) {
    // timbre 0: envelope and two tracks of s16l_blk data; timbre 1: neither
    bytes contents = {'P', 'T', 0, 0, 0x09, 0x01, 0x01};
    // The layout is fixed by hand: the envelope point takes 64 to 71, track 0 starts at 72 and,
    // with three 2-byte samples, track 1 starts at 78. Moving one means changing the positions in
    // the records below.
    putreference(contents, 25, 64);
    append(contents, {0x80, 0x01, 0x01, 0xA0, 0x01, 0x08, 0x85, 0x01, 0x03, 0x82, 0x01, 0x02});
    // Tags 0x88 and 0x89 hold the positions of tracks 0 and 1. Tag 254 ends this timbre and
    // announces another, where 255 would end the header.
    append(contents, {0x88, 0x01, 72, 0x89, 0x01, 78, 254});
    append(contents, {0x80, 0x01, 0x01, 0xA0, 0x01, 0x08, 0x85, 0x01, 0x03, 0x82, 0x01, 0x02, 255});
    contents.resize(64, 0);
    putle32(contents, 42);
    putle32(contents, 99);
    append(contents, {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x10, 0x00, 0x20, 0x00, 0x30, 0x00});
    ASSERT_EQ(header(contents), 1);
    ASSERT_EQ(sinfo->numtimbres, 2);
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(sinfo->timbre[n].envelope[0].time, 42);
        EXPECT_EQ(sinfo->timbre[n].envelope[0].level, 99);
    }

    // One call fills the samples of both timbres; timbre 1 gets the same values since it takes
    // over the positions of timbre 0.
    ASSERT_EQ(readpatchsamples(instance, sinfo, 0), 1);
    const int16_t expected[2][3] = {{1, -1, -32768}, {16, 32, 48}};
    for (int n = 0; n < 2; ++n) {
        for (int t = 0; t < 2; ++t) {
            for (int i = 0; i < 3; ++i) EXPECT_EQ(sinfo->timbre[n].samples[t][i], expected[t][i]);
        }
    }
}

// An N64 patch of two n64_blk tracks as the N64 writer lays it out: loop
// records carrying each track's loop state, codebook records 143 and 144,
// then the frames of each track.
struct N64PATCH {
    // Encodes two tracks to memory, then builds the header around the result. The export leaves
    // the codebooks and loop states in `timbre`, so it must run before the records are put
    // together.
    N64PATCH() {
        // The two signals differ, so that frames or a codebook given to the wrong track would show
        // in the decoded samples.
        tracks[0] = adpcmtest::musiclike(1000, 3);
        tracks[1] = n64test::square(1000, 37);
        VORAL_initsound(&timbre);
        timbre.samplerep = SREP_N64_BLK;
        timbre.numchannels = 2;
        timbre.numsamples = 1000;
        timbre.loopstart = 200;
        timbre.loopend = 999;
        // These pointers lead into `tracks`, which owns the samples; the destructor must not free
        // them.
        for (int t = 0; t < 2; t++) timbre.samples[t] = tracks[t].data();
        SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
        VORAL_allocstates(states);
        for (SCOMPSTATE* state : states) {
            state->vagloopstart = 200;
            state->vagloopend = 999;
        }
        int32_t offsets[VORAL_MAXTRACKS] = {};
        uint8_t* block = nullptr;
        int32_t size = exporttomemory(&block, 1000, 0, states, offsets, &timbre);
        // The block belongs to the caller of the export, so its bytes are copied before it is
        // freed.
        data.assign(block, block + size);
        gfree(block);
        VORAL_freestates(states);

        // Platform code 2 with flags 2, hence the four extra preamble bytes before the first
        // record.
        contents = {'P', 'T', 2, 2, 0, 0, 0, 0};
        append(contents, {0x85, 0x02, 0x03, 0xE8, 0x82, 0x01, 0x02, 0x80, 0x01, 0x01, 0xA0, 0x01, 0x06});
        // Remembers where the two position records start. Their values stay zero for now, because
        // the frames begin after the codebooks, whose end is not known yet.
        size_t positions = contents.size();
        append(contents, {0x88, 0x04, 0, 0, 0, 0, 0x89, 0x04, 0, 0, 0, 0});
        for (int t = 0; t < 2; t++) {
            // Length 44 is three words of 4 bytes plus the 32 bytes of loop state. Both records
            // carry the same tag, so their order alone ties them to track 0 and track 1.
            append(contents, {0x8D, 44});
            putbe32(contents, 200);
            putbe32(contents, 999);
            putbe32(contents, 0xFFFFFFFF);
            contents.insert(contents.end(), timbre.loopstate[t], timbre.loopstate[t] + 32);
        }
        for (int t = 0; t < 2; t++) {
            // Length 136 is two words, the order 2 and the 4 predictors, plus 128 bytes of
            // codebook: 4 predictors x 2 x 8 values of 2 bytes. Here the tag names the track.
            append(contents, {(uint8_t)(0x8F + t), 136});
            putbe32(contents, 2);
            putbe32(contents, 4);
            contents.insert(contents.end(), timbre.book[t], timbre.book[t] + 128);
        }
        contents.push_back(255);
        uint32_t start = (uint32_t)contents.size();
        for (int t = 0; t < 2; t++) {
            uint32_t at = start + (uint32_t)t * 567;
            // Fills in the zeros left above, high byte first. Each position record is 6 bytes, and
            // the 2 steps over its tag and length. The header is 402 bytes, so the tracks start at
            // 402 and 969.
            for (int i = 0; i < 4; i++) contents[positions + 2 + 6 * t + i] = (uint8_t)(at >> (24 - 8 * i));
        }
        append(contents, data);
    }
    // Frees what the export allocated in `timbre`. A copy of this struct would free the same
    // blocks again, so keep it to one object.
    ~N64PATCH() {
        for (int t = 0; t < 2; t++) {
            gfree(timbre.book[t]);
            gfree(timbre.loopstate[t]);
        }
    }
    std::vector<int16_t> tracks[2];
    STIMBRE timbre;
    bytes data, contents;
};

TEST_F(PatchReader, N64TracksDecodeWithTheirCodebooks) {
    N64PATCH patch;
    // The header is built with 567 bytes per track: 1000 samples need 63 frames of 16, at 9 bytes
    // each. If this size changes, the second track's position is wrong.
    ASSERT_EQ(patch.data.size(), 2u * 567);
    ASSERT_EQ(header(patch.contents, PATCH_N64, 1), 1);
    const STIMBRE& t = sinfo->timbre[0];
    ASSERT_EQ(t.samplerep, SREP_N64_BLK);
    EXPECT_EQ(t.loopstart, 200);
    EXPECT_EQ(t.loopend, 999);
    for (int n = 0; n < 2; n++) {
        EXPECT_EQ(t.bookorder[n], 2);
        EXPECT_EQ(t.booknpred[n], 4);
        ASSERT_EQ(t.booksize[n], 128);
        EXPECT_EQ(bytes(t.book[n], t.book[n] + 128), bytes(patch.timbre.book[n], patch.timbre.book[n] + 128));
        ASSERT_EQ(t.loopstatesize[n], 32);
        EXPECT_EQ(bytes(t.loopstate[n], t.loopstate[n] + 32),
                  bytes(patch.timbre.loopstate[n], patch.timbre.loopstate[n] + 32));
    }
    ASSERT_EQ(readpatchsamples(instance, sinfo, 0), 1);
    for (int n = 0; n < 2; n++) {
        int16_t book[64];
        // The codebook is kept as the file's big-endian bytes, so each pair is joined into a
        // 16-bit value by hand.
        for (int i = 0; i < 64; i++) book[i] = (int16_t)(t.book[n][2 * i] << 8 | t.book[n][2 * i + 1]);
        N64TABLES* tables = (N64TABLES*)galloc(sizeof(N64TABLES));
        n64tablesfrombook(book, 4, tables);
        // The coding is lossy, so the samples can't be compared with the original track. The
        // expected values come from encoding and decoding that track again with tables made from
        // the codebook that was read.
        n64test::ROUNDTRIP r = n64test::roundtrip(patch.tracks[n], tables);
        n64freetables(tables);
        EXPECT_EQ(std::vector<int16_t>(t.samples[n], t.samples[n] + 1000), r.decoded) << n;
    }
}

TEST_F(PatchReader, N64RecordFailuresReleaseWhatWasRead) {
    N64PATCH patch;
    // cut inside the second codebook record
    bytes cut(patch.contents.begin(), patch.contents.begin() + 8 + 13 + 12 + 2 * 46 + 138 + 60);
    EXPECT_EQ(header(cut, PATCH_N64, 1), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't read from file.");
    // a one-track timbre with a second track's codebook and loop state
    bytes mono(patch.contents);
    // Offset 12 is the tag of the channel record, after 8 preamble bytes and the 4-byte sample
    // count record. With tag 1 there, the header has no channel record left and the timbre stays
    // at the default of one channel.
    mono[12] = 1;
    ASSERT_EQ(header(mono, PATCH_N64, 1), 1);
    EXPECT_EQ(sinfo->timbre[0].book[1], nullptr);
    EXPECT_EQ(sinfo->timbre[0].loopstate[1], nullptr);
    // Lets a later allocation fail on each turn until the header is read whole, which has to
    // happen by n = 10.
    for (int n = 0;; n++) {
        // The file is opened before the fault is armed, and the fault is reset right after the
        // read, so that only allocations of readpatchheader fail.
        open(patch.contents, VORAL_FMT_N64PATCH);
        gfault_allocfailafter(n);
        int result = readpatchheader(instance, &sinfo, PATCH_N64, 1, 0);
        gfault_reset();
        if (result) break;
        ASSERT_LT(n, 10);
    }
}

TEST_F(PatchReader, ScalingTables) {
    bytes contents = {'P', 'T', 0, 0};
    putreference(contents, 18, 32);
    putreference(contents, 32, 32 + 128);
    contents.push_back(255);
    contents.resize(32, 0);
    // Each byte equals its index, so table 18 must hold 0 to 127 and table 32, which starts 128
    // bytes later, 128 to 255. An offset wrong by one byte would show at once.
    for (int i = 0; i < 256; ++i) contents.push_back((uint8_t)i);
    ASSERT_EQ(header(contents), 1);
    ASSERT_NE(sinfo->timbre[0].scaletable18, nullptr);
    ASSERT_NE(sinfo->timbre[0].scaletable32, nullptr);
    // No record names table 21, so its pointer stays null.
    EXPECT_EQ(sinfo->timbre[0].scaletable21, nullptr);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(sinfo->timbre[0].scaletable18[i], i);
        EXPECT_EQ(sinfo->timbre[0].scaletable32[i], 128 + i);
    }
}

TEST_F(PatchReader, ScalingTableFailures) {
    bytes twice = {'P', 'T', 0, 0};
    putreference(twice, 18, 32);
    putreference(twice, 18, 32);
    twice.push_back(255);
    // The table is there in full, so the second record can fail only for being a duplicate.
    twice.resize(32 + 128, 7);
    EXPECT_EQ(header(twice), 0);
    EXPECT_EQ(sinfo, nullptr);
    EXPECT_STREQ(VORAL_lasterror(), "Scaling table is already allocated.");

    bytes beyond = {'P', 'T', 0, 0};
    putreference(beyond, 21, 4000);
    beyond.push_back(255);
    EXPECT_EQ(header(beyond), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't seek to scaling table.");

    bytes atend = {'P', 'T', 0, 0};
    // The file is 11 bytes long, so the target is its very end: the seek is accepted and the read
    // finds nothing.
    putreference(atend, 23, 11);
    atend.push_back(255);
    EXPECT_EQ(header(atend), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't read scaling table.");
}

TEST_F(PatchReader, ThirtyTwoTimbresFitAndTheThirtyThirdFails) {
    bytes contents = {'P', 'T', 0, 0};
    // Each of the 31 timbres is closed by 254, so `contents` always ends with a further timbre
    // begun; both cases below continue from that point.
    for (int n = 0; n < 31; ++n) append(contents, {0x13, 0x01, (uint8_t)n, 254});
    bytes fits = contents;
    append(fits, {0x13, 0x01, 31, 255});
    ASSERT_EQ(header(fits), 1);
    ASSERT_EQ(sinfo->numtimbres, 32);
    EXPECT_EQ(sinfo->timbre[31].reverb, 31);

    // the 32nd timbre's scaling table must not leak when the 33rd fails
    bytes toomany = contents;
    // Points back to the start of the file, an offset of -130, so the table is read from the
    // header's own first 128 bytes and no padding is needed.
    putreference(toomany, 18, 0);
    // The 254 ends timbre 32 and asks for one more, which is where the read has to stop.
    append(toomany, {254, 255});
    EXPECT_EQ(header(toomany), 0);
    EXPECT_EQ(sinfo, nullptr);
    EXPECT_STREQ(VORAL_lasterror(), "Patch header holds more than 32 timbres.");
}

TEST_F(PatchReader, TruncatedHeadersFailToRead) {
    // Each header breaks off at another point: before a tag, after a tag, inside a value, inside a
    // 4-byte length, inside a skipped record, inside the loop record, and after a 254 with no
    // timbre behind it.
    const bytes cases[] = {
        {'P', 'T', 0, 0},
        {'P', 'T', 0, 0, 0x85},
        {'P', 'T', 0, 0, 0x85, 0x02, 0x01},
        {'P', 'T', 0, 0, 0x85, 0xFF, 0x00, 0x00},
        {'P', 'T', 0, 0, 0x98, 0x20, 1, 2, 3, 255},
        {'P', 'T', 0, 0, 0x8D, 0x10, 0, 0, 0, 1, 0, 0, 0, 2, 255},
        {'P', 'T', 0, 0, 0x13, 0x01, 0x05, 254},
    };
    for (const bytes& contents : cases) {
        EXPECT_EQ(header(contents), 0) << contents.size() << " bytes";
        EXPECT_EQ(sinfo, nullptr);
        EXPECT_STREQ(VORAL_lasterror(), "Couldn't read from file.");
    }
}

TEST_F(PatchReader, PlatformCodes) {
    // The header is well formed; the platform alone makes the read fail.
    open({'P', 'T', 3, 0, 255}, VORAL_FMT_PCSTREAM);
    EXPECT_EQ(readpatchheader(instance, &sinfo, PATCH_MAC, 1, 0), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Platform not supported in resettimbre.");

    // Values are indexed by tag, so 160 is the 0xA0 record that sets samplerep elsewhere in these
    // tests.
    TIMBRETAGS record;
    ASSERT_EQ(resettimbre(&record, PATCH_N64), 1);
    EXPECT_EQ(record.value[131], 5);
    EXPECT_EQ(record.value[160], SREP_N64_BLK);
    ASSERT_EQ(resettimbre(&record, PATCH_PSX), 1);
    EXPECT_EQ(record.value[131], 6);
    EXPECT_EQ(record.value[160], SREP_VAG_BLK);
}

TEST_F(PatchReader, PatchIdentification) {
    open({'P', 'T', 1, 0, 255}, VORAL_FMT_PSXPATCH);
    // A match scores 100 and anything else 0. The platform byte has to agree as well as the magic.
    EXPECT_EQ(ispatch(file, PATCH_PSX), 100);
    EXPECT_EQ(ispatch(file, PATCH_PC), 0);
    open({'P', 'X', 0, 0, 255}, VORAL_FMT_PCSTREAM);
    EXPECT_EQ(ispatch(file, PATCH_PC), 0);
}

TEST_F(PatchReader, SampleCountsBeyondTheFileAreRefused) {
    bytes contents = {'P', 'T', 0, 0, 0x80, 0x01, 0x01, 0xA0, 0x01, 0x08, 0x85, 0x04, 0x10, 0x00, 0x00, 0x00, 255};
    // Reading the header accepts any count, here 0x10000000; readpatch is the one that measures it
    // against the file.
    ASSERT_EQ(header(contents), 1);
    EXPECT_EQ(readpatch(instance, sinfo), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Sample count 268435456 is more than the file can hold.");

    bytes channels = {'P', 'T', 0, 0, 0x82, 0x01, 0x05, 255};
    ASSERT_EQ(header(channels), 1);
    EXPECT_EQ(readpatch(instance, sinfo), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Invalid number of channels 5.");
}

// Silent VoxPak frames take 25 bytes for 432 samples, far more samples per
// byte than any other representation.
TEST_F(PatchReader, VoxPakSampleCountsMayExceedThePcmBound) {
    open(bytes(100, 0), VORAL_FMT_PCSTREAM);
    STIMBRE timbre;
    memset(&timbre, 0, sizeof timbre);
    timbre.numchannels = 1;
    timbre.samplerep = SREP_VP_BLK;
    // 100 bytes hold four frames of 25, so 1728 samples are possible. As 1801 is refused below,
    // the limit for this file lies from 1728 to 1800.
    timbre.numsamples = 4 * 432;
    EXPECT_EQ(checktimbreshape(file, &timbre), 1);
    timbre.numsamples = 1801;
    EXPECT_EQ(checktimbreshape(file, &timbre), 0);
    // The same count fails for another representation, so the wider bound is not given to all of
    // them.
    timbre.samplerep = SREP_QVXA_BLK;
    timbre.numsamples = 4 * 432;
    EXPECT_EQ(checktimbreshape(file, &timbre), 0);
}

// Bank "BNKl" version 2 with entries 0, 0, 12: element 2's header is at 32.
bytes littlebank() {
    // Byte 4 is the version and bytes 6 and 7 the element count. The entries follow at 12, 16 and
    // 20, each relative to its own position: 20 + 12 = 32, and 0 marks an empty element.
    bytes bank = {'B', 'N', 'K', 'l', 2, 0, 3, 0, 0, 0, 0, 0};
    putle32(bank, 0);
    putle32(bank, 0);
    putle32(bank, 12);
    bank.resize(32, 0);
    append(bank, {'P', 'T', 0, 0, 0x80, 0x01, 0x01, 0xA0, 0x01, 0x09, 0x85, 0x01, 0x04, 0x88, 0x01, 52, 255});
    // The sample position 52 in the element's header counts from the start of the bank, not from
    // the element.
    bank.resize(52, 0);
    append(bank, {0x01, 0x7F, 0x80, 0xFF});
    return bank;
}

TEST_F(PatchReader, BankElementsEmptyAbsentAndPresent) {
    open(littlebank(), VORAL_FMT_PCSTREAM);
    EXPECT_EQ(isbank(file, 0, PATCH_PC), 100);
    EXPECT_EQ(isbank(file, 1, PATCH_PC), 0);
    // The bank itself is valid, but its element carries platform code 0, so it is no PSX bank.
    EXPECT_EQ(isbank(file, 0, PATCH_PSX), 0);

    SINSTANCE* bank = nullptr;
    ASSERT_EQ(openbank(&bank, file, 0), 3);
    bank->format = VORAL_FMT_PCSTREAM;
    EXPECT_EQ(bank->numelements, 3);
    EXPECT_EQ(bank->bankversion, 2);
    EXPECT_EQ(bankelementoffset(bank, 2), 32);
    // Empty elements and indices outside the table are treated alike: offset 0, and an info call
    // that succeeds but leaves `sinfo` null. Callers must therefore check the pointer as well as
    // the result.
    for (int element : {0, 1, 3, -1}) {
        EXPECT_EQ(bankelementoffset(bank, element), 0);
        EXPECT_EQ(infobank(bank, &sinfo, element, PATCH_PC, 0), 1);
        EXPECT_EQ(sinfo, nullptr);
    }
    SINFO dummy;
    VORAL_initsinfo(&dummy);
    EXPECT_EQ(readbank(bank, &dummy, 0), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Can't read empty bank element.");

    ASSERT_EQ(infobank(bank, &sinfo, 2, PATCH_PC, 0), 1);
    ASSERT_NE(sinfo, nullptr);
    EXPECT_EQ(sinfo->timbre[0].samplerep, SREP_S8_BLK);
    ASSERT_EQ(readbank(bank, sinfo, 2), 1);
    // 8-bit samples become the high byte of 16-bit ones: 0x7F gives 127 x 256 = 32512 and 0x80
    // gives -32768.
    const int16_t expected[4] = {256, 32512, -32768, -256};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sinfo->timbre[0].samples[0][i], expected[i]);
    EXPECT_EQ(closepatch(bank), 1);
    EXPECT_EQ(closepatch(nullptr), 1);
}

// Opening a bank (which reads its element table), then the info and read
// of its element, with every allocation and every file operation failing
// in turn: each run fails with a message and releases what it took, or
// reads the samples whole.
TEST_F(PatchReader, BankOpenAndReadUnderFaults) {
    open(littlebank(), VORAL_FMT_PCSTREAM);
    for (int files = 0; files < 2; ++files) {
        bool done = false;
        int failures = 0;
        for (int32_t n = 0; n < 1000 && !done; ++n) {
            // Plants a known message, so a failure that reports nothing is noticed below.
            VORAL_reporterror("No Error");
            files ? gfault_filefailafter(n) : gfault_allocfailafter(n);
            SINSTANCE* bank = nullptr;
            SINFO* element = nullptr;
            bool ok = openbank(&bank, file, 0) == 3;
            ok = ok && infobank(bank, &element, 2, PATCH_PC, 0) == 1 && element;
            ok = ok && readbank(bank, element, 2) == 1;
            // Ends the faults before the checks and the releases, which have to work normally.
            gfault_reset();
            if (ok) {
                done = true;
                EXPECT_EQ(element->timbre[0].samples[0][1], 32512);
            } else {
                ++failures;
                EXPECT_STRNE(VORAL_lasterror(), "No Error") << n;
            }
            // Whichever step failed, a pointer that is not null is still owned here and has to be
            // released.
            if (element) VORAL_freesinfo(element);
            if (bank) {
                EXPECT_EQ(closepatch(bank), 1);
            }
        }
        EXPECT_TRUE(done);
        EXPECT_GT(failures, 1);
    }
}

TEST_F(PatchReader, BankHeaderVariants) {
    // version 4, big-endian: the entries start at 20
    bytes big = {'B', 'N', 'K', 'b', 4, 0, 0, 2};
    big.resize(20, 0);
    putbe32(big, 0);
    // The second entry is at 24, and 24 + 8 = 32.
    putbe32(big, 8);
    big.resize(32, 0);
    append(big, {'P', 'T', 2, 0, 255});
    open(big, VORAL_FMT_N64PATCH);
    EXPECT_EQ(isbank(file, 1, PATCH_N64), 100);
    SINSTANCE* bank = nullptr;
    ASSERT_EQ(openbank(&bank, file, 1), 2);
    EXPECT_EQ(bankelementoffset(bank, 1), 32);
    EXPECT_EQ(closepatch(bank), 1);

    // a count beyond the entries the file holds, and an entry reaching past
    // every file position: those elements are empty
    bytes cut = {'B', 'N', 'K', 'l', 2, 0, 0xFF, 0xFF, 0, 0, 0, 0};
    putle32(cut, 0xFFFFFFF0u);
    putle32(cut, 4);
    append(cut, {'P', 'T', 0, 0, 255});
    open(cut, VORAL_FMT_PCSTREAM);
    ASSERT_EQ(openbank(&bank, file, 0), 65535);
    EXPECT_EQ(bankelementoffset(bank, 0), 0);
    EXPECT_EQ(bankelementoffset(bank, 1), 20);
    // Element 2 is left out because its entry would sit at 20, where the patch header's own bytes
    // are. Entry 3 starts at 24, the last byte of the file, and does not fit.
    for (int element : {3, 65534}) EXPECT_EQ(bankelementoffset(bank, element), 0) << element;
    EXPECT_EQ(closepatch(bank), 1);

    bytes version3 = littlebank();
    version3[4] = 3;
    open(version3, VORAL_FMT_PCSTREAM);
    EXPECT_EQ(isbank(file, 0, PATCH_PC), 0);

    bytes empty = littlebank();
    empty[6] = 0;
    open(empty, VORAL_FMT_PCSTREAM);
    EXPECT_EQ(isbank(file, 0, PATCH_PC), 0);
    // A value that is neither null nor usable proves that openbank itself clears the pointer when
    // it fails.
    bank = reinterpret_cast<SINSTANCE*>(1);
    EXPECT_EQ(openbank(&bank, file, 0), 0);
    EXPECT_EQ(bank, nullptr);

    // all entries empty: the walk ends at the end of the file
    bytes noentries = {'B', 'N', 'K', 'l', 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    open(noentries, VORAL_FMT_PCSTREAM);
    EXPECT_EQ(isbank(file, 0, PATCH_PC), 0);
}

}  // namespace
