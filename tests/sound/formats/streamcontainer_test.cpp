// The LUM stream container: chunk checksum, header bytes, the chunk
// schedule, PCM streams written and read back, and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sound/formats/lum/patchreader.h"
#include "sound/formats/lum/streamcontainer.h"
#include "streamfixtures.h"
#include "support/faultinject.h"
#include "testutil/testutil.h"

namespace {

using namespace streamfixtures;

// Bit-at-a-time form of the chunk checksum.
uint16_t naivecrc(const uint8_t* bytes, size_t length) {
    // An empty range returns this start value unchanged, so length 0 in the test below expects
    // 0xFBEA and not 0.
    uint16_t crc = 0xFBEA;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        // The byte enters at the low end and leaves by right shifts, low bit first. 0xA001 is
        // mixed in only when the bit shifted out is 1: a crc of 0x0001 becomes 0xA001 after one
        // step, 0x0002 becomes 0x0001.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
    }
    return crc;
}

TEST(ChunkCrc, TableMatchesBitwiseForm) {
    bytes data(4096);
    uint32_t x = 1;
    for (auto& b : data) {
        x = x * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of a generator modulo 2^32 repeat after short
        // periods. The fixed seed gives the same 4096 bytes on each run.
        b = (uint8_t)(x >> 24);
    }
    // The lengths take in the empty range, a single byte, and odd and even counts on both sides of
    // 16, so a table loop that handles several bytes at once would also have its remainder tested.
    for (size_t length : {0u, 1u, 2u, 15u, 16u, 1000u, 4096u})
        EXPECT_EQ(chunkcrc(data.data(), (int32_t)length), naivecrc(data.data(), length)) << length;
    // the same table from the usual start value 0 gives the CRC-16/ARC check value
    const char* check = "123456789";
    EXPECT_EQ(chunkcrc(nullptr, 0), 0xFBEA);
    // The loop is the step of naivecrc started from 0. The known check value of "123456789" pins
    // down the polynomial and the bit order, and the comparison above ties chunkcrc to the same
    // step.
    uint16_t arc = 0;
    for (int i = 0; i < 9; ++i) {
        arc ^= (uint8_t)check[i];
        for (int bit = 0; bit < 8; ++bit) arc = (arc & 1) ? (uint16_t)((arc >> 1) ^ 0xA001) : (uint16_t)(arc >> 1);
    }
    EXPECT_EQ(arc, 0xBB3D);
}

class StreamFile : public ::testing::Test {
protected:
    testutil::TempDir dir;
    // Must stay declared after dir: members are initialized in order of declaration, and this
    // initializer calls dir.file.
    std::string path = dir.file("stream.asf");

    // The header chunk that writeheaderchunk makes for `sinfo`.
    bytes headerchunk(const SINFO* sinfo, int platform, int options, int checksums) {
        GFILE* file = gwopen(path.c_str());
        // EXPECT and not ASSERT, since the ASSERT macros return without a value and so compile
        // only in functions returning void. The file is closed before it is read back so that
        // buffered bytes have reached it.
        EXPECT_EQ(writeheaderchunk(file, sinfo, platform, options, checksums), 1);
        gclose(file);
        return testutil::readfile(path);
    }
};

TEST_F(StreamFile, StereoDittyHeaderChunk) {
    sound s(2, 22050, 0, SREP_QVXA_BLK);
    // The sound is built with no samples and the count is set afterwards, because the header chunk
    // states the count without needing the sample data.
    s.timbre().numsamples = 661500;
    // The chunk size is little-endian, while tag values have their high byte first: tag 0x85 holds
    // 0A 17 FC, which is 661500. The rate of 22050 and the sample representation get no tag here.
    // The tags end with 0xFF at byte 30, and one zero pads the chunk to 32 bytes.
    const bytes expected = {0x53, 0x43, 0x48, 0x6C, 0x20, 0x00, 0x00, 0x00, 0x50, 0x54, 0x00,
                            0x00, 0x06, 0x01, 0x65, 0x0B, 0x01, 0x02, 0xFD, 0x80, 0x01, 0x01,
                            0x85, 0x03, 0x0A, 0x17, 0xFC, 0x82, 0x01, 0x02, 0xFF, 0x00};
    EXPECT_EQ(headerchunk(s.sinfo, PATCH_PC, 0x65, 0), expected);
}

TEST_F(StreamFile, MonoHeaderChunkAndCountChunk) {
    sound s(1, 22050, 0, SREP_QVXA_BLK);
    s.timbre().numsamples = 100000;
    // One channel is not stated: both channel tags of the stereo header, 0x0B and 0x82, are
    // absent. The content is 25 bytes long, so three zeros follow 0xFF to reach 28 (0x1C).
    const bytes expected = {0x53, 0x43, 0x48, 0x6C, 0x1C, 0x00, 0x00, 0x00, 0x50, 0x54, 0x00, 0x00, 0x06, 0x01,
                            0x65, 0xFD, 0x80, 0x01, 0x01, 0x85, 0x03, 0x01, 0x86, 0xA0, 0xFF, 0x00, 0x00, 0x00};
    EXPECT_EQ(headerchunk(s.sinfo, PATCH_PC, 0x65, 0), expected);

    GFILE* file = gwopen(path.c_str());
    // The result is the file position of the count field, which is written as 0. Without checksums
    // it follows the 8 bytes of id and size. With them a 4-byte checksum field comes first, so in
    // the second chunk, which starts at 12, the count is at 12 + 12 = 24.
    EXPECT_EQ(writecountchunk(file, 0), 8);
    EXPECT_EQ(writecountchunk(file, 1), 12 + 12);
    gclose(file);
    const bytes counts = {'S', 'C', 'C', 'l', 12, 0, 0, 0, 0, 0, 0, 0, 'S', 'C',
                          'C', 'l', 16,  0,   0,  0, 0, 0, 0, 0, 0, 0, 0,   0};
    EXPECT_EQ(testutil::readfile(path), counts);
}

TEST_F(StreamFile, HeaderCarriesParametersAnglesAndBlobs) {
    sound s(2, 44100, 0, SREP_S16L_BLK);
    STIMBRE& t = s.timbre();
    t.numsamples = 10;
    t.param5 = 7;
    t.param14 = -1;
    t.param16 = 300;
    t.reverb = 127;
    t.method3d = 1;
    // Only a difference from the standard angle is stored. Track 0 is 5 above 0xE000 and gets a
    // tag with the value 5, while track 1 at exactly 0x2000 gets none.
    t.trackangle[0] = 0xE000 + 5;
    t.trackangle[1] = 0x2000;
    uint8_t blob[3] = {9, 8, 7};
    t.trackblob[1] = blob;
    t.trackblobsize = 3;
    s.sinfo->chunkrate = 29.6f;
    // Tag values are signed and take as few bytes as hold them: -1 is FF and 300 is 01 2C. 44100
    // needs a leading 00, since AC 44 alone would read as a negative number.
    const bytes expected = {'S',  'C',  'H',  'l',  60,   0, 0, 0, 'P', 'T', 0, 0, 0x05, 0x01, 0x07,  // param5
                            0x06, 0x01, 0x65,                                                         // constant 101
                            0x0E, 0x01, 0xFF,                                                         // param14 -1
                            0x10, 0x02, 0x01, 0x2C,                                                   // param16 300
                            0x13, 0x01, 0x7F,                                                         // reverb
                            0x0B, 0x01, 0x02,                                                         // channels
                            0x00, 0x01, 0x02,              // option bit 0x400
                            0x1B, 0x01, 0x1E,              // chunk rate 29.6 + 0.5 -> 30
                            0xFD, 0x80, 0x01, 0x01,        // samplerep stated
                            0x85, 0x01, 0x0A,              // numsamples
                            0x82, 0x01, 0x02,              // channels
                            0x84, 0x03, 0x00, 0xAC, 0x44,  // samplerate
                            0xA0, 0x01, 0x08,              // s16l_blk
                            0x92, 0x01, 0x01,              // method3d
                            0x9C, 0x01, 0x05,              // track 0 angle, 5 off the standard
                            0x99, 0x03, 9,    8,    7,     // track 1 blob
                            0xFF, 0x00};
    // 0x465 is the 0x65 of the tests above plus bit 0x400, which accounts for the tag 0 entry
    // among the expected bytes.
    bytes written = headerchunk(s.sinfo, PATCH_PC, 0x465, 0);
    t.trackblob[1] = nullptr;  // the stack block is not the SINFO's to release
    t.trackblobsize = 0;
    // the size field follows the bytes
    bytes sized = expected;
    // The list comes to 68 bytes with its closing pad byte. Setting the low byte is enough while
    // the length stays below 256.
    sized[4] = (uint8_t)expected.size();
    EXPECT_EQ(written, sized);
    EXPECT_EQ(t.trackangle[0], 0xE000 + 5);  // the caller's timbre is left as it was
}

TEST_F(StreamFile, PsxHeaderAlignsTag138) {
    sound s(1, 22050, 0, SREP_VAG_BLK);
    s.timbre().numsamples = 100;
    bytes psx = headerchunk(s.sinfo, PATCH_PSX, 0x25, 1);
    // The sample count is rounded up to whole blocks of 28, so 100 becomes 4 * 28 = 112 (0x70).
    // Unpadded, tag 138 would start at byte 23 and its value at 25; three bytes of 252 before the
    // tag move the value to 28.
    const bytes expected = {
        'S',  'C', 'H', 'l',  36,   0,    0,    0,    0,    0,    0,    0,  // checksum field zeroed below
        'P',  'T', 1,   0,    0x06, 0x01, 0x65, 0xFD, 0x85, 0x01, 0x70,     // 100 samples padded to 112
        252,  252, 252, 0x8A, 0x04, 0,    0,    0,    0,                    // tag 138's value on a multiple of 4
        0xFF, 0,   0,   0};
    ASSERT_EQ(psx.size(), expected.size());
    // The checksum is computed over the chunk with its own field set to zero, so the stored value
    // has to be taken out before the field is cleared. Comparing all 32 bits also requires the
    // upper half of the field to be zero.
    uint32_t stored = le32(psx, 8);
    for (int i = 8; i < 12; ++i) psx[i] = 0;
    EXPECT_EQ(psx, expected);
    EXPECT_EQ(stored, naivecrc(psx.data(), psx.size()));
}

// A chunk's size is the schedule's target for the end of that chunk, less what is already planned,
// rounded up to whole granules. At 22050 Hz and 15 chunks a second the first target is 1470,
// giving 53 * 28 = 1484; the second is 2940 - 1484 = 1456, exactly 52 granules. At 400 Hz the
// rounding gains until 20 chunks hold 560 samples, the target of chunk 21, which therefore gets 0.
TEST(StreamSchedule, ChunkSizesFollowTheRoundedSchedule) {
    struct {
        int32_t samplerate;
        int granule;
        std::vector<int64_t> sizes;
    } cases[] = {
        {22050, 28, {1484, 1456, 1484, 1456, 1484}},
        {22050, 1, {1470, 1470, 1470}},
        {11025, 28, {756, 728, 728, 728, 756, 728}},
        {400, 28, {28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 0, 28}},
    };
    for (const auto& c : cases) {
        int64_t planned = 0;
        for (size_t f = 1; f <= c.sizes.size(); ++f) {
            int64_t size = streamchunksize((int64_t)f, c.samplerate, 15.0, planned, c.granule);
            EXPECT_EQ(size, c.sizes[f - 1]) << c.samplerate << " Hz, chunk " << f;
            // The running total feeds the next call, so samples rounded up in one chunk are taken
            // off a later one. Chunks are numbered from 1.
            planned += size;
        }
    }
}

TEST(StreamSchedule, LongSoundsStayOnSchedule) {
    // an hour at 44.1 kHz: the schedule's targets are 2940 f exactly, and the
    // rounded sizes never run more than one granule ahead of them
    int64_t planned = 0;
    for (int64_t f = 1; f <= 15 * 3600; ++f) {
        planned += streamchunksize(f, 44100, 15.0, planned, 28);
        int64_t ahead = planned - 2940 * f;
        // A negative value would mean that the stream delivers samples later than they are due,
        // and 28 or more that rounding adds up from chunk to chunk. 2940 is 105 whole granules, so
        // an exact calculation stays at 0. ASSERT stops at the first bad chunk instead of
        // reporting up to 54000.
        ASSERT_TRUE(ahead >= 0 && ahead < 28) << "chunk " << f;
    }
}

TEST_F(StreamFile, PcmStreamsRoundTrip) {
    // The last data chunk holds what remains: 3000 samples leave 3000 - 2 * 1470 = 60. The 2940
    // samples at 44100 Hz fill one chunk exactly, and no empty chunk may follow it.
    struct {
        int samplerep;
        int channels;
        int32_t samplerate;
        int32_t numsamples;
        std::vector<uint32_t> chunkcounts;
    } cases[] = {
        {SREP_S16L_BLK, 2, 22050, 3000, {1470, 1470, 60}},
        {SREP_S16L_BLK, 4, 8000, 1066, {533, 533}},
        {SREP_S8_BLK, 1, 11025, 1001, {735, 266}},
        {SREP_S8_BLK, 3, 44100, 2940, {2940}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(VORAL_samplerepshortname(c.samplerep) + std::string(" ") + std::to_string(c.channels));
        sound s(c.channels, c.samplerate, c.numsamples, c.samplerep);
        s.timbre().reverb = 33;
        ASSERT_EQ(writesound(path, VORAL_FMT_PCSTREAM, s.sinfo), 1) << VORAL_lasterror();

        bytes file = testutil::readfile(path);
        std::vector<chunk> chunks = chunksof(file);
        // The three others are the header chunk, the count chunk and the end chunk.
        ASSERT_EQ(chunks.size(), 3 + c.chunkcounts.size());
        EXPECT_EQ(chunks[0].id, "SCHl");
        EXPECT_EQ(chunks[1].id, "SCCl");
        EXPECT_EQ(le32(file, chunks[1].start + 8), c.chunkcounts.size());
        int width = c.samplerep == SREP_S16L_BLK ? 2 : 1;
        for (size_t k = 0; k < c.chunkcounts.size(); ++k) {
            const chunk& d = chunks[2 + k];
            EXPECT_EQ(d.id, "SCDl");
            EXPECT_EQ(d.start % 4, 0u);
            EXPECT_EQ(d.size % 4, 0u);
            uint32_t count = c.chunkcounts[k];
            EXPECT_EQ(le32(file, d.start + 8), count);
            // Offsets are counted from the end of the offset table, so track 0 is at 0. For two
            // 16-bit tracks of 1470 samples the second offset is 2940.
            for (int t = 0; t < c.channels; ++t) EXPECT_EQ(le32(file, d.start + 12 + 4 * t), t * count * width);
            // 8 bytes of id and size, 4 of count, 4 per track for its offset, then the samples,
            // rounded up to a multiple of 4. The mono 8-bit chunk of 266 samples comes to 12 + 4 +
            // 266 = 282 and is stored as 284.
            EXPECT_EQ(d.size, (12 + 4 * c.channels + c.channels * count * width + 3) / 4 * 4);
        }
        EXPECT_EQ(chunks.back().id, "SCEl");
        EXPECT_EQ(chunks.back().size, 8u);
        EXPECT_EQ(chunks.back().start + 8, file.size());

        SINFO* back = readsound(path, VORAL_FMT_PCSTREAM);
        ASSERT_NE(back, nullptr) << VORAL_lasterror();
        const STIMBRE& b = back->timbre[0];
        EXPECT_EQ(b.numsamples, c.numsamples);
        EXPECT_EQ(b.numchannels, c.channels);
        EXPECT_EQ(b.samplerate, c.samplerate);
        EXPECT_EQ(b.samplerep, c.samplerep);
        EXPECT_EQ(b.reverb, 33);
        // This value was not set on the sound: the writer puts the constant 101 in tag 6.
        EXPECT_EQ(b.param6, 101);
        EXPECT_EQ(b.directrep, 1);
        EXPECT_EQ(b.loopend, -1);
        EXPECT_EQ(back->chunkrate, 15.0f);
        for (int t = 0; t < c.channels; ++t) {
            for (int32_t i = 0; i < c.numsamples; ++i) {
                int16_t want = s.timbre().samples[t][i];
                // Eight-bit storage keeps only the high byte, and the shift rounds downwards: 300
                // comes back as 256 and -1 as -256.
                if (c.samplerep == SREP_S8_BLK) want = (int16_t)((want >> 8) * 256);
                ASSERT_EQ(b.samples[t][i], want) << "track " << t << " sample " << i;
            }
        }
        VORAL_freesinfo(back);
    }
}

TEST_F(StreamFile, ParametersReadBack) {
    sound s(1, 32000, 100, SREP_S16L_BLK);
    STIMBRE& t = s.timbre();
    // The values differ in stored width and sign: 123456 needs three bytes, -1000 two and -3 one,
    // so the reader has to extend the sign from whatever length it finds.
    t.param5 = 123456;
    t.param7 = 72;
    t.param10 = -3;
    t.param12 = 10;
    t.param13 = 11;
    t.param14 = 12;
    t.param15 = 13;
    t.param16 = -1000;
    t.param17 = 2000;
    t.method3d = 2;
    t.loopstart = 0;
    t.loopend = 0;  // 0 is not a loop
    ASSERT_EQ(writesound(path, VORAL_FMT_PCSTREAM, s.sinfo), 1) << VORAL_lasterror();
    SINFO* back = readsound(path, VORAL_FMT_PCSTREAM);
    ASSERT_NE(back, nullptr);
    const STIMBRE& b = back->timbre[0];
    EXPECT_EQ(b.param5, 123456);
    EXPECT_EQ(b.param7, 72);
    EXPECT_EQ(b.param10, -3);
    EXPECT_EQ(b.param12, 10);
    EXPECT_EQ(b.param13, 11);
    EXPECT_EQ(b.param14, 12);
    EXPECT_EQ(b.param15, 13);
    EXPECT_EQ(b.param16, -1000);
    EXPECT_EQ(b.param17, 2000);
    EXPECT_EQ(b.method3d, 2);
    // Neither zero comes back: a sound without a loop is read with -1 in both fields.
    EXPECT_EQ(b.loopstart, -1);
    EXPECT_EQ(b.loopend, -1);
    VORAL_freesinfo(back);
}

TEST_F(StreamFile, UnwritableSoundsLeaveAnEmptyFile) {
    struct {
        int samplerep;
        int32_t samplerate;
        int32_t loopend;
        float chunkrate;
        const char* message;
    } cases[] = {
        {SREP_S16L_BLK, 22050, 1, 15.0f, "LUM streams cannot contain loop points."},
        {SREP_QVXA_BLK, 300, -1, 15.0f, "Sample rate 300 Hz is too low for the stream's chunk schedule."},
        {SREP_VP_BLK, 6000, -1, 15.0f, "Sample rate 6000 Hz is too low for the stream's chunk schedule."},
        {SREP_S16L_BLK, 0, -1, 15.0f, "Invalid sample rate 0 for a LUM stream."},
        {SREP_S16L_BLK, 8000, -1, INFINITY, "Chunk rate inf is higher than the sample rate."},
    };
    for (const auto& c : cases) {
        sound s(1, 8000, 12000, c.samplerep);
        s.timbre().samplerate = c.samplerate;
        // The start is 0 in each row, yet only the row with a loop end of 1 is refused for its
        // loop. The end alone decides whether a sound loops.
        s.timbre().loopstart = 0;
        s.timbre().loopend = c.loopend;
        s.sinfo->chunkrate = c.chunkrate;
        EXPECT_EQ(writesound(path, VORAL_FMT_PCSTREAM, s.sinfo), 0);
        EXPECT_STREQ(VORAL_lasterror(), c.message);
        // A refusal has to come before the first byte is written, so that no partial stream is
        // left behind.
        EXPECT_EQ(testutil::readfile(path).size(), 0u);
    }
}

// A PC stream of s16l_blk samples built by hand: header with `numsamples`,
// then the given chunks, each of which the caller lays out.
bytes pcstream(uint8_t numsamples, const std::vector<bytes>& chunks) {
    // The header takes 24 bytes and the count chunk 12, so the first chunk given starts at 36, the
    // position named in the error messages below. The sample count is a single signed byte here,
    // so it has to stay below 128.
    bytes file = {'S',  'C',  'H',  'l',  24,   0,    0,    0,    'P',  'T',        0,    0,
                  0xFD, 0x80, 0x01, 0x01, 0xA0, 0x01, 0x08, 0x85, 0x01, numsamples, 0xFF, 0x00};
    bytes count = {'S', 'C', 'C', 'l', 12, 0, 0, 0};
    putle32(count, (uint32_t)chunks.size());
    file.insert(file.end(), count.begin(), count.end());
    for (const bytes& c : chunks) file.insert(file.end(), c.begin(), c.end());
    return file;
}

// A mono s16l_blk data chunk of samples first, first+1, ...
bytes datachunk(uint32_t count, int16_t first, uint32_t offset = 0, int32_t sizeadjust = 0) {
    bytes c = {'S', 'C', 'D', 'l'};
    // The real size: 16 bytes up to the end of a one-track offset table, then two per sample,
    // rounded up to a multiple of 4. Three samples give 22, stored as 24.
    uint32_t size = (16 + 2 * count + 3) / 4 * 4;
    // sizeadjust changes only the size the chunk claims. The bytes that follow keep their real
    // length, so the two can be made to disagree.
    putle32(c, (uint32_t)((int32_t)size + sizeadjust));
    putle32(c, count);
    putle32(c, offset);
    for (uint32_t i = 0; i < count; ++i) {
        c.push_back((uint8_t)(first + i));
        c.push_back((uint8_t)((first + i) >> 8));
    }
    c.resize(size, 0);
    return c;
}

const bytes endchunk = {'S', 'C', 'E', 'l', 8, 0, 0, 0};

TEST_F(StreamFile, DamagedStreamsEndTheReadWithAMessage) {
    bytes zerosize = datachunk(4, 5);
    // The real size is 24, which fits in the low byte, so clearing these bytes makes the whole
    // field 0.
    zerosize[4] = zerosize[5] = 0;
    bytes backwards = datachunk(4, 5);  // size -8 as a signed number
    // Added to the chunk's position of 36, a signed -8 would lead back to 28 and the reader would
    // not advance.
    backwards[4] = 0xF8;
    backwards[5] = backwards[6] = backwards[7] = 0xFF;
    // The count is 0xFFFFFFF0. Taken as signed it is -16 and would pass a simple comparison with
    // the header's 8 samples.
    const bytes hugecount = {'S', 'C', 'D', 'l', 16, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    // 12 bytes have room for the id, the size and the count, but not for the 4-byte offset that
    // one track needs.
    bytes tiny = {'S', 'C', 'D', 'l', 12, 0, 0, 0, 4, 0, 0, 0};

    // The offset cases use a chunk with 8 bytes of samples after a table ending at byte 16. Offset
    // 9 is just past those samples. 0xFFFFFFFC added to 16 wraps round to 12 in 32 bits, so an
    // unchecked sum would appear to lie inside the chunk.
    struct {
        const char* what;
        bytes file;
        const char* message;
    } cases[] = {
        {"more samples than numsamples", pcstream(8, {datachunk(4, 0), datachunk(4, 4), datachunk(4, 8), endchunk}),
         "Stream data chunks hold more samples than the header's 8."},
        {"one chunk larger than numsamples", pcstream(8, {datachunk(12, 0), endchunk}),
         "Stream data chunks hold more samples than the header's 8."},
        {"huge count", pcstream(8, {hugecount, endchunk}), "Stream data chunks hold more samples than the header's 8."},
        {"no end chunk", pcstream(8, {datachunk(4, 0), datachunk(4, 4)}), "The stream ends before its end chunk."},
        {"cut in a chunk header",
         [] {
             bytes f = pcstream(8, {datachunk(4, 0), endchunk});
             // Removes the size field of the end chunk and leaves only its id. All samples may be
             // present, but the stream still needs a complete end chunk.
             f.resize(f.size() - 4);
             return f;
         }(),
         "The stream ends before its end chunk."},
        {"chunk size 0", pcstream(8, {zerosize, endchunk}), "Chunk at 36 has an invalid size of 0 bytes."},
        {"chunk size pointing backwards", pcstream(8, {backwards, endchunk}),
         "Chunk at 36 runs past the end of the stream."},
        {"chunk size beyond the file", pcstream(8, {datachunk(4, 0, 0, 400), endchunk}),
         "Chunk at 36 runs past the end of the stream."},
        {"offset outside the chunk", pcstream(8, {datachunk(4, 0, 9), endchunk}),
         "Offset table of the data chunk at 36 points outside the chunk."},
        {"huge offset", pcstream(8, {datachunk(4, 0, 0xFFFFFFFCu), endchunk}),
         "Offset table of the data chunk at 36 points outside the chunk."},
        {"chunk too small for its table", pcstream(8, {tiny, endchunk}),
         "Data chunk at 36 is too small for its header."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::writefile(path, c.file);
        std::string stage;
        SINFO* back = readsound(path, VORAL_FMT_PCSTREAM, &stage);
        EXPECT_EQ(back, nullptr);
        if (back) VORAL_freesinfo(back);
        // The header of each file is intact, so the description is obtained and the failure must
        // come from reading the data.
        EXPECT_EQ(stage, "read");
        EXPECT_STREQ(VORAL_lasterror(), c.message);
    }
}

TEST_F(StreamFile, ShortStreamsEndInSilence) {
    // The chunks hold 3 + 0 + 2 samples of the 8 in the header. The empty chunk in the middle is
    // accepted and does not end the data, and the last three samples must be set to zero.
    testutil::writefile(path, pcstream(8, {datachunk(3, 100), datachunk(0, 0), datachunk(2, 200), endchunk}));
    SINFO* back = readsound(path, VORAL_FMT_PCSTREAM);
    ASSERT_NE(back, nullptr) << VORAL_lasterror();
    const int16_t expected[8] = {100, 101, 102, 200, 201, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(back->timbre[0].samples[0][i], expected[i]) << i;
    VORAL_freesinfo(back);
}

TEST_F(StreamFile, HeaderSearchAndScores) {
    // a foreign chunk before the header chunk is stepped over
    bytes file = {'J', 'U', 'N', 'K', 12, 0, 0, 0, 1, 2, 3, 4};
    bytes stream = pcstream(4, {datachunk(4, 7), endchunk});
    file.insert(file.end(), stream.begin(), stream.end());
    testutil::writefile(path, file);
    GFILE* g = gopen(path.c_str());
    // The result is the position after the header chunk's id and size: 12 bytes of foreign chunk
    // plus 8. A chunk at the very start gives 8, so 0 is free to mean that none was found.
    EXPECT_EQ(findheaderchunk(g, 0), 20);
    EXPECT_EQ(isstream(g, PATCH_PC, 0), 100);
    EXPECT_EQ(isstream(g, PATCH_PSX, 0), 0);
    EXPECT_EQ(isstream(g, PATCH_PC, 1), 0);
    gclose(g);

    // a size of 0 would find the same chunk forever
    bytes loop = {'J', 'U', 'N', 'K', 0, 0, 0, 0};
    // 64 bytes keep the file above the 50-byte limit tested below, so the score of 0 is not due to
    // its length.
    loop.resize(64, 0);
    testutil::writefile(path, loop);
    g = gopen(path.c_str());
    EXPECT_EQ(findheaderchunk(g, 0), 0);
    EXPECT_EQ(isstream(g, PATCH_PC, 0), 0);
    gclose(g);

    // shorter than 50 bytes
    bytes shortfile = pcstream(0, {endchunk});
    ASSERT_LT(shortfile.size(), 50u);
    testutil::writefile(path, shortfile);
    g = gopen(path.c_str());
    EXPECT_EQ(findheaderchunk(g, 0), 8);
    EXPECT_EQ(isstream(g, PATCH_PC, 0), 0);
    gclose(g);
}

TEST_F(StreamFile, StreamWithoutHeaderChunkGivesNoDescription) {
    bytes file = {'S', 'C', 'C', 'l', 12, 0, 0, 0, 0, 0, 0, 0};
    file.resize(60, 0);
    testutil::writefile(path, file);
    std::string stage;
    EXPECT_EQ(readsound(path, VORAL_FMT_PCSTREAM, &stage), nullptr);
    EXPECT_EQ(stage, "info");
}

TEST_F(StreamFile, EmptyPsxStreamCarriesChecksums) {
    sound s(2, 22050, 0, SREP_VAG_BLK);
    ASSERT_EQ(writesound(path, VORAL_FMT_PSXSTREAM, s.sinfo), 1) << VORAL_lasterror();
    bytes file = testutil::readfile(path);
    std::vector<chunk> chunks = chunksof(file);
    // With no samples there is no data chunk, only the header, count and end chunks. The checksum
    // field adds 4 bytes to the last two, making them 16 and 12.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[1].size, 16u);
    EXPECT_EQ(chunks[2].size, 12u);
    for (const chunk& c : chunks) {
        bytes copy(file.begin() + c.start, file.begin() + c.start + c.size);
        uint32_t stored = le32(copy, 8);
        for (int i = 8; i < 12; ++i) copy[i] = 0;
        EXPECT_EQ(stored, naivecrc(copy.data(), copy.size())) << c.id;
    }
}

}  // namespace

namespace {

// Every allocation and every file operation of a PSX write and read is made
// to fail in turn: each run ends with a message or succeeds, never crashes
// or leaks (the sanitizer build checks the leaks).
TEST_F(StreamFile, FailuresAtEveryStepAreReported) {
    // 3000 samples at this rate need more than one data chunk, so the sweep also reaches failures
    // after part of the data has been handled.
    sound s(2, 22050, 3000, SREP_VAG_BLK);
    auto arm = [](int files, int32_t n) { files ? gfault_filefailafter(n) : gfault_allocfailafter(n); };
    for (int files = 0; files < 2; ++files) {
        int failures = 0;
        int written = 0;
        // Each turn moves the fault one step later, until a run completes without meeting it. The
        // limit of 1000 keeps a write that never succeeds from looping forever; the check after
        // the loop then fails.
        for (int32_t n = 0; n < 1000 && !written; ++n) {
            GFILE* file = gwopen(path.c_str());
            ASSERT_NE(file, nullptr);
            SINSTANCE* instance = nullptr;
            ASSERT_EQ(VORAL_create(file, &instance, VORAL_FMT_PSXSTREAM), 1);
            // Overwrites the message of an earlier run, so that any other text after a failure
            // must come from this one. The fault is armed only now, after opening and creating, so
            // that it can strike only inside the write.
            VORAL_reporterror("No Error");
            arm(files, n);
            written = VORAL_write(instance, s.sinfo, 0);
            // Faults are switched off before the instance and the file are closed, so that the
            // cleanup itself runs without them.
            gfault_reset();
            if (!written) {
                ++failures;
                EXPECT_STRNE(VORAL_lasterror(), "No Error") << n;
            }
            VORAL_wclose(instance);
            gclose(file);
        }
        EXPECT_TRUE(written);
        // Without this check a fault hook that never fires would pass: the first run would succeed
        // and nothing would have been tested.
        EXPECT_GT(failures, 0);

        // the read sweep starts from a file written without faults
        ASSERT_EQ(writesound(path, VORAL_FMT_PSXSTREAM, s.sinfo), 1);
        failures = 0;
        int read = 0;
        for (int32_t n = 0; n < 1000 && !read; ++n) {
            GFILE* file = gopen(path.c_str());
            SINSTANCE* instance = nullptr;
            ASSERT_EQ(VORAL_open(file, &instance, VORAL_FMT_PSXSTREAM), 1);
            SINFO* back = nullptr;
            VORAL_reporterror("No Error");
            arm(files, n);
            // The chain stops at the first failure, so the data are read only once a description
            // exists.
            read = VORAL_info(instance, &back, 0) && back && VORAL_read(instance, back, 0);
            gfault_reset();
            if (!read) {
                ++failures;
                // The message is required only when a SINFO was handed out.
                if (back) {
                    EXPECT_STRNE(VORAL_lasterror(), "No Error") << n;
                }
            }
            // The SINFO belongs to the caller even when the read failed partway. It is released
            // first, then the instance, and last the file that the instance was opened on.
            if (back) VORAL_freesinfo(back);
            VORAL_close(instance);
            gclose(file);
        }
        EXPECT_TRUE(read);
        EXPECT_GT(failures, 0);
    }
}

}  // namespace
