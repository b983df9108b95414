// The Wave module against files made by sox and ffmpeg, the worked sizes,
// damaged files built from bytes, and every failing allocation of the read
// path.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "sound/core/voralint.h"
#include "sound/formats/wave.h"
#include "support/faultinject.h"
#include "support/gmem.h"
#include "testutil/testutil.h"
#include "testutil/aboutrecord.h"

using testutil::run;
using testutil::shellquote;
using testutil::TempDir;

namespace {

typedef std::vector<uint8_t> Bytes;

// Appends the low n bytes of v, lowest first, as RIFF numbers are stored: le(b, 8000, 4) adds 0x40
// 0x1F 0x00 0x00. Keep n at 4 or below, since shifting a 32-bit value by 32 is undefined.
void le(Bytes& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Copies exactly four characters without the terminator, so a shorter name has to be padded by the
// caller, as in "fmt " with its blank.
void id(Bytes& b, const char* four) { b.insert(b.end(), four, four + 4); }

// A Wave file with the given format body fields, optional chunks between
// "fmt " and "data", a stated data size and the data bytes that follow.
Bytes makewave(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t datasize, const Bytes& data,
               const Bytes& between = {}) {
    Bytes b;
    id(b, "RIFF");
    // Placeholder for the RIFF size, which is known once the chunks are in place and is patched in
    // at offset 4 below.
    le(b, 0, 4);
    id(b, "WAVE");
    id(b, "fmt ");
    le(b, 16, 4);
    le(b, tag, 2);
    le(b, channels, 2);
    le(b, rate, 4);
    // With 16-bit stereo at 8000 Hz this gives 32000 and the block size below 4. Integer division
    // leaves the odd widths rough: 12-bit mono gets a byte rate of 12000 beside a block size of 1.
    le(b, rate * channels * bits / 8, 4);
    le(b, channels * bits / 8, 2);
    le(b, bits, 2);
    b.insert(b.end(), between.begin(), between.end());
    id(b, "data");
    // The stated size is independent of data.size(), which lets a test promise more bytes than the
    // file holds. No pad byte follows an odd body here, unlike in chunk() further down.
    le(b, datasize, 4);
    b.insert(b.end(), data.begin(), data.end());
    // Counts the bytes really present after the 8-byte header, whatever datasize claims.
    uint32_t riff = uint32_t(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = uint8_t(riff >> (8 * i));
    return b;
}

// What reading a file through the public calls gave.
struct READRESULT {
    // Stays -1 where a test does not run identification, as in the allocation test, which goes
    // straight to VORAL_open.
    int identified = -1;
    int info = 0;
    int read = 0;
    std::string error;
    // Owned by this struct and freed in the destructor. The struct is still copyable by default,
    // and a copy would free the same SINFO twice, so hand it around by pointer.
    SINFO* sinfo = nullptr;
    ~READRESULT() {
        if (sinfo) VORAL_freesinfo(sinfo);
    }
};

// Runs identify, open, info, read and close in that order and records how far they got. It returns
// void because ASSERT_NE needs a void function, hence the out pointer. If the file cannot be
// opened, the caller goes on with the defaults of READRESULT.
void readwave(const std::string& path, READRESULT* out) {
    GFILE* file = gopen(path.c_str());
    ASSERT_NE(file, nullptr);
    out->identified = VORAL_identify(file);
    SINSTANCE* instance = nullptr;
    if (VORAL_open(file, &instance, VORAL_FMT_WAVE) == 1) {
        out->info = VORAL_info(instance, &out->sinfo, 0);
        // Read runs after a successful info alone, so a nonzero read also means that info passed
        // and sinfo was filled in.
        if (out->info) out->read = VORAL_read(instance, out->sinfo, 0);
        VORAL_close(instance);
    }
    // Copied into a string because later calls can replace the library's last message. After a
    // successful run the text has no meaning, as it may stem from an earlier call.
    out->error = VORAL_lasterror();
    gclose(file);
}

// Interleaved 16-bit values of a timbre, in file order.
std::vector<int16_t> interleaved(const STIMBRE& timbre) {
    // For stereo the order is left 0, right 0, left 1, right 1, which is also how sox lays out its
    // raw output, so the two vectors can be compared directly.
    std::vector<int16_t> values;
    for (int32_t i = 0; i < timbre.numsamples; ++i)
        for (int t = 0; t < timbre.numchannels; ++t) values.push_back(timbre.samples[t][i]);
    return values;
}

// sox's own decode of a file to 16-bit signed little-endian values.
std::vector<int16_t> soxdecode(const std::string& path, const TempDir& dir) {
    std::string raw = dir.file("decoded.raw");
    auto r = run("sox " + shellquote(path) + " -t raw -e signed -b 16 -L " + shellquote(raw), "", true);
    EXPECT_EQ(r.status, 0) << r.output;
    Bytes bytes = testutil::readfile(raw);
    std::vector<int16_t> values(bytes.size() / 2);
    // Builds the value from two bytes so that the host's byte order does not matter: 0x34 0x12
    // becomes 0x1234, and 0x00 0x80 becomes -32768 through the cast.
    for (size_t i = 0; i < values.size(); ++i) values[i] = int16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return values;
}

// Callers skip their test when this is false, so a machine without sox reports a skip and not a
// failure.
bool havesox() { return run("sox --version").status == 0; }

struct SOXCASE {
    int rate;
    int channels;
    const char* encoding;  // sox -e and -b
    int bits;
};

class WaveFromSox : public ::testing::TestWithParam<SOXCASE> {};

// Sox generates a file, the module reads it, and sox decodes the same file again to 16 bits. The
// two decodes have to agree value for value, so no expected samples need to be stored with the
// test.
TEST_P(WaveFromSox, ReadsTheSamplesSoxDecodes) {
    if (!havesox()) GTEST_SKIP() << "sox is not installed";
    const SOXCASE& c = GetParam();
    TempDir dir;
    // The -R option seeds sox's noise with a fixed number, so a failing case fails with the same
    // samples when it is run again.
    std::string path = dir.file("in.wav");
    // Noise reaches every sample value; a sine adds a recognisable shape.
    auto r = run("sox -R -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b " +
                     std::to_string(c.bits) + " -e " + c.encoding + " " + shellquote(path) +
                     " synth 0.3 whitenoise synth 0.3 sine mix 440",
                 "", true);
    ASSERT_EQ(r.status, 0) << r.output;

    READRESULT result;
    readwave(path, &result);
    EXPECT_EQ(result.identified, VORAL_FMT_WAVE);
    ASSERT_TRUE(result.read) << result.error;
    const STIMBRE& timbre = result.sinfo->timbre[0];
    EXPECT_EQ(timbre.samplerate, c.rate);
    EXPECT_EQ(timbre.numchannels, c.channels);
    EXPECT_EQ(timbre.samplerep, c.bits == 8 ? SREP_U8_INT : SREP_S16L_INT);
    // 0.3 seconds in integer arithmetic: 8000 Hz gives 2400 frames, and 11025 Hz gives 3307
    // because the half frame of 3307.5 is dropped.
    EXPECT_EQ(timbre.numsamples, c.rate * 3 / 10);
    EXPECT_EQ(interleaved(timbre), soxdecode(path, dir));
}

INSTANTIATE_TEST_SUITE_P(Files, WaveFromSox,
                         ::testing::Values(SOXCASE{8000, 1, "unsigned", 8}, SOXCASE{11025, 2, "unsigned", 8},
                                           SOXCASE{22050, 1, "signed", 16}, SOXCASE{44100, 2, "signed", 16},
                                           SOXCASE{48000, 2, "unsigned", 8}, SOXCASE{48000, 1, "signed", 16}));

TEST(Wave, ListChunkBeforeDataFromFfmpeg) {
    if (!havesox() || run("ffmpeg -version").status != 0) GTEST_SKIP() << "sox or ffmpeg is not installed";
    TempDir dir;
    std::string plain = dir.file("plain.wav"), tagged = dir.file("tagged.wav");
    ASSERT_EQ(run("sox -R -n -r 22050 -c 2 -b 16 " + shellquote(plain) + " synth 0.2 whitenoise").status, 0);
    auto r = run("ffmpeg -loglevel error -y -i " + shellquote(plain) + " -metadata title=hello -c:a pcm_s16le " +
                     shellquote(tagged),
                 "", true);
    ASSERT_EQ(r.status, 0) << r.output;
    Bytes bytes = testutil::readfile(tagged);
    // Offset 36 is the first byte after the 12-byte RIFF header, the 8-byte chunk header and the
    // 16-byte format body. Without this check the test could pass on a file that has no chunk
    // before the data and so prove nothing.
    ASSERT_EQ(memcmp(&bytes[36], "LIST", 4), 0) << "ffmpeg put no LIST chunk after fmt";

    READRESULT result;
    readwave(tagged, &result);
    ASSERT_TRUE(result.read) << result.error;
    EXPECT_EQ(interleaved(result.sinfo->timbre[0]), soxdecode(tagged, dir));
}

// Pins how the data chunk of a plain 8-bit file is found. The 24-bit case of
// FormsSizesAndChunksFromBytes expects a LIST text holding "data" to be passed over, so a change
// to the search has to satisfy both tests.
TEST(Wave, DataInsideAListTextIsTakenForTheDataChunk) {
    // The scan takes the first four bytes "data" anywhere in the file.
    Bytes list;
    id(list, "LIST");
    // The 12 bytes are "INFO", the false "data" and the 4-byte number after it, so the LIST chunk
    // itself is well formed.
    le(list, 12, 4);
    id(list, "INFO");
    id(list, "data");
    le(list, 2, 4);  // read as the data size: one 8-bit sample
    Bytes file = makewave(1, 1, 8000, 8, 3, {0x80, 0x81, 0x82}, list);
    TempDir dir;
    testutil::writefile(dir.file("x.wav"), file);
    READRESULT result;
    readwave(dir.file("x.wav"), &result);
    ASSERT_TRUE(result.read) << result.error;
    const STIMBRE& timbre = result.sinfo->timbre[0];
    // The false size of 2 bytes makes two one-byte mono frames; the real chunk states 3, so a
    // count of 3 would mean that the real one had been found.
    ASSERT_EQ(timbre.numsamples, 2);
    // The two bytes after the false header: the real "da" of "data".
    EXPECT_EQ(timbre.samples[0][0], ('d' - 128) * 256);
    // 'a' is 97, so the expected value is -31 * 256 = -7936; the 'd' before it, 100, gives -7168.
    EXPECT_EQ(timbre.samples[0][1], ('a' - 128) * 256);
}

// The frame count is the data size divided by channels times bytes per sample, rounded down: 1000
// / 4 is 250, 7 / 2 is 3, and 3 bytes of 16-bit stereo hold no whole frame.
TEST(Wave, SampleCountsFromDataSize) {
    struct {
        uint16_t channels, bits;
        uint32_t datasize;
        int32_t numsamples;
    } cases[] = {{2, 16, 1000, 250}, {1, 8, 1001, 1001}, {2, 8, 7, 3}, {1, 16, 0, 0}, {2, 16, 3, 0}};
    TempDir dir;
    for (auto& c : cases) {
        // Exactly as many bytes as stated are present, so the division alone decides the count and
        // no missing data gets in the way.
        Bytes data(c.datasize, 0x80);
        testutil::writefile(dir.file("x.wav"), makewave(1, c.channels, 8000, c.bits, c.datasize, data));
        // Declared inside the loop so that the SINFO of one case is freed before the next case
        // starts.
        READRESULT result;
        readwave(dir.file("x.wav"), &result);
        ASSERT_TRUE(result.info) << result.error;
        EXPECT_EQ(result.sinfo->timbre[0].numsamples, c.numsamples);
        // no frames is an empty sound, not an allocation failure
        EXPECT_TRUE(result.read) << result.error;
    }
}

TEST(Wave, IdentificationAndRefusals) {
    TempDir dir;
    struct {
        const char* name;
        Bytes file;
        // 100 stands for a Wave file this reader takes on, 5 for one whose contents it does not
        // decode, 0 for no Wave file. A score of 100 does not promise that info succeeds: the
        // files with zero channels get it and are then refused.
        int score;          // of is()
        const char* error;  // of info(), null when it succeeds
    } cases[] = {
        // Containers of data another reader decodes score below it, and
        // info names what they hold.
        {"12-bit", makewave(1, 1, 8000, 12, 6, Bytes(6)), 5,
         "Wave file with 12-bit PCM data: not supported by this build."},
        {"16-bit float", makewave(3, 1, 8000, 16, 8, Bytes(8)), 5,
         "Wave file with 16-bit float data: not supported by this build."},
        {"MS ADPCM", makewave(2, 1, 8000, 4, 8, Bytes(8)), 5,
         "Wave file with MS ADPCM data (format 2): not supported by this build."},
        {"unknown format", makewave(0x1234, 1, 8000, 16, 8, Bytes(8)), 5,
         "Wave file with data of format 4660: not supported by this build."},
        {"six channels", makewave(1, 6, 8000, 16, 12, Bytes(12)), 5,
         "Wave file with 6 channels: not supported by this build."},
        {"six float channels", makewave(3, 6, 8000, 32, 24, Bytes(24)), 5,
         "Wave file with 6 channels: not supported by this build."},
        {"no channels", makewave(1, 0, 8000, 16, 4, Bytes(4)), 100, "Invalid channel count 0 in Wave file."},
        {"no float channels", makewave(3, 0, 8000, 32, 4, Bytes(4)), 100, "Invalid channel count 0 in Wave file."},
        {"count past any index", makewave(1, 1, 8000, 8, 0xFFFFFFF0, Bytes(4)), 100,
         "Wave data chunk is larger than the file."},
        {"wrong byte rate",
         [] {
             Bytes b = makewave(1, 1, 8000, 8, 2, {1, 2});
             // The format body starts at offset 20, so the byte rate follows tag, channels and
             // rate at 28, and the block size is at 32. The changed bytes contradict the true
             // values of 8000 (0x1F40) and 1.
             b[28] = 0x55;  // byte rate and block size are never read back
             b[32] = 9;
             return b;
         }(),
         100, nullptr},
        {"short file", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm'}, 0, "Couldn't read from file."},
        {"RIFF but not WAVE",
         [] {
             Bytes b = makewave(1, 1, 8000, 8, 2, {1, 2});
             // Bytes 8 to 11 hold the form type. Everything else stays a valid Wave file, so the
             // score of 0 comes from this field alone.
             memcpy(&b[8], "AVI ", 4);
             return b;
         }(),
         0, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::writefile(dir.file("x.wav"), c.file);
        GFILE* file = gopen(dir.file("x.wav").c_str());
        ASSERT_NE(file, nullptr);
        // Calls the module's own table, since VORAL_identify returns a format and not the score.
        // The file is not rewound between is(), open and info, so none of them may count on where
        // the test left the position.
        EXPECT_EQ(waveformat.is(file), c.score);
        SINSTANCE* instance = nullptr;
        ASSERT_EQ(waveformat.open(&instance, file), 1);
        // A non-null dummy shows that a failing info sets the pointer to null itself. It must not
        // reach VORAL_freesinfo, which is why the error branch frees nothing.
        SINFO* sinfo = reinterpret_cast<SINFO*>(1);
        int info = waveformat.info(instance, &sinfo, 0);
        if (c.error) {
            EXPECT_EQ(info, 0);
            EXPECT_EQ(sinfo, nullptr);
            EXPECT_STREQ(VORAL_lasterror(), c.error);
        } else {
            // info does not look at "RIFF"/"WAVE"; only is() does
            EXPECT_EQ(info, 1);
            ASSERT_NE(sinfo, nullptr);
            EXPECT_EQ(waveformat.read(instance, sinfo, 0), 1);
            // Both files that succeed hold the bytes 1 and 2, so one check serves them: the second
            // sample is (2 - 128) * 256 = -32256. A new succeeding case has to use the same data.
            EXPECT_EQ(sinfo->timbre[0].samples[0][1], (2 - 128) * 256);
            VORAL_freesinfo(sinfo);
        }
        // Closing has to work after a refused info as well as after a complete read.
        EXPECT_EQ(waveformat.close(instance), 1);
        gclose(file);
    }
}

TEST(Wave, DamagedDataFailsWithTheReadersMessages) {
    TempDir dir;
    struct {
        const char* name;
        Bytes file;
        const char* error;
    } cases[] = {
        // 10 bytes promised, 5 present: the fifth value is half a sample
        {"truncated 16-bit", makewave(1, 1, 8000, 16, 10, {1, 0, 2, 0, 3}), "Couldn't read 16-bit samples from file."},
        {"truncated 8-bit", makewave(1, 2, 8000, 8, 10, {1, 2, 3}), "Couldn't read 8-bit samples from file."},
        // refused before 2 GB of buffers are asked for
        {"size far past the end", makewave(1, 1, 8000, 16, 0x7FFFFFF0, {1, 0}),
         "Couldn't read 16-bit samples from file."},
        {"no data chunk",
         [] {
             Bytes b = makewave(1, 1, 8000, 8, 2, {1, 2});
             // Offset 36 holds the identifier of the data chunk, directly after the 16-byte format
             // body. With it overwritten the file contains no "data" at all.
             memcpy(&b[36], "junk", 4);
             return b;
         }(),
         "Coudn't find data chunk."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::writefile(dir.file("x.wav"), c.file);
        READRESULT result;
        readwave(dir.file("x.wav"), &result);
        // The failure may come from info or from read; either way read stays 0, and the message
        // tells which step refused the file.
        EXPECT_EQ(result.read, 0);
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(Wave, ElementOtherThanZero) {
    TempDir dir;
    testutil::writefile(dir.file("x.wav"), makewave(1, 1, 8000, 8, 2, {1, 2}));
    GFILE* file = gopen(dir.file("x.wav").c_str());
    SINSTANCE* instance = nullptr;
    ASSERT_EQ(waveformat.open(&instance, file), 1);
    EXPECT_EQ(instance->numelements, 1);
    SINFO* sinfo = nullptr;
    EXPECT_EQ(waveformat.info(instance, &sinfo, 1), 0);
    EXPECT_STREQ(VORAL_lasterror(), "An attempt to get info from an element other than 0 was made.");
    EXPECT_EQ(waveformat.close(instance), 1);
    // Closing a null reader counts as success, whereas wclose on null in WriteRefusals returns 0
    // and reports a message.
    EXPECT_EQ(waveformat.close(nullptr), 1);
    gclose(file);
}

// A SINFO of one timbre holding the given interleaved values.
SINFO* makesinfo(int channels, int rate, int samplerep, const std::vector<int16_t>& values) {
    // The caller owns the result and releases it with VORAL_freesinfo. The order matters:
    // VORAL_initsinfo first, then the timbre's fields, then VORAL_allocsamples, which is handed
    // nothing but the timbre and so needs its counts in place.
    SINFO* sinfo = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    VORAL_initsinfo(sinfo);
    STIMBRE& timbre = sinfo->timbre[0];
    timbre.numchannels = int8_t(channels);
    timbre.samplerate = rate;
    timbre.samplerep = int8_t(samplerep);
    // The number of values has to be a multiple of channels. Three values for two channels would
    // give one frame, and the copy loop below would then write a second one outside it.
    timbre.numsamples = int32_t(values.size() / channels);
    EXPECT_EQ(VORAL_allocsamples(&timbre), 0);
    // Splits the interleaved values: in stereo k = 5 goes to track 1, frame 2.
    for (size_t k = 0; k < values.size(); ++k) timbre.samples[k % channels][k / channels] = values[k];
    return sinfo;
}

// Writes through the public calls; returns VORAL_write's result.
int writewave(const std::string& path, SINFO* sinfo, int element = 0) {
    // Uses EXPECT rather than ASSERT because it returns a value; a fatal assertion compiles in
    // void functions only.
    GFILE* file = gwopen(path.c_str());
    EXPECT_NE(file, nullptr);
    SINSTANCE* instance = nullptr;
    EXPECT_EQ(VORAL_create(file, &instance, VORAL_FMT_WAVE), 1);
    // A newly created instance holds no element until something has been written.
    EXPECT_EQ(instance->numelements, 0);
    int result = VORAL_write(instance, sinfo, element);
    // Must succeed even when the write was refused, as WriteRefusals does by asking for element 1.
    EXPECT_EQ(VORAL_wclose(instance), 1);
    gclose(file);
    return result;
}

// The header takes 44 bytes and the samples 3, so the RIFF size is 47 - 8 = 39 and no pad byte
// follows the odd data. The samples go from signed 16-bit to unsigned 8-bit: 0 becomes 0x80,
// -32768 becomes 0x00 and 32767 becomes 0xFF.
TEST(Wave, ThreeMonoBytesMakeA47ByteFile) {
    SINFO* sinfo = makesinfo(1, 8000, SREP_U8_INT, {0, -32768, 32767});
    TempDir dir;
    ASSERT_EQ(writewave(dir.file("x.wav"), sinfo), 1);
    VORAL_freesinfo(sinfo);
    const Bytes expected = {'R', 'I', 'F', 'F', 39,  0,   0,   0,   'W',  'A',  'V', 'E', 'f',  'm',  't', ' ',
                            16,  0,   0,   0,   1,   0,   1,   0,   0x40, 0x1F, 0,   0,   0x40, 0x1F, 0,   0,
                            1,   0,   8,   0,   'd', 'a', 't', 'a', 3,    0,    0,   0,   0x80, 0x00, 0xFF};
    EXPECT_EQ(testutil::readfile(dir.file("x.wav")), expected);
}

TEST(Wave, WrittenStereoFileReadsBackInSox) {
    if (!havesox()) GTEST_SKIP() << "sox is not installed";
    std::vector<int16_t> values;
    // The product wraps through the 16-bit range, 0, 7919, 15838, 23757, 31676, -25941 and so on,
    // so neighbouring values differ and swapped channels or a shifted frame would show.
    for (int i = 0; i < 2 * 5000; ++i) values.push_back(int16_t(i * 7919));
    SINFO* sinfo = makesinfo(2, 32000, SREP_S16L_INT, values);
    TempDir dir;
    ASSERT_EQ(writewave(dir.file("x.wav"), sinfo), 1);
    VORAL_freesinfo(sinfo);
    EXPECT_EQ(soxdecode(dir.file("x.wav"), dir), values);
    EXPECT_EQ(run("soxi -r " + shellquote(dir.file("x.wav"))).output, "32000\n");
    EXPECT_EQ(run("soxi -c " + shellquote(dir.file("x.wav"))).output, "2\n");
}

TEST(Wave, WriteRefusals) {
    TempDir dir;
    SINFO* sinfo = makesinfo(1, 8000, SREP_U8_INT, {1, 2});
    EXPECT_EQ(writewave(dir.file("x.wav"), sinfo, 1), 0);
    EXPECT_STREQ(VORAL_lasterror(), "WAVE files can only contain element 0.");
    // The module's own check, for callers that go around VORAL_write.
    sinfo->timbre[0].samplerep = SREP_S8_INT;
    GFILE* file = gwopen(dir.file("y.wav").c_str());
    SINSTANCE* instance = nullptr;
    ASSERT_EQ(waveformat.create(&instance, file), 1);
    EXPECT_EQ(waveformat.write(instance, sinfo, 0), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Unsupported bits per sample in Wave exporter.");
    EXPECT_EQ(waveformat.wclose(instance), 1);
    // Unlike close, wclose treats a null instance as a failure and leaves a message.
    EXPECT_EQ(waveformat.wclose(nullptr), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Problem freeing SINSTANCE structure.");
    gclose(file);
    VORAL_freesinfo(sinfo);
}

TEST(Wave, About) {
    testutil::expectabout(
        VORAL_FMT_WAVE,
        {"wave", "Microsoft Wave", 3u, 2, {SREP_S16L_INT, SREP_U8_INT, -1}, {SREP_S16L_INT, SREP_U8_INT, -1}});
}

TEST(Wave, FindchunkSeesIdentifiersAnywhere) {
    TempDir dir;
    Bytes bytes(20000, 'x');
    // The identifier takes bytes 8190 to 8193 and so straddles offset 8192. A search that looked
    // at each window by itself, without carrying over its last three bytes, would miss it.
    memcpy(&bytes[8190], "data", 4);  // across the first window boundary
    testutil::writefile(dir.file("x.bin"), bytes);
    GFILE* file = gopen(dir.file("x.bin").c_str());
    // The identifier is passed as a number with its first character in the highest byte: 'd' 0x64,
    // 'a' 0x61, 't' 0x74, 'a' 0x61.
    EXPECT_EQ(findchunk(file, 0x64617461), 8190);
    // The file is left at the start of the identifier, not behind it, so a caller still has to
    // step over those four bytes to reach the size.
    EXPECT_EQ(gtell(file), 8190);
    EXPECT_EQ(findchunk(file, 0x52494646), -1);
    gclose(file);
    // A file shorter than one identifier must end as not found and not match on its first three
    // bytes.
    testutil::writefile(dir.file("y.bin"), {'d', 'a', 't'});
    file = gopen(dir.file("y.bin").c_str());
    EXPECT_EQ(findchunk(file, 0x64617461), -1);
    gclose(file);
}

// Every allocation of identify, open, info and read in turn fails: each
// run ends cleanly with a message (ASan's leak check sees the rest).
TEST(Wave, EveryFailingAllocationOfTheReadPathIsReported) {
    TempDir dir;
    Bytes data(4000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
    testutil::writefile(dir.file("x.wav"), makewave(1, 2, 8000, 16, 4000, data));
    bool succeeded = false;
    // The failure point moves back by one allocation per round until a run gets through without
    // meeting it. The limit of 50 stops the loop if no run ever does, and the last check then
    // fails.
    for (int n = 0; n < 50 && !succeeded; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        // Clears the message of the previous round, which could otherwise pass for one reported in
        // this round.
        VORAL_reporterror("No Error");
        GFILE* file = gopen(dir.file("x.wav").c_str());
        ASSERT_NE(file, nullptr);
        // Set after gopen, so that the file opens normally and the counting starts with the calls
        // under test.
        gfault_allocfailafter(n);
        READRESULT result;
        SINSTANCE* instance = nullptr;
        int opened = VORAL_open(file, &instance, VORAL_FMT_WAVE);
        if (opened) {
            result.info = VORAL_info(instance, &result.sinfo, 0);
            if (result.info) {
                result.read = VORAL_read(instance, result.sinfo, 0);
            } else {
                // A failing info must not leave a half-built SINFO behind, because the destructor
                // of result would free whatever it finds here.
                EXPECT_EQ(result.sinfo, nullptr);
            }
        }
        // The fault is lifted before anything is closed, so that the cleanup is not itself made to
        // fail.
        gfault_reset();
        if (instance) {
            EXPECT_EQ(VORAL_close(instance), 1);
        }
        gclose(file);
        succeeded = opened && result.info && result.read;
        if (!succeeded) {
            std::string error = VORAL_lasterror();
            EXPECT_TRUE(error == "Couldn't allocate memory for a SINSTANCE structure." ||
                        error == "Couldn't allocate memory for an SINFO structure." ||
                        error == "Couldn't allocate memory for compression state info." ||
                        error == "Couldn't allocate memory for audio samples.")
                << error;
        } else {
            // Frame 999 of a 4-byte stereo frame starts at byte 3996 and its second track at 3998,
            // so this is the last sample in the file. The bytes there are 6 and 19, giving 6 + 19
            // * 256 = 4870.
            EXPECT_EQ(result.sinfo->timbre[0].samples[1][999], int16_t(data[3998] | data[3999] << 8));
        }
    }
    EXPECT_TRUE(succeeded);
}

// Every file call of identify, info and read in turn fails (a failing
// disk): each run ends with one of the module's messages or not identified.
TEST(Wave, EveryFailingFileCallOfTheReadPathIsReported) {
    TempDir dir;
    Bytes data(20000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31);
    testutil::writefile(dir.file("x.wav"), makewave(1, 1, 8000, 8, 20000, data));
    bool succeeded = false;
    for (int n = 0; n < 200 && !succeeded; ++n) {
        SCOPED_TRACE("file call " + std::to_string(n));
        VORAL_reporterror("No Error");
        GFILE* file = gopen(dir.file("x.wav").c_str());
        ASSERT_NE(file, nullptr);
        gfault_filefailafter(n);
        READRESULT result;
        SINSTANCE* instance = nullptr;
        // Identification runs with the fault already set, since it reads the file too. If it
        // fails, the condition below stops before VORAL_open and instance stays null.
        result.identified = VORAL_identify(file);
        if (result.identified == VORAL_FMT_WAVE && VORAL_open(file, &instance, VORAL_FMT_WAVE)) {
            result.info = VORAL_info(instance, &result.sinfo, 0);
            if (result.info) result.read = VORAL_read(instance, result.sinfo, 0);
        }
        gfault_reset();
        if (instance) {
            EXPECT_EQ(VORAL_close(instance), 1);
        }
        gclose(file);
        succeeded = result.read;
        std::string error = VORAL_lasterror();
        if (succeeded) {
            // The last byte is 19999 * 31 modulo 256, which is 193, so the sample must be 65 * 256
            // = 16640. Checking the last one shows that the read went right to the end.
            EXPECT_EQ(result.sinfo->timbre[0].samples[0][19999], (data[19999] - 128) * 256);
        } else if (result.identified == VORAL_FMT_WAVE) {
            EXPECT_TRUE(error == "Couldn't read from file." || error == "Coudn't find data chunk." ||
                        error == "Couldn't read 8-bit samples from file.")
                << error;
        } else {
            // Identification that fails on a bad file call has to stay silent: the text set at the
            // top of the round must still be there.
            EXPECT_EQ(error, "No Error");
        }
    }
    EXPECT_TRUE(succeeded);
}

// Every file call of the write fails in turn: the write reports it, never
// success, and the run that succeeds writes the whole file.
TEST(Wave, EveryFailingFileCallOfTheWriteIsReported) {
    std::vector<int16_t> values(30000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = int16_t(i * 40503u);
    SINFO* sinfo = makesinfo(2, 22050, SREP_S16L_INT, values);
    TempDir dir;
    bool succeeded = false;
    for (int n = 0; n < 200 && !succeeded; ++n) {
        SCOPED_TRACE("file call " + std::to_string(n));
        GFILE* file = gwopen(dir.file("x.wav").c_str());
        ASSERT_NE(file, nullptr);
        SINSTANCE* instance = nullptr;
        // Created before the fault is set, so that the count covers the calls of VORAL_write
        // alone.
        ASSERT_EQ(VORAL_create(file, &instance, VORAL_FMT_WAVE), 1);
        gfault_filefailafter(n);
        int result = VORAL_write(instance, sinfo, 0);
        gfault_reset();
        EXPECT_EQ(VORAL_wclose(instance), 1);
        gclose(file);
        succeeded = result == 1;
        if (!succeeded) {
            std::string error = VORAL_lasterror();
            EXPECT_TRUE(error == "Couldn't write to file stream." ||
                        error == "Couldn't write exported samples to file stream.")
                << error;
        }
    }
    ASSERT_TRUE(succeeded);
    // Reads back the file of the round that reported success. If a write had ignored a failed call
    // and still returned 1, the samples would differ here.
    READRESULT back;
    readwave(dir.file("x.wav"), &back);
    ASSERT_TRUE(back.read) << back.error;
    EXPECT_EQ(interleaved(back.sinfo->timbre[0]), values);
    VORAL_freesinfo(sinfo);
}

}  // namespace

namespace {

// A chunk with its stated size (the body's own length unless given) and a
// pad byte after an odd body.
Bytes chunk(const char* name, const Bytes& body, int64_t size = -1) {
    Bytes b;
    id(b, name);
    // Any negative size means the body's own length. The parameter is 64 bits wide so that
    // 0xFFFFFFFF stays positive and is written as all ones, and so that a stated size of 0 remains
    // possible.
    le(b, uint32_t(size < 0 ? int64_t(body.size()) : size), 4);
    b.insert(b.end(), body.begin(), body.end());
    // The pad depends on the body and is not counted in the size: a LIST body of 5 bytes states 5
    // and takes up 6. A walk over the chunks has to add it, or it lands one byte short of the next
    // header.
    if (body.size() & 1) b.push_back(0);
    return b;
}

Bytes riffform(const char* form, std::initializer_list<Bytes> chunks, uint32_t size = 0) {
    Bytes b;
    id(b, form);
    le(b, size, 4);
    id(b, "WAVE");
    for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
    // A size of 0 asks for the real one; other values, such as the all-ones size of RF64 and piped
    // files, stay as given.
    if (size == 0) {
        uint32_t riff = uint32_t(b.size() - 8);
        for (int i = 0; i < 4; ++i) b[4 + i] = uint8_t(riff >> (8 * i));
    }
    return b;
}

Bytes fmtbody(uint16_t tag, uint16_t channels, uint16_t bits) {
    Bytes b;
    le(b, tag, 2);
    le(b, channels, 2);
    le(b, 8000, 4);
    le(b, 8000u * channels * bits / 8, 4);
    le(b, channels * bits / 8, 2);
    le(b, bits, 2);
    return b;
}

// WAVE_FORMAT_EXTENSIBLE with the sub-format `subtag` in the standard GUID.
Bytes extensible(uint16_t subtag, uint16_t channels, uint16_t bits, uint8_t guidbyte = 0x00) {
    Bytes b = fmtbody(0xFFFE, channels, bits);
    // The 22 bytes are the valid bits (2), the speaker mask (4) and the GUID (16).
    le(b, 22, 2);    // extension size
    le(b, bits, 2);  // valid bits
    // Speaker mask: 4 is front centre for mono, 3 is front left and front right together.
    le(b, channels == 1 ? 4 : 3, 4);
    // The sub-format tag forms the first two bytes of the GUID and the 14 bytes below complete it.
    // A nonzero guidbyte changes the third byte, which makes it another GUID although the tag
    // still reads as a known format.
    le(b, subtag, 2);
    b.insert(b.end(), {guidbyte, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    return b;
}

// Floating-point values as the file stores them, little-endian.
template <typename FLOAT, typename BITS>
Bytes floating(std::initializer_list<FLOAT> values) {
    Bytes b;
    for (FLOAT v : values) {
        // BITS has to be an unsigned type of the same size as FLOAT, because memcpy fills it from
        // the value. Shifting the integer then gives little-endian bytes on any host.
        BITS u;
        memcpy(&u, &v, sizeof u);
        for (size_t i = 0; i < sizeof u; ++i) b.push_back(uint8_t(u >> (8 * i)));
    }
    return b;
}
Bytes floats(std::initializer_list<float> values) { return floating<float, uint32_t>(values); }
Bytes doubles(std::initializer_list<double> values) { return floating<double, uint64_t>(values); }

Bytes ds64(uint64_t datasize) {
    Bytes b(8, 0);  // RIFF size: not read
    // The 64-bit size is stored low half first, at offset 8 of the body.
    le(b, uint32_t(datasize), 4);
    le(b, uint32_t(datasize >> 32), 4);
    Bytes rest(12, 0);  // sample count, table length
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

}  // namespace

TEST(Wave, FormsSizesAndChunksFromBytes) {
    TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // One 16-bit step as a float. Multiples such as 0.5 and 32766.5 steps are exact in a float, so
    // they are real ties: 0.5 goes to 0, 1.5 and 2.5 both go to 2, and 32766.5 goes to 32766. The
    // value 1.0 would be 32768 and is clipped to 32767.
    const float lsb = 1.0f / 32768;
    struct {
        const char* name;
        Bytes file;
        // Depends on the format chunk and not on the data: the file without a data chunk still
        // scores 100, while the one without a format chunk scores 0.
        int score;
        const char* error;  // of info, or null
        int channels;
        // Wider integers keep their top 16 bits: the 24-bit value 0x007FFF gives 127 although it
        // lies just below 128, and 0x123456 gives 0x1234. In the piped files the count also runs
        // over the pad byte: 9 bytes and a pad make 10, which is two whole 4-byte frames.
        std::vector<int16_t> values;  // interleaved
    } cases[] = {
        // The top 16 bits, no rounding; the chunk walk passes over a LIST
        // chunk whose text holds "data" and an odd-sized bext chunk.
        {"24-bit after LIST and bext",
         riffform("RIFF",
                  {chunk("fmt ", fmtbody(1, 1, 24)), chunk("LIST", {'d', 'a', 't', 'a', '!'}), chunk("bext", {1, 2, 3}),
                   chunk("data", {0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x56, 0x34, 0x12})}),
         100,
         nullptr,
         1,
         {-128, 127, 0x1234}},
        {"32-bit stereo",
         riffform("RIFF", {chunk("fmt ", fmtbody(1, 2, 32)), chunk("data", {0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF,
                                                                            0xFF, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF})}),
         100,
         nullptr,
         2,
         {-32768, 32767, 1, -1}},
        // Ties to even, clipping at both ends, NaN as 0, after fact and id3 chunks.
        {"float",
         riffform("RIFF",
                  {chunk("fmt ", fmtbody(3, 1, 32)), chunk("fact", {9, 0, 0, 0}), chunk("id3 ", {1, 2, 3, 4, 5}),
                   chunk("data", floats({0.5f * lsb, 1.5f * lsb, -1.5f * lsb, 2.5f * lsb, 32766.5f * lsb, 1.0f, -1.0f,
                                         2.0f, -inf, nan}))}),
         100,
         nullptr,
         1,
         {0, 2, -2, 2, 32766, 32767, -32768, 32767, -32768, 0}},
        {"double",
         riffform("RIFF", {chunk("fmt ", fmtbody(3, 1, 64)), chunk("data", doubles({0.25, -0.75, 3.5 / 32768}))}),
         100,
         nullptr,
         1,
         {8192, -24576, 4}},
        {"u-law",
         riffform("RIFF", {chunk("fmt ", fmtbody(7, 1, 8)), chunk("data", {0x00, 0x7F, 0x80, 0xFF, 0x8F})}),
         100,
         nullptr,
         1,
         {-32124, 0, 32124, 0, 16764}},
        {"A-law",
         riffform("RIFF", {chunk("fmt ", fmtbody(6, 1, 8)), chunk("data", {0xD5, 0x55, 0x2A, 0xAA, 0xE5})}),
         100,
         nullptr,
         1,
         {8, -8, -32256, 32256, 1056}},
        {"extensible 24-bit",
         riffform("RIFF", {chunk("fmt ", extensible(1, 2, 24)), chunk("data", {0, 0, 1, 0, 0, 0xFF})}),
         100,
         nullptr,
         2,
         {256, -256}},
        {"extensible float",
         riffform("RIFF", {chunk("fmt ", extensible(3, 1, 32)), chunk("data", floats({-0.5f}))}),
         100,
         nullptr,
         1,
         {-16384}},
        {"extensible, another GUID",
         riffform("RIFF", {chunk("fmt ", extensible(1, 1, 16, 0x01)), chunk("data", {1, 0})}),
         5,
         "Wave file with an unknown extensible sub-format: not supported by this build.",
         0,
         {}},
        // The ds64 size stands for the data chunk's all-ones size; it may be
        // below what follows.
        {"RF64",
         riffform(
             "RF64",
             {chunk("ds64", ds64(4)), chunk("fmt ", fmtbody(1, 1, 16)), chunk("data", {1, 0, 2, 0, 3, 0}, 0xFFFFFFFF)},
             0xFFFFFFFF),
         100,
         nullptr,
         1,
         {1, 2}},
        {"BW64 24-bit",
         riffform("BW64",
                  {chunk("ds64", ds64(3)), chunk("fmt ", fmtbody(1, 1, 24)), chunk("data", {0, 0, 0x40}, 0xFFFFFFFF)},
                  0xFFFFFFFF),
         100,
         nullptr,
         1,
         {0x4000}},
        // Unknown sizes read the file's whole frames to its end.
        {"piped 16-bit stereo",
         riffform("RIFF", {chunk("fmt ", fmtbody(1, 2, 16)), chunk("data", {1, 0, 2, 0, 3, 0, 4, 0, 5}, 0xFFFFFFFF)},
                  0xFFFFFFFF),
         100,
         nullptr,
         2,
         {1, 2, 3, 4}},
        {"piped 24-bit",
         riffform("RIFF", {chunk("fmt ", fmtbody(1, 1, 24)), chunk("data", {0, 1, 0, 0, 2, 0, 9}, 0xFFFFFFFF)},
                  0xFFFFFFFF),
         100,
         nullptr,
         1,
         {1, 2}},
        {"data size 0 with 8-bit data following",
         riffform("RIFF", {chunk("fmt ", fmtbody(1, 1, 8)), chunk("data", {0x80, 0x81}, 0)}),
         100,
         nullptr,
         1,
         {0, 256}},
        {"data size 0 and nothing after it",
         riffform("RIFF", {chunk("fmt ", fmtbody(3, 1, 32)), chunk("data", {})}),
         100,
         nullptr,
         1,
         {}},
        {"no data chunk",
         riffform("RIFF", {chunk("fmt ", fmtbody(3, 1, 32)), chunk("LIST", {1, 2})}),
         100,
         "Coudn't find data chunk.",
         0,
         {}},
        {"no format chunk",
         riffform("RIFF", {chunk("JUNK", {1, 2}), chunk("data", {1, 2})}),
         0,
         "Unrecognized wave format tag.",
         0,
         {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::writefile(dir.file("x.wav"), c.file);
        GFILE* file = gopen(dir.file("x.wav").c_str());
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(waveformat.is(file), c.score);
        SINSTANCE* instance = nullptr;
        ASSERT_EQ(waveformat.open(&instance, file), 1);
        SINFO* sinfo = nullptr;
        int info = waveformat.info(instance, &sinfo, 0);
        if (c.error) {
            EXPECT_EQ(info, 0);
            EXPECT_STREQ(VORAL_lasterror(), c.error);
        } else if (info == 1) {
            EXPECT_EQ(sinfo->timbre[0].numchannels, c.channels);
            // Also has to return 1 for the file with no frames, where the interleaved result is an
            // empty vector.
            EXPECT_EQ(waveformat.read(instance, sinfo, 0), 1);
            EXPECT_EQ(interleaved(sinfo->timbre[0]), c.values);
        } else {
            // Records the failure without leaving the loop, so the cleanup below still runs and
            // the remaining cases are tried.
            ADD_FAILURE() << VORAL_lasterror();
        }
        if (sinfo) VORAL_freesinfo(sinfo);
        EXPECT_EQ(waveformat.close(instance), 1);
        gclose(file);
    }
}
