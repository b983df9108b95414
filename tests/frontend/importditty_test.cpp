// The conversion of one file, driven through stub format modules: every
// message, the crop, fade and reverb settings handed to the writer, and
// what is left on disk after each kind of failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "frontend/tunedrop/importditty.h"
#include "dittyfolder.h"
#include "sound/core/voralint.h"
#include "support/faultinject.h"
#include "support/gmem.h"
#include "testutil/testutil.h"
#include "sound/formats/formattable.h"

namespace fs = std::filesystem;
using testutil::TempDir;

namespace {

// Source files of the stub reader: "STUB", a mode letter, the channel
// count, then the sample rate and the sample count (little-endian, 4 bytes
// each). Every sample reads as 1000.
enum { STUBHEADER = 14 };

// The in-memory form of the 14-byte header: mode sits at offset 4, channels at 5, samplerate at 6
// and numsamples at 10. stubfile writes this layout and readheader parses it, so a new field means
// changing both and STUBHEADER.
struct STUBSOURCE {
    char mode;  // 'n' normal, 'm' two elements, 'i' info fails, 'h' info fails but hands back a
                // description, 'r' read fails
    int8_t channels;
    // The rate and the count are signed, which lets the tests pass values such as INT32_MIN
    // through the file unchanged.
    int32_t samplerate;
    int32_t numsamples;
};

// Produces the header alone, without sample data, because stubread makes up the samples itself. A
// source of 4000000 samples therefore still takes 14 bytes on disk.
std::vector<uint8_t> stubfile(const STUBSOURCE& s) {
    std::vector<uint8_t> bytes = {'S', 'T', 'U', 'B', static_cast<uint8_t>(s.mode), static_cast<uint8_t>(s.channels)};
    // Each value is split low byte first, so 8000 (0x1F40) is stored as 40 1F 00 00. The shift
    // works on an unsigned copy, which gives negative rates a defined bit pattern.
    for (int32_t v : {s.samplerate, s.numsamples})
        for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return bytes;
}

// Rewinds before reading, so the stub functions can call it at any time, whatever the file
// position. The buffer starts zeroed, and a short file therefore yields zeros for the fields it
// lacks.
STUBSOURCE readheader(GFILE* file) {
    uint8_t h[STUBHEADER] = {0};
    gseek(file, 0);
    gread(file, h, STUBHEADER);
    auto le = [&](int at) {
        // The top byte is widened to uint32_t first, since shifting it as an int could run into
        // the sign bit. With that, FF FF FF 7F reads back as INT32_MAX and 00 00 00 80 as
        // INT32_MIN.
        return static_cast<int32_t>(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | uint32_t(h[at + 3]) << 24);
    };
    return {static_cast<char>(h[4]), static_cast<int8_t>(h[5]), le(6), le(10)};
}

// Answers 100 for a file that starts with the magic and 0 otherwise. The byte count is checked as
// well, so a file shorter than four bytes does not match.
int stubis(GFILE* file) {
    char magic[4] = {0};
    gseek(file, 0);
    return gread(file, magic, 4) == 4 && memcmp(magic, "STUB", 4) == 0 ? 100 : 0;
}

// The return value is the number of elements, with 0 meaning failure. Mode 'm' reports 2, which
// the conversion turns down before it asks for any description.
int stubopen(SINSTANCE** instance, GFILE* file) {
    *instance = static_cast<SINSTANCE*>(galloc(sizeof(SINSTANCE)));
    if (!*instance) {
        VORAL_reporterror("stub: no instance");
        return 0;
    }
    // Clearing must come before the assignments below, or it would wipe the file pointer that
    // stubinfo and stubread later use.
    memset(*instance, 0, sizeof(SINSTANCE));
    (*instance)->file = file;
    (*instance)->numelements = readheader(file).mode == 'm' ? 2 : 1;
    return (*instance)->numelements;
}

// The output pointer is cleared first, so mode 'i' and a failed allocation both leave the caller
// with nothing to release. Mode 'h' returns 0 as well but leaves an allocated description behind,
// which the caller has to free despite the failure.
int stubinfo(SINSTANCE* instance, SINFO** sinfo, int) {
    *sinfo = nullptr;
    STUBSOURCE s = readheader(instance->file);
    if (s.mode == 'i') return 0;
    SINFO* made = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    if (!made) return 0;
    VORAL_initsinfo(made);
    made->numtimbres = 1;
    // The header values are copied without any check. This is how channel counts of 0 or -1 and
    // extreme sample rates reach the crop step.
    made->timbre[0].numchannels = s.channels;
    made->timbre[0].samplerate = s.samplerate;
    made->timbre[0].numsamples = s.numsamples;
    made->timbre[0].samplerep = SREP_S16L_INT;
    *sinfo = made;
    return s.mode == 'h' ? 0 : 1;
}

// Allocates one block of 16-bit samples per track, two bytes a sample. If a later track fails, the
// earlier ones stay in t.samples, where the caller can find and free them. A channel count of 0 or
// less skips the loop and still succeeds.
int stubread(SINSTANCE* instance, SINFO* sinfo, int) {
    if (readheader(instance->file).mode == 'r') {
        VORAL_reporterror("stub: damaged sample data");
        return 0;
    }
    STIMBRE& t = sinfo->timbre[0];
    for (int track = 0; track < t.numchannels; track++) {
        t.samples[track] = static_cast<int16_t*>(galloc(t.numsamples * 2));
        if (!t.samples[track]) {
            VORAL_reporterror("stub: no samples");
            return 0;
        }
        std::fill(t.samples[track], t.samples[track] + t.numsamples, int16_t(1000));
    }
    // Three reports give three drawings of the progress bar, and the string bar below must match
    // them.
    for (int percentage : {0, 50, 100}) VORAL_progress(percentage);
    return 1;
}

int stubclose(SINSTANCE* instance) { return gfree(instance); }

// The stub writer's faults, set by the tests.
bool createfails, writefails, wclosefails;

SABOUT* stubabout() {
    SABOUT* about = static_cast<SABOUT*>(galloc(sizeof(SABOUT)));
    if (!about) {
        VORAL_reporterror("Couldn't allocate memory for SABOUT structure.");
        return nullptr;
    }
    memset(about, 0, sizeof(SABOUT));
    // Filling every byte with 0xFF makes each entry read as -1, and the next line then sets the
    // first one. The stub thus offers a single representation, the one that appears as "rep 10" in
    // the written text.
    memset(about->exportreps, -1, sizeof about->exportreps);
    about->exportreps[0] = SREP_QVXA_BLK;
    return about;
}

// The instance pointer is null on both failure paths. The createfails path also reports a message,
// while a failed allocation returns 0 without adding one of its own.
int stubcreate(SINSTANCE** instance, GFILE* file) {
    *instance = nullptr;
    if (createfails) {
        VORAL_reporterror("stub: cannot create");
        return 0;
    }
    *instance = static_cast<SINSTANCE*>(galloc(sizeof(SINSTANCE)));
    if (!*instance) return 0;
    memset(*instance, 0, sizeof(SINSTANCE));
    (*instance)->file = file;
    return 1;
}

// Writes a line describing what reached the writer.
int stubwrite(SINSTANCE* instance, SINFO* sinfo, int) {
    // The line records the sample count, representation and reverb, then the first, middle and
    // last sample of track 0. Of 40000 samples those are numbers 0, 20000 and 39999, enough to
    // tell a fade at either end from an untouched middle.
    const STIMBRE& t = sinfo->timbre[0];
    std::string text = "samples " + std::to_string(t.numsamples) + " rep " + std::to_string(t.samplerep) + " reverb " +
                       std::to_string(t.reverb);
    // Without samples the last index would be -1, so the three values are left out.
    if (t.numchannels > 0 && t.numsamples > 0) {
        for (int32_t at : {0, t.numsamples / 2, t.numsamples - 1}) text += " " + std::to_string(t.samples[0][at]);
    }
    text += "\n";
    if (writefails) {
        // Five bytes go out before the failure is reported, so a partly written file exists at
        // that moment and the tests can show that it never takes the ditty's place.
        gwrite(instance->file, text.data(), 5);
        VORAL_reporterror("stub: disk trouble");
        return 0;
    }
    // A short write counts as failure, which is how injected file faults surface here.
    return gwrite(instance->file, text.data(), static_cast<int32_t>(text.size())) == static_cast<int32_t>(text.size());
}

// gfree stands first because && stops at a false left side: the instance is released even when the
// test asks for a failing close.
int stubwclose(SINSTANCE* instance) { return gfree(instance) && !wclosefails; }

// The entries are positional and must follow the field order of VORALFORMAT. The reader fills the
// slots for recognising, opening, describing, reading and closing, and the writer those for its
// description, creating, writing and closing.
const VORALFORMAT stubreader = {nullptr,   stubis,  stubopen, stubinfo, stubread,
                                stubclose, nullptr, nullptr,  nullptr,  nullptr};
const VORALFORMAT stubwriter = {stubabout, nullptr,    nullptr,   nullptr,    nullptr,
                                nullptr,   stubcreate, stubwrite, stubwclose, nullptr};

class ImportDitty : public DittyFolder {
protected:
    // Slots without a stub are null, so no real format module takes part. The fault flags are
    // globals that outlive a test, hence the reset before each one.
    void SetUp() override {
        for (auto& slot : table) slot = nullptr;
        table[VORAL_FMT_WAVE] = &stubreader;
        table[VORAL_FMT_PCSTREAM] = &stubwriter;
        VORALI_setformattable(table);
        createfails = writefails = wclosefails = false;
        DittyFolder::SetUp();
    }
    // The table is a member of the fixture and goes away with it, so it is withdrawn here, after
    // the base class has finished its own teardown.
    void TearDown() override {
        DittyFolder::TearDown();
        VORALI_setformattable(nullptr);
    }

    // Returns the whole file as text, final newline included, so comparisons cover every byte
    // written.
    std::string ditty(const std::string& name) const {
        std::vector<uint8_t> bytes = testutil::readfile(dir.file(name));
        return std::string(bytes.begin(), bytes.end());
    }

    const VORALFORMAT* table[VORAL_NUMFORMATS];
};

// The drawings for 0, 50 and 100 percent: of 25 cells, 0, 12 (12.5 rounded down) and 25 are full.
// Each ends in a carriage return, so the next one overwrites it on a console.
const std::string bar = "    .........................\r    ############.............\r    #########################\r";

}  // namespace

TEST_F(ImportDitty, ConvertsWithEveryMessage) {
    testutil::writefile(dir.file("song.stub"), stubfile({'n', 1, 8000, 40000}));
    std::string out;
    // The settings are the crop switch and the reverb. With crop at 0 no "Cropping..." line
    // appears and the length stays at 40000 samples.
    ASSERT_EQ(convert("song.stub", {0, 20}, out), 1);
    EXPECT_EQ(out, "Opening song.stub...\nReading song.stub...\n" + bar +
                       "\nFading...\nSetting reverb to 20...\nWriting song.asf...\n\nDone.\n");
    // faded in over 4000 samples and out over 12000; QV-XA blocks, reverb 20
    EXPECT_EQ(ditty("song.asf"), "samples 40000 rep 10 reverb 20 0 1000 0\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"song.asf", "song.stub"}));
}

// The rate is divided by the channel count before it is multiplied by 140, so three channels at
// 22050 give 7350 x 140 = 1029000. In the mono case the middle sample, number 560000, lies beyond
// the 80000 source samples and reads 0. The stereo source is longer than its crop, so its middle
// is still 1000.
TEST_F(ImportDitty, CropCutsOrPadsTo140SecondsOfChannelPairs) {
    struct Case {
        STUBSOURCE source;
        const char* written;
    } cases[] = {
        // 10 s of mono becomes 140 s, the rest silence
        {{'n', 1, 8000, 80000}, "samples 1120000 rep 10 reverb 0 0 0 0\n"},
        // stereo: (44100 / 2) x 140
        {{'n', 2, 44100, 4000000}, "samples 3087000 rep 10 reverb 0 0 1000 0\n"},
        {{'n', 3, 22050, 1000}, "samples 1029000 rep 10 reverb 0 0 0 0\n"},
    };
    for (const Case& c : cases) {
        testutil::writefile(dir.file("long.stub"), stubfile(c.source));
        std::string out;
        ASSERT_EQ(convert("long.stub", {1, 0}, out), 1) << out;
        EXPECT_NE(out.find("\nCropping...\nFading...\n"), std::string::npos) << out;
        EXPECT_EQ(ditty("long.asf"), c.written);
    }
}

// The limit applies to the rate itself, before the division by channels: 2927684 / 4 is 731921,
// below the refused 768001, yet that case fails too. The last case needs the check to come first,
// because INT32_MIN / -1 does not fit in 32 bits.
TEST_F(ImportDitty, CropWithoutAUsableLengthFailsTheFile) {
    struct Case {
        STUBSOURCE source;
        const char* message;
    } cases[] = {
        // the crop length divides by the channel count
        {{'n', 0, 8000, 100}, "Can't crop odd.stub: the sound has no channels.\n"},
        // 140 x the rate would not fit the filter's 32-bit length
        {{'n', 1, INT32_MAX, 100}, "Can't crop odd.stub: sample rate 2147483647 is out of range.\n"},
        // padding to 140 seconds would take gigabytes, whatever the channels
        {{'n', 1, 768001, 100}, "Can't crop odd.stub: sample rate 768001 is out of range.\n"},
        {{'n', 4, 2927684, 100}, "Can't crop odd.stub: sample rate 2927684 is out of range.\n"},
        {{'n', -1, INT32_MIN, 100}, "Can't crop odd.stub: sample rate -2147483648 is out of range.\n"},
    };
    for (const Case& c : cases) {
        testutil::writefile(dir.file("odd.stub"), stubfile(c.source));
        std::string out;
        EXPECT_EQ(convert("odd.stub", {1, 0}, out), 0);
        EXPECT_EQ(out, "Opening odd.stub...\nReading odd.stub...\n" + bar + "\nCropping...\n" + c.message);
        // The failure comes before the writing stage, so neither a ditty nor a temporary file may
        // exist.
        EXPECT_EQ(entries(), std::vector<std::string>{"odd.stub"});
    }
}

TEST_F(ImportDitty, ReaderFailuresPrintTheirMessage) {
    struct Case {
        char mode;
        std::string printed;
    } cases[] = {
        {'m', "Opening bad.stub...\nSource file contains multiple elements, cannot convert.\n"},
        {'i', "Opening bad.stub...\nInvalid data in bad.stub\n"},
        {'h', "Opening bad.stub...\nInvalid data in bad.stub\n"},
        {'r', "Opening bad.stub...\nReading bad.stub...\n\nRead failed: stub: damaged sample data\n"},
    };
    // Written once, ahead of the loop, so the same two bytes must survive all four failures.
    testutil::writefile(dir.file("bad.asf"), {7, 7});
    for (const Case& c : cases) {
        testutil::writefile(dir.file("bad.stub"), stubfile({c.mode, 1, 8000, 100}));
        std::string out;
        EXPECT_EQ(convert("bad.stub", {0, 0}, out), 0);
        EXPECT_EQ(out, c.printed);
        EXPECT_EQ(ditty("bad.asf"), std::string("\7\7"));
        EXPECT_EQ(entries(), (std::vector<std::string>{"bad.asf", "bad.stub"}));
    }
}

// Each writer stage fails in turn while the other flags are off. The same out string serves every
// call and is compared in full, so convert must replace its contents and not append to them.
TEST_F(ImportDitty, WriterFailuresKeepTheEarlierDitty) {
    testutil::writefile(dir.file("song.stub"), stubfile({'n', 2, 44100, 200000}));
    testutil::writefile(dir.file("song.asf"), {'o', 'l', 'd'});
    const std::string head = "Opening song.stub...\nReading song.stub...\n" + bar +
                             "\nFading...\nSetting reverb to 0...\nWriting song.asf...\n";
    std::string out;
    createfails = true;
    EXPECT_EQ(convert("song.stub", {0, 0}, out), 0);
    EXPECT_EQ(out, head + "\nWrite failed: stub: cannot create\n");
    EXPECT_EQ(ditty("song.asf"), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"song.asf", "song.stub"}));

    createfails = false;
    writefails = true;
    EXPECT_EQ(convert("song.stub", {0, 0}, out), 0);
    EXPECT_EQ(out, head + "\nWrite failed: stub: disk trouble\n");
    EXPECT_EQ(ditty("song.asf"), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"song.asf", "song.stub"}));

    // a stream that cannot be finished does not replace the ditty either
    writefails = false;
    wclosefails = true;
    EXPECT_EQ(convert("song.stub", {0, 0}, out), 0);
    EXPECT_EQ(out, head + "\nDone.\nCouldn't finish writing song.asf\n");
    EXPECT_EQ(ditty("song.asf"), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"song.asf", "song.stub"}));

    // With the faults cleared the same conversion succeeds, which shows that the failed runs left
    // nothing that blocks a later replacement.
    wclosefails = false;
    EXPECT_EQ(convert("song.stub", {0, 0}, out), 1);
    EXPECT_EQ(ditty("song.asf"), "samples 200000 rep 10 reverb 0 0 1000 0\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"song.asf", "song.stub"}));
}

TEST_F(ImportDitty, RefusedTargetsKeepGwopensMessages) {
    testutil::writefile(dir.file("song.stub"), stubfile({'n', 1, 8000, 100}));
    testutil::writefile(dir.file("song.asf"), {'o', 'l', 'd'});
    fs::permissions(dir.file("song.asf"), fs::perms(0444));
    const std::string head = "Opening song.stub...\nReading song.stub...\n" + bar +
                             "\nFading...\nSetting reverb to 0...\nWriting song.asf...\n";
    std::string out;
    EXPECT_EQ(convert("song.stub", {0, 0}, out), 0);
    EXPECT_EQ(out,
              head + "gwopen - ATTEMPT TO OPEN READONLY FILE FOR WRITING (song.asf)\nCan't open song.asf for writing");
    EXPECT_EQ(ditty("song.asf"), "old");

    // Write permission comes back before the file is removed, and a folder then takes its name to
    // reach the second refusal.
    fs::permissions(dir.file("song.asf"), fs::perms(0644));
    fs::remove(dir.file("song.asf"));
    fs::create_directory(dir.file("song.asf"));
    EXPECT_EQ(convert("song.stub", {0, 0}, out), 0);
    EXPECT_EQ(out, head + "gwopen - ATTEMPT TO OPEN DIRECTORY FOR WRITING (song.asf)\nCan't open song.asf for writing");
    EXPECT_TRUE(fs::is_directory(dir.file("song.asf")));
    EXPECT_EQ(entries(), (std::vector<std::string>{"song.asf", "song.stub"}));
}

TEST_F(ImportDitty, MissingFile) {
    std::string out;
    EXPECT_EQ(convert("nothere.wav", {0, 0}, out), 0);
    EXPECT_EQ(out, "Opening nothere.wav...\nCan't find nothere.wav\n");
    EXPECT_TRUE(entries().empty());
}

// Every allocation and every file operation in turn fails: each run
// releases what it holds (the sanitizer build checks for leaks) and leaves
// neither a temporary file nor a damaged earlier ditty.
TEST_F(ImportDitty, EveryFaultCleansUp) {
    // Cropping pads these 3000 samples to 8000 / 2 x 140 = 560000, so the run also covers the
    // allocations of the crop step.
    testutil::writefile(dir.file("song.stub"), stubfile({'n', 2, 8000, 3000}));
    for (void (*arm)(int32_t) : {gfault_allocfailafter, gfault_filefailafter}) {
        bool converted = false;
        // A larger n lets the run get further before the fault strikes, until one run completes
        // untouched and ends the loop. The bound of 200 keeps a conversion that never succeeds
        // from looping forever.
        for (int32_t n = 0; n < 200 && !converted; n++) {
            testutil::writefile(dir.file("song.asf"), {'o', 'l', 'd'});
            arm(n);
            std::string out;
            converted = convert("song.stub", {1, 5}, out) == 1;
            // Disarmed before the checks, so that the fault stays confined to the conversion.
            gfault_reset();
            EXPECT_EQ(entries(), (std::vector<std::string>{"song.asf", "song.stub"})) << n << "\n" << out;
            if (!converted) {
                EXPECT_EQ(ditty("song.asf"), "old") << n << "\n" << out;
            }
        }
        // Fails if 200 steps were too few to get past the last fault point, in which case some
        // faults would have gone untested.
        EXPECT_TRUE(converted);
        EXPECT_EQ(ditty("song.asf"), "samples 560000 rep 10 reverb 5 0 0 0\n");
    }
}
