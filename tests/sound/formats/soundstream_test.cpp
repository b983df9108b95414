// The window reader of the formats decoded a unit at a time (VAG, CD-XA,
// LUM PC and PSX streams) and of raw files: for every window size the
// frames equal those of the whole read, a layout the reader cannot walk
// is left to the whole read, and a file that shrinks part way fails the
// window that reaches the missing bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/formats/modulefixture.h"
#include "sound/formats/soundstream.h"

using namespace modulefixture;
using testutil::TempDir;

namespace {

// Noise with a slow swell: the ADPCM encoders' states travel far, and
// every bit of a PCM value matters.
Samples noise(int32_t frames, int channels) {
    Samples values(size_t(frames) * size_t(channels));
    uint32_t seed = 2024;
    for (size_t i = 0; i < values.size(); i++) {
        seed = seed * 1103515245u + 12345u;
        double swell = double(i % 7000) / 7000.0;
        values[i] = int16_t(double(int32_t(seed >> 16) - 0x8000) * swell);
    }
    return values;
}

// The file our own writer of `format` makes of the noise.
void makefile(const std::string& path, int format, int samplerep, int rate, int channels, int32_t frames) {
    SINFO* sinfo = makesinfo(channels, rate, samplerep, noise(frames, channels));
    std::string error;
    ASSERT_GT(writeas(path, format, sinfo, &error), 0) << error;
    VORAL_freesinfo(sinfo);
}

// What a read of the file gives: the tracks of the whole read, or of the
// reader in windows of `window` frames (0: the whole read). A raw file is
// read as `rawrep` (-1: identified) with `rawchannels`.
struct READ {
    bool opened = false;  // the whole read succeeded, or the reader opened
    bool ok = false;
    std::vector<Samples> tracks;
    std::string error;
};

READ readfile(const std::string& path, int32_t window, int rawrep = -1, int rawchannels = 1) {
    READ result;
    GFILE* file = gopen(path.c_str());
    EXPECT_NE(file, nullptr);
    int format = rawrep >= 0 ? VORAL_FMT_RAW : VORAL_identify(file);
    SINSTANCE* instance = nullptr;
    SINFO* sinfo = nullptr;
    if (format >= 0 && VORAL_open(file, &instance, format) == 1 && VORAL_info(instance, &sinfo, 0) && sinfo) {
        STIMBRE* timbre = &sinfo->timbre[0];
        if (rawrep >= 0) {
            timbre->samplerep = int8_t(rawrep);
            timbre->numchannels = int8_t(rawchannels);
            timbre->samplerate = 8000;
        }
        if (window == 0) {
            result.opened = result.ok = VORAL_read(instance, sinfo, 0) == 1;
            for (int t = 0; t < timbre->numchannels && result.ok; t++)
                result.tracks.emplace_back(timbre->samples[t], timbre->samples[t] + timbre->numsamples);
        } else if (SOUNDREADER* reader = VORAL_openreader(instance, sinfo)) {
            result.opened = result.ok = true;
            int32_t frames = VORAL_readerframes(reader);
            // the caller's timbre is its own once the reader is open: tunedrop
            // gives it the ditty's representation and its cropped length
            timbre->samplerep = SREP_QVXA_BLK;
            timbre->numsamples = 1;
            result.tracks.assign(size_t(timbre->numchannels), Samples(size_t(frames)));
            for (int32_t start = 0; start < frames && result.ok; start += window) {
                int32_t count = frames - start < window ? frames - start : window;
                int16_t* tracks[VORAL_MAXTRACKS] = {};
                for (int t = 0; t < timbre->numchannels; t++) tracks[t] = result.tracks[size_t(t)].data() + start;
                result.ok = VORAL_readwindow(reader, count, tracks) == 1;
            }
            VORAL_closereader(reader);
        }
    }
    result.error = VORAL_lasterror();
    if (sinfo) VORAL_freesinfo(sinfo);
    if (instance) VORAL_close(instance);
    if (file) gclose(file);
    return result;
}

// The window sizes: one frame, a few, a block of the file layer, and the
// 1/15 s of 44.1 kHz that the ditty writer asks for.
const int32_t windows[] = {1, 7, 4096, 2940};

struct MADE {
    const char* what;
    int format;
    int samplerep;
    int rate;
    int channels;
    int32_t frames;
};

const MADE made[] = {
    {"VAG, a part block at the end", VORAL_FMT_VAG, SREP_VAG_BLK, 44100, 1, 30011},
    {"VAG, shorter than a block", VORAL_FMT_VAG, SREP_VAG_BLK, 22050, 1, 5},
    {"CD-XA mono", VORAL_FMT_CDXA, SREP_CDXA, 37800, 1, 20001},
    {"CD-XA stereo", VORAL_FMT_CDXA, SREP_CDXA, 18900, 2, 9999},
    {"PC stream, QV-XA stereo", VORAL_FMT_PCSTREAM, SREP_QVXA_BLK, 44100, 2, 50003},
    {"PC stream, QV-XA mono, one chunk", VORAL_FMT_PCSTREAM, SREP_QVXA_BLK, 8000, 1, 101},
    {"PC stream, 16-bit three tracks", VORAL_FMT_PCSTREAM, SREP_S16L_BLK, 22050, 3, 12345},
    {"PC stream, 8-bit mono", VORAL_FMT_PCSTREAM, SREP_S8_BLK, 11025, 1, 7777},
    {"PSX stream mono", VORAL_FMT_PSXSTREAM, SREP_VAG_BLK, 22050, 1, 15001},
    {"PSX stream stereo", VORAL_FMT_PSXSTREAM, SREP_VAG_BLK, 44100, 2, 30001},
};

}  // namespace

TEST(SoundStream, WindowsOfOurFilesEqualTheWholeRead) {
    TempDir dir;
    for (const MADE& c : made) {
        SCOPED_TRACE(c.what);
        std::string path = dir.file("made");
        makefile(path, c.format, c.samplerep, c.rate, c.channels, c.frames);
        READ whole = readfile(path, 0);
        ASSERT_TRUE(whole.ok) << whole.error;
        ASSERT_EQ(whole.tracks.size(), size_t(c.channels));
        EXPECT_GE(whole.tracks[0].size(), size_t(c.frames));
        for (int32_t window : windows) {
            SCOPED_TRACE(window);
            READ windowed = readfile(path, window);
            ASSERT_TRUE(windowed.opened);
            ASSERT_TRUE(windowed.ok) << windowed.error;
            EXPECT_TRUE(windowed.tracks == whole.tracks);
        }
    }
}

// Raw files as sox and our raw writer store them: interleaved, and each
// track's values one run after another (the _blk forms of several tracks).
TEST(SoundStream, WindowsOfRawFilesEqualTheWholeRead) {
    TempDir dir;
    struct CASE {
        const char* what;
        int samplerep;
        int channels;
        const char* soxformat;  // null: written by our raw writer
    } cases[] = {
        {"16-bit little-endian stereo", SREP_S16L_INT, 2, "-e signed -b 16 -L"},
        {"16-bit big-endian mono", SREP_S16B_INT, 1, "-e signed -b 16 -B"},
        {"8-bit signed, three tracks", SREP_S8_INT, 3, "-e signed -b 8"},
        {"8-bit unsigned stereo", SREP_U8_INT, 2, "-e unsigned -b 8"},
        {"16-bit big-endian tracks one after another", SREP_S16B_BLK, 2, nullptr},
        {"16-bit little-endian tracks one after another", SREP_S16L_BLK, 4, nullptr},
        {"8-bit tracks one after another", SREP_S8_BLK, 3, nullptr},
        {"16-bit little-endian mono", SREP_S16L_INT, 1, nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.file("x.raw");
        if (c.soxformat) {
            if (!testutil::peersavailable()) continue;
            std::string command = "sox -R -n -t raw -r 8000 -c " + std::to_string(c.channels) + " " + c.soxformat +
                                  " x.raw synth 1.37 sine 300 pinknoise vol 0.8";
            ASSERT_EQ(testutil::run(command, dir.path()).status, 0) << command;
        } else {
            makefile(path, VORAL_FMT_RAW, c.samplerep, 8000, c.channels, 10001);
        }
        READ whole = readfile(path, 0, c.samplerep, c.channels);
        ASSERT_TRUE(whole.ok) << whole.error;
        for (int32_t window : windows) {
            SCOPED_TRACE(window);
            READ windowed = readfile(path, window, c.samplerep, c.channels);
            ASSERT_TRUE(windowed.ok) << windowed.error;
            EXPECT_TRUE(windowed.tracks == whole.tracks);
        }
    }
    // a file shorter than one frame is an empty sound on both paths
    testutil::writefile(dir.file("x.raw"), {1, 2, 3});
    READ windowed = readfile(dir.file("x.raw"), 7, SREP_S16L_INT, 2);
    ASSERT_TRUE(windowed.ok);
    EXPECT_EQ(windowed.tracks, std::vector<Samples>(2));
}

// Layouts only the whole read takes, each with the whole read's outcome:
// a Vox-pak stream, a stream whose chunks hold more samples than its
// header (or run past the file), a VAG whose header promises more blocks
// than the file holds.
TEST(SoundStream, LayoutsTheReaderCannotWalkAreReadWhole) {
    TempDir dir;
    std::string path = dir.file("x");
    makefile(path, VORAL_FMT_PCSTREAM, SREP_VP_BLK, 22050, 1, 5000);
    EXPECT_FALSE(readfile(path, 7).opened);
    EXPECT_TRUE(readfile(path, 0).ok);

    makefile(path, VORAL_FMT_PCSTREAM, SREP_QVXA_BLK, 22050, 2, 20000);
    Bytes bytes = testutil::readfile(path);
    // the last data chunk is cut off: its size runs past the end
    Bytes cut(bytes.begin(), bytes.end() - 300);
    testutil::writefile(path, cut);
    EXPECT_FALSE(readfile(path, 7).opened);
    READ whole = readfile(path, 0);
    EXPECT_FALSE(whole.ok);
    EXPECT_NE(whole.error.find("runs past the end"), std::string::npos) << whole.error;

    makefile(path, VORAL_FMT_VAG, SREP_VAG_BLK, 22050, 1, 5000);
    bytes = testutil::readfile(path);
    bytes.resize(bytes.size() - 40);
    testutil::writefile(path, bytes);
    EXPECT_FALSE(readfile(path, 7).opened);
    EXPECT_FALSE(readfile(path, 0).ok);
}

// A read of the file fails part way through, after the reader opened it:
// the window that needs it fails with a message, the earlier ones stand.
TEST(SoundStream, ReadFailingPartWayFailsAWindow) {
    TempDir dir;
    const MADE failing[] = {
        {"VAG", VORAL_FMT_VAG, SREP_VAG_BLK, 44100, 1, 200000},
        {"CD-XA", VORAL_FMT_CDXA, SREP_CDXA, 37800, 2, 200000},
        {"PC stream", VORAL_FMT_PCSTREAM, SREP_QVXA_BLK, 44100, 2, 200000},
        {"PSX stream", VORAL_FMT_PSXSTREAM, SREP_VAG_BLK, 44100, 1, 200000},
        {"raw", VORAL_FMT_RAW, SREP_S16L_INT, 44100, 2, 200000},
    };
    for (const MADE& c : failing) {
        SCOPED_TRACE(c.what);
        std::string path = dir.file("x");
        makefile(path, c.format, c.samplerep, c.rate, c.channels, c.frames);
        GFILE* file = gopen(path.c_str());
        SINSTANCE* instance = nullptr;
        SINFO* sinfo = nullptr;
        int format = c.format == VORAL_FMT_RAW ? VORAL_FMT_RAW : VORAL_identify(file);
        ASSERT_EQ(format, c.format);
        ASSERT_EQ(VORAL_open(file, &instance, format), 1);
        ASSERT_TRUE(VORAL_info(instance, &sinfo, 0));
        if (format == VORAL_FMT_RAW) {
            sinfo->timbre[0].samplerep = int8_t(c.samplerep);
            sinfo->timbre[0].numchannels = int8_t(c.channels);
        }
        SOUNDREADER* reader = VORAL_openreader(instance, sinfo);
        ASSERT_NE(reader, nullptr);
        Samples buffers[VORAL_MAXTRACKS];
        int16_t* tracks[VORAL_MAXTRACKS] = {};
        for (int t = 0; t < c.channels; t++) tracks[t] = (buffers[t] = Samples(4096)).data();
        VORAL_reporterror("No Error");
        gfault_filefailafter(40);
        int32_t frames = VORAL_readerframes(reader), start = 0;
        while (start < frames && VORAL_readwindow(reader, frames - start < 4096 ? frames - start : 4096, tracks))
            start += 4096;
        gfault_reset();
        EXPECT_LT(start, frames);
        EXPECT_GT(start, 0);
        EXPECT_NE(std::string(VORAL_lasterror()), "No Error");
        VORAL_closereader(reader);
        VORAL_freesinfo(sinfo);
        VORAL_close(instance);
        gclose(file);
    }
}
