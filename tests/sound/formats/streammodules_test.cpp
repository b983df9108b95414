// The pcstream, psxstream and telmapsstream modules: their records and
// messages, the ditty byte examples, and round trips through every stream
// form and sample representation they admit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sound/codecs/xa/xadecode.h"
#include "sound/codecs/xa/xaencode.h"
#include "sound/formats/lum/streamcontainer.h"
#include "streamfixtures.h"
#include "testutil/testutil.h"
#include "sound/codecs/samplecodec.h"
#include "sound/formats/formattable.h"

namespace {

using namespace streamfixtures;

// What the ADPCM codecs give back for a whole track: the encoder run over
// it from a reset state (a last partial block zero-filled), then decoded.
std::vector<int16_t> adpcmroundtrip(const int16_t* samples, int32_t n, int samplerep) {
    // Rounds up to whole blocks of 28 samples: 5000 samples give 179 blocks, or 5012 samples. Both
    // codecs are run on whole blocks, so the result can be longer than n and the caller cuts it to
    // the length it expects.
    int32_t blocks = (n + 27) / 28;
    std::vector<int16_t> padded(samples, samples + n);
    padded.resize((size_t)blocks * 28, 0);
    SCOMPSTATE state;
    VORAL_resetstate(&state);
    std::vector<int16_t> decoded((size_t)blocks * 28);
    if (samplerep == SREP_QVXA_BLK) {
        // Each 28-sample block takes 15 bytes in this form and 16 in the VAG form below; the
        // buffer sizes depend on that difference.
        std::vector<uint8_t> coded((size_t)blocks * 15);
        qvxaencode(padded.data(), coded.data(), blocks * 28, &state, 15);
        // The decoder's history starts at zero to match the encoder's reset state; any other start
        // would shift the predicted samples.
        int16_t hist1 = 0, hist2 = 0;
        qvxadecode(blocks * 28, &hist1, &hist2, coded.data(), decoded.data());
    } else {
        std::vector<uint8_t> coded((size_t)blocks * 16);
        vagencode(padded.data(), coded.data(), blocks * 28, &state, 31);
        // Decoding needs a reset state of its own, because vagencode has already been given the
        // first one to carry its history in.
        SCOMPSTATE decoder;
        VORAL_resetstate(&decoder);
        // vagdecode reports loop marks through these, but the comparison needs the samples alone.
        int32_t loopstart, loopend;
        vagdecode(blocks * 28, &decoder, coded.data(), decoded.data(), &loopstart, &loopend);
    }
    return decoded;
}

// googletest builds a new fixture object for each test, so no test sees a stream written by
// another.
class StreamModules : public ::testing::Test {
protected:
    testutil::TempDir dir;
    // Initialized from dir, so it must stay declared after it: members are constructed in
    // declaration order.
    std::string path = dir.file("stream.asf");
};

TEST_F(StreamModules, AboutRecords) {
    struct {
        int format;
        std::vector<int> importset2, importreps, exportset2, exportreps;
        int maxchannels;
        uint32_t flags;
        const char* shortname;
        const char* longname;
    } cases[] = {
        {VORAL_FMT_PCSTREAM,
         {0, 1},
         {2, 9, 0, 8, 3, 10, 4},
         {1},
         {9, 8, 10, 4},
         4,
         0x234D9BB,
         "pcstream",
         "LUM PC stream"},
        {VORAL_FMT_PSXSTREAM, {0}, {5}, {0}, {5}, 2, 0x234D9BB, "psxstream", "LUM PSX stream"},
        {VORAL_FMT_TELMAPSSTREAM, {0}, {5}, {0}, {5}, 2, 0x234D9BA, "telmapsstream", "Obsolete TELMA 2000 PS stream"},
    };
    // Collects codes up to the first negative one, which ends a list, so an empty vector means
    // that the list starts with its end mark.
    auto list = [](const int8_t* codes) {
        std::vector<int> out;
        while (*codes >= 0) out.push_back(*codes++);
        return out;
    };
    for (const auto& c : cases) {
        SABOUT* about = VORAL_about(c.format);
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(list(about->importset1), std::vector<int>{});
        EXPECT_EQ(list(about->importset2), c.importset2);
        EXPECT_EQ(list(about->importreps), c.importreps);
        EXPECT_EQ(list(about->exportset1), std::vector<int>{});
        EXPECT_EQ(list(about->exportset2), c.exportset2);
        EXPECT_EQ(list(about->exportreps), c.exportreps);
        // The lambda stops at any negative value; this pins the end mark to exactly -1.
        EXPECT_EQ(about->importreps[c.importreps.size()], -1);
        EXPECT_EQ(about->maxelements, 1);
        EXPECT_EQ(about->maxtimbres, 1);
        EXPECT_EQ(about->maxchannels, c.maxchannels);
        EXPECT_EQ(about->aboutflags, c.flags);
        EXPECT_STREQ(about->shortname, c.shortname);
        EXPECT_STREQ(about->longname, c.longname);
        // The record belongs to the caller, who releases it with gfree.
        gfree(about);
    }
}

TEST_F(StreamModules, MonoQvxaStreamOfTheExample) {
    sound s(1, 22050, 100000, SREP_QVXA_BLK);
    ASSERT_EQ(writesound(path, VORAL_FMT_PCSTREAM, s.sinfo), 1) << VORAL_lasterror();
    bytes file = testutil::readfile(path);
    const bytes header = {0x53, 0x43, 0x48, 0x6C, 0x1C, 0x00, 0x00, 0x00, 0x50, 0x54, 0x00, 0x00, 0x06, 0x01,
                          0x65, 0xFD, 0x80, 0x01, 0x01, 0x85, 0x03, 0x01, 0x86, 0xA0, 0xFF, 0x00, 0x00, 0x00};
    // Keeps the fixed offsets below inside the file; a short file ends the test here instead of
    // reading past the buffer.
    ASSERT_GT(file.size(), 60u);
    EXPECT_EQ(bytes(file.begin(), file.begin() + 28), header);
    std::vector<chunk> chunks = chunksof(file);
    // Header, count chunk, 69 data chunks and end chunk. Data chunks alternate between 1484 and
    // 1456 samples, 2940 a pair: 34 pairs hold 99960 of the 100000 samples, and a 69th chunk takes
    // the last 40.
    ASSERT_EQ(chunks.size(), 3u + 69u);
    EXPECT_EQ(chunks[1].id, "SCCl");
    EXPECT_EQ(chunks[1].size, 12u);
    EXPECT_EQ(le32(file, chunks[1].start + 8), 69u);

    const chunk& first = chunks[2];
    // 8 bytes of id and size, 4 of sample count, 4 for the one track offset, 4 of prefix and 53
    // blocks of 15 bytes make 815, filled up to a multiple of four.
    EXPECT_EQ(first.size, 816u);
    EXPECT_EQ(le32(file, first.start + 8), 1484u);
    EXPECT_EQ(le32(file, first.start + 12), 0u);
    EXPECT_EQ(le32(file, first.start + 16), 0u);  // prefix: the encoder starts from silence
    // Index 70 is the last data chunk, since data starts at index 2; it holds the 40 samples left
    // over.
    EXPECT_EQ(le32(file, chunks[70].start + 8), 40u);
    EXPECT_EQ(chunks[71].id, "SCEl");
    EXPECT_EQ(chunks[71].size, 8u);
    // The end chunk must finish exactly at the end of the file, so stray bytes after it fail here.
    EXPECT_EQ(chunks[71].start + 8, file.size());
}

TEST_F(StreamModules, StereoDittyOfTheExample) {
    sound s(2, 22050, 661500, SREP_QVXA_BLK);
    ASSERT_EQ(writesound(path, VORAL_FMT_PCSTREAM, s.sinfo), 1) << VORAL_lasterror();
    bytes file = testutil::readfile(path);
    // 32 bytes of header, 12 of count chunk, 225 pairs of 1620 + 1588 bytes and 8 of end chunk add
    // up to 721852.
    EXPECT_EQ(file.size(), 721852u);
    const bytes header = {0x53, 0x43, 0x48, 0x6C, 0x20, 0x00, 0x00, 0x00, 0x50, 0x54, 0x00,
                          0x00, 0x06, 0x01, 0x65, 0x0B, 0x01, 0x02, 0xFD, 0x80, 0x01, 0x01,
                          0x85, 0x03, 0x0A, 0x17, 0xFC, 0x82, 0x01, 0x02, 0xFF, 0x00};
    const bytes count = {0x53, 0x43, 0x43, 0x6C, 0x0C, 0x00, 0x00, 0x00, 0xC2, 0x01, 0x00, 0x00};
    ASSERT_GT(file.size(), 44u);
    EXPECT_EQ(bytes(file.begin(), file.begin() + 32), header);
    EXPECT_EQ(bytes(file.begin() + 32, file.begin() + 44), count);

    std::vector<chunk> chunks = chunksof(file);
    ASSERT_EQ(chunks.size(), 453u);
    // Indices 0 and 1 are the header and count chunks and 452 is the end chunk, so an even k is
    // the first, longer chunk of a pair: 1484 samples are 53 blocks, 1456 are 52.
    for (size_t k = 2; k < 452; ++k) {
        const chunk& d = chunks[k];
        bool even = k % 2 == 0;
        ASSERT_EQ(d.id, "SCDl");
        // Two offsets put the track data at byte 20. The long chunk is 20 + 2 * (4 + 53 * 15) =
        // 1618, filled to 1620; the short one is 20 + 2 * (4 + 52 * 15) = 1588 and needs no fill.
        ASSERT_EQ(d.size, even ? 1620u : 1588u) << "chunk " << k;
        ASSERT_EQ(le32(file, d.start + 8), even ? 1484u : 1456u);
        ASSERT_EQ(le32(file, d.start + 12), 0u);
        // Offsets count from the end of the offset table, so the second track's offset equals the
        // first track's length: 4 bytes of prefix plus 795 or 780 of blocks.
        ASSERT_EQ(le32(file, d.start + 16), even ? 799u : 784u);
    }
    EXPECT_EQ(bytes(file.end() - 8, file.end()), (bytes{0x53, 0x43, 0x45, 0x6C, 0x08, 0x00, 0x00, 0x00}));

    // each track's prefix carries the encoder history the chunk starts from
    for (int t = 0; t < 2; ++t) {
        SCOMPSTATE state;
        VORAL_resetstate(&state);
        std::vector<uint8_t> blocks(53 * 15);
        // Encodes the first chunk's samples independently. The coded bytes must match chunk 2, and
        // the history left in state must match the prefixes of chunk 3, which continues the same
        // track.
        qvxaencode(s.timbre().samples[t], blocks.data(), 1484, &state, 15);
        // 24 skips the 20 bytes up to the track data and the 4-byte prefix; 799 is the distance
        // from one track to the next.
        EXPECT_EQ(bytes(file.begin() + chunks[2].start + 24 + 799 * t,
                        file.begin() + chunks[2].start + 24 + 799 * t + 53 * 15),
                  bytes(blocks.begin(), blocks.end()));
        // Chunk 3 is a short one, so its second track starts 784 bytes after the first, not 799.
        size_t prefix = chunks[3].start + 20 + (t ? 784 : 0);
        EXPECT_EQ((int16_t)(file[prefix] | file[prefix + 1] << 8), (int16_t)state.hist1);
        EXPECT_EQ((int16_t)(file[prefix + 2] | file[prefix + 3] << 8), (int16_t)state.hist2);
    }
}

// Writes each case, identifies the file, reads it back and compares every track with a result
// computed apart from the stream code. Lossy forms are compared with what their codec returns, not
// with the original signal.
TEST_F(StreamModules, RoundTripsThroughEveryFormAndRepresentation) {
    struct {
        int writer;
        int reader;
        int samplerep;
        int channels;
        int32_t samplerate;
        int32_t numsamples;
    } cases[] = {
        {VORAL_FMT_PCSTREAM, VORAL_FMT_PCSTREAM, SREP_S8_BLK, 2, 22050, 5000},
        {VORAL_FMT_PCSTREAM, VORAL_FMT_PCSTREAM, SREP_S16L_BLK, 1, 48000, 7777},
        {VORAL_FMT_PCSTREAM, VORAL_FMT_PCSTREAM, SREP_QVXA_BLK, 1, 11025, 20000},
        {VORAL_FMT_PCSTREAM, VORAL_FMT_PCSTREAM, SREP_QVXA_BLK, 2, 44100, 30001},
        {VORAL_FMT_PCSTREAM, VORAL_FMT_PCSTREAM, SREP_QVXA_BLK, 4, 22050, 3000},
        {VORAL_FMT_PCSTREAM, VORAL_FMT_PCSTREAM, SREP_QVXA_BLK, 2, 400, 700},
        {VORAL_FMT_PSXSTREAM, VORAL_FMT_PSXSTREAM, SREP_VAG_BLK, 1, 22050, 10000},
        {VORAL_FMT_PSXSTREAM, VORAL_FMT_PSXSTREAM, SREP_VAG_BLK, 2, 37800, 20013},
        {VORAL_FMT_TELMAPSSTREAM, VORAL_FMT_PSXSTREAM, SREP_VAG_BLK, 2, 22050, 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(VORAL_samplerepshortname(c.samplerep)) + " x" + std::to_string(c.channels) + " " +
                     std::to_string(c.samplerate) + " Hz, format " + std::to_string(c.writer));
        sound s(c.channels, c.samplerate, c.numsamples, c.samplerep);
        ASSERT_EQ(writesound(path, c.writer, s.sinfo), 1) << VORAL_lasterror();
        GFILE* file = gopen(path.c_str());
        // A Telma stream identifies as a PSX stream, because the Telma module has no
        // identification function; this is why writer and reader differ in the last case.
        EXPECT_EQ(VORAL_identify(file), c.reader);
        gclose(file);

        SINFO* back = readsound(path, c.reader);
        ASSERT_NE(back, nullptr) << VORAL_lasterror();
        const STIMBRE& b = back->timbre[0];
        bool vag = c.samplerep == SREP_VAG_BLK;
        // The VAG form gives back whole blocks, so 10000 samples return as 10024. The other forms
        // return the exact count written.
        EXPECT_EQ(b.numsamples, vag ? (c.numsamples + 27) / 28 * 28 : c.numsamples);
        EXPECT_EQ(b.numchannels, c.channels);
        EXPECT_EQ(b.samplerate, c.samplerate);
        EXPECT_EQ(b.samplerep, c.samplerep);
        EXPECT_EQ(b.directrep, vag ? 0 : 1);
        for (int t = 0; t < c.channels; ++t) {
            const int16_t* in = s.timbre().samples[t];
            std::vector<int16_t> want(in, in + c.numsamples);
            if (c.samplerep == SREP_S8_BLK) {
                // Eight-bit storage keeps the high byte, and the shift rounds down: -300 becomes
                // -2, then -512.
                for (int16_t& v : want) v = (int16_t)((v >> 8) * 256);
            } else if (c.samplerep != SREP_S16L_BLK) {
                want = adpcmroundtrip(in, c.numsamples, c.samplerep);
                // Drops the zero filling that the QVXA stream does not return: 20000 samples are
                // coded as 20020 and cut back. For VAG the length already agrees.
                want.resize((size_t)b.numsamples);
            }
            ASSERT_TRUE(std::equal(want.begin(), want.end(), b.samples[t])) << "track " << t;
        }
        // readsound hands the SINFO over to its caller, so each pass frees its own.
        VORAL_freesinfo(back);
    }
}

TEST_F(StreamModules, ChunksOfNoSamplesCarryAZeroOffsetTable) {
    // at 400 Hz the 21st chunk of the schedule is empty
    sound s(2, 400, 700, SREP_QVXA_BLK);
    // The expected counts fit a schedule of 15 chunks a second with running totals rounded up to
    // whole blocks. At 400 Hz, 20 chunks need 533.3 samples, rounded to 560; 21 chunks need
    // exactly 560, so the 21st adds nothing.
    ASSERT_EQ(writesound(path, VORAL_FMT_PCSTREAM, s.sinfo), 1) << VORAL_lasterror();
    bytes file = testutil::readfile(path);
    std::vector<chunk> chunks = chunksof(file);
    ASSERT_GT(chunks.size(), 23u);
    for (int k = 2; k < 22; ++k) ASSERT_EQ(le32(file, chunks[k].start + 8), 28u);
    const chunk& empty = chunks[22];
    // Just id, size, a zero count and two zero offsets: an empty chunk has neither prefixes nor
    // blocks.
    EXPECT_EQ(empty.size, 20u);
    EXPECT_EQ(bytes(file.begin() + empty.start, file.begin() + empty.start + 20),
              (bytes{'S', 'C', 'D', 'l', 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(StreamModules, ClampedLastChunk) {
    sound s(2, 22050, 3000, SREP_QVXA_BLK);
    ASSERT_EQ(writesound(path, VORAL_FMT_PCSTREAM, s.sinfo), 1) << VORAL_lasterror();
    bytes file = testutil::readfile(path);
    std::vector<chunk> chunks = chunksof(file);
    // Three data chunks between the header and count chunks and the end chunk: 1484 + 1456 + 60 =
    // 3000, the last cut down to what remains.
    ASSERT_EQ(chunks.size(), 6u);
    EXPECT_EQ(le32(file, chunks[1].start + 8), 3u);
    EXPECT_EQ(le32(file, chunks[2].start + 8), 1484u);
    EXPECT_EQ(le32(file, chunks[3].start + 8), 1456u);
    EXPECT_EQ(le32(file, chunks[4].start + 8), 60u);
    EXPECT_EQ(le32(file, chunks[4].start + 16), 4u + 3 * 15);  // prefix and 3 blocks for 60 samples
}

TEST_F(StreamModules, PsxVagStreamPaddedToWholeBlocks) {
    sound s(2, 22050, 100, SREP_VAG_BLK);
    ASSERT_EQ(writesound(path, VORAL_FMT_PSXSTREAM, s.sinfo), 1) << VORAL_lasterror();
    bytes file = testutil::readfile(path);
    std::vector<chunk> chunks = chunksof(file);
    ASSERT_EQ(chunks.size(), 4u);
    const bytes header = {'S',  'C', 'H',  'l',  40,   0,    0,    0,    0,    0,    0,    0,    'P',  'T',
                          1,    0,   0x06, 0x01, 0x65, 0x0B, 0x01, 0x02, 0xFD, 0x85, 0x01, 0x70, 0x82, 0x01,
                          0x02, 252, 0x8A, 0x04, 0,    0,    0,    0,    0xFF, 0,    0,    0};
    bytes head(file.begin(), file.begin() + 40);
    // The four bytes after the size hold the checksum, which is cleared here so that the literal
    // covers the rest and checked separately below.
    for (int i = 8; i < 12; ++i) head[i] = 0;
    EXPECT_EQ(head, header);

    const chunk& data = chunks[2];
    // 12 bytes of id, size and checksum, 4 of sample count, then 4 blocks of 16 bytes for each of
    // 2 tracks. This form has no offset table and no prefixes.
    EXPECT_EQ(data.size, 12u + 4 + 2 * 4 * 16);
    // The checksum moves the count to offset 12. The 100 samples are stated as 112, which is 4
    // whole blocks.
    EXPECT_EQ(le32(file, data.start + 12), 112u);
    for (int block = 0; block < 8; ++block) EXPECT_EQ(file[data.start + 16 + 16 * block + 1], 2) << block;

    // every chunk's checksum, recomputed over the chunk with its field zeroed
    for (const chunk& c : chunks) {
        bytes copy(file.begin() + c.start, file.begin() + c.start + c.size);
        uint32_t stored = le32(copy, 8);
        // The checksum is taken with its own field zero, so summing the chunk as stored would not
        // reproduce it.
        for (int i = 8; i < 12; ++i) copy[i] = 0;
        EXPECT_EQ(stored, chunkcrc(copy.data(), (int32_t)copy.size())) << c.id;
        EXPECT_LT(stored, 0x10000u);
    }
}

TEST_F(StreamModules, TelmaFormDiffersFromPsxOnlyByTagZero) {
    sound s(1, 22050, 5000, SREP_VAG_BLK);
    std::string telmapath = dir.file("telma.asf");
    ASSERT_EQ(writesound(path, VORAL_FMT_PSXSTREAM, s.sinfo), 1) << VORAL_lasterror();
    ASSERT_EQ(writesound(telmapath, VORAL_FMT_TELMAPSSTREAM, s.sinfo), 1) << VORAL_lasterror();
    bytes psx = testutil::readfile(path);
    bytes telma = testutil::readfile(telmapath);

    // the header's records without fill, from the preamble to the end byte
    auto records = [](const bytes& file) {
        uint32_t size = le32(file, 4);
        bytes out;
        // Starts after the id, size and checksum, since the checksums differ with the contents.
        // Testing the previous byte lets the 0xFF end byte itself be copied before the loop stops.
        for (size_t i = 12; i < size && file[i - 1] != 0xFF; ++i) {
            if (file[i] != 252) out.push_back(file[i]);
        }
        return out;
    };
    bytes withtag = records(psx);
    auto platform = std::find(withtag.begin(), withtag.end(), 0xFD);
    ASSERT_NE(platform, withtag.end());
    // Puts the three bytes of tag zero, as the Telma form writes them, just before the first 0xFD;
    // the rest must then agree in order and value.
    withtag.insert(platform, {0x00, 0x01, 0x02});
    EXPECT_EQ(records(telma), withtag);

    uint32_t psxheader = le32(psx, 4), telmaheader = le32(telma, 4);
    // Each file is cut by its own header size, as the two may differ; everything after the header
    // must be identical, checksums included.
    EXPECT_EQ(bytes(psx.begin() + psxheader, psx.end()), bytes(telma.begin() + telmaheader, telma.end()));
}

// A stream carries one timbre's samples: a header that ends a first
// (empty) timbre and describes a second is refused at info, where it once
// read "successfully" with a timbre of 480 samples and no sample buffers.
TEST_F(StreamModules, HeaderOfSeveralTimbresIsRefused) {
    sound s(1, 8000, 480, SREP_S16L_BLK);
    ASSERT_EQ(writesound(path, VORAL_FMT_PCSTREAM, s.sinfo), 1) << VORAL_lasterror();
    bytes file = testutil::readfile(path);
    ASSERT_EQ(std::string(file.begin(), file.begin() + 4), "SCHl");
    ASSERT_EQ(std::string(file.begin() + 8, file.begin() + 10), "PT");
    file.insert(file.begin() + 12, PT_NEXTTIMBRE);  // first in the tags: timbre 0 ends at once
    // The chunk grew by the inserted byte, so its size field must grow too, or the header would
    // lose its last byte.
    uint32_t size = le32(file, 4) + 1;
    for (int i = 0; i < 4; ++i) file[4 + i] = uint8_t(size >> (8 * i));
    testutil::writefile(path, file);

    std::string stage;
    EXPECT_EQ(readsound(path, VORAL_FMT_PCSTREAM, &stage), nullptr);
    EXPECT_EQ(stage, "info");
    // The message is read after readsound has closed the instance and the file, so closing must
    // leave it in place.
    EXPECT_STREQ(VORAL_lasterror(), "The stream header describes more than one timbre.");
}

TEST_F(StreamModules, ElementsOperationsAndMessages) {
    sound s(1, 22050, 1000, SREP_QVXA_INT);
    // Only the write is refused: writesound still expects creating and closing the instance to
    // succeed.
    EXPECT_EQ(writesound(path, VORAL_FMT_PCSTREAM, s.sinfo), 0);
    EXPECT_STREQ(VORAL_lasterror(), "This exporter does not support the sample representation specified.");

    // Changing samplerep is enough to reuse the sound, since its samples stay 16-bit and are coded
    // on writing.
    s.timbre().samplerep = SREP_QVXA_BLK;
    std::string psxpath = dir.file("psx.asf");
    ASSERT_EQ(writesound(path, VORAL_FMT_PCSTREAM, s.sinfo), 1) << VORAL_lasterror();
    s.timbre().samplerep = SREP_VAG_BLK;
    ASSERT_EQ(writesound(psxpath, VORAL_FMT_PSXSTREAM, s.sinfo), 1) << VORAL_lasterror();

    struct {
        int format;
        int samplerep;
        const char* message;
    } writes[] = {
        {VORAL_FMT_PCSTREAM, SREP_QVXA_BLK, "LUM PC stream files can only contain element 0."},
        {VORAL_FMT_PSXSTREAM, SREP_VAG_BLK, "LUM PSX stream files can only contain element 0."},
        {VORAL_FMT_TELMAPSSTREAM, SREP_VAG_BLK, "LUM PSX stream files can only contain element 0."},
    };
    for (const auto& w : writes) {
        // Set to a representation the module admits, so that the refusal can come only from the
        // element number.
        s.timbre().samplerep = (int8_t)w.samplerep;
        GFILE* file = gwopen(dir.file("other.asf").c_str());
        SINSTANCE* instance = nullptr;
        ASSERT_EQ(VORAL_create(file, &instance, w.format), 1);
        EXPECT_EQ(instance->numelements, 0);
        EXPECT_EQ(VORAL_write(instance, s.sinfo, 1), 0);
        EXPECT_STREQ(VORAL_lasterror(), w.message);
        EXPECT_EQ(VORAL_wclose(instance), 1);
        gclose(file);
    }

    GFILE* pc = gopen(path.c_str());
    GFILE* psx = gopen(psxpath.c_str());
    const VORALFORMAT* pcmodule = VORALI_format(VORAL_FMT_PCSTREAM);
    const VORALFORMAT* psxmodule = VORALI_format(VORAL_FMT_PSXSTREAM);
    EXPECT_EQ(pcmodule->is(psx), 0);
    EXPECT_EQ(psxmodule->is(pc), 0);
    EXPECT_EQ(VORALI_format(VORAL_FMT_TELMAPSSTREAM)->is, nullptr);

    SINSTANCE* instance = nullptr;
    SINFO* sinfo = nullptr;
    ASSERT_EQ(VORAL_open(pc, &instance, VORAL_FMT_PCSTREAM), 1);
    EXPECT_EQ(instance->numelements, 1);
    EXPECT_EQ(VORAL_info(instance, &sinfo, 1), 0);
    EXPECT_EQ(sinfo, nullptr);
    EXPECT_STREQ(VORAL_lasterror(), "An attempt to get info from an element other than 0 was made.");
    // A refused element leaves the instance usable: the same one now answers for element 0.
    ASSERT_EQ(VORAL_info(instance, &sinfo, 0), 1);
    EXPECT_EQ(VORAL_read(instance, sinfo, 1), 0);
    EXPECT_STREQ(VORAL_lasterror(), "An attempt to read from an element other than 0 was made.");
    VORAL_freesinfo(sinfo);
    EXPECT_EQ(VORAL_close(instance), 1);

    // the PSX module reads its one stream whatever element is asked for
    ASSERT_EQ(VORAL_open(psx, &instance, VORAL_FMT_PSXSTREAM), 1);
    EXPECT_EQ(VORAL_info(instance, &sinfo, 1), 0);
    EXPECT_STREQ(VORAL_lasterror(), "An attempt to get info from an element other than 0 was made.");
    ASSERT_EQ(VORAL_info(instance, &sinfo, 0), 1);
    EXPECT_EQ(VORAL_read(instance, sinfo, 1), 1);
    VORAL_freesinfo(sinfo);
    EXPECT_EQ(VORAL_close(instance), 1);
    // Closing an instance leaves its GFILE open; the opener closes that separately.
    gclose(pc);
    gclose(psx);

    for (int format : {VORAL_FMT_PCSTREAM, VORAL_FMT_PSXSTREAM, VORAL_FMT_TELMAPSSTREAM}) {
        const VORALFORMAT* module = VORALI_format(format);
        // The two closing calls differ on null: wclose fails with a message, while close succeeds.
        EXPECT_EQ(module->wclose(nullptr), 0);
        EXPECT_STREQ(VORAL_lasterror(), "Problem freeing SINSTANCE structure.");
        // A module's table may leave close empty, so it is tested before the call.
        if (module->close) {
            EXPECT_EQ(module->close(nullptr), 1);
        }
    }
}

}  // namespace
