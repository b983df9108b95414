// VoxPak data in its containers: a PC stream (chunks of whole frames, one
// marker byte per track), a raw file and a memory block decode to the same
// samples; the reader's handling of short data and of memory blocks that
// the size estimate would make too small.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sound/codecs/sampleexport.h"
#include "sound/codecs/sampleimport.h"
#include "testutil/testutil.h"
#include "tests/sound/formats/streamfixtures.h"

using namespace streamfixtures;
using testutil::TempDir;

namespace {

typedef std::vector<int16_t> Track;

// Decodes `count` frames of `channels` tracks from the VoxPak data in
// `path` starting at `position` (tracks one after another); the import
// result and the message on failure.
int importfile(const std::string& path, int32_t position, int channels, int32_t count, std::vector<Track>* tracks,
               std::string* message = nullptr) {
    GFILE* file = gopen(path.c_str());
    EXPECT_NE(file, nullptr);
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    EXPECT_EQ(VORAL_allocstates(states), 0);
    tracks->assign(static_cast<size_t>(channels), Track(static_cast<size_t>(count), int16_t(0x5A5A)));
    int16_t* buffers[VORAL_MAXTRACKS] = {};
    for (int t = 0; t < channels; t++) buffers[t] = (*tracks)[static_cast<size_t>(t)].data();
    int32_t positions[VORAL_MAXTRACKS] = {position};
    int result = importsamples(file, positions, 0, 0, count, channels, SREP_VP_BLK, states, buffers);
    if (message) *message = VORAL_lasterror();
    VORAL_freestates(states);
    gclose(file);
    return result;
}

double snr(const int16_t* a, const int16_t* b, size_t n) {
    double signal = 0.0, noise = 0.0;
    for (size_t i = 0; i < n; i++) {
        signal += double(a[i]) * a[i];
        noise += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    }
    return 10 * std::log10(signal / noise);
}

TEST(VoxPakContainers, StreamRawFileAndMemoryBlockDecodeAlike) {
    TempDir dir;
    const int32_t numsamples = 20000;  // 46 frames and 128 samples
    sound s(2, 22050, numsamples, SREP_VP_BLK);

    ASSERT_EQ(writesound(dir.file("s.asf"), VORAL_FMT_PCSTREAM, s.sinfo), 1);
    SINFO* back = readsound(dir.file("s.asf"), VORAL_FMT_PCSTREAM);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->timbre[0].samplerep, SREP_VP_BLK);
    ASSERT_EQ(back->timbre[0].numsamples, numsamples);

    ASSERT_GT(writesound(dir.file("s.raw"), VORAL_FMT_RAW, s.sinfo), 0) << "the byte count";
    std::vector<Track> raw;
    ASSERT_EQ(importfile(dir.file("s.raw"), 0, 2, numsamples, &raw), 1);

    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    ASSERT_EQ(VORAL_allocstates(states), 0);
    int32_t offsets[VORAL_MAXTRACKS] = {};
    uint8_t* block = nullptr;
    int32_t size = exporttomemory(&block, numsamples, 0, states, offsets, &s.timbre());
    VORAL_freestates(states);
    ASSERT_GT(size, 0);
    bytes memory(block, block + size);
    gfree(block);
    EXPECT_EQ(memory, testutil::readfile(dir.file("s.raw"))) << "the raw file holds the memory form";
    EXPECT_EQ(memory.back(), 0) << "one 0 byte closes the data";
    EXPECT_GT(offsets[1], 0);
    // A reader may also start track 1 at its offset.
    testutil::writefile(dir.file("m.bin"), memory);
    std::vector<Track> second;
    ASSERT_EQ(importfile(dir.file("m.bin"), offsets[1], 1, numsamples, &second), 1);

    for (int t = 0; t < 2; t++) {
        const int16_t* streamed = back->timbre[0].samples[t];
        EXPECT_TRUE(std::equal(raw[t].begin(), raw[t].end(), streamed)) << "track " << t;
        EXPECT_GT(snr(s.timbre().samples[t], streamed, numsamples), 10.0) << "track " << t;
    }
    EXPECT_EQ(second[0], raw[1]);
    // Each track is coded alone: the two tracks differ.
    EXPECT_NE(raw[0], raw[1]);
    VORAL_freesinfo(back);
}

TEST(VoxPakContainers, StreamChunksHoldWholeFramesAndMarkers) {
    TempDir dir;
    sound s(2, 22050, 5000, SREP_VP_BLK);
    ASSERT_EQ(writesound(dir.file("s.asf"), VORAL_FMT_PCSTREAM, s.sinfo), 1);
    bytes file = testutil::readfile(dir.file("s.asf"));
    std::vector<uint32_t> counts;
    for (const chunk& c : chunksof(file)) {
        if (c.id != "SCDl") continue;
        uint32_t count = le32(file, c.start + 8);
        counts.push_back(count);
        size_t table = c.start + 12, data = table + 8;
        uint32_t offset0 = le32(file, table), offset1 = le32(file, table + 4);
        EXPECT_EQ(offset0, 0u);
        EXPECT_GT(offset1, 1u);
        uint8_t marker = counts.size() == 1 ? 1 : 0;
        EXPECT_EQ(file[data + offset0], marker);
        EXPECT_EQ(file[data + offset1], marker);
    }
    // 1470-sample targets rounded up to whole frames; the last is clamped.
    std::vector<uint32_t> expected = {1728, 1296, 1728, 248};
    EXPECT_EQ(counts, expected);
}

TEST(VoxPakContainers, ShortDataDecodeTheirWholeFramesThenFail) {
    TempDir dir;
    const int32_t numsamples = 432 * 10;
    sound s(1, 22050, numsamples, SREP_VP_BLK);
    ASSERT_GT(writesound(dir.file("s.raw"), VORAL_FMT_RAW, s.sinfo), 0) << "the byte count";
    std::vector<Track> whole;
    ASSERT_EQ(importfile(dir.file("s.raw"), 0, 1, numsamples, &whole), 1);
    bytes data = testutil::readfile(dir.file("s.raw"));
    for (size_t keep : {data.size() / 2, size_t{1}, size_t{0}}) {
        testutil::writefile(dir.file("cut.raw"), bytes(data.begin(), data.begin() + keep));
        std::vector<Track> cut;
        std::string message;
        EXPECT_EQ(importfile(dir.file("cut.raw"), 0, 1, numsamples, &cut, &message), 0);
        EXPECT_EQ(message, "Couldn't read Vox-pak samples.");
        size_t decoded = 0;
        while (decoded < cut[0].size() && cut[0][decoded] == whole[0][decoded]) decoded++;
        EXPECT_EQ(decoded % 432, 0u) << "whole frames only";
        if (keep > 100) {
            EXPECT_GT(decoded, 0u);
        }
        for (size_t i = decoded; i < cut[0].size(); i++) ASSERT_EQ(cut[0][i], 0x5A5A) << i;
    }
}

TEST(VoxPakContainers, MemoryExportOfShortSoundsExceedsTheEstimate) {
    // 100 silent samples: 15 parameter bits and one silent frame of 360
    // bits make 47 bytes and the closing byte 48; the estimate says 40.
    sound s(1, 22050, 100, SREP_VP_BLK);
    for (int i = 0; i < 100; i++) s.timbre().samples[0][i] = 0;
    EXPECT_EQ(exportsize(100, SREP_VP_BLK, 1), 40);
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    ASSERT_EQ(VORAL_allocstates(states), 0);
    int32_t offsets[VORAL_MAXTRACKS] = {};
    uint8_t* block = nullptr;
    EXPECT_EQ(exporttomemory(&block, 100, 0, states, offsets, &s.timbre()), 48);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0xF1);
    EXPECT_EQ(block[47], 0);
    gfree(block);
    VORAL_freestates(states);
}

}  // namespace
