// The export dispatcher, its wrappers, exportsize and the uncompressed
// exporters: literal bytes, offsets, progress, refusals, and a round trip
// through the import dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sound/codecs/sampleexport.h"
#include "sound/codecs/sampleimport.h"
#include "support/faultinject.h"
#include "support/gmem.h"
#include "testutil/testutil.h"

using testutil::TempDir;

namespace {

// Pins down what the sample exporters write, by comparing their output with literal bytes,
// predicted sizes and a read-back through the importer. A fixture owns the sample buffers, a
// timbre pointing into them, and the states and offsets that the calls share; its tofile helper
// wraps the timbre in a SINFO, exports to a temporary file and returns the bytes. Tests that need
// memory output, a caller's block or an injected fault call the exporters directly with the
// fixture's fields. Failures are told apart by result 0 and the last error text, while progress
// reports are gathered in a file-level vector by a callback.
typedef std::vector<uint8_t> Bytes;

// One timbre with its own buffers, plus states and offsets.
struct EXPORTFIXTURE {
    // The timbre points into data, the fixture's own copy, so those vectors must not be resized
    // while it is in use. The length comes from the first track, so the tracks must be equally
    // long.
    EXPORTFIXTURE(int samplerep, std::vector<std::vector<int16_t>> tracks) : data(tracks) {
        VORAL_initsound(&timbre);
        timbre.samplerep = int8_t(samplerep);
        timbre.numchannels = int8_t(tracks.size());
        timbre.numsamples = int32_t(tracks[0].size());
        timbre.samplerate = 22050;
        for (size_t t = 0; t < tracks.size(); ++t) timbre.samples[t] = data[t].data();
        EXPECT_EQ(VORAL_allocstates(states), 0);
    }
    ~EXPORTFIXTURE() { VORAL_freestates(states); }

    // Exports to a file and returns its bytes; *result gets the result.
    Bytes tofile(int32_t start, int32_t count, int32_t* result) {
        TempDir dir;
        GFILE* file = gwopen(dir.file("out.bin").c_str());
        SINFO* sinfo = static_cast<SINFO*>(galloc(sizeof(SINFO)));
        VORAL_initsinfo(sinfo);
        // The exporter works on a copy of the timbre: the sample pointers are shared, but fields
        // it sets there do not come back to the fixture. The offsets do, since the fixture's own
        // array is passed.
        sinfo->timbre[0] = timbre;
        *result = exportsamples(file, start, count, 0, states, offsets, sinfo);
        gfree(sinfo);
        // Closing comes before reading back, so that buffered bytes have reached the file.
        gclose(file);
        return testutil::readfile(dir.file("out.bin"));
    }

    std::vector<std::vector<int16_t>> data;
    STIMBRE timbre;
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    // -7 is no possible offset, so it shows whether an exporter wrote the entry or left it alone.
    int32_t offsets[VORAL_MAXTRACKS] = {-7, -7, -7, -7};
};

// The values tell byte orders apart and reach both ends of the range. 0x1280 also shows that 8-bit
// output takes the high byte without rounding: 0x12, not 0x13. Unsigned output then flips the top
// bit, so 0x12 becomes 0x92.
const std::vector<std::vector<int16_t>> twotracks = {{0x0102, -32768, 127}, {-1, 32767, 0x1280}};

TEST(ExportSamples, BytesOfEveryUncompressedRepresentation) {
    struct {
        int samplerep;
        Bytes bytes;
        std::vector<int32_t> offsets;  // empty: left alone
    } cases[] = {
        {SREP_S16L_INT, {0x02, 0x01, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F, 0x7F, 0x00, 0x80, 0x12}, {}},
        {SREP_S16B_INT, {0x01, 0x02, 0xFF, 0xFF, 0x80, 0x00, 0x7F, 0xFF, 0x00, 0x7F, 0x12, 0x80}, {}},
        {SREP_S8_INT, {0x01, 0xFF, 0x80, 0x7F, 0x00, 0x12}, {}},
        {SREP_U8_INT, {0x81, 0x7F, 0x00, 0xFF, 0x80, 0x92}, {}},
        {SREP_S16B_BLK, {0x01, 0x02, 0x80, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0x7F, 0xFF, 0x12, 0x80}, {0, 6}},
        {SREP_S16L_BLK, {0x02, 0x01, 0x00, 0x80, 0x7F, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 0x12}, {0, 6}},
        {SREP_S8_BLK, {0x01, 0x80, 0x00, 0xFF, 0x7F, 0x12}, {0, 3}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(VORAL_samplerepshortname(c.samplerep));
        EXPORTFIXTURE f(c.samplerep, twotracks);
        int32_t result;
        EXPECT_EQ(f.tofile(0, 3, &result), c.bytes);
        EXPECT_EQ(result, 1);
        if (c.offsets.empty()) {
            EXPECT_EQ(f.offsets[0], -7);
        } else {
            // A block offset is the byte where the track starts in the output: three samples put
            // track 1 at 6 in 16-bit formats and at 3 in 8-bit ones.
            EXPECT_EQ(f.offsets[0], c.offsets[0]);
            EXPECT_EQ(f.offsets[1], c.offsets[1]);
        }

        // The memory form gives the same bytes at the predicted size.
        uint8_t* block = nullptr;
        int32_t size = exporttomemory(&block, 3, 0, f.states, f.offsets, &f.timbre);
        ASSERT_EQ(size, int32_t(c.bytes.size()));
        EXPECT_EQ(Bytes(block, block + size), c.bytes);
        gfree(block);
    }
}

TEST(ExportSamples, BlockOffsetsOfARange) {
    std::vector<int16_t> ramp(40);
    // The high byte of sample i is i itself, so each exported byte names the sample it came from.
    for (int i = 0; i < 40; ++i) ramp[i] = int16_t(i << 8);
    EXPORTFIXTURE f(SREP_S8_BLK, {ramp, ramp});
    int32_t result;
    // Samples 5 to 14 take 10 bytes a track. Offsets count from the start of the output, not of
    // the timbre, so track 1 is at 10 and its last byte, number 19, holds 14.
    Bytes bytes = f.tofile(5, 10, &result);
    EXPECT_EQ(f.offsets[0], 0);
    EXPECT_EQ(f.offsets[1], 10);
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(bytes[0], 5);
    EXPECT_EQ(bytes[19], 14);
}

TEST(ExportSamples, NothingToExport) {
    EXPORTFIXTURE f(SREP_S16L_INT, twotracks);
    int32_t result;
    EXPECT_TRUE(f.tofile(0, 0, &result).empty());
    EXPECT_EQ(result, 1);
    f.timbre.samplerep = 99;  // not even looked at
    // With a count of 0 the dispatcher has to return before it uses the null pointers or looks up
    // the representation.
    EXPECT_EQ(isexportsamples(nullptr, nullptr, 0, 0, 0, f.states, f.offsets, &f.timbre), 1);
}

TEST(ExportSamples, Refusals) {
    struct {
        int samplerep;
        const char* error;
    } cases[] = {
        {17, "Unsupported samplerep in export samples."},
        {-1, "Unsupported samplerep in export samples."},
        {SREP_QVXA_INT, "Unsupported sample format in isexportsamples."},
        {SREP_LAYER1, "Unsupported sample format in isexportsamples."},
        {SREP_LAYER3, "Unsupported sample format in isexportsamples."},
    };
    // Codes outside the known range and known codes without an exporter give different messages;
    // in both cases the file must stay empty.
    for (auto& c : cases) {
        EXPORTFIXTURE f(c.samplerep, twotracks);
        int32_t result;
        EXPECT_TRUE(f.tofile(0, 3, &result).empty());
        EXPECT_EQ(result, 0);
        EXPECT_STREQ(VORAL_lasterror(), c.error);
    }
    // A range past the timbre's samples would read outside its buffers.
    EXPORTFIXTURE f(SREP_S16L_INT, twotracks);
    int32_t result;
    // Start 1 plus count 3 ends at 4, one past the three samples there are.
    f.tofile(1, 3, &result);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(VORAL_lasterror(), "The samples to export lie outside the timbre's sample data.");
    // A missing buffer for one of the tracks in use is refused as well, even though the range now
    // fits.
    f.timbre.samples[1] = nullptr;
    f.tofile(0, 3, &result);
    EXPECT_EQ(result, 0);
}

TEST(ExportSamples, RefusedFileWritesAreNotSuccess) {
    std::vector<int16_t> track(20000, 0x1234);
    EXPORTFIXTURE f(SREP_S16B_BLK, {track, track});
    TempDir dir;
    GFILE* file = gwopen(dir.file("out.bin").c_str());
    SINFO* sinfo = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    VORAL_initsinfo(sinfo);
    sinfo->timbre[0] = f.timbre;
    gfault_filefailafter(3);
    EXPECT_EQ(exportsamples(file, 0, 20000, 0, f.states, f.offsets, sinfo), 0);
    // The reset follows the export at once, so the injected fault does not carry over to the close
    // or to later tests.
    gfault_reset();
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't write exported samples to file stream.");
    gfree(sinfo);
    gclose(file);
}

TEST(ExportSamples, MemoryExportRefusals) {
    EXPORTFIXTURE f(SREP_CDXA, twotracks);
    // A made-up non-null address that is never dereferenced: finding it unchanged proves that a
    // failed export leaves the caller's pointer alone.
    uint8_t* block = reinterpret_cast<uint8_t*>(8);
    EXPECT_EQ(exporttomemory(&block, 3, 0, f.states, f.offsets, &f.timbre), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Unsupported compression type in memory exporter.");
    EXPECT_EQ(block, reinterpret_cast<uint8_t*>(8));

    f.timbre.samplerep = SREP_S16L_INT;
    gfault_allocfailafter(0);
    EXPECT_EQ(exporttomemory(&block, 3, 0, f.states, f.offsets, &f.timbre), 0);
    gfault_reset();
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't allocate memory for audio samples.");
    EXPECT_EQ(block, reinterpret_cast<uint8_t*>(8));
}

// The caller's block takes the track prefixes besides the exportsize
// bytes; a block one byte short fails without writing past its end.
TEST(ExportSamples, IntoTheCallersBlock) {
    EXPORTFIXTURE f(SREP_QVXA_BLK, twotracks);
    // Three samples fill one 15-byte QV-XA block per track, so exportsize gives 30; with a 4-byte
    // prefix for each of the two tracks, 38 bytes are needed and track 1 starts at 19.
    const int32_t needed = exportsize(3, SREP_QVXA_BLK, 2) + 2 * 4;
    // The extra byte past the end is a guard: it must still hold 0xEE after the export.
    std::vector<uint8_t> block(size_t(needed) + 1, 0xEE);
    int32_t produced = -1;
    ASSERT_EQ(exporttoblock(block.data(), needed, 0, 3, 0x40, f.states, f.offsets, &f.timbre, &produced), 1);
    EXPECT_EQ(produced, needed);
    EXPECT_EQ(f.offsets[1], needed / 2);
    EXPECT_EQ(block[size_t(needed)], 0xEE);

    // A second fixture gives fresh states, so that the encoding starts as the first one did and
    // the bytes can be compared.
    EXPORTFIXTURE g(SREP_QVXA_BLK, twotracks);
    std::vector<uint8_t> shortblock(size_t(needed), 0xEE);
    // The vector has all 38 bytes but the exporter is told 37, so the last one serves as guard.
    // The first 37 must still match the full export.
    EXPECT_EQ(exporttoblock(shortblock.data(), needed - 1, 0, 3, 0x40, g.states, g.offsets, &g.timbre, &produced), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Exported samples overran their memory block.");
    EXPECT_EQ(shortblock[size_t(needed) - 1], 0xEE);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + needed - 1, shortblock.begin()));
}

// VORAL_hasexporter says 1 exactly for the representations the dispatcher
// writes to a file: the listing of voral formats rests on it.
TEST(ExportSamples, HasExporterMatchesTheDispatcher) {
    int writable = 0;
    // The loop runs one code past each end of the range, so invalid codes are checked for
    // agreement too.
    for (int code = -1; code <= VORAL_NUMSAMPLEREPS; ++code) {
        SCOPED_TRACE(code);
        std::vector<int16_t> track(56, 1000);
        EXPORTFIXTURE f(code, {track, track});
        int32_t result = 0;
        f.tofile(0, 56, &result);
        EXPECT_EQ(result != 0, VORAL_hasexporter(code) != 0);
        writable += VORAL_hasexporter(code);
    }
    // Without this the loop would also pass if both sides refused every code.
    EXPECT_GT(writable, 0);
    EXPECT_TRUE(VORAL_hasexporter(SREP_CDXA));  // through the file-only writers
    EXPECT_TRUE(VORAL_hasexporter(SREP_VP_BLK));
    EXPECT_TRUE(VORAL_hasexporter(SREP_N64_BLK));
    EXPECT_FALSE(VORAL_hasexporter(SREP_QVXA_INT));  // interleaved QV-XA is read only
}

TEST(ExportSize, EveryRepresentation) {
    // Block formats round up per track: 29 samples need two QV-XA blocks of 15 bytes, and 100
    // samples need seven N64 frames of 9, so 63 a track. VAG adds 32 bytes a track to its 16-byte
    // blocks, hence 48 for one sample. DVI packs half a byte per sample and rounds over all tracks
    // together: 101 samples take 51 bytes in mono but 101 in stereo.
    struct {
        int32_t count;
        int samplerep, tracks;
        int32_t size;
    } cases[] = {
        {100, SREP_S16L_INT, 2, 400}, {100, SREP_S16B_INT, 2, 400}, {100, SREP_S16B_BLK, 2, 400},
        {100, SREP_S16L_BLK, 2, 400}, {100, SREP_S8_INT, 2, 200},   {100, SREP_S8_BLK, 2, 200},
        {100, SREP_U8_INT, 2, 200},   {100, SREP_QVXA_INT, 2, 120}, {100, SREP_QVXA_BLK, 2, 120},
        {100, SREP_VAG_BLK, 2, 192},  {100, SREP_N64_BLK, 2, 126},  {100, SREP_VP_BLK, 2, 80},
        {100, SREP_DVI_INT, 2, 100},  {101, SREP_DVI_INT, 1, 51},   {101, SREP_DVI_INT, 2, 101},
        {28, SREP_QVXA_BLK, 1, 15},   {29, SREP_QVXA_BLK, 1, 30},   {1, SREP_VAG_BLK, 1, 48},
        {7, SREP_VP_BLK, 1, 2},       {3, SREP_S8_INT, 1, 3},
    };
    for (auto& c : cases)
        EXPECT_EQ(exportsize(c.count, c.samplerep, c.tracks), c.size)
            << c.count << " " << VORAL_samplerepshortname(c.samplerep) << " " << c.tracks;
    for (int samplerep : {int(SREP_CDXA), int(SREP_LAYER1), int(SREP_LAYER2), int(SREP_LAYER3), 17}) {
        // Overwriting the last error makes each code prove that it sets the message itself.
        VORAL_reporterror("No Error");
        EXPECT_EQ(exportsize(10, samplerep, 1), 0);
        EXPECT_STREQ(VORAL_lasterror(), "Unsupported compression type in memory exporter.");
    }
    // 0x40000000 samples of 2 bytes in 4 tracks come to 8589934592 bytes, more than the int32_t
    // result can hold, so the answer is 0.
    EXPECT_EQ(exportsize(0x40000000, SREP_S16L_INT, 4), 0);  // beyond a block's size
}

TEST(ExportSamples, RoundTripThroughTheImporter) {
    std::vector<std::vector<int16_t>> tracks(3, std::vector<int16_t>(5000));
    // The unsigned product wraps modulo 2^32 and scatters the values. Each track shifts it
    // differently, so swapped tracks would show: sample 1 is 0x3779 in track 0 and 0x1BBC in track
    // 1.
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 5000; ++i) tracks[t][i] = int16_t((i * 2654435761u) >> (8 + t));
    // Only 16-bit formats are listed, as 8-bit ones lose the low byte and could not give the
    // tracks back unchanged.
    for (int samplerep : {SREP_S16L_INT, SREP_S16B_INT, SREP_S16B_BLK, SREP_S16L_BLK}) {
        SCOPED_TRACE(VORAL_samplerepshortname(samplerep));
        EXPORTFIXTURE f(samplerep, tracks);
        TempDir dir;
        GFILE* file = gwopen(dir.file("x.bin").c_str());
        SINFO* sinfo = static_cast<SINFO*>(galloc(sizeof(SINFO)));
        VORAL_initsinfo(sinfo);
        sinfo->timbre[0] = f.timbre;
        ASSERT_EQ(exportsamples(file, 0, 5000, 0, f.states, f.offsets, sinfo), 1);
        gfree(sinfo);
        gclose(file);

        file = gopen(dir.file("x.bin").c_str());
        std::vector<std::vector<int16_t>> back(3, std::vector<int16_t>(5000));
        int16_t* buffers[VORAL_MAXTRACKS] = {back[0].data(), back[1].data(), back[2].data()};
        // Zero positions make the block readers take each later track straight after the one
        // before it.
        int32_t positions[VORAL_MAXTRACKS] = {0, 0, 0, 0};
        ASSERT_EQ(importsamples(file, positions, 0, 0, 5000, 3, samplerep, f.states, buffers), 1);
        gclose(file);
        EXPECT_EQ(back, tracks);
    }
}

std::vector<int> progressseen;
void recordprogress(int percentage) { progressseen.push_back(percentage); }

TEST(ExportSamples, Progress) {
    std::vector<int16_t> track(8192);
    EXPORTFIXTURE f(SREP_S16L_BLK, {track, track});
    VORAL_setprogress(recordprogress);
    int32_t result;
    f.tofile(0, 8192, &result);
    // The two tracks hold 16384 samples together and a report comes every 4096, so the last one is
    // 75 and no 100 follows.
    EXPECT_EQ(progressseen, (std::vector<int>{0, 25, 50, 75}));
    // Streaming: only track 0 tells, over its own length.
    progressseen.clear();
    f.states[0]->streaming = 1;
    f.tofile(4096, 4096, &result);
    // The share is of the whole timbre, not of the exported piece: starting at sample 4096 of 8192
    // gives 50.
    EXPECT_EQ(progressseen, (std::vector<int>{50}));
    // Interleaved: every 65536th frame.
    progressseen.clear();
    f.timbre.samplerep = SREP_U8_INT;
    f.tofile(0, 8192, &result);
    EXPECT_EQ(progressseen, (std::vector<int>{0}));
    // The callback is global, so it is removed to keep later tests from adding to the vector.
    VORAL_setprogress(nullptr);
}

}  // namespace
