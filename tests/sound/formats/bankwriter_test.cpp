// The patch and bank writer: worked byte layouts, the shared lists, the
// failures, fault injection, and round trips through the patch reader.
#include "sound/formats/lum/bankwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sound/codecs/sampleexport.h"
#include "sound/formats/lum/patchreader.h"
#include "sound/formats/moduleparts.h"
#include "support/byteorder.h"
#include "support/faultinject.h"
#include "support/gmem.h"
#include "testutil/testutil.h"
#include "sound/formats/formattable.h"

namespace {

// A whole file in memory. Positions in the tests are byte offsets from its start.
typedef std::vector<uint8_t> Bytes;

// Numbers inside header records are big-endian even in a little-endian PC file: the worked example
// below stores data position 32 as 0, 0, 0, 32. That is why the record helpers use this and not
// order32.
uint32_t be32(const Bytes& b, size_t at) { return getbe(b.data() + at, 4); }

// For the fields outside the records, such as the bank header's element entries, which follow the
// byte order of the file itself.
uint32_t order32(const Bytes& b, size_t at, bool bigendian) {
    return bigendian ? getbe(b.data() + at, 4) : getle(b.data() + at, 4);
}

// One record of a written header, found by walking its bytes as a reader
// would: tag, length and where the value bytes start.
struct RECORD {
    int tag;
    // Count of value bytes, after the long form has been resolved. It excludes the tag and length
    // bytes.
    uint32_t length;
    size_t value;  // file position of the first value byte
    // Index of the timbre the record belongs to, counted by the 254 markers passed before it.
    int timbre;
    // Meant for values of at most four bytes; longer values such as blobs are compared through
    // `value` instead. An empty record reads as 0.
    int32_t number(const Bytes& b) const {
        uint32_t raw = length ? getbe(b.data() + value, (int)length) : 0;
        // Short values are sign-extended by flipping the sign bit and subtracting it. The single
        // byte 0xA0 gives (160 ^ 128) - 128 = -96. Four-byte values already fill the word, so the
        // final cast is enough. A field written as unsigned therefore comes back negative here
        // once its top bit is set.
        if (length > 0 && length < 4) {
            uint32_t sign = 1u << (8 * length - 1);
            raw = (raw ^ sign) - sign;
        }
        return (int32_t)raw;
    }
};

// The result of walkheader. Tests ask it which records are present as well as what they hold,
// because a value equal to its default is expressed by leaving the record out.
struct WALK {
    std::vector<RECORD> records;
    // The single-byte codes 252 to 255 in file order, the closing 255 included. Tests use them to
    // see where fill bytes were put.
    std::vector<std::pair<size_t, int>> markers;  // position, byte
    // Shared tables are expected to begin exactly here, so this position also shows whether the
    // header kept its planned length.
    size_t end = 0;                               // one past the 255
    // the records of `tag` in timbre order
    std::vector<RECORD> all(int tag) const {
        std::vector<RECORD> found;
        for (const RECORD& r : records)
            if (r.tag == tag) found.push_back(r);
        return found;
    }
    // Gives the first match, or nullptr when the timbre has no such record. The pointer refers
    // into `records`, so it must not outlive this WALK.
    const RECORD* find(int tag, int timbre = 0) const {
        for (const RECORD& r : records)
            if (r.tag == tag && r.timbre == timbre) return &r;
        return nullptr;
    }
};

// Parses the header that starts at `at` without using the reader, so a mistake made alike in
// writer and reader cannot hide. The marker and tag bytes are read with at(), so a header that
// lacks its 255 ends in an exception and not in a read past the buffer.
WALK walkheader(const Bytes& b, size_t at) {
    WALK walk;
    // Bit 2 of the fourth byte tells that a four-byte data start follows. A stand-alone patch has
    // it, so its records begin at 8; a patch inside a bank has 0 there and its records begin at 4.
    size_t p = at + ((b.at(at + 3) & 2) ? 8 : 4);
    int timbre = 0;
    for (;;) {
        int byte = b.at(p++);
        // Markers have no length byte, so the walk moves on by one. 254 begins the next timbre and
        // 255 ends the header; 252 and 253 are noted and passed over.
        if (byte >= 252) {
            walk.markers.push_back({p - 1, byte});
            if (byte == 254) ++timbre;
            if (byte == 255) break;
            continue;
        }
        uint32_t length = b.at(p++);
        // A length byte of 255 is an escape: the real length follows as four big-endian bytes. A
        // value of 300 bytes is thus introduced by 255, 0, 0, 1, 44.
        if (length == 255) {
            length = be32(b, p);
            p += 4;
        }
        walk.records.push_back({byte, length, p, timbre});
        p += length;
    }
    walk.end = p;
    return walk;
}

// A reference record's target, as the reader resolves it.
size_t target(const Bytes& b, const RECORD& r) { return r.value + (int32_t)be32(b, r.value); }

// The result comes from galloc and belongs to the caller, who releases it with VORAL_freesinfo or
// hands it on.
SINFO* newsinfo(int numtimbres) {
    SINFO* sinfo = (SINFO*)galloc(sizeof(SINFO));
    VORAL_initsinfo(sinfo);
    sinfo->numtimbres = (uint8_t)numtimbres;
    return sinfo;
}

// Gives timbre i `count` frames of `channels` tracks of a seeded tone.
void fill(STIMBRE* t, int channels, int32_t count, int samplerep, int seed, int rate = 22050) {
    // The format fields go in before VORAL_allocsamples, which gets nothing but the timbre and so
    // has to take the track and frame counts from it.
    t->numchannels = (int8_t)channels;
    t->numsamples = count;
    t->samplerep = (int8_t)samplerep;
    t->samplerate = rate;
    // ASSERT leaves only this function, not the test that called it, and requires the void return
    // type.
    ASSERT_EQ(VORAL_allocsamples(t), 0);
    // The seed changes both pitch and offset, and so does the track number. Different seeds
    // therefore give distinct sample blocks, equal arguments give identical ones that the writer
    // can share, and swapped or copied tracks show up.
    for (int c = 0; c < channels; ++c)
        for (int32_t i = 0; i < count; ++i)
            t->samples[c][i] = (int16_t)(9000 * std::sin(0.01 * (seed + 1) * (i + 1) * (c + 1)) + seed * 13 - c * 500);
}

uint8_t* newtable(int seed) {
    uint8_t* table = (uint8_t*)galloc(128);
    for (int i = 0; i < 128; ++i) table[i] = (uint8_t)(i * 3 + seed * 7);
    // The formula above repeats for seeds 256 apart, since only its low byte is kept. Storing the
    // seed in the first two bytes keeps such tables distinct: seeds 1 and 257 differ in byte 1,
    // which is 0 for one and 1 for the other.
    table[0] = (uint8_t)seed;
    table[1] = (uint8_t)(seed >> 8);
    return table;
}

// One sound to put in the bank at index `number`. The sinfo is borrowed: the tests keep it and
// release it after writing.
struct ELEMENT {
    int number;
    const SINFO* sinfo;
};

// Writes the elements with a fresh writer; the message of a failure is
// left in *error.
int writefile(const std::string& path, int platform, int kind, int bigendian, const std::vector<ELEMENT>& elements,
              std::string* error = nullptr) {
    // Resets the last message so that one left by an earlier write cannot pass for the result of
    // this one.
    VORAL_reporterror("No Error");
    GFILE* file = gwopen(path.c_str());
    EXPECT_NE(file, nullptr);
    SINSTANCE* instance = (SINSTANCE*)galloc(sizeof(SINSTANCE));
    memset(instance, 0, sizeof *instance);
    instance->file = file;
    instance->writer = newbankwriter();
    int result = 1;
    // A refused element does not end the loop. The remaining ones are still added and the bank is
    // still closed, which lets tests look at the file that a partly failed write leaves. If
    // several are refused, the last message stays.
    for (const ELEMENT& e : elements) {
        if (!VORALI_envaddsinfo(instance->writer, e.sinfo, e.number)) {
            result = 0;
            if (error) *error = VORAL_lasterror();
        }
    }
    // The close runs after a failed add too, and its message is used only if every add succeeded.
    // With element 512 alone, for instance, the caller gets the message about the range and not
    // whatever the close reports about a bank without patches. The instance is not touched after
    // this call; the file is still the test's to close.
    int closed = wclosebank(instance, bigendian, platform, kind);
    if (!closed && result && error) *error = VORAL_lasterror();
    gclose(file);
    return result && closed;
}

// A format table whose N64 patch slot exports s16b_blk, so that the reader
// takes a header's 16-bit PCM as blocks.
SABOUT* n64about(void) {
    return newmoduleabout({{}, {SREP_S16B_BLK}, {}, {SREP_S16B_BLK, SREP_N64_BLK}, 2, 3, "n64patch", "N64 patch"});
}
// Only the first slot is filled, so this module can answer what it exports and do nothing else.
// The bank and patch functions are called directly by the tests instead.
const VORALFORMAT n64stub = {n64about, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Reads element `element` (a patch when `bank` is false) with the reader,
// as the module of `format` would.
SINFO* readback(const std::string& path, int platform, bool bigendian, bool bank, int element, int format,
                std::string* error = nullptr) {
    const VORALFORMAT* table[VORAL_NUMFORMATS];
    // Starts from the real modules and replaces a single slot, so the other formats keep their own
    // export lists.
    for (int i = 0; i < VORAL_NUMFORMATS; ++i) table[i] = voralformats[i];
    table[VORAL_FMT_N64PATCH] = &n64stub;
    // The table is a local array, so the override has to be cleared before this function returns;
    // that happens right after the file is closed, on success and failure alike.
    VORALI_setformattable(table);
    GFILE* file = gopen(path.c_str());
    EXPECT_NE(file, nullptr);
    SINSTANCE* instance = nullptr;
    SINFO* sinfo = nullptr;
    // A bank is opened with its byte order, while a patch is told it only when its header is read
    // by infopatch.
    int ok = bank ? openbank(&instance, file, bigendian) : openpatch(&instance, file);
    if (ok) {
        // Must be set before the header is read, because the format decides which representations
        // the header's data may be taken as.
        instance->format = format;
        ok = bank ? infobank(instance, &sinfo, element, platform, bigendian)
                  : infopatch(instance, &sinfo, platform, bigendian);
        // The short-circuit order matters: samples are read only into a sinfo that the header step
        // really produced.
        ok = ok && sinfo && (bank ? readbank(instance, sinfo, element) : readpatch(instance, sinfo));
        closepatch(instance);
    }
    gclose(file);
    VORALI_setformattable(nullptr);
    // A failure while reading samples can leave a sinfo from the header step, so it is released
    // here. On success it passes to the caller, who must free it.
    if (!ok) {
        if (error) *error = VORAL_lasterror();
        if (sinfo) VORAL_freesinfo(sinfo);
        return nullptr;
    }
    return sinfo;
}

// Gives each test its own directory and output path and releases the sounds it made.
class BankWriter : public ::testing::Test {
protected:
    // Has to be declared before `path`, whose initializer calls it: members are initialized in
    // order of declaration.
    testutil::TempDir dir;
    std::string path = dir.file("out.bnk");
    std::vector<SINFO*> owned;
    // For sounds the fixture keeps. Anything handed over to the writer, or freed within the test,
    // is made with newsinfo instead, or it would be freed twice.
    SINFO* sinfo(int numtimbres) {
        owned.push_back(newsinfo(numtimbres));
        return owned.back();
    }
    // Runs also when an ASSERT has ended the test early, so no test needs its own cleanup for
    // these.
    void TearDown() override {
        for (SINFO* s : owned) VORAL_freesinfo(s);
    }
};

TEST_F(BankWriter, PcPatchOfOneMonoTimbreIsTheWorkedExample) {
    SINFO* s = sinfo(1);
    fill(&s->timbre[0], 1, 100, SREP_S16L_BLK, 3);
    ASSERT_EQ(writefile(path, PATCH_PC, BANK_KIND_PATCH, 0, {{0, s}}), 1);

    // The prefix is 'P', 'T', the platform, the flag 2 and the data start 32 in little-endian
    // order. After the 253 marker the records follow as tag, length, value: 0x85 holds the frame
    // count 0x64 = 100, and 0x88 holds the data position 32 in big-endian order. The 255 falls on
    // byte 30, and one zero brings the header to 32 bytes.
    Bytes expected = {'P',  'T',  0,    2,    32, 0, 0, 0,  253,  0x80, 0x01, 0x01, 0x85, 0x01, 0x64, 0xA0,
                      0x01, 0x08, 0x88, 0x04, 0,  0, 0, 32, 0x8A, 0x04, 0,    0,    0,    0,    255,  0};
    // Low byte first, as s16l_blk asks. 100 frames of two bytes after the 32-byte header give the
    // 232 bytes checked below.
    for (int32_t i = 0; i < 100; ++i) {
        expected.push_back((uint8_t)s->timbre[0].samples[0][i]);
        expected.push_back((uint8_t)(s->timbre[0].samples[0][i] >> 8));
    }
    ASSERT_EQ(expected.size(), 232u);
    EXPECT_EQ(testutil::readfile(path), expected);

    SINFO* back = readback(path, PATCH_PC, false, false, 0, VORAL_FMT_PCPATCH);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(memcmp(back->timbre[0].samples[0], s->timbre[0].samples[0], 200), 0);
    VORAL_freesinfo(back);
}

TEST_F(BankWriter, BankHeaderEntriesAndSharedSampleData) {
    // elements 0 and 2 with the same sound: one block, one data position
    SINFO* s = sinfo(1);
    fill(&s->timbre[0], 1, 300, SREP_QVXA_BLK, 1);
    // Leaving out element 1 makes a gap in the entry table, and using the same sinfo twice gives
    // the writer equal sample data to merge.
    ASSERT_EQ(writefile(path, PATCH_PC, BANK_KIND_BANK, 0, {{0, s}, {2, s}}), 1);
    Bytes b = testutil::readfile(path);
    ASSERT_GE(b.size(), 32u);
    // The fourth letter tells the byte order: 'l' here, and 'b' in the big-endian bank further
    // down.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), (Bytes{'B', 'N', 'K', 'l', 4, 0}));
    // The count is the highest element number plus one, not the number of elements written: 0 and
    // 2 give 3.
    EXPECT_EQ(getle(b.data() + 6, 2), 3u);
    uint32_t datastart = getle(b.data() + 8, 4);
    EXPECT_EQ(datastart % 8, 0u);
    // The header stores the length of the data area, which runs from the data start to the end of
    // the file.
    EXPECT_EQ(getle(b.data() + 12, 4), b.size() - datastart);
    EXPECT_EQ(getle(b.data() + 16, 4), 0u);
    EXPECT_EQ(getle(b.data() + 24, 4), 0u);  // element 1 not written
    // An entry holds the distance from its own position to the patch header, and entry i lies at
    // 20 + 4 * i. With three entries the table ends at 32, so entry 0 holds 12. A zero entry
    // stands for an element that is not there.
    size_t first = 20 + getle(b.data() + 20, 4), third = 28 + getle(b.data() + 28, 4);
    EXPECT_EQ(first, 32u);  // the 32-byte bank header is already aligned
    EXPECT_EQ(third % 4, 0u);
    // The zero flag byte means that this header has no data start of its own; the bank header
    // supplies it.
    EXPECT_EQ(Bytes(b.begin() + third, b.begin() + third + 4), (Bytes{'P', 'T', 0, 0}));
    WALK wa = walkheader(b, first), wc = walkheader(b, third);
    const RECORD* a = wa.find(TAG_DATA0);
    const RECORD* c = wc.find(TAG_DATA0);
    ASSERT_TRUE(a && c);
    // Data records hold positions from the start of the file, not from the data start, so two
    // elements that share a block hold the same number.
    EXPECT_EQ(a->number(b), (int32_t)datastart);
    EXPECT_EQ(c->number(b), (int32_t)datastart);
    // 300 frames: 11 blocks of 15 bytes, padded to 168
    EXPECT_EQ(b.size() - datastart, 168u);
}

TEST_F(BankWriter, EnvelopesAndTablesAreSharedAndDefaultsLeftOut) {
    SINFO* s = sinfo(3);
    for (int i = 0; i < 3; ++i) fill(&s->timbre[i], 1, 40, SREP_S8_BLK, i);
    // timbre 0 keeps the default envelope; 1 and 2 have the same three points
    for (int i = 1; i < 3; ++i) {
        // Both timbres get the same points, and each gets a table from its own newtable call.
        // Sharing must therefore come from comparing contents, since the pointers differ.
        s->timbre[i].numenvpoints = 3;
        s->timbre[i].envelope[0] = {10, 100};
        s->timbre[i].envelope[1] = {20, 50};
        s->timbre[i].envelope[2] = {-30, 0};
        s->timbre[i].scaletable21 = newtable(5);
    }
    s->timbre[2].scaletable32 = newtable(6);
    ASSERT_EQ(writefile(path, PATCH_PC, BANK_KIND_PATCH, 0, {{0, s}}), 1);
    Bytes b = testutil::readfile(path);
    WALK w = walkheader(b, 0);
    // The absent record is how a default envelope is stored.
    EXPECT_EQ(w.find(TAG_ENVELOPE, 0), nullptr);
    const RECORD* e1 = w.find(TAG_ENVELOPE, 1);
    const RECORD* e2 = w.find(TAG_ENVELOPE, 2);
    ASSERT_TRUE(e1 && e2);
    // The two records lie at different places and so hold different relative offsets; only the
    // resolved targets can be compared.
    EXPECT_EQ(target(b, *e1), target(b, *e2));
    EXPECT_EQ(target(b, *e1) % 4, 0u);
    // A point takes eight bytes, time and then level, so the third point's time is 16 bytes in.
    // Unlike record values, envelope words follow the byte order of the file.
    EXPECT_EQ((int32_t)getle(b.data() + target(b, *e1) + 16, 4), -30);
    const RECORD* t1 = w.find(TAG_SCALETABLE21, 1);
    const RECORD* t2 = w.find(TAG_SCALETABLE21, 2);
    const RECORD* t32 = w.find(TAG_SCALETABLE32, 2);
    ASSERT_TRUE(t1 && t2 && t32);
    EXPECT_EQ(target(b, *t1), target(b, *t2));
    // tables follow the header directly, in order of first appearance
    EXPECT_EQ(target(b, *t1), w.end);
    EXPECT_EQ(target(b, *t32), w.end + 128);
    // Two tables of 128 bytes come first, then the envelopes on the next multiple of 4. If the
    // header ended at 101, the tables would end at 357 and the envelope would start at 360.
    EXPECT_EQ(target(b, *e1), (w.end + 256 + 3) / 4 * 4);
    // the reader's inheritance: timbre 0 has no envelope record
    SINFO* back = readback(path, PATCH_PC, false, false, 0, VORAL_FMT_PCPATCH);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->timbre[1].envelope[2].time, -30);
    EXPECT_EQ(memcmp(back->timbre[2].scaletable32, s->timbre[2].scaletable32, 128), 0);
    VORAL_freesinfo(back);
}

TEST_F(BankWriter, RefusedWritesAndTheirMessages) {
    SINFO* s = sinfo(1);
    fill(&s->timbre[0], 1, 50, SREP_S16L_BLK, 0);
    SINFO* stereo3d = sinfo(1);
    fill(&stereo3d->timbre[0], 2, 50, SREP_S16L_BLK, 1);
    stereo3d->timbre[0].method3d = 1;
    // Has a channel and a representation but never gets samples, which is the one thing the writer
    // should object to.
    SINFO* empty = sinfo(1);
    empty->timbre[0].numchannels = 1;
    empty->timbre[0].samplerep = SREP_S16L_BLK;

    struct {
        std::vector<ELEMENT> elements;
        int platform;
        const char* message;
    } cases[] = {
        {{{512, s}}, PATCH_PC, "LUM bank valid elements are 0..511. 512 is invalid."},
        {{{-1, s}}, PATCH_PC, "LUM bank valid elements are 0..511. -1 is invalid."},
        {{{3, s}, {3, s}}, PATCH_PC, "An attempt to write to the same sinfo index was made."},
        {{}, PATCH_PC, "No patches in bank to write."},
        {{{0, s}}, 4, "Unsupported bank platform in wclosebank."},
        {{{0, empty}}, PATCH_PC, "The sound to write has no sample data."},
    };
    // Every case has to fail with its own message, whether the refusal comes from adding an
    // element or from closing the bank.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(writefile(path, c.platform, BANK_KIND_BANK, 0, c.elements, &error), 0) << c.message;
        EXPECT_EQ(error, c.message);
    }
    // nothing is written when no element is
    EXPECT_TRUE(testutil::readfile(path).empty());

    // a refused element stays out of the file
    std::string error;
    // The empty element is refused while it is being added, so the close sees element 0 alone and
    // writes a count of 1.
    EXPECT_EQ(writefile(path, PATCH_PC, BANK_KIND_BANK, 0, {{0, s}, {2, empty}}, &error), 0);
    Bytes b = testutil::readfile(path);
    ASSERT_GE(b.size(), 8u);
    EXPECT_EQ(getle(b.data() + 6, 2), 1u);
    // the 3D check comes after the bank header and the earlier headers are
    // on disk
    EXPECT_EQ(writefile(path, PATCH_PC, BANK_KIND_BANK, 0, {{0, s}, {2, stereo3d}}, &error), 0);
    EXPECT_EQ(error, "Dolby or DS3D 3d method requires mono samples.");
    b = testutil::readfile(path);
    ASSERT_GE(b.size(), 36u);
    EXPECT_EQ(getle(b.data() + 6, 2), 3u);
    EXPECT_EQ(Bytes(b.begin() + 32, b.begin() + 36), (Bytes{'P', 'T', 0, 0}));
    // mono 3D is fine, and method 2 closes the PC group with tag 147
    SINFO* mono3d = sinfo(1);
    fill(&mono3d->timbre[0], 1, 8, SREP_S16L_BLK, 1);
    mono3d->timbre[0].method3d = 2;
    ASSERT_EQ(writefile(path, PATCH_PC, BANK_KIND_PATCH, 0, {{0, mono3d}}), 1);
    b = testutil::readfile(path);
    WALK w = walkheader(b, 0);
    // Guards the calls to back() below, which are undefined on an empty vector.
    ASSERT_GE(w.records.size(), 1u);
    EXPECT_EQ(w.records.back().tag, TAG_METHOD3DZERO);
    EXPECT_EQ(w.records.back().length, 4u);
}

// Many one-sample timbres, each with its own value, table or envelope.
struct MANY {
    std::vector<SINFO*> sinfos;
    std::vector<ELEMENT> elements;
    // `vary` gets the timbre's number over all elements, not its index within one, so that values
    // stay distinct across the whole file. It is a plain function pointer, so lambdas passed here
    // cannot capture.
    MANY(int timbres, void (*vary)(STIMBRE*, int)) {
        for (int n = 0; n < timbres; n += VORAL_MAXTIMBRES) {
            // The last element takes what is left over, so the total is exactly `timbres`.
            int count = std::min(timbres - n, (int)VORAL_MAXTIMBRES);
            SINFO* s = newsinfo(count);
            for (int i = 0; i < count; ++i) {
                // Every timbre starts with the same single sample and default settings. Entries in
                // the list under test then come from `vary` alone, and the other lists stay nearly
                // empty.
                fill(&s->timbre[i], 1, 1, SREP_S16L_BLK, 0);
                vary(&s->timbre[i], n + i);
            }
            sinfos.push_back(s);
            // Elements are numbered from 0 without gaps: the size is read before the new entry is
            // appended.
            elements.push_back({(int)elements.size(), s});
        }
    }
    // The destructor frees what `sinfos` holds, and `elements` refers to the same objects. A MANY
    // must not be copied, or they would be freed twice.
    ~MANY() {
        for (SINFO* s : sinfos) VORAL_freesinfo(s);
    }
};

TEST_F(BankWriter, ListCapacities) {
    struct {
        // The number of distinct entries that still fits; the test writes this many and then one
        // more.
        int timbres;
        void (*vary)(STIMBRE*, int);
        const char* message;  // for one more distinct entry
    } cases[] = {
        {511, [](STIMBRE* t, int n) { t->scaletable18 = newtable(n); }, "Out of table pointer space in addtable."},
        {4096,
         [](STIMBRE* t, int n) {
             // Only the second point's time changes, so envelopes of equal length must be told
             // apart by their contents.
             t->numenvpoints = 2;
             t->envelope[1] = {n, 1};
         },
         "Out of envelope space: a file holds at most 4096 distinct envelopes."},
        {4096, [](STIMBRE* t, int n) { t->samples[0][0] = (int16_t)(n - 2048); },
         "Out of sample block space: a file holds at most 4096 distinct sample blocks."},
    };
    // Each limit is checked from both sides: exactly full must succeed and one entry more must
    // fail. For sample blocks the values run from -2048 to 2048, so they stay distinct within 16
    // bits.
    for (const auto& c : cases) {
        MANY full(c.timbres, c.vary);
        EXPECT_EQ(writefile(path, PATCH_PC, BANK_KIND_BANK, 0, full.elements), 1) << c.message;
        MANY more(c.timbres + 1, c.vary);
        std::string error;
        EXPECT_EQ(writefile(path, PATCH_PC, BANK_KIND_BANK, 0, more.elements, &error), 0);
        EXPECT_EQ(error, c.message);
        // and a repeated entry costs nothing
        MANY again(c.timbres + 1, [](STIMBRE* t, int n) {
            (void)t;
            (void)n;
        });
        // The timbres are varied after construction because a lambda without captures could not
        // reach c.vary. Passing 0 for all gives one distinct entry used by more timbres than the
        // list has room for.
        for (SINFO* s : again.sinfos)
            for (int i = 0; i < s->numtimbres; ++i) c.vary(&s->timbre[i], 0);
        EXPECT_EQ(writefile(path, PATCH_PC, BANK_KIND_BANK, 0, again.elements), 1) << c.message;
    }
}

// A stereo s8_blk timbre of one frame in the first block puts track 1 at
// byte 1 while the data start is still 0: both passes still write the
// same header length, so nothing after it is damaged.
TEST_F(BankWriter, DataPositionOfOneIsWrittenInBothPasses) {
    SINFO* s = sinfo(1);
    // At one byte per frame, the first track fills byte 0 of the data and the second starts at
    // byte 1.
    fill(&s->timbre[0], 2, 1, SREP_S8_BLK, 2);
    s->timbre[0].scaletable18 = newtable(1);
    ASSERT_EQ(writefile(path, PATCH_PC, BANK_KIND_PATCH, 0, {{0, s}}), 1);
    Bytes b = testutil::readfile(path);
    WALK w = walkheader(b, 0);
    // In a stand-alone patch the data start is the word after the four-byte prefix.
    uint32_t datastart = getle(b.data() + 4, 4);
    ASSERT_TRUE(w.find(TAG_DATA1));
    EXPECT_EQ(w.find(TAG_DATA1)->number(b), (int32_t)datastart + 1);
    // The table is placed by the length planned for the header. Had the two passes disagreed, this
    // offset would miss the end of the header or the table would overlap it.
    EXPECT_EQ(target(b, *w.find(TAG_SCALETABLE18)), w.end);
    EXPECT_EQ(memcmp(b.data() + w.end, s->timbre[0].scaletable18, 128), 0);
    SINFO* back = readback(path, PATCH_PC, false, false, 0, VORAL_FMT_PCPATCH);
    ASSERT_NE(back, nullptr);
    // s8_blk keeps just the upper eight bits of a sample, so the lower ones are shifted out on
    // both sides.
    EXPECT_EQ(back->timbre[0].samples[1][0] >> 8, s->timbre[0].samples[1][0] >> 8);
    VORAL_freesinfo(back);
}

// Non-default values in every per-timbre field the header carries.
void decorate(STIMBRE* t, int k) {
    t->param1 = (int8_t)(-3 - k);
    t->param2 = 100;
    t->param3 = 7;
    t->param4 = (int8_t)(50 + k);
    // Above 65535, so the value needs more than two bytes in its record.
    t->param5 = 70000 + k;
    t->param6 = -9;
    t->param7 = (int8_t)(48 + k);
    t->param8 = 12;
    t->param10 = 1;
    t->param12 = -64;
    t->param13 = 5;
    t->param14 = 99;
    t->param15 = 2;
    t->param16 = -1234;
    t->param17 = (int16_t)(300 + k);
    t->reverb = (int8_t)(40 + k);
    t->param28 = 11;
    t->param37 = 0;
    t->param30 = (int8_t)-56;  // written as the unsigned 200
    t->param31 = 6;
    t->param33 = 33;
    t->param34 = -2;
    t->param35 = 35;
    t->numenvpoints = 2;
    t->envelope[0] = {0, 127};
    t->envelope[1] = {500 + k, 20};
}

// One platform to test. Entry i of `samplereps` and of `channels` belong to the same timbre, so
// both lists must be equally long.
struct TRIP {
    int platform;
    bool bigendian;
    int format;
    std::vector<int> samplereps;  // one per timbre of element 0
    std::vector<int> channels;
};

TEST_F(BankWriter, RoundTripsThroughTheReader) {
    TRIP trips[] = {
        {PATCH_PC, false, VORAL_FMT_PCBANK, {SREP_S16L_BLK, SREP_QVXA_BLK, SREP_VAG_BLK, SREP_S8_BLK}, {1, 2, 2, 1}},
        {PATCH_PSX, false, VORAL_FMT_PSXBANK, {SREP_VAG_BLK, SREP_VAG_BLK}, {1, 2}},
        {PATCH_N64, true, VORAL_FMT_N64PATCH, {SREP_S16B_BLK, SREP_S16B_BLK}, {2, 1}},
    };
    for (const TRIP& trip : trips) {
        SCOPED_TRACE(trip.platform);
        size_t n = trip.samplereps.size();
        // Element 0 carries the varied timbres and parameters. Element 1 is left at its defaults,
        // so that parameters leaking from one element into the other would be seen.
        SINFO* a = sinfo((int)n);
        SINFO* b = sinfo((int)n);  // shares timbre 0's sound, not its parameters
        a->bankparam36 = 77;
        for (size_t i = 0; i < n; ++i) {
            STIMBRE* t = &a->timbre[i];
            // Length and rate differ per timbre: timbre 1 has 1077 frames at 12025 Hz.
            fill(t, trip.channels[i], 1000 + 77 * (int)i, trip.samplereps[i], (int)i, 11025 + 1000 * (int)i);
            decorate(t, (int)i);
            // Timbre 0 stays without a loop. Element 1 repeats its sound without one, and the
            // preparation before encoding depends on the loop, so a loop here could keep the
            // blocks from matching.
            if (i % 2 == 1) {
                t->loopstart = 100;
                t->loopend = 900;
            }
            if (trip.platform == PATCH_PC) {
                t->scaletable23 = newtable((int)i);
                t->scaletable29 = newtable(1);
                t->trackangle[0] = 0x1000 * (int)(i + 1);
                t->trackangle[1] = -0x300;
                t->trackblobsize = 3 + (int)i;
                // Blob bytes differ by track and timbre, which shows a blob stored under the wrong
                // one.
                for (int c = 0; c < trip.channels[i]; ++c) {
                    t->trackblob[c] = (uint8_t*)galloc(t->trackblobsize);
                    memset(t->trackblob[c], 0x40 + c + (int)i, (size_t)t->trackblobsize);
                }
            }
        }
        // Same seed, length, rate, channels and representation as timbre 0 of the first element,
        // so every timbre here encodes to the block that is already stored.
        for (size_t i = 0; i < n; ++i) {
            fill(&b->timbre[i], trip.channels[0], a->timbre[0].numsamples, trip.samplereps[0], 0,
                 a->timbre[0].samplerate);
        }
        // The same bank without element 1, written to measure what that element adds.
        std::string alone = dir.file("alone.bnk");
        ASSERT_EQ(writefile(alone, trip.platform, BANK_KIND_BANK, trip.bigendian, {{0, a}}), 1);
        ASSERT_EQ(writefile(path, trip.platform, BANK_KIND_BANK, trip.bigendian, {{0, a}, {1, b}}), 1);
        Bytes file = testutil::readfile(path);
        // element 1 adds a header and no sample data
        size_t header1 = 24 + order32(file, 24, trip.bigendian);
        WALK w1 = walkheader(file, header1);
        // The growth must stay within the second patch header plus 16 bytes for its entry and
        // alignment. A second copy of the sample data would be far larger.
        EXPECT_LT(file.size() - testutil::readfile(alone).size(), w1.end - header1 + 16);

        SINFO* back = readback(path, trip.platform, trip.bigendian, true, 0, trip.format);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->numtimbres, n);
        EXPECT_EQ(back->bankparam36, 77);
        size_t header0 = 20 + order32(file, 20, trip.bigendian);
        WALK w0 = walkheader(file, header0);
        // fill bytes put the zero words of PSX and N64 on multiples of 4
        for (const RECORD& r : w0.all(TAG_TRACKZERO0)) {
            EXPECT_TRUE(trip.platform == PATCH_PC || r.value % 4 == 0) << r.value;
            EXPECT_EQ(be32(file, r.value), 0u);
        }
        // PC headers need no alignment, so a fill byte there would be a mistake.
        for (auto m : w0.markers) {
            if (m.second == PT_FILL) {
                EXPECT_NE(trip.platform, PATCH_PC);
            }
        }
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            const STIMBRE& in = a->timbre[i];
            const STIMBRE& out = back->timbre[i];
            // the timbre as the writer prepares it for encoding
            SINFO* copy = newsinfo(1);
            // Copies all of `a`, so timbre i can be used although `copy` was made with one timbre.
            // The filters below change it in place and must not touch the input.
            ASSERT_EQ(copysinfo(copy, a), 1);
            STIMBRE& prepared = copy->timbre[i];
            bool vag = in.samplerep == SREP_VAG_BLK;
            // Alignment has to come before truncation. It applies to VAG alone, whose blocks hold
            // 28 frames, and truncation works on the loop as aligned.
            if (vag) VORAL_filteralignloopsound(&prepared);
            VORAL_filtertruncateloopendsound(&prepared, vag ? 28 : 4);
            EXPECT_EQ(out.param1, in.param1);
            EXPECT_EQ(out.param4, in.param4);
            EXPECT_EQ(out.param5, in.param5);
            EXPECT_EQ(out.param6, in.param6);
            EXPECT_EQ(out.param7, in.param7);
            EXPECT_EQ(out.param12, in.param12);
            EXPECT_EQ(out.param16, in.param16);
            EXPECT_EQ(out.param17, in.param17);
            EXPECT_EQ(out.param28, in.param28);
            EXPECT_EQ(out.param30, in.param30);
            EXPECT_EQ(out.param34, in.param34);
            EXPECT_EQ(out.param35, in.param35);
            EXPECT_EQ(out.param37, in.param37);
            EXPECT_EQ(out.reverb, in.reverb);
            EXPECT_EQ(out.numenvpoints, 2);
            EXPECT_EQ(out.envelope[1].time, in.envelope[1].time);
            EXPECT_EQ(out.envelope[1].level, 20);
            EXPECT_EQ(out.samplerate, in.samplerate);
            EXPECT_EQ(out.numchannels, in.numchannels);
            EXPECT_EQ(out.samplerep, in.samplerep);
            // Outside VAG, truncation may shorten the sound but leaves the loop points where they
            // were, so the length is compared with the prepared timbre and the loop with the
            // input. VAG changes both and is checked further down.
            if (!vag) {
                EXPECT_EQ(out.numsamples, prepared.numsamples);
                EXPECT_EQ(out.loopstart, in.loopstart);
                EXPECT_EQ(out.loopend, in.loopend);
            }
            // 16-bit PCM is lossless, so the bytes must match exactly over the frames that
            // truncation kept.
            if (in.samplerep == SREP_S16L_BLK || in.samplerep == SREP_S16B_BLK) {
                for (int c = 0; c < in.numchannels; ++c)
                    EXPECT_EQ(memcmp(out.samples[c], in.samples[c], 2 * (size_t)prepared.numsamples), 0);
            }
            if (in.samplerep == SREP_S8_BLK) {
                for (int c = 0; c < in.numchannels; ++c)
                    for (int32_t k = 0; k < prepared.numsamples; ++k)
                        ASSERT_EQ(out.samples[c][k] >> 8, in.samples[c][k] >> 8);
            }
            if (in.samplerep == SREP_QVXA_BLK || vag) {
                // the data in the file are the encoder's bytes for the
                // prepared timbre, and decode back to a likeness of it
                SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
                ASSERT_EQ(VORAL_allocstates(states), 0);
                // The loop is given to every state before encoding, since VAG data carry loop
                // marks within the blocks; encoding without them would produce other bytes.
                for (SCOMPSTATE* st : states) {
                    st->vagloopstart = prepared.loopstart;
                    st->vagloopend = prepared.loopend;
                }
                uint8_t* block = nullptr;
                int32_t offsets[VORAL_MAXTRACKS] = {};
                // Encodes with the same export routine outside the bank. It returns the total size
                // and fills in where each track begins inside the block.
                int32_t size = exporttomemory(&block, prepared.numsamples, 0, states, offsets, &prepared);
                VORAL_freestates(states);
                ASSERT_GT(size, 0);
                const RECORD* data0 = w0.find(TAG_DATA0, (int)i);
                ASSERT_NE(data0, nullptr);
                size_t at = (size_t)data0->number(file);
                // Keeps the comparison below from reading past the end of the file.
                ASSERT_LE(at + (size_t)size, file.size());
                EXPECT_EQ(memcmp(file.data() + at, block, (size_t)size), 0);
                // The second track's record holds the block's file position plus that track's
                // offset. PSX is left out of this check.
                if (in.numchannels == 2 && trip.platform != PATCH_PSX) {
                    ASSERT_NE(w0.find(TAG_DATA1, (int)i), nullptr);
                    EXPECT_EQ((size_t)w0.find(TAG_DATA1, (int)i)->number(file), at + (size_t)offsets[1]);
                    EXPECT_GT(offsets[1], 0);
                }
                gfree(block);
                if (vag) {
                    // The decoded length includes the padding that VAG adds, so it is compared
                    // with the padded length of the prepared timbre.
                    EXPECT_EQ(out.numsamples, VORAL_paddedlength(&prepared));
                    EXPECT_EQ(out.loopend > 0, in.loopend > 0);
                }
                // a fair likeness of the input
                double signal = 0, noise = 0;
                // VAG output starts with one extra block, so its frame 28 corresponds to frame 0
                // of the prepared sound.
                int lead = vag ? 28 : 0;
                for (int32_t k = 0; k < prepared.numsamples; ++k) {
                    double d = out.samples[0][k + lead] - prepared.samples[0][k];
                    signal += (double)prepared.samples[0][k] * prepared.samples[0][k];
                    noise += d * d;
                }
                // The signal must have more than 100 times the power of the error, which is 20 dB.
                // Adding 1 to the noise avoids a division by zero for a perfect match.
                EXPECT_GT(10 * std::log10(signal / (noise + 1)), 20.0);
            }
            VORAL_freesinfo(copy);
            if (trip.platform == PATCH_PC) {
                EXPECT_EQ(memcmp(out.scaletable23, in.scaletable23, 128), 0);
                EXPECT_EQ(memcmp(out.scaletable29, in.scaletable29, 128), 0);
                // the reader passes over angles and blobs: read the records
                for (int c = 0; c < in.numchannels; ++c) {
                    const RECORD* blob = nullptr;
                    const RECORD* angle = nullptr;
                    // Both records are looked up by timbre and by track, as the tag of a track is
                    // the base tag plus its number.
                    for (const RECORD& r : w0.records) {
                        if (r.timbre == (int)i && r.tag == TAG_TRACKBLOB0 + c) blob = &r;
                        if (r.timbre == (int)i && r.tag == TAG_TRACKANGLE0 + c) angle = &r;
                    }
                    ASSERT_TRUE(blob && angle) << c;
                    EXPECT_EQ(blob->length, (uint32_t)in.trackblobsize);
                    EXPECT_EQ(memcmp(file.data() + blob->value, in.trackblob[c], (size_t)in.trackblobsize), 0);
                    // An angle is stored as the difference from the standard angle of that track
                    // in the given channel layout, not as the angle itself.
                    EXPECT_EQ(angle->number(file), in.trackangle[c] - standardtrackangle(in.numchannels, c));
                }
            }
        }
        VORAL_freesinfo(back);
        back = readback(path, trip.platform, trip.bigendian, true, 1, trip.format);
        ASSERT_NE(back, nullptr);
        // Element 1 never set an envelope. Finding element 0's two points here would mean that
        // state is carried over between elements.
        EXPECT_EQ(back->timbre[0].numenvpoints, 1);
        VORAL_freesinfo(back);
    }
}

// MAC forms are written only: read them with the reader's big-endian walk
// (PC defaults apply, so the representations chosen differ from both
// platforms' default of tag 160).
TEST_F(BankWriter, MacBankReadsBackBigEndian) {
    SINFO* s = sinfo(3);
    fill(&s->timbre[0], 1, 500, SREP_S16B_BLK, 0);
    fill(&s->timbre[1], 2, 600, SREP_VAG_BLK, 1);
    fill(&s->timbre[2], 2, 300, SREP_S16L_BLK, 2);
    s->timbre[2].numenvpoints = 2;
    // Four different bytes in the time, and a negative level, make a wrong byte order or a lost
    // sign visible.
    s->timbre[2].envelope[1] = {0x01020304, -5};
    ASSERT_EQ(writefile(path, PATCH_MAC, BANK_KIND_BANK, 1, {{0, s}}), 1);
    Bytes b = testutil::readfile(path);
    // The element count 1 in bytes 6 and 7 is big-endian, like the other bank header fields.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{'B', 'N', 'K', 'b', 4, 0, 0, 1}));
    EXPECT_EQ(be32(b, 12), b.size() - be32(b, 8));
    WALK w = walkheader(b, 20 + be32(b, 20));
    EXPECT_EQ(b[20 + be32(b, 20) + 2], PATCH_MAC);
    EXPECT_EQ(w.find(TAG_SAMPLEREP, 0), nullptr);  // s16b_blk is the MAC default
    ASSERT_NE(w.find(TAG_SAMPLEREP, 1), nullptr);
    // the second VAG track has its own data
    EXPECT_NE(w.find(TAG_DATA1, 1)->number(b), w.find(TAG_DATA0, 1)->number(b));

    SINFO* back = readback(path, PATCH_PC, true, true, 0, VORAL_FMT_PCBANK);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->timbre[2].envelope[1].time, 0x01020304);
    EXPECT_EQ(back->timbre[2].envelope[1].level, -5);
    EXPECT_EQ(back->timbre[1].numchannels, 2);
    EXPECT_EQ(back->timbre[2].samplerep, SREP_S16L_BLK);
    // 300 frames of two bytes make 600 bytes. The samples stay little-endian s16l_blk within a
    // big-endian bank, because the representation sets their order and not the file.
    for (int c = 0; c < 2; ++c) EXPECT_EQ(memcmp(back->timbre[2].samples[c], s->timbre[2].samples[c], 600), 0);
    // the VAG tracks decode apart: track 1 is not a copy of track 0
    EXPECT_NE(memcmp(back->timbre[1].samples[0], back->timbre[1].samples[1], 1000), 0);
    VORAL_freesinfo(back);
}

// The N64 loop-state and codebook records come from the timbre's fields.
// n64_blk data cannot be encoded yet, so the stored element and its block
// are placed in the writer by hand.
TEST_F(BankWriter, N64LoopAndCodebookRecords) {
    GFILE* file = gwopen(path.c_str());
    SINSTANCE* instance = (SINSTANCE*)galloc(sizeof(SINSTANCE));
    memset(instance, 0, sizeof *instance);
    instance->file = file;
    BANKWRITER* writer = newbankwriter();
    instance->writer = writer;
    // Made with newsinfo and not through the fixture, since it is handed to the writer and
    // TearDown must not free it as well.
    SINFO* stored = newsinfo(1);
    STIMBRE* t = &stored->timbre[0];
    t->numchannels = 2;
    t->samplerep = SREP_N64_BLK;
    t->samplerate = 16000;
    t->numsamples = 64;
    t->loopstart = 16;
    t->loopend = 48;
    // The same size as the block placed in the writer below, and the value expected back in the
    // encoded-size record.
    t->encodedsize[0] = 72;
    for (int c = 0; c < 2; ++c) {
        t->bookorder[c] = 2;
        t->booknpred[c] = 4;
        t->booksize[c] = 128;
        t->book[c] = (uint8_t*)galloc(128);
        // Offset by 100 for the second track, so byte 5 of its book is 105. That value is looked
        // for later to prove the books were not exchanged.
        for (int k = 0; k < 128; ++k) t->book[c][k] = (uint8_t)(k + 100 * c);
        t->loopstatesize[c] = 32;
        t->loopstate[c] = (uint8_t*)galloc(32);
        memset(t->loopstate[c], 0xA0 + c, 32);
    }
    // From here the test does by hand what adding an element would do: it stores the element, its
    // cleared references and a list with one 72-byte block. All of it must be in place before the
    // close.
    writer->elements[0] = stored;
    writer->refs[0] = (BANKTIMBREREFS*)galloc(VORAL_MAXTIMBRES * sizeof(BANKTIMBREREFS));
    memset(writer->refs[0], 0, VORAL_MAXTIMBRES * sizeof(BANKTIMBREREFS));
    writer->tracks = (BANKTRACK*)galloc(sizeof(BANKTRACK));
    memset(writer->tracks, 0, sizeof(BANKTRACK));
    writer->trackcapacity = 1;
    writer->tracks[0].size = 72;
    writer->tracks[0].block = (uint8_t*)galloc(72);
    memset(writer->tracks[0].block, 0x5A, 72);
    writer->numtracks = 1;
    ASSERT_EQ(wclosebank(instance, 1, PATCH_N64, BANK_KIND_PATCH), 1);
    gclose(file);

    Bytes b = testutil::readfile(path);
    WALK w = walkheader(b, 0);
    std::vector<RECORD> loops = w.all(TAG_LOOPRECORD);
    ASSERT_EQ(loops.size(), 2u);
    for (int c = 0; c < 2; ++c) {
        // Three words, the loop start, the loop end and 0xFFFFFFFF, make 12 bytes, and the 32
        // bytes of loop state follow.
        EXPECT_EQ(loops[c].length, 44u);
        EXPECT_EQ(loops[c].value % 4, 0u);
        EXPECT_EQ(be32(b, loops[c].value), 16u);
        EXPECT_EQ(be32(b, loops[c].value + 4), 48u);
        EXPECT_EQ(be32(b, loops[c].value + 8), 0xFFFFFFFFu);
        // The first and last state bytes lie at 12 and 12 + 31 = 43. Their value differs by track,
        // so this also checks which track's state was written.
        EXPECT_EQ(b[loops[c].value + 12], 0xA0 + c);
        EXPECT_EQ(b[loops[c].value + 43], 0xA0 + c);
    }
    const RECORD* book0 = w.find(TAG_BOOK0);
    const RECORD* book1 = w.find(TAG_BOOK1);
    ASSERT_TRUE(book0 && book1);
    for (const RECORD* r : {book0, book1}) {
        // Two words, order and predictor count, come before the 128 bytes of the book: 8 + 128 =
        // 136.
        EXPECT_EQ(r->length, 136u);
        EXPECT_EQ(be32(b, r->value), 2u);
        EXPECT_EQ(be32(b, r->value + 4), 4u);
        EXPECT_EQ((r->value + 8) % 8, 0u);  // the codebook on a multiple of 8
    }
    EXPECT_EQ(b[book1->value + 8 + 5], 105);
    // every fill byte before them is 252, and n64_blk needs no tag 131
    for (auto m : w.markers) EXPECT_TRUE(m.second == 252 || m.second == 253 || m.second == 255);
    EXPECT_EQ(w.find(TAG_COMPRESSION), nullptr);
    ASSERT_NE(w.find(TAG_ENCODEDSIZE), nullptr);
    EXPECT_EQ(w.find(TAG_ENCODEDSIZE)->number(b), 72);
    EXPECT_EQ(be32(b, w.find(TAG_TRACKZERO0)->value), 0u);
    EXPECT_EQ(w.find(TAG_TRACKZERO0)->value % 4, 0u);
    uint32_t datastart = be32(b, 4);
    EXPECT_EQ(datastart % 8, 0u);
    EXPECT_EQ((uint32_t)w.find(TAG_DATA0)->number(b), datastart);
    // Nothing follows the block: 72 is a multiple of 8 already.
    EXPECT_EQ(b.size(), datastart + 72);
    // the loop words reach the reader
    SINFO* info = nullptr;
    GFILE* in = gopen(path.c_str());
    SINSTANCE* reading = nullptr;
    ASSERT_EQ(openpatch(&reading, in), 1);
    reading->format = VORAL_FMT_N64PATCH;
    // the header alone: n64_blk needs a module that exports it
    const VORALFORMAT* table[VORAL_NUMFORMATS];
    for (int i = 0; i < VORAL_NUMFORMATS; ++i) table[i] = voralformats[i];
    table[VORAL_FMT_N64PATCH] = &n64stub;
    VORALI_setformattable(table);
    // Stops after the header and reads no samples, which is enough to show that the loop record is
    // understood.
    ASSERT_EQ(readpatchheader(reading, &info, PATCH_N64, 1, 0), 1);
    VORALI_setformattable(nullptr);
    EXPECT_EQ(info->timbre[0].loopstart, 16);
    EXPECT_EQ(info->timbre[0].loopend, 48);
    EXPECT_EQ(info->timbre[0].samplerep, SREP_N64_BLK);
    VORAL_freesinfo(info);
    closepatch(reading);
    gclose(in);
}

// Every allocation, then every file call, of a write and close fails in
// turn: each run fails with one of the expected messages (or succeeds with
// the right bytes); the sanitizer build checks that nothing leaks.
TEST_F(BankWriter, FaultInjectionThroughAddAndClose) {
    SINFO* s = sinfo(2);
    fill(&s->timbre[0], 2, 400, SREP_QVXA_BLK, 1);
    fill(&s->timbre[1], 1, 300, SREP_VAG_BLK, 2);
    s->timbre[0].scaletable18 = newtable(1);
    s->timbre[1].scaletable18 = newtable(1);
    s->timbre[1].numenvpoints = 2;
    s->timbre[1].loopstart = 30;
    s->timbre[1].loopend = 200;
    // 300 bytes do not fit a one-byte length, so these blobs send the write through the long
    // length form as well.
    for (int c = 0; c < 2; ++c) {
        s->timbre[0].trackblobsize = 300;
        s->timbre[0].trackblob[c] = (uint8_t*)galloc(300);
        memset(s->timbre[0].trackblob[c], c, 300);
    }
    // A run without faults gives the bytes that a later successful run must reproduce.
    ASSERT_EQ(writefile(path, PATCH_PC, BANK_KIND_BANK, 0, {{0, s}, {3, s}}), 1);
    Bytes good = testutil::readfile(path);
    const std::vector<std::string> allowed = {
        "Couldn't allocate internal memory needed for bank/patch/stream writer.",
        "Couldn't allocate memory needed for VORALI_envaddsinfo.",
        "Couldn't allocate memory for copysinfo.\n",
        "Not enough memory available to store envelope.",
        "Couldn't allocate memory for compression states in VORALI_envaddtrack.",
        "Couldn't allocate memory for the list of sample blocks in VORALI_envaddtrack.",
        "Couldn't allocate memory for audio samples.",
        "Couldn't allocate memory to truncate loop end.",
        "Couldn't allocate memory internal to wclosebank.",
        "File error writing to bank.",
        "No patches in bank to write.",
    };
    // The first round makes allocations fail and the second makes file calls fail.
    for (int files = 0; files < 2; ++files) {
        int failures = 0;
        bool done = false;
        std::vector<std::string> seen;
        // Run n lets n calls through before the fault, so the fault moves one call further each
        // time. The first run that succeeds has passed the last call that matters and ends the
        // round; the limit of 5000 only stops a round that would never succeed.
        for (int32_t n = 0; n < 5000 && !done; ++n) {
            GFILE* file = gwopen(path.c_str());
            ASSERT_NE(file, nullptr);
            SINSTANCE* instance = (SINSTANCE*)galloc(sizeof(SINSTANCE));
            memset(instance, 0, sizeof *instance);
            instance->file = file;
            VORAL_reporterror("No Error");
            // Set after the file and instance exist, so that the test's own setup is not counted
            // and cannot fail, but before newbankwriter, whose allocations belong to the test.
            files ? gfault_filefailafter(n) : gfault_allocfailafter(n);
            instance->writer = newbankwriter();
            std::string error;
            int ok = instance->writer != nullptr;
            if (!ok) error = VORAL_lasterror();
            // Once something has failed no more elements are added, and the first message is the
            // one kept.
            for (int e : {0, 3}) {
                if (ok && !VORALI_envaddsinfo(instance->writer, s, e)) {
                    ok = 0;
                    error = VORAL_lasterror();
                }
            }
            // The close comes first in the condition so that it runs in every case, even with a
            // null writer or after a failed add. Its message counts only if nothing failed
            // earlier.
            if (!wclosebank(instance, 0, PATCH_PC, BANK_KIND_BANK) && ok) {
                ok = 0;
                error = VORAL_lasterror();
            }
            // The fault is lifted before the file is closed and read back, or those calls could
            // fail too.
            gfault_reset();
            gclose(file);
            if (ok) {
                done = true;
                EXPECT_EQ(testutil::readfile(path), good) << n;
            } else {
                ++failures;
                seen.push_back(error);
                EXPECT_NE(std::find(allowed.begin(), allowed.end(), error), allowed.end()) << n << ": " << error;
            }
        }
        EXPECT_TRUE(done);
        // A lower limit on failed runs, so that the test cannot pass with a fault that never takes
        // effect.
        EXPECT_GT(failures, files ? 5 : 10);
        // the close's own work memory and writes were reached too
        const char* closing =
            files ? "File error writing to bank." : "Couldn't allocate memory internal to wclosebank.";
        EXPECT_NE(std::find(seen.begin(), seen.end(), closing), seen.end());
    }
}

}  // namespace
