// The MPEG file module through the public calls: the start scan (leading
// zeros, an ID3v2 tag, too few frames), counting up to an ID3v1 tag, the
// layer readers against the decoder object, and bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../mpeg/mpegframes.h"
#include "../mpeg/mpegtestutil.h"
#include "sound/core/voralint.h"
#include "sound/codecs/sampleimport.h"
#include "support/faultinject.h"
#include "support/gmem.h"
#include "testutil/testutil.h"
#include "sound/formats/formattable.h"

using namespace mpegtest;

namespace {

typedef std::vector<uint8_t> Bytes;

// A mono 32 kHz layer II stream of `frames` frames made by twolame (216 bytes each).
Bytes layer2stream(int frames) {
    testutil::TempDir dir;
    std::string wav = dir.file("in.wav"), mp2 = dir.file("in.mp2");
    double seconds = frames * 1152 / 32000.0 - 0.01;
    testutil::run("sox -n -r 32000 -c 1 -b 16 " + testutil::shellquote(wav) + " synth " + std::to_string(seconds) +
                  " sine 300-3000 vol 0.5");
    testutil::run("twolame --quiet -m m -b 48 " + testutil::shellquote(wav) + " " + testutil::shellquote(mp2));
    Bytes bytes = testutil::readfile(mp2);
    bytes.resize((size_t)frames * 216);
    return bytes;
}

struct Opened {
    int format = -1;
    SINFO* sinfo = nullptr;
    int info = 0;
    int read = 0;
    std::vector<int16_t> interleaved;
};

// identify, open, info and read, as a caller does.
Opened readthrough(const Bytes& file, int element = 0) {
    testutil::TempDir dir;
    std::string path = dir.file("song.mp2");
    testutil::writefile(path, file);
    Opened r;
    GFILE* g = gopen(path.c_str());
    if (!g) return r;
    r.format = VORAL_identify(g);
    SINSTANCE* instance = nullptr;
    if (VORAL_open(g, &instance, VORAL_FMT_MPEG)) {
        r.info = VORAL_info(instance, &r.sinfo, 0);
        if (r.info) {
            r.read = VORAL_read(instance, r.sinfo, element);
            const STIMBRE& t = r.sinfo->timbre[0];
            if (r.read)
                for (int32_t i = 0; i < t.numsamples; i++)
                    for (int c = 0; c < t.numchannels; c++) r.interleaved.push_back(t.samples[c][i]);
        }
        VORAL_close(instance);
    }
    gclose(g);
    return r;
}

void release(Opened& r) {
    if (r.sinfo) VORAL_freesinfo(r.sinfo);
    r.sinfo = nullptr;
}

TEST(MpegModule, SevenChainedFramesAreAStartSixAreNot) {
    Bytes seven = layer2stream(7);
    Opened r = readthrough(seven);
    EXPECT_EQ(r.format, VORAL_FMT_MPEG);
    ASSERT_TRUE(r.read);
    EXPECT_EQ(r.sinfo->timbre[0].numsamples, 7 * 1152);
    EXPECT_EQ(r.sinfo->timbre[0].samplerep, SREP_LAYER2);
    EXPECT_EQ(r.sinfo->timbre[0].samplerate, 32000);
    EXPECT_EQ(r.sinfo->timbre[0].numchannels, 1);
    EXPECT_EQ(r.interleaved, decodestream(seven));
    release(r);

    // Six frames followed by bytes that are neither a frame nor a tag.
    Bytes six(seven.begin(), seven.begin() + 6 * 216);
    Bytes sixjunk = six;
    sixjunk.insert(sixjunk.end(), 300, 0x11);
    Opened s = readthrough(sixjunk);
    EXPECT_EQ(s.format, -1);
    release(s);
}

TEST(MpegModule, FramesThatChainToTheEndAreAFileHoweverFew) {
    Bytes one = layer2stream(1);
    Bytes six = layer2stream(6);
    Bytes id3v2 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    id3v2.resize(30, 0);
    Bytes id3v1(128, 0);
    memcpy(id3v1.data(), "TAG", 3);
    Bytes ape(32, 0);
    memcpy(ape.data(), "APETAGEX", 8);
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct {
        const char* name;
        Bytes file;
        int32_t samples;  // -1: not an MPEG file
    } cases[] = {
        {"six frames", six, 6 * 1152},
        {"one frame", one, 1152},
        {"after an ID3v2 tag", join({id3v2, six}), 6 * 1152},
        {"before an ID3v1 tag", join({six, id3v1}), 6 * 1152},
        {"before an APE tag", join({id3v2, six, ape, id3v1}), 6 * 1152},
        {"one byte short", Bytes(six.begin(), six.end() - 1), -1},
        {"one byte over", join({six, {0}}), -1},
        {"after a byte that is no tag", join({{0}, six}), -1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened r = readthrough(c.file);
        if (c.samples < 0) {
            EXPECT_EQ(r.format, -1);
        } else {
            EXPECT_EQ(r.format, VORAL_FMT_MPEG);
            ASSERT_TRUE(r.read);
            EXPECT_EQ(r.sinfo->timbre[0].numsamples, c.samples);
            EXPECT_EQ(r.interleaved, decodestream(c.samples == 1152 ? one : six));
        }
        release(r);
    }
}

TEST(MpegModule, LeadingBytesAndTagsAreSkippedOrEndTheCount) {
    Bytes frames = layer2stream(12);
    std::vector<int16_t> expected = decodestream(frames);

    Bytes zeros(100, 0);
    zeros.insert(zeros.end(), frames.begin(), frames.end());

    // An ID3v2 tag of 300 bytes (syncsafe size 290) holding a stray 0xFF 0xFB.
    Bytes id3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 2, 34};
    id3.resize(300, 0);
    id3[50] = 0xFF, id3[51] = 0xFB, id3[52] = 0x90, id3[53] = 0x64;
    id3.insert(id3.end(), frames.begin(), frames.end());

    // An ID3v1 tag at the end: its "TAG" fails the sync test and ends the count.
    Bytes id3v1 = frames;
    Bytes tag(128, ' ');
    std::memcpy(tag.data(), "TAG", 3);
    id3v1.insert(id3v1.end(), tag.begin(), tag.end());

    for (const Bytes* file : {&zeros, &id3, &id3v1}) {
        Opened r = readthrough(*file);
        EXPECT_EQ(r.format, VORAL_FMT_MPEG);
        ASSERT_TRUE(r.read);
        EXPECT_EQ(r.sinfo->timbre[0].numsamples, 12 * 1152);
        EXPECT_EQ(r.sinfo->timbre[0].numchannels, 1);
        EXPECT_EQ(r.sinfo->timbre[0].samplerate, 32000);
        EXPECT_EQ(r.interleaved, expected);
        release(r);
    }
}

TEST(MpegModule, ScanGivesUpAtTheEndOfTheFile) {
    // A leading header whose frame would end beyond the end of the file
    // ends the scan, although seven good frames follow it.
    Bytes frames = layer2stream(7);
    Bytes stray = {0xFF, 0xFD, 0xE8, 0xC0};  // layer II, 384 kbit/s, 32 kHz: 1728 bytes
    stray.insert(stray.end(), frames.begin(), frames.end());
    Opened r = readthrough(stray);
    EXPECT_EQ(r.format, -1);
    release(r);

    // 200 KB without a header byte: examined at every offset, not identified.
    Bytes plain(200000);
    for (size_t i = 0; i < plain.size(); i++) plain[i] = (uint8_t)(i * 7 % 250);
    testutil::TempDir dir;
    testutil::writefile(dir.file("plain.bin"), plain);
    GFILE* g = gopen(dir.file("plain.bin").c_str());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(VORALI_format(VORAL_FMT_MPEG)->is(g), 0);
    gclose(g);
}

TEST(MpegModule, LayerIAndLayerIIIStreamsGetTheirRepresentation) {
    PathGuard path(0);
    Bytes layer1 = layer1stream(9, 6, 1, 1, 77);  // 48 kHz joint stereo
    Opened r = readthrough(layer1);
    EXPECT_EQ(r.format, VORAL_FMT_MPEG);
    ASSERT_TRUE(r.read);
    EXPECT_EQ(r.sinfo->timbre[0].samplerep, SREP_LAYER1);
    EXPECT_EQ(r.sinfo->timbre[0].numsamples, 9 * 384);
    EXPECT_EQ(r.sinfo->timbre[0].numchannels, 2);
    EXPECT_EQ(r.interleaved, decodestream(layer1));
    release(r);

    // Ten MPEG-2 layer III frames (8 kbit/s, 16 kHz, 36 bytes): 10 x 576 samples.
    Bytes layer3;
    for (int f = 0; f < 10; f++) {
        Bytes frame(36, 0);
        frame[0] = 0xFF, frame[1] = 0xF3, frame[2] = 0x18, frame[3] = 0xC0;
        layer3.insert(layer3.end(), frame.begin(), frame.end());
    }
    Opened l3 = readthrough(layer3);
    EXPECT_EQ(l3.format, VORAL_FMT_MPEG);
    ASSERT_TRUE(l3.info);
    EXPECT_EQ(l3.sinfo->timbre[0].numsamples, 5760);
    EXPECT_EQ(l3.sinfo->timbre[0].samplerep, SREP_LAYER3);
    EXPECT_EQ(l3.sinfo->timbre[0].samplerate, 16000);
    release(l3);
}

TEST(MpegModule, InfoChecksTheElementReadDoesNot) {
    Bytes frames = layer2stream(8);
    testutil::TempDir dir;
    std::string path = dir.file("song.mp2");
    testutil::writefile(path, frames);
    GFILE* g = gopen(path.c_str());
    ASSERT_NE(g, nullptr);
    SINSTANCE* instance = nullptr;
    ASSERT_TRUE(VORAL_open(g, &instance, VORAL_FMT_MPEG));
    SINFO* sinfo = nullptr;
    EXPECT_EQ(VORAL_info(instance, &sinfo, 1), 0);
    EXPECT_STREQ(VORAL_lasterror(), "An attempt to get info from an element other than 0 was made.");
    EXPECT_EQ(sinfo, nullptr);
    ASSERT_TRUE(VORAL_info(instance, &sinfo, 0));
    EXPECT_EQ(VORAL_read(instance, sinfo, 1), 1);
    VORAL_freesinfo(sinfo);
    EXPECT_EQ(VORAL_close(instance), 1);
    gclose(g);

    SABOUT* about = VORAL_about(VORAL_FMT_MPEG);
    ASSERT_NE(about, nullptr);
    EXPECT_STREQ(about->shortname, "mpeg");
    EXPECT_STREQ(about->longname, "MPEG");
    EXPECT_EQ(about->aboutflags, VORAL_ABOUT_IMPORTS);
    EXPECT_EQ(about->importreps[0], SREP_LAYER1);
    EXPECT_EQ(about->importreps[2], SREP_LAYER3);
    EXPECT_LT(about->importreps[3], 0);
    EXPECT_LT(about->exportreps[0], 0);
    gfree(about);
}

// The readers called directly: a one-frame range, a range that runs past
// the end of the file, and every allocation failing in turn.
TEST(MpegModule, ReadersHandleShortFilesAndFailingAllocations) {
    Bytes frames = layer2stream(8);
    std::vector<int16_t> expected = decodestream(frames);
    testutil::TempDir dir;
    std::string path = dir.file("song.mp2");
    testutil::writefile(path, frames);
    GFILE* g = gopen(path.c_str());
    ASSERT_NE(g, nullptr);
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    std::vector<int16_t> track(10 * 1152, 0x7777);
    int16_t* buffers[VORAL_MAXTRACKS] = {track.data()};

    int32_t positions[VORAL_MAXTRACKS] = {0};
    ASSERT_EQ(importsamples(g, positions, 0, 0, 1152, 1, SREP_LAYER2, states, buffers), 1);
    EXPECT_TRUE(std::equal(track.begin(), track.begin() + 1152, expected.begin()));
    EXPECT_EQ(track[1152], 0x7777);

    // A range of ten frames over a file of eight: a clear failure.
    EXPECT_EQ(importsamples(g, positions, 0, 0, 10 * 1152, 1, SREP_LAYER2, states, buffers), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't read MPEG frames.");

    // Every allocation on the read path failing in turn.
    gclose(g);
    for (int n = 0;; n++) {
        g = gopen(path.c_str());
        ASSERT_NE(g, nullptr);
        SINSTANCE* instance = nullptr;
        SINFO* sinfo = nullptr;
        ASSERT_TRUE(VORAL_open(g, &instance, VORAL_FMT_MPEG));
        ASSERT_TRUE(VORAL_info(instance, &sinfo, 0));
        gfault_allocfailafter(n);
        int ok = VORAL_read(instance, sinfo, 0);
        gfault_reset();
        if (ok) {
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sinfo->timbre[0].samples[0]));
        }
        VORAL_freesinfo(sinfo);
        VORAL_close(instance);
        gclose(g);
        if (ok) break;
        ASSERT_LT(n, 20);
    }
}

// Damaged copies of a real file (bytes flipped, headers among them; the
// file cut short) go through identify, info and read on both paths: each
// call succeeds or fails cleanly, and the sanitizer build sees no stray
// access.
TEST(MpegModule, DamagedFilesFailCleanlyOrDecode) {
    Bytes good = layer2stream(12);
    std::mt19937 random(2024);
    for (int round = 0; round < 40; round++) {
        Bytes bad = good;
        int flips = 1 + (int)(random() % 40);
        for (int k = 0; k < flips; k++) bad[random() % bad.size()] ^= (uint8_t)(1 + random() % 255);
        if (round % 4 == 3) bad.resize(bad.size() - random() % 500);
        PathGuard path(round & 1);
        Opened r = readthrough(bad);
        if (r.read) {
            const STIMBRE& t = r.sinfo->timbre[0];
            EXPECT_EQ(r.interleaved.size(), (size_t)t.numsamples * t.numchannels);
        }
        release(r);
    }
}

// VORAL_SYNTH picks the path in a fresh process: each output matches that
// path's decode exactly.
TEST(MpegModule, VoralConvertsAnMp2FileOnTheChosenPath) {
#ifdef VORAL_EXE
    testutil::TempDir dir;
    Bytes frames = layer2stream(10);
    testutil::writefile(dir.file("song.mp2"), frames);
    for (int path = 0; path < 2; path++) {
        std::string command =
            std::string("VORAL_SYNTH=") + (path ? "fixed " : "float ") + VORAL_EXE + " convert song.mp2 out.wav";
        testutil::RunResult r = testutil::run(command, dir.path(), true);
        ASSERT_EQ(r.status, 0) << r.output;
        Bytes wav = testutil::readfile(dir.file("out.wav"));
        ASSERT_EQ(wav.size(), 44u + 10 * 1152 * 2);
        std::vector<int16_t> pcm((wav.size() - 44) / 2);
        std::memcpy(pcm.data(), wav.data() + 44, wav.size() - 44);
        PathGuard guard(path);
        EXPECT_EQ(pcm, decodestream(frames)) << command;
    }
#else
    GTEST_SKIP() << "voral is not built";
#endif
}

}  // namespace

TEST(MpegModule, TheLameTagsFrameIsSkippedAndItsDelayAndPaddingTrimmed) {
    testutil::TempDir dir;
    std::string wav = dir.file("in.wav"), mp3 = dir.file("in.mp3");
    testutil::run("sox -n -r 44100 -c 2 -b 16 " + testutil::shellquote(wav) + " synth 0.5 sine 300-3000 vol 0.5");
    testutil::run("lame --quiet -b 128 " + testutil::shellquote(wav) + " " + testutil::shellquote(mp3));
    Bytes tagged = testutil::readfile(mp3);
    ASSERT_GT(tagged.size(), 1000u);
    MPEGFRAMEINFO info;
    size_t first = 4 + mpegframeinfo(be32(&tagged[0]), &info);
    size_t lame = 0;
    for (size_t p = 0; p + 4 < first; p++)
        if (memcmp(&tagged[p], "LAME", 4) == 0) lame = p;
    ASSERT_NE(lame, 0u) << "lame wrote no LAME tag";
    // what the frames after the tag's frame decode to, untrimmed
    std::vector<int16_t> frames = decodestream(Bytes(tagged.begin() + long(first), tagged.end()));
    const int32_t all = int32_t(frames.size() / 2);

    struct {
        const char* name;
        int delay, padding;
        const char* encoder;  // the LAME tag's first four bytes
        int framecount;       // added to the Xing tag's frame count
        int32_t samples, skip;
    } cases[] = {
        {"as lame wrote it", -1, -1, "LAME", 0, 22050, -1},
        {"no delay or padding", 0, 0, "LAME", 0, all - 529, 529},
        {"delay 1000, padding 600", 1000, 600, "LAME", 0, all - 1600, 1529},
        // the padding belongs to the end the encoder wrote: a cut stream
        // keeps it, and ends where its frames end
        {"frame count not the stream's", 1000, 600, "LAME", 1, all - 1529, 1529},
        {"padding within the decoder delay", 100, 200, "LAME", 0, all - 629, 629},
        {"written by ffmpeg", 576, 1000, "Lavc", 0, all - 1576, 1105},
        {"an info frame without a LAME tag", 576, 1000, "XXXX", 0, all, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = tagged;
        memcpy(&file[lame], c.encoder, 4);
        if (c.delay >= 0) {
            file[lame + 21] = uint8_t(c.delay >> 4);
            file[lame + 22] = uint8_t((c.delay & 15) << 4 | c.padding >> 8);
            file[lame + 23] = uint8_t(c.padding);
        }
        size_t xing = lame;
        while (xing > 0 && memcmp(&file[xing], "Info", 4) != 0 && memcmp(&file[xing], "Xing", 4) != 0) xing--;
        ASSERT_TRUE(file[xing + 7] & 1) << "no frame count in the tag";
        file[xing + 11] = uint8_t(file[xing + 11] + c.framecount);
        Opened r = readthrough(file);
        ASSERT_TRUE(r.read);
        EXPECT_EQ(r.sinfo->timbre[0].numsamples, c.samples);
        int32_t skip = c.skip >= 0 ? c.skip : 576 + 529;
        ASSERT_LE(size_t(skip + c.samples) * 2, frames.size());
        EXPECT_EQ(r.interleaved,
                  std::vector<int16_t>(frames.begin() + skip * 2, frames.begin() + (skip + c.samples) * 2));
        release(r);
    }
}
