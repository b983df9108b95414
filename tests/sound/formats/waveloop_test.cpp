// The loop of a Wave file's sampler chunk: read from files built from
// bytes (chunks before and after it, a pad byte, a damaged chunk), and a
// chunk appended to a written file read back by our reader and by sox.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/core/voralint.h"
#include "sound/formats/wave.h"
#include "testutil/testutil.h"

namespace {

// Builds small RIFF files in memory, byte by byte, and checks which loop wavereadloop finds in
// them. The helpers stack up: put32 writes little-endian words, chunk frames a body, smpl makes a
// sampler body, and wavefile joins the chunks and fills in the total size. The bytes then go
// through readloop, which needs a real file on disk. The second test runs the other way, appending
// a loop to a file from the Wave writer and feeding the result to the same readloop.
typedef std::vector<uint8_t> Bytes;

void put32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
}

// The pad byte keeps the next chunk on an even offset but is not counted in the size: a 5-byte
// body is stored with size 5 and takes 6 bytes.
void chunk(Bytes* b, const char* id, const Bytes& body) {
    b->insert(b->end(), id, id + 4);
    put32(b, uint32_t(body.size()));
    b->insert(b->end(), body.begin(), body.end());
    if (body.size() & 1) b->push_back(0);
}

// The body is nine words, 36 bytes, plus 24 bytes when `loops` is not zero, so one loop gives 60.
// A `cut` of 8 leaves 52: start and end are still there, but the loop record is incomplete.
Bytes smpl(uint32_t loops, uint32_t start, uint32_t end, size_t cut = 0) {
    Bytes body;
    for (uint32_t v : {0u, 0u, 22675u, 60u, 0u, 0u, 0u, loops, 0u}) put32(&body, v);
    if (loops)
        for (uint32_t v : {0u, 0u, start, end, 0u, 0u}) put32(&body, v);
    body.resize(body.size() - cut);
    return body;
}

// A mono 16-bit file of four samples with `extra` chunks after "data".
Bytes wavefile(const std::vector<std::pair<const char*, Bytes>>& before,
               const std::vector<std::pair<const char*, Bytes>>& after) {
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    Bytes format;
    for (uint32_t v : {0x00010001u, 44100u, 88200u, 0x00100002u}) put32(&format, v);
    chunk(&b, "fmt ", format);
    for (const auto& c : before) chunk(&b, c.first, c.second);
    chunk(&b, "data", Bytes(8, 1));
    for (const auto& c : after) chunk(&b, c.first, c.second);
    // The size leaves out the "RIFF" id and the size field itself, so it can be set only once
    // every chunk is in; with no extra chunks the file has 52 bytes and the field holds 44.
    uint32_t riff = uint32_t(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[size_t(4 + i)] = uint8_t(riff >> (8 * i));
    return b;
}

int readloop(const Bytes& bytes, int32_t* start, int32_t* end) {
    testutil::TempDir dir;
    std::string path = dir.file("loop.wav");
    testutil::writefile(path, bytes);
    GFILE* file = gopen(path.c_str());
    int found = wavereadloop(file, start, end);
    gclose(file);
    return found;
}

TEST(WaveLoop, SamplerChunkFoundAmongOthers) {
    struct {
        const char* name;
        Bytes file;
        int found;
        int32_t start, end;
    } cases[] = {
        {"no smpl chunk", wavefile({}, {}), 0, -1, -1},
        {"after the data", wavefile({}, {{"smpl", smpl(1, 10, 3)}}), -1, -1, -1},  // ends before it starts
        {"after the data", wavefile({}, {{"smpl", smpl(1, 2, 3)}}), 1, 2, 3},
        {"after an odd chunk", wavefile({{"LIST", Bytes(5, 'x')}}, {{"smpl", smpl(1, 0, 1)}}), 1, 0, 1},
        {"before the data", wavefile({{"smpl", smpl(1, 100, 200)}}, {}), 1, 100, 200},
        {"no loops in it", wavefile({}, {{"smpl", smpl(0, 0, 0)}}), 0, -1, -1},
        {"cut short", wavefile({}, {{"smpl", smpl(1, 2, 3, 8)}}), -1, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither result is 7, so the -1 expected when no loop is found must have been stored by
        // the reader.
        int32_t start = 7, end = 7;
        EXPECT_EQ(readloop(c.file, &start, &end), c.found);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
}

TEST(WaveLoop, AppendedChunkReadsBackAndPeersStillReadTheSamples) {
    testutil::TempDir dir;
    // written by the Wave module: a stereo sound of an odd byte count is
    // impossible, so the pad byte is tried with 8-bit mono
    for (int samplerep : {SREP_S16L_INT, SREP_U8_INT}) {
        SCOPED_TRACE(samplerep);
        std::string path = dir.file("out.wav");
        SINFO sinfo;
        VORAL_initsinfo(&sinfo);
        STIMBRE* t = &sinfo.timbre[0];
        int16_t samples[101];
        // Steps of 256 from -12800 to 12800 leave the low byte zero. At 8 bits the 101 samples
        // make an odd data size, which needs the pad byte.
        for (int i = 0; i < 101; ++i) samples[i] = int16_t(i * 256 - 12800);
        t->samples[0] = samples;
        t->numchannels = 1;
        t->numsamples = 101;
        t->samplerate = 11025;
        t->samplerep = int8_t(samplerep);
        GFILE* file = gwopen(path.c_str());
        SINSTANCE* instance = nullptr;
        ASSERT_EQ(VORAL_create(file, &instance, 1), 1);
        ASSERT_NE(VORAL_write(instance, &sinfo, 0), 0);
        ASSERT_EQ(VORAL_wclose(instance), 1);
        // The loop goes in after the writer is closed but while the file is still open, and gclose
        // comes before the bytes are read back.
        ASSERT_EQ(waveappendloop(file, 20, 99, 11025), 1);
        ASSERT_EQ(gclose(file), 1);
        Bytes b = testutil::readfile(path);
        EXPECT_EQ(b.size() % 2, 0u);
        // The cast keeps a high top byte from being shifted into the sign bit of an int.
        EXPECT_EQ(b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24, b.size() - 8);
        int32_t start, end;
        EXPECT_EQ(readloop(b, &start, &end), 1);
        EXPECT_EQ(start, 20);
        EXPECT_EQ(end, 99);
        // Without the peers the checks above still count; just the outside readers are skipped.
        if (!testutil::peersavailable()) continue;
        auto r = testutil::run("soxi -s " + testutil::shellquote(path), "", true);
        EXPECT_EQ(r.output, "101\n");
        r = testutil::run("ffmpeg -v error -i " + testutil::shellquote(path) + " -f null -", "", true);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, "");
    }
}

}  // namespace
