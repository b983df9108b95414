// The CD-ROM XA module: identification by size and subheader, the worked
// sector counts, whole sectors only, the write refusals, ffmpeg reading our
// sectors wrapped as raw 2352-byte ones, and failing allocations and file
// calls.
#include <gtest/gtest.h>

#include <string>

#include "sound/formats/modulefixture.h"
#include "testutil/aboutrecord.h"

using namespace modulefixture;
using testutil::run;
using testutil::shellquote;
using testutil::TempDir;

namespace {

// Eight subheader bytes and 18 sound groups of 128 bytes take 8 + 2304 = 2312 bytes, which leaves
// 24 bytes at the end of each sector.
enum { SECTOR = 2336 };

// `sectors` sectors whose subheaders start with the four given bytes; the
// sound groups hold a fixed pattern.
Bytes makexa(int sectors, std::initializer_list<uint8_t> subheader, size_t extra = 0) {
    Bytes b(size_t(sectors) * SECTOR + extra);
    // The pattern repeats every 251 bytes, which is no multiple of 128, so neighbouring sound
    // groups hold different data.
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 37 % 251);
    for (int s = 0; s < sectors; ++s) {
        size_t at = size_t(s) * SECTOR;
        size_t k = 0;
        for (uint8_t v : subheader) {
            // The four bytes are stored twice in a row, at offsets 0 and 4 of the sector.
            b[at + k] = v;
            b[at + 4 + k] = v;
            ++k;
        }
        // The first 16 bytes of each group are its parameters: the high nibble stays in 0 to 3 and
        // the low one in 0 to 11. For g = 1 and h = 11 that gives 3 << 4 | 12 % 12 = 0x30. The 112
        // bytes after them keep the pattern.
        for (size_t g = 0; g < 18; ++g)  // keep the shifts within range
            for (size_t h = 0; h < 16; ++h) b[at + 8 + 128 * g + h] = uint8_t(h % 4 << 4 | (h + g) % 12);
    }
    return b;
}

int identify(const std::string& path) {
    GFILE* file = gopen(path.c_str());
    EXPECT_NE(file, nullptr);
    int format = VORAL_identify(file);
    // Closed before returning, so that the caller can rewrite the same path for its next case.
    gclose(file);
    return format;
}

TEST(Cdxa, Identification) {
    TempDir dir;
    // Each refused row with content departs from an accepted file in one respect. The {2, 2} row
    // keeps its first two bytes equal, so it shows that equality alone is not enough. The expected
    // format is -1 where nothing may claim the file.
    struct CASE {
        const char* what;
        Bytes bytes;
        int format;
    } cases[] = {
        {"stereo 18900", makexa(3, {1, 1, 0x64, 5}), VORAL_FMT_CDXA},
        {"mono 37800", makexa(1, {1, 1, 0x64, 0}), VORAL_FMT_CDXA},
        {"channel differs from file", makexa(1, {1, 2, 0x64, 0}), -1},
        {"file number 2", makexa(1, {2, 2, 0x64, 0}), -1},
        {"submode", makexa(1, {1, 1, 0x24, 0}), -1},
        {"coding 2", makexa(1, {1, 1, 0x64, 2}), -1},
        {"size not whole sectors", makexa(1, {1, 1, 0x64, 0}, 1), -1},
        {"empty file", {}, -1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::writefile(dir.file("x.xa"), c.bytes);
        EXPECT_EQ(identify(dir.file("x.xa")), c.format);
    }
}

TEST(Cdxa, StereoFileOfThreeSectors) {
    TempDir dir;
    testutil::writefile(dir.file("x.xa"), makexa(3, {1, 1, 0x64, 5}));
    READRESULT r;
    readas(dir.file("x.xa"), VORAL_FMT_CDXA, &r);
    // Stops the test here when the read failed, before sinfo is dereferenced.
    ASSERT_TRUE(r.read) << r.error;
    const STIMBRE& t = r.sinfo->timbre[0];
    EXPECT_EQ(t.numchannels, 2);
    EXPECT_EQ(t.samplerate, 18900);
    EXPECT_EQ(t.samplerep, SREP_CDXA);
    EXPECT_EQ(t.numsamples, 6048);
    // every sector fills 2016 frames of both tracks: the pattern of the
    // sound groups reaches the end of each
    for (int track = 0; track < 2; ++track) {
        int nonzero = 0;
        // Frames 4032 to 6047 are the third sector, 2 * 2016 up to 3 * 2016. About half of them
        // must be non-zero in each track, so a track left silent there fails.
        for (int i = 4032; i < 6048; ++i) nonzero += t.samples[track][i] != 0;
        EXPECT_GT(nonzero, 1000) << "track " << track;
    }
}

// In `coding`, bit 0 means stereo and bit 2 means 18900 Hz. `extra` counts the bytes after the
// last whole sector, and `numsamples` is per channel.
struct INFOCASE {
    uint8_t coding;
    int sectors;
    size_t extra;
    int channels, rate, numsamples;
};

TEST(Cdxa, InfoFromTheCodingByteAndWholeSectors) {
    TempDir dir;
    // A sector holds 18 groups of 112 data bytes, two samples to a byte: 4032 samples, shared
    // between the channels. Two mono sectors give 8064 and two stereo ones 4032. In the last row
    // one byte is missing from a second sector, so only the first counts.
    const INFOCASE cases[] = {
        {0, 2, 0, 1, 37800, 8064},          {1, 2, 0, 2, 37800, 4032}, {4, 1, 0, 1, 18900, 4032},
        {5, 2, 1000, 2, 18900, 4032},  // opened by name: the partial sector is not read
        {0, 1, SECTOR - 1, 1, 37800, 4032},
    };
    for (const INFOCASE& c : cases) {
        SCOPED_TRACE(int(c.coding));
        testutil::writefile(dir.file("x.xa"), makexa(c.sectors, {1, 1, 0x64, c.coding}, c.extra));
        READRESULT r;
        // The format is passed in because a file with extra bytes is not identified as CD-XA;
        // `identified` is therefore not checked here.
        readas(dir.file("x.xa"), VORAL_FMT_CDXA, &r);
        ASSERT_TRUE(r.read) << r.error;
        EXPECT_EQ(r.sinfo->timbre[0].numchannels, c.channels);
        EXPECT_EQ(r.sinfo->timbre[0].samplerate, c.rate);
        EXPECT_EQ(r.sinfo->timbre[0].numsamples, c.numsamples);
    }
}

TEST(Cdxa, RefusalsOnRead) {
    TempDir dir;
    testutil::writefile(dir.file("x.xa"), makexa(1, {1, 1, 0x64, 0}));
    READRESULT other;
    // The last argument asks for element 1, while the file itself is valid.
    readas(dir.file("x.xa"), VORAL_FMT_CDXA, &other, 1);
    EXPECT_EQ(other.info, 0);
    EXPECT_EQ(other.sinfo, nullptr);
    EXPECT_EQ(other.error, "An attempt to get info from an element other than 0 was made.");

    // less than a sector: no sound at all
    testutil::writefile(dir.file("short.xa"), Bytes(100, 1));
    READRESULT small;
    readas(dir.file("short.xa"), VORAL_FMT_CDXA, &small);
    EXPECT_EQ(small.info, 0);
    EXPECT_EQ(small.sinfo, nullptr);
    EXPECT_EQ(small.error, "The CD-XA file holds no whole sector.");
}

TEST(Cdxa, WriteRefusals) {
    TempDir dir;
    std::string error;
    // One SINFO serves three refusals, corrected step by step so that each call has a single
    // reason to fail: first the rate, then the element number, then the sample representation. The
    // order of the assignments matters.
    SINFO* sinfo = makesinfo(2, 44100, SREP_CDXA, testsignal(1000, 2));
    EXPECT_EQ(writeas(dir.file("x.xa"), VORAL_FMT_CDXA, sinfo, &error), 0);
    EXPECT_EQ(error, "CD XA files must be sampled at 18900 or 37800 Hz.");
    // The refusal must come before any byte is written.
    EXPECT_EQ(testutil::readfile(dir.file("x.xa")).size(), 0u);
    sinfo->timbre[0].samplerate = 37800;
    EXPECT_EQ(writeas(dir.file("x.xa"), VORAL_FMT_CDXA, sinfo, &error, 1), 0);
    EXPECT_EQ(error, "A CD XA file can only contain element 0.");
    sinfo->timbre[0].samplerep = SREP_S16L_INT;
    EXPECT_EQ(writeas(dir.file("x.xa"), VORAL_FMT_CDXA, sinfo, &error), 0);
    EXPECT_EQ(error, "This exporter does not support the sample representation specified.");
    VORAL_freesinfo(sinfo);
    SINFO* three = makesinfo(3, 37800, SREP_CDXA, testsignal(1000, 3));
    EXPECT_EQ(writeas(dir.file("x.xa"), VORAL_FMT_CDXA, three, &error), 0);
    // Three channels must fail with some message; its wording is left open.
    EXPECT_NE(error, "No Error");
    VORAL_freesinfo(three);
}

// Written files are whole sectors whose subheaders identify them again,
// and they read back close to what went in.
TEST(Cdxa, WriteAndReadBack) {
    TempDir dir;
    for (int channels : {1, 2}) {
        for (int rate : {18900, 37800}) {
            SCOPED_TRACE(std::to_string(channels) + " channels at " + std::to_string(rate));
            Samples signal = testsignal(5000, channels, uint32_t(rate + channels));
            SINFO* sinfo = makesinfo(channels, rate, SREP_CDXA, signal);
            std::string error;
            ASSERT_NE(writeas(dir.file("x.xa"), VORAL_FMT_CDXA, sinfo, &error), 0) << error;
            Bytes bytes = testutil::readfile(dir.file("x.xa"));
            int perSector = 4032 / channels;
            // Rounds up to whole sectors: 5000 mono frames need (5000 + 4031) / 4032 = 2 sectors,
            // and 5000 stereo frames need (5000 + 2015) / 2016 = 3.
            EXPECT_EQ(bytes.size(), size_t((5000 + perSector - 1) / perSector) * SECTOR);
            uint8_t coding = uint8_t((rate == 18900 ? 4 : 0) | (channels == 2 ? 1 : 0));
            EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{1, 1, 0x64, coding}));
            READRESULT r;
            readas(dir.file("x.xa"), VORAL_FMT_CDXA, &r);
            ASSERT_EQ(r.identified, VORAL_FMT_CDXA);
            ASSERT_TRUE(r.read) << r.error;
            EXPECT_EQ(r.sinfo->timbre[0].numchannels, channels);
            EXPECT_EQ(r.sinfo->timbre[0].samplerate, rate);
            // The coding is lossy and the last sector is padded, so 5000 mono frames come back as
            // 8064; a signal-to-noise bound takes the place of equality.
            EXPECT_GT(snr(signal, interleaved(r.sinfo->timbre[0])), 20.0);
            VORAL_freesinfo(sinfo);
        }
    }
}

// Each 2336-byte sector behind the 12 sync bytes and a mode 2 header.
Bytes rawsectors(const Bytes& xa) {
    Bytes out;
    for (size_t s = 0; s * SECTOR < xa.size(); ++s) {
        Bytes head = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, uint8_t(s % 75), 2};
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), xa.begin() + long(s * SECTOR), xa.begin() + long((s + 1) * SECTOR));
    }
    return out;
}

// ffmpeg's XA decoder rounds where ours truncates, so the comparison is a
// bound, and exact on the first samples, which have no history.
TEST(Cdxa, FfmpegReadsOurSectors) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        Samples signal = testsignal(20000, channels, 99);
        SINFO* sinfo = makesinfo(channels, 37800, SREP_CDXA, signal);
        std::string error;
        ASSERT_NE(writeas(dir.file("x.xa"), VORAL_FMT_CDXA, sinfo, &error), 0) << error;
        testutil::writefile(dir.file("x.str"), rawsectors(testutil::readfile(dir.file("x.xa"))));
        std::string raw = dir.file("ff.raw");
        auto probe =
            run("ffprobe -v error -f psxstr -show_entries stream=codec_name,channels,sample_rate "
                "-of compact " +
                shellquote(dir.file("x.str")));
        EXPECT_NE(probe.output.find("adpcm_xa"), std::string::npos) << probe.output;
        EXPECT_NE(probe.output.find("sample_rate=37800"), std::string::npos) << probe.output;
        EXPECT_NE(probe.output.find("channels=" + std::to_string(channels)), std::string::npos);
        // ffmpeg reports the end of the sectors as an input error; the
        // decoded samples are what counts
        run("ffmpeg -v quiet -f psxstr -i " + shellquote(dir.file("x.str")) + " -f s16le -y " + shellquote(raw));
        Samples theirs = fromle(testutil::readfile(raw));
        READRESULT r;
        readas(dir.file("x.xa"), VORAL_FMT_CDXA, &r);
        ASSERT_TRUE(r.read) << r.error;
        Samples ours = interleaved(r.sinfo->timbre[0]);
        // 20000 frames fill 5 mono or 10 stereo sectors, so 20160 or 40320 values are expected.
        // Output left over from the mono round would fail here, and an empty result never reaches
        // theirs[0].
        ASSERT_EQ(theirs.size(), ours.size());
        EXPECT_GT(snr(ours, theirs), 40.0);
        EXPECT_EQ(theirs[0], ours[0]);
        VORAL_freesinfo(sinfo);
    }
}

TEST(Cdxa, EveryFailureOfTheReadPathIsReported) {
    TempDir dir;
    testutil::writefile(dir.file("x.xa"), makexa(6, {1, 1, 0x64, 1}));
    READRESULT whole;
    // This read without faults is the reference for the sweep: its last callback requires the same
    // samples from the result it is given.
    readas(dir.file("x.xa"), VORAL_FMT_CDXA, &whole);
    ASSERT_TRUE(whole.read) << whole.error;
    readfailuresweep(
        [&](READRESULT* r, FAULTS faults) { readas(dir.file("x.xa"), VORAL_FMT_CDXA, r, 0, faults); },
        {"Couldn't allocate memory for a SINSTANCE structure.", "Couldn't allocate memory for an SINFO structure.",
         "Couldn't allocate memory for compression state info.", "Couldn't allocate memory for audio samples.",
         "Couldn't allocate memory for XA decompression.", "Couldn't read XA samples."},
        [&](const READRESULT& r) { EXPECT_EQ(interleaved(r.sinfo->timbre[0]), interleaved(whole.sinfo->timbre[0])); });
}

TEST(Cdxa, EveryFailureOfTheWritePathIsReported) {
    TempDir dir;
    SINFO* sinfo = makesinfo(2, 37800, SREP_CDXA, testsignal(30000, 2));
    std::string error;
    ASSERT_NE(writeas(dir.file("good.xa"), VORAL_FMT_CDXA, sinfo, &error), 0) << error;
    // The fault-free file is held in memory as the sweep's reference, and the sweep writes to
    // another path. `sinfo` has to stay alive until the sweep is done.
    Bytes good = testutil::readfile(dir.file("good.xa"));
    writefailuresweep(
        dir.file("x.xa"), VORAL_FMT_CDXA, sinfo,
        {"Couldn't write CD-XA samples to file stream.", "Couldn't write exported samples to file stream.",
         "This exporter does not support the sample representation specified.",
         "Couldn't allocate memory for testing SINFO.\n", "Couldn't allocate memory for compression state info.",
         "Couldn't allocate memory XA winding."},
        good);
    VORAL_freesinfo(sinfo);
}

TEST(Cdxa, About) { testutil::expectabout(VORAL_FMT_CDXA, {"cdxa", "CD-ROM XA", 0x2u, 2, {-1}, {SREP_CDXA, -1}}); }

}  // namespace
