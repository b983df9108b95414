// Sample data as stored: the patch and stream readers hand out each
// timbre's data without decoding, and the bank and stream writers store
// them again as they are. Files of every platform in and out, the track
// runs against what the encoder made, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sound/core/voralint.h"
#include "sound/formats/lum/patchreader.h"
#include "sound/formats/lum/streamcontainer.h"
#include "support/gmem.h"
#include "testutil/testutil.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// A sound of `channels` tracks of `count` samples: tones of their own.
void fillsound(SINFO* sinfo, int channels, int32_t count, int samplerep, int seed) {
    VORAL_initsinfo(sinfo);
    STIMBRE* t = &sinfo->timbre[0];
    t->numchannels = int8_t(channels);
    t->numsamples = count;
    t->samplerate = 22050;
    t->samplerep = int8_t(samplerep);
    ASSERT_EQ(VORAL_allocsamples(t), 0);
    for (int k = 0; k < channels; ++k)
        for (int32_t i = 0; i < count; ++i) t->samples[k][i] = int16_t(((i * (seed + 3 * k + 5)) % 200 - 100) * 97);
}

void writefile(const std::string& path, int format, const std::vector<SINFO*>& elements) {
    GFILE* file = gwopen(path.c_str());
    ASSERT_NE(file, nullptr);
    SINSTANCE* instance = nullptr;
    ASSERT_EQ(VORAL_create(file, &instance, format), 1);
    for (size_t e = 0; e < elements.size(); ++e) {
        if (elements[e]) {
            ASSERT_NE(VORAL_write(instance, elements[e], int(e)), 0) << VORAL_lasterror();
        }
    }
    ASSERT_EQ(VORAL_wclose(instance), 1) << VORAL_lasterror();
    ASSERT_EQ(gclose(file), 1);
}

// The elements of a file with their data as stored (null for an empty one).
std::vector<SINFO*> readstored(const std::string& path, int format, std::string* error) {
    std::vector<SINFO*> elements;
    GFILE* file = gopen(path.c_str());
    SINSTANCE* instance = nullptr;
    int count = VORAL_open(file, &instance, format);
    bool stream = format == VORAL_FMT_PCSTREAM || format == VORAL_FMT_PSXSTREAM;
    for (int e = 0; e < count; ++e) {
        SINFO* sinfo = nullptr;
        EXPECT_EQ(VORAL_info(instance, &sinfo, e), 1) << VORAL_lasterror();
        if (sinfo && !(stream ? readstreamencoded(instance, sinfo, format == VORAL_FMT_PSXSTREAM)
                              : readpatchencoded(instance, sinfo, e))) {
            *error = VORAL_lasterror();
            VORAL_freesinfo(sinfo);
            sinfo = nullptr;
        }
        elements.push_back(sinfo);
    }
    VORAL_close(instance);
    gclose(file);
    return elements;
}

void release(std::vector<SINFO*>* elements) {
    for (SINFO* sinfo : *elements)
        if (sinfo) VORAL_freesinfo(sinfo);
    elements->clear();
}

TEST(StoredData, EveryPlatformWrittenAgainByteForByte) {
    struct CASE {
        int format, samplerep, channels;
        int32_t count;
        int32_t tracksize;  // bytes of one track as stored; -1: not fixed by the count
    } cases[] = {
        {VORAL_FMT_PCBANK, SREP_QVXA_BLK, 2, 1000, 15 * 36}, {VORAL_FMT_PCBANK, SREP_S16L_BLK, 4, 301, 602},
        {VORAL_FMT_PCBANK, SREP_S8_BLK, 1, 77, 77},          {VORAL_FMT_PCBANK, SREP_VP_BLK, 2, 2000, -1},
        {VORAL_FMT_PSXBANK, SREP_VAG_BLK, 2, 1000, -1},      {VORAL_FMT_N64BANK, SREP_N64_BLK, 2, 1000, 9 * 63},
        {VORAL_FMT_N64BANK, SREP_S16B_BLK, 1, 500, 1000},    {VORAL_FMT_N64BANK, SREP_VP_BLK, 1, 900, -1},
        {VORAL_FMT_PCPATCH, SREP_QVXA_BLK, 1, 100, 15 * 4},  {VORAL_FMT_PSXPATCH, SREP_VAG_BLK, 1, 100, 16 * 6},
        {VORAL_FMT_N64PATCH, SREP_N64_BLK, 1, 100, 63},      {VORAL_FMT_PCSTREAM, SREP_QVXA_BLK, 2, 5000, -1},
        {VORAL_FMT_PSXSTREAM, SREP_VAG_BLK, 1, 5000, -1},
    };
    testutil::TempDir dir;
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " " + VORAL_samplerepshortname(c.samplerep));
        bool bank = c.format == VORAL_FMT_PCBANK || c.format == VORAL_FMT_PSXBANK || c.format == VORAL_FMT_N64BANK;
        SINFO first, second;
        fillsound(&first, c.channels, c.count, c.samplerep, 1);
        fillsound(&second, 1, c.count / 2 + 3, c.samplerep, 2);
        std::vector<SINFO*> written = {&first};
        if (bank) written = {&first, nullptr, &second};  // an empty element between
        std::string path = dir.file("orig.bin"), again = dir.file("again.bin");
        writefile(path, c.format, written);
        std::string error;
        std::vector<SINFO*> stored = readstored(path, c.format, &error);
        ASSERT_EQ(error, "");
        ASSERT_EQ(stored.size(), written.size());
        STIMBRE* timbre = &stored[0]->timbre[0];
        bool stream = c.format == VORAL_FMT_PCSTREAM || c.format == VORAL_FMT_PSXSTREAM;
        for (int k = 0; k < c.channels && !stream; ++k) {
            ASSERT_NE(timbre->encoded[k], nullptr);
            if (c.tracksize >= 0) {
                EXPECT_EQ(timbre->encodedsize[k], c.tracksize) << k;
            }
        }
        if (stream) {
            EXPECT_EQ(memcmp(timbre->encoded[0], "SCDl", 4), 0);
        }
        // nothing decoded (the PSX readers decode during info, as ever):
        // the writer has no samples to encode
        bool psx = c.format == VORAL_FMT_PSXBANK || c.format == VORAL_FMT_PSXPATCH || c.format == VORAL_FMT_PSXSTREAM;
        for (SINFO* sinfo : stored) {
            if (psx) break;
            if (sinfo) {
                EXPECT_EQ(sinfo->timbre[0].samples[0], nullptr);
            }
        }
        writefile(again, c.format, stored);
        EXPECT_TRUE(testutil::readfile(path) == testutil::readfile(again));
        release(&stored);
        for (SINFO* s : {&first, &second})
            for (int16_t* samples : s->timbre[0].samples)
                if (samples) gfree(samples);
    }
}

TEST(StoredData, Refusals) {
    testutil::TempDir dir;
    std::string path = dir.file("bank.bnk");
    SINFO sound;
    fillsound(&sound, 1, 200, SREP_S16L_BLK, 1);
    writefile(path, VORAL_FMT_PCBANK, {nullptr, &sound});
    GFILE* file = gopen(path.c_str());
    SINSTANCE* instance = nullptr;
    ASSERT_EQ(VORAL_open(file, &instance, VORAL_FMT_PCBANK), 2);
    SINFO* sinfo = nullptr;
    ASSERT_EQ(VORAL_info(instance, &sinfo, 1), 1);
    EXPECT_EQ(readpatchencoded(instance, sinfo, 0), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Can't read empty bank element.");
    // a representation stored interleaved has no runs of a track: none
    // are handed out (the sound can still be decoded and encoded anew)
    // (nor a size: a header's N64 size tag may have set one)
    sinfo->timbre[0].samplerep = SREP_QVXA_INT;
    sinfo->timbre[0].encodedsize[0] = 90;
    EXPECT_EQ(readpatchencoded(instance, sinfo, 1), 1);
    EXPECT_EQ(sinfo->timbre[0].encoded[0], nullptr);
    EXPECT_EQ(sinfo->timbre[0].encodedsize[0], 0);
    // more samples than the file holds after the data position
    sinfo->timbre[0].samplerep = SREP_S16L_BLK;
    sinfo->timbre[0].numsamples = 300;
    EXPECT_EQ(readpatchencoded(instance, sinfo, 1), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't read from file.");
    VORAL_freesinfo(sinfo);
    VORAL_close(instance);
    gclose(file);

    // the writers: a timbre whose second track's stored data are missing,
    // and stream data that are not whole data chunks
    for (int format : {VORAL_FMT_PCBANK, VORAL_FMT_PCSTREAM}) {
        SCOPED_TRACE(format);
        SINFO stored;
        VORAL_initsinfo(&stored);
        STIMBRE* t = &stored.timbre[0];
        t->numchannels = int8_t(format == VORAL_FMT_PCBANK ? 2 : 1);
        t->numsamples = 100;
        t->samplerate = 22050;
        t->samplerep = SREP_S16L_BLK;
        uint8_t bytes[16] = {'S', 'C', 'D', 'l', 40, 0, 0, 0};
        t->encoded[0] = bytes;
        t->encodedsize[0] = 16;
        t->encodedsize[1] = format == VORAL_FMT_PCBANK ? 8 : 0;
        GFILE* out = gwopen(dir.file("out.bin").c_str());
        SINSTANCE* writer = nullptr;
        ASSERT_EQ(VORAL_create(out, &writer, format), 1);
        EXPECT_EQ(VORAL_write(writer, &stored, 0), 0);
        EXPECT_STREQ(VORAL_lasterror(), format == VORAL_FMT_PCBANK
                                            ? "Encoded sample data of a track is missing."
                                            : "Stored stream data hold no whole data chunk at byte 0.");
        VORAL_wclose(writer);
        gclose(out);
    }
    gfree(sound.timbre[0].samples[0]);
}

}  // namespace
