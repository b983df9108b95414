// The public calls' dispatch through the format table: unsupported slots,
// identification, format stamping and VORAL_write's contract checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "stubformats.h"
#include "testutil/testutil.h"
#include "sound/formats/formattable.h"

namespace {

// Puts stub modules into the format table and checks what the public calls add around them: which
// slot they reach, which error text they leave, and when a module's success is turned into a
// failure. The stubs count calls in these globals, which RegistryTest clears before each test, and
// the fixture fills the Wave slot with them; single tests then swap in a stub that refuses,
// modifies the SINFO or writes to the file. The RegistryBuiltinTable tests run without the
// fixture. An error text outlives later successes, so tests plant "before" to tell a fresh message
// from an old one.
int opens, reads, writes, wcloses;

int stubopen(SINSTANCE** instance, GFILE*) {
    opens++;
    *instance = static_cast<SINSTANCE*>(galloc(sizeof(SINSTANCE)));
    memset(*instance, 0, sizeof(SINSTANCE));
    // Returns 3 and not 1 so a test can see that VORAL_open hands on the module's own result.
    return 3;
}

// Refuses the file with a null instance, which VORAL_open must not follow when it stamps the
// format index.
int stubrefuse(SINSTANCE** instance, GFILE*) {
    *instance = nullptr;
    return 0;
}

int stubcreate(SINSTANCE** instance, GFILE* file) {
    stubopen(instance, file);
    return 1;
}

// Frees the instance, so it suits only one made by stubopen or stubcreate. The fixture's own
// instance member is no heap block and must not be closed through it.
int stubclose(SINSTANCE* instance) {
    gfree(instance);
    return 1;
}

int stubinfo(SINSTANCE*, SINFO** sinfo, int) {
    *sinfo = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    VORAL_initsinfo(*sinfo);
    return 1;
}

int stubread(SINSTANCE*, SINFO*, int) {
    reads++;
    return 1;
}

int stubwrite(SINSTANCE*, SINFO*, int) {
    writes++;
    return 1;
}

// Changes one field and puts it back: the record ends as it began.
int stubwriteandrestore(SINSTANCE*, SINFO* sinfo, int) {
    writes++;
    sinfo->timbre[0].reverb++;
    sinfo->timbre[0].reverb--;
    return 1;
}

// Changes the last timbre in use, so a comparison that looked at the first one alone would miss it
// when there are two.
int stubwritemodifies(SINSTANCE*, SINFO* sinfo, int) {
    writes++;
    sinfo->timbre[sinfo->numtimbres - 1].loopend += 1;
    return 1;
}

// Changes a padding byte only: the four bytes between trackangle and the
// 8-byte aligned samples pointers.
int stubwritetouchespadding(SINSTANCE*, SINFO* sinfo, int) {
    writes++;
    unsigned char* record = reinterpret_cast<unsigned char*>(&sinfo->timbre[0]);
    // Flipping a bit changes the byte whatever it held, where storing a fixed value might change
    // nothing.
    record[offsetof(STIMBRE, samples) - 1] ^= 0x40;
    return 1;
}

int stubwclose(SINSTANCE* instance) {
    wcloses++;
    gfree(instance);
    return 1;
}

// Modules that write a byte without checking the count.
int stubwritebyte(SINSTANCE* instance, SINFO*, int) {
    writes++;
    const uint8_t byte = 1;
    gwrite(instance->file, &byte, 1);
    return 1;
}

int stubwclosebyte(SINSTANCE* instance) {
    const uint8_t byte = 2;
    gwrite(instance->file, &byte, 1);
    // The byte has to be written before this call, which frees the instance that holds the file
    // pointer.
    return stubwclose(instance);
}

class RegistryTest : public StubFormatTest {
protected:
    void SetUp() override {
        // The base class goes first, as the Wave slot is then changed on top of what it set up.
        StubFormatTest::SetUp();
        opens = reads = writes = wcloses = 0;
        // the Wave slot gets every operation
        VORALFORMAT& wave = modules[VORAL_FMT_WAVE];
        wave.open = stubopen;
        wave.info = stubinfo;
        wave.read = stubread;
        wave.close = stubclose;
        wave.create = stubcreate;
        wave.write = stubwrite;
        wave.wclose = stubwclose;
        sinfo = static_cast<SINFO*>(galloc(sizeof(SINFO)));
        VORAL_initsinfo(sinfo);
        // The default code is -1, which no format exports; VORAL_write would refuse the timbre
        // before reaching the stub.
        sinfo->timbre[0].samplerep = SREP_S16L_INT;
        instance.format = VORAL_FMT_WAVE;
    }

    void TearDown() override {
        VORAL_freesinfo(sinfo);
        StubFormatTest::TearDown();
    }

    SINFO* sinfo = nullptr;
    SINSTANCE instance = {};
};

}  // namespace

#if VORAL_FFMPEG
TEST(RegistryBuiltinTable, SlotTwoHoldsTheFfmpegReader) {
    // a reader only: the write calls are not supported
    EXPECT_EQ(VORAL_operations(2), unsigned(VORAL_OP_ABOUT | VORAL_OPS_READ));
    SINSTANCE instance = {};
    instance.format = 2;
    SINSTANCE* out = nullptr;
    EXPECT_EQ(VORAL_create(nullptr, &out, 2), 0);
    EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_create is not supported.");
    // The SINFO is null here, so the call must fail without reading a timbre from it.
    EXPECT_EQ(VORAL_write(&instance, nullptr, 0), 0);
    EXPECT_EQ(VORAL_wclose(&instance), 0);
    EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_wclose is not supported.");
    EXPECT_EQ(out, nullptr);
    SABOUT* about = VORAL_about(2);
    ASSERT_NE(about, nullptr);
    EXPECT_STREQ(about->shortname, "ffmpeg");
    EXPECT_EQ(about->aboutflags, unsigned(VORAL_ABOUT_IMPORTS));
    gfree(about);
}
#else
TEST(RegistryBuiltinTable, EveryCallOnAnEmptySlotIsNotSupported) {
    // slot 2 of the built-in table is empty for good
    SINSTANCE instance = {};
    instance.format = 2;
    // A pointer that is not null and is never followed: finding null afterwards proves that
    // VORAL_info cleared it, although the call failed.
    SINFO* sinfo = reinterpret_cast<SINFO*>(1);
    SINSTANCE* out = nullptr;

    EXPECT_EQ(VORAL_about(2), nullptr);
    EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_about is not supported.");
    EXPECT_EQ(VORAL_open(nullptr, &out, 2), 0);
    EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_open is not supported.");
    EXPECT_EQ(VORAL_info(&instance, &sinfo, 0), 0);
    EXPECT_EQ(sinfo, nullptr);
    EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_info is not supported.");
    EXPECT_EQ(VORAL_read(&instance, nullptr, 0), 0);
    EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_read is not supported.");
    EXPECT_EQ(VORAL_close(&instance), 0);
    EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_close is not supported.");
    EXPECT_EQ(VORAL_create(nullptr, &out, 2), 0);
    EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_create is not supported.");
    EXPECT_EQ(VORAL_wclose(&instance), 0);
    EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_wclose is not supported.");
    EXPECT_EQ(out, nullptr);
}
#endif

TEST_F(RegistryTest, AboutOfEmptyAndOutOfRangeSlotsIsNotSupported) {
    // Slot 2 is empty inside the table, while 20 and -1 lie just beyond its two ends.
    for (int format : {2, 20, -1}) {
        VORAL_reporterror("before");
        EXPECT_EQ(VORAL_about(format), nullptr) << format;
        EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_about is not supported.") << format;
    }
    // The last slot must still answer; a bound set one too low would refuse it.
    SABOUT* about = VORAL_about(19);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->exportreps[0], SREP_VAG_BLK);
    gfree(about);
}

TEST_F(RegistryTest, CallsOnSlotsWithoutTheOperationAreNotSupported) {
    // slot 5 has about and is only; 20 and -1 are outside the table
    for (int format : {5, 20, -1}) {
        instance.format = format;
        // The value 1 is a marker that is compared but not followed. VORAL_open must leave it as
        // it is, whereas VORAL_info must set its own output to null even when it fails.
        SINSTANCE* out = reinterpret_cast<SINSTANCE*>(1);
        SINFO* info = reinterpret_cast<SINFO*>(1);
        EXPECT_EQ(VORAL_open(nullptr, &out, format), 0);
        EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_open is not supported.");
        EXPECT_EQ(out, reinterpret_cast<SINSTANCE*>(1)) << "a failed call leaves the caller's records alone";
        EXPECT_EQ(VORAL_info(&instance, &info, 0), 0);
        EXPECT_EQ(info, nullptr);
        EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_info is not supported.");
        EXPECT_EQ(VORAL_read(&instance, sinfo, 0), 0);
        EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_read is not supported.");
        EXPECT_EQ(VORAL_close(&instance), 0);
        EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_close is not supported.");
        EXPECT_EQ(VORAL_create(nullptr, &out, format), 0);
        EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_create is not supported.");
        EXPECT_EQ(VORAL_wclose(&instance), 0);
        EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_wclose is not supported.");
    }
}

TEST_F(RegistryTest, OperationsAndExtensionsDescribeTheSlot) {
    // the Wave slot has all nine; slot 5 about and is; slot 2 nothing
    EXPECT_EQ(VORAL_operations(VORAL_FMT_WAVE), 0x1FFu);
    EXPECT_EQ(VORAL_operations(VORAL_FMT_MPEG), unsigned(VORAL_OP_ABOUT | VORAL_OP_IS));
    // Filling one more entry must show at once, so the mask has to follow the slot's present
    // function pointers.
    modules[VORAL_FMT_MPEG].wclose = stubwclose;
    EXPECT_EQ(VORAL_operations(VORAL_FMT_MPEG), unsigned(VORAL_OP_ABOUT | VORAL_OP_IS | VORAL_OP_WCLOSE));
    modules[VORAL_FMT_WAVE].extensions = "wav wave";
    EXPECT_STREQ(VORAL_extensions(VORAL_FMT_WAVE), "wav wave");
    EXPECT_STREQ(VORAL_extensions(VORAL_FMT_MPEG), "");
    VORAL_reporterror("before");
    for (int format : {2, 20, -1}) {
        EXPECT_EQ(VORAL_operations(format), 0u) << format;
        EXPECT_STREQ(VORAL_extensions(format), "") << format;
    }
    // Asking about an empty or outside slot is an ordinary question here: it yields 0 or an empty
    // string and leaves the last error alone.
    EXPECT_STREQ(VORAL_lasterror(), "before");
}

TEST(RegistryBuiltinTable, ExtensionsAreLowerCaseWordsOfTheirModules) {
    std::map<std::string, int> owner;
    for (int format = 0; format < VORAL_NUMFORMATS; format++) {
        std::string list = VORAL_extensions(format);
        if (list.empty()) continue;
        SCOPED_TRACE(list);
        // Words are parted by exactly one space, with none at either end, so a caller can split
        // the list simply.
        EXPECT_TRUE(std::regex_match(list, std::regex("[a-z0-9]+( [a-z0-9]+)*")));
        EXPECT_NE(VORAL_operations(format), 0u);
        std::istringstream words(list);
        // emplace keeps the first entry, so an extension listed by two modules counts for the
        // lower slot.
        for (std::string word; words >> word;) owner.emplace(word, format);
    }
    const std::pair<const char*, int> expected[] = {
        {"wav", VORAL_FMT_WAVE},  {"wave", VORAL_FMT_WAVE}, {"aif", VORAL_FMT_AIFF}, {"aiff", VORAL_FMT_AIFF},
        {"aifc", VORAL_FMT_AIFF}, {"xa", VORAL_FMT_CDXA},   {"vag", VORAL_FMT_VAG},  {"mp3", VORAL_FMT_MPEG},
        {"mpg", VORAL_FMT_MPEG},  {"raw", VORAL_FMT_RAW},   {"pcm", VORAL_FMT_RAW},  {"asf", VORAL_FMT_PCSTREAM},
    };
    for (const auto& [extension, format] : expected) EXPECT_EQ(owner[extension], format) << extension;
}

TEST_F(RegistryTest, IdentifyPicksTheHighestScoreAndTheLowerSlotOnTies) {
    struct Case {
        std::vector<std::pair<int, int>> scores;  // slot, score
        int expected;
    };
    // Slots not named score 0. Neither 0 nor a negative score picks a slot, so the first and last
    // cases give -1.
    const Case cases[] = {
        {{}, -1},
        {{{5, 75}}, 5},
        {{{3, 100}, {7, 100}}, 3},
        {{{7, 100}, {3, 100}}, 3},
        {{{1, 75}, {5, 75}, {19, 100}}, 19},
        {{{0, 1}, {9, 99}, {10, 100}, {11, 99}}, 10},
        {{{4, -5}}, -1},
    };
    for (const Case& c : cases) {
        // The scores and the counts of questions are shared by all cases and must be cleared, or
        // one case would leak into the next.
        for (int f = 0; f < VORAL_NUMFORMATS; f++) {
            stubformats::scores[f] = 0;
            stubformats::asked[f] = 0;
        }
        for (auto [slot, score] : c.scores) stubformats::scores[slot] = score;
        EXPECT_EQ(VORAL_identify(nullptr), c.expected);
        // a score of 100 cannot be beaten by a later slot, so the modules
        // after the first 100 need not be asked
        int lastasked = VORAL_NUMFORMATS - 1;
        // Finds the lowest slot that scores 100. With 100 in slots 3 and 7 it is 3, so slots 4 and
        // up must not have been asked; without any 100 it stays at the last slot.
        for (auto [slot, score] : c.scores)
            if (score >= 100 && slot < lastasked) lastasked = slot;
        for (int f = 0; f < VORAL_NUMFORMATS; f++)
            EXPECT_EQ(stubformats::asked[f], f == 2 || f > lastasked ? 0 : 1) << "slot " << f;
    }
}

// A bridge (slot 2 and slot 12 here, score 10 for a file it takes) is asked
// after the native modules and only when its score could still win; the
// winner is the one of asking every slot: the highest score, the lower
// slot on ties.
TEST_F(RegistryTest, IdentifyAsksABridgeOnlyWhenItCanStillWin) {
    struct Case {
        std::vector<std::pair<int, int>> scores;  // slot, score (a bridge's: 10 takes the file)
        bool secondbridge;                        // slot 12 is a bridge too
        int expected;
        std::vector<int> bridgesasked;
    };
    const Case cases[] = {
        {{}, false, -1, {2}},
        {{{2, 10}}, false, 2, {2}},
        // a native score at or above the bridge's, before it: never asked
        {{{1, 10}, {2, 10}}, false, 1, {}},
        {{{1, 100}, {2, 10}}, false, 1, {}},
        {{{5, 75}, {2, 10}}, false, 5, {}},
        {{{6, 11}, {2, 10}}, false, 6, {}},
        // an equal score after it, or a lower one anywhere: asked, and wins
        {{{6, 10}, {2, 10}}, false, 2, {2}},
        {{{0, 5}, {2, 10}}, false, 2, {2}},
        {{{0, 9}, {6, 10}}, false, 6, {2}},
        // two bridges: the lower slot wins a file both take
        {{{2, 10}, {12, 10}}, true, 2, {2}},
        {{{12, 10}}, true, 12, {2, 12}},
        {{{9, 10}, {12, 10}}, true, 9, {2}},
    };
    // Copies to which the table is pointed, so that slot 2, otherwise empty, gets a module and
    // both bridge scores can be set for each case.
    VORALFORMAT bridges[2] = {modules[2], modules[12]};
    for (const Case& c : cases) {
        for (int f = 0; f < VORAL_NUMFORMATS; f++) {
            stubformats::scores[f] = 0;
            stubformats::asked[f] = 0;
        }
        bridges[0].bridgescore = 10;
        // A score above 0 here makes the module a bridge and states the best it can give; with 0,
        // slot 12 is asked like any native module.
        bridges[1].bridgescore = c.secondbridge ? 10 : 0;
        table[2] = &bridges[0];
        table[12] = &bridges[1];
        for (auto [slot, score] : c.scores) stubformats::scores[slot] = score;
        EXPECT_EQ(VORAL_identify(nullptr), c.expected);
        // Take slot 6 at 10 and slot 0 at 9: bridge 2 could still tie at 10 and win as the lower
        // slot, so it is asked, and slot 6 wins only because it declines. With slot 9 at 10,
        // bridge 12 could at best tie from a higher slot, so it is left out.
        for (int bridge : {2, 12}) {
            if (bridge == 12 && !c.secondbridge) continue;
            bool asked = std::find(c.bridgesasked.begin(), c.bridgesasked.end(), bridge) != c.bridgesasked.end();
            EXPECT_EQ(stubformats::asked[bridge], asked ? 1 : 0) << "bridge " << bridge;
        }
    }
}

TEST_F(RegistryTest, OpenAndCreateStampTheFormatIndex) {
    SINSTANCE* in = nullptr;
    EXPECT_EQ(VORAL_open(nullptr, &in, VORAL_FMT_WAVE), 3);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->format, VORAL_FMT_WAVE);
    SINFO* info = nullptr;
    EXPECT_EQ(VORAL_info(in, &info, 0), 1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(VORAL_read(in, info, 0), 1);
    EXPECT_EQ(reads, 1);
    // The stub close frees only the instance, so the SINFO from VORAL_info is released by the
    // caller.
    VORAL_freesinfo(info);
    EXPECT_EQ(VORAL_close(in), 1);

    SINSTANCE* out = nullptr;
    EXPECT_EQ(VORAL_create(nullptr, &out, VORAL_FMT_WAVE), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->format, VORAL_FMT_WAVE);
    EXPECT_EQ(VORAL_write(out, sinfo, 0), 1);
    EXPECT_EQ(VORAL_wclose(out), 1);
    EXPECT_EQ(wcloses, 1);

    // The instance that in points to was freed by VORAL_close above; the refusing stub overwrites
    // the pointer with null.
    modules[VORAL_FMT_WAVE].open = stubrefuse;
    EXPECT_EQ(VORAL_open(nullptr, &in, VORAL_FMT_WAVE), 0);
}

TEST_F(RegistryTest, ReadOfANullSinfo) {
    VORAL_reporterror("before");
    EXPECT_EQ(VORAL_read(&instance, nullptr, 0), 0);
    EXPECT_STREQ(VORAL_lasterror(), "A NULL SINFO structure was passed to VORAL_read.");
    // The null check has to come before the module is called, since the slot itself does support
    // reading.
    EXPECT_EQ(reads, 0);
}

TEST_F(RegistryTest, WriteRefusesARepresentationTheFormatCannotExport) {
    // The first timbre is exportable and the second is not, so every timbre in use has to be
    // checked before the module writes anything.
    sinfo->numtimbres = 2;
    sinfo->timbre[1].samplerep = SREP_S16B_INT;  // Wave exports 0 and 11 only
    EXPECT_EQ(VORAL_write(&instance, sinfo, 0), 0);
    EXPECT_STREQ(VORAL_lasterror(), "This exporter does not support the sample representation specified.");
    EXPECT_EQ(writes, 0) << "nothing may be written";

    sinfo->timbre[1].samplerep = SREP_U8_INT;
    VORAL_reporterror("before");
    EXPECT_EQ(VORAL_write(&instance, sinfo, 0), 1);
    EXPECT_EQ(writes, 1);
    EXPECT_STREQ(VORAL_lasterror(), "before") << "a success leaves the last error";

    // no timbres in use: nothing to check, even with the default -1
    sinfo->numtimbres = 0;
    sinfo->timbre[0].samplerep = -1;
    // Were timbre 0 still looked at, its code of -1 would be refused.
    EXPECT_EQ(VORAL_write(&instance, sinfo, 0), 1);
    EXPECT_EQ(writes, 2);
}

TEST_F(RegistryTest, WriteOnASlotWithoutWriteIsNotSupported) {
    // MPEG exports nothing, so only an empty SINFO passes the first check
    sinfo->numtimbres = 0;
    instance.format = VORAL_FMT_MPEG;
    EXPECT_EQ(VORAL_write(&instance, sinfo, 0), 0);
    EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_write is not supported.");

    instance.format = 20;
    EXPECT_EQ(VORAL_write(&instance, sinfo, 0), 0);
    EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_write is not supported.");

    // a format that cannot export the code fails on the code first
    sinfo->numtimbres = 1;
    instance.format = VORAL_FMT_MPEG;
    // The same slot as above now gives the other message, which fixes the order: representation
    // first, then whether the slot can write.
    EXPECT_EQ(VORAL_write(&instance, sinfo, 0), 0);
    EXPECT_STREQ(VORAL_lasterror(), "This exporter does not support the sample representation specified.");
}

TEST_F(RegistryTest, WriteCatchesAnExporterThatModifiesTheSinfo) {
    modules[VORAL_FMT_WAVE].write = stubwriteandrestore;
    // The record is compared only once the module has returned, so a change undone in time passes.
    EXPECT_EQ(VORAL_write(&instance, sinfo, 0), 1);

    sinfo->numtimbres = 2;
    // The second timbre needs an exportable code too, or the call would fail before the stub had
    // changed anything.
    sinfo->timbre[1].samplerep = SREP_S16L_INT;
    modules[VORAL_FMT_WAVE].write = stubwritemodifies;
    EXPECT_EQ(VORAL_write(&instance, sinfo, 0), 0) << "even though the module's write succeeded";
    EXPECT_EQ(writes, 2);
    EXPECT_STREQ(VORAL_lasterror(), "INTERNAL ERROR: Source SINFO was modified by exporter.");

    static_assert(offsetof(STIMBRE, samples) > offsetof(STIMBRE, trackangle) + sizeof(int32_t[4]),
                  "the stub expects padding before samples");
    // The comparison works on raw bytes, so an exporter that leaves every field alone but touches
    // the gap between them is still caught.
    modules[VORAL_FMT_WAVE].write = stubwritetouchespadding;
    EXPECT_EQ(VORAL_write(&instance, sinfo, 0), 0) << "padding counts";
    EXPECT_STREQ(VORAL_lasterror(), "INTERNAL ERROR: Source SINFO was modified by exporter.");
}

TEST_F(RegistryTest, WriteReportsAFailedTestCopy) {
    // the one timbre's representation check takes one SABOUT first
    gfault_allocfailafter(1);
    EXPECT_EQ(VORAL_write(&instance, sinfo, 0), 0);
    gfault_reset();
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't allocate memory for testing SINFO.\n");
    // The copy is made before the module runs; without it there is nothing to compare with, so the
    // write is not begun.
    EXPECT_EQ(writes, 0);
}

TEST_F(RegistryTest, WriteAndWcloseFailWhenTheFileLostBytesOfThem) {
    testutil::TempDir dir;
    GFILE* file = gwopen(dir.file("x").c_str());
    ASSERT_NE(file, nullptr);
    modules[VORAL_FMT_WAVE].write = stubwritebyte;
    modules[VORAL_FMT_WAVE].wclose = stubwclosebyte;
    SINSTANCE* out = nullptr;
    ASSERT_EQ(VORAL_create(file, &out, VORAL_FMT_WAVE), 1);
    // stubcreate ignores the file it is given, so the link that the byte-writing stubs use is set
    // by hand.
    out->file = file;
    VORAL_reporterror("before");
    EXPECT_EQ(VORAL_write(out, sinfo, 0), 1);
    // From here the very next file write fails. The stub ignores that and returns 1, so only
    // VORAL_write can notice the loss.
    gfault_filefailafter(0);
    EXPECT_EQ(VORAL_write(out, sinfo, 0), 0) << "even though the module's write succeeded";
    gfault_reset();
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't write to file stream.");
    VORAL_reporterror("before");
    EXPECT_EQ(VORAL_write(out, sinfo, 0), 1) << "the earlier loss belongs to the earlier call";
    EXPECT_STREQ(VORAL_lasterror(), "before");
    gfault_filefailafter(0);
    // The module's wclose still runs and frees the instance although the call fails, so out must
    // not be used again.
    EXPECT_EQ(VORAL_wclose(out), 0);
    gfault_reset();
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't write to file stream.");
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(wcloses, 1);
    EXPECT_EQ(gclose(file), 0);
    // Four bytes were tried: 1, a lost 1, another 1 and the lost closing 2. Two of them reached
    // the file.
    EXPECT_EQ(testutil::readfile(dir.file("x")), (std::vector<uint8_t>{1, 1}));
}

// The read fails on empty slot 2 and the write after it succeeds, yet the text of the read must
// remain. A caller therefore has to go by the return value, not by whether a message is there.
TEST_F(RegistryTest, LastErrorSurvivesLaterSuccesses) {
    instance.format = 2;
    EXPECT_EQ(VORAL_read(&instance, sinfo, 0), 0);
    instance.format = VORAL_FMT_WAVE;
    EXPECT_EQ(VORAL_write(&instance, sinfo, 0), 1);
    EXPECT_STREQ(VORAL_lasterror(), "The file format passed to VORAL_read is not supported.");
}
