// N64 ADPCM on real material: speech from espeak-ng, music that lame
// encoded and decoded, and a sox chord, each exported with its designed
// codebook, read back through the import row, checked sample for sample
// against the encoder's reconstruction and held to an SNR floor (a little
// under what this encoder measures).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sound/codecs/n64/n64codec.h"
#include "sound/codecs/sampleexport.h"
#include "sound/codecs/sampleimport.h"
#include "support/gmem.h"
#include "tests/sound/codecs/adpcmsignal.h"
#include "tests/sound/codecs/n64signal.h"
#include "testutil/testutil.h"

using testutil::TempDir;

namespace {

// Shell tools write raw audio into a temporary directory, readraw splits it into channel tracks,
// and each test passes those through roundtrip and snr. Inside roundtrip the bytes go out through
// the exporter and back through the importer, with the codebooks handed over in memory beside the
// file. Each track is then encoded and decoded a second time, one frame at a time, and both
// decodings must match exactly. The signal-to-noise floor is applied last, to the samples that the
// importer returned.
typedef std::vector<int16_t> Samples;

// Runs a shell command in `dir`; the test fails when it does.
void sh(const std::string& command, const TempDir& dir) {
    testutil::RunResult r = testutil::run(command, dir.path(), true);
    // ASSERT_EQ returns from the enclosing function, so it compiles only in one that returns void;
    // roundtrip returns tracks and therefore uses EXPECT_EQ.
    ASSERT_EQ(r.status, 0) << command << "\n" << r.output;
}

// Little-endian 16-bit raw samples, split into `channels` tracks.
std::vector<Samples> readraw(const std::string& path, int channels) {
    std::vector<uint8_t> bytes = testutil::readfile(path);
    std::vector<Samples> tracks(static_cast<size_t>(channels));
    // Integer division drops an incomplete last frame: 10 bytes of stereo give 2 frames, and the
    // last 2 bytes are not read.
    size_t frames = bytes.size() / 2 / static_cast<size_t>(channels);
    for (size_t i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++) {
            // Channels are interleaved, so in stereo frame 3 of channel 1 starts at byte 2 * (3 *
            // 2 + 1) = 14.
            size_t at = 2 * (i * static_cast<size_t>(channels) + static_cast<size_t>(c));
            // The low byte comes first, and the cast restores the sign: FE FF joins to 65534 and
            // becomes -2.
            tracks[static_cast<size_t>(c)].push_back(static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8));
        }
    return tracks;
}

// Exports the tracks as n64_blk, writes the bytes to a file, imports them
// with the exported codebooks and returns the decoded tracks; checks them
// against the encoder's own reconstruction on the way.
std::vector<Samples> roundtrip(const std::vector<Samples>& tracks, const TempDir& dir) {
    STIMBRE timbre;
    VORAL_initsound(&timbre);
    timbre.samplerep = SREP_N64_BLK;
    timbre.numchannels = static_cast<int8_t>(tracks.size());
    // The first track sets the length for all, so the tracks must be equally long and there must
    // be at least one.
    timbre.numsamples = static_cast<int32_t>(tracks[0].size());
    for (size_t t = 0; t < tracks.size(); t++) timbre.samples[t] = const_cast<int16_t*>(tracks[t].data());
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    EXPECT_EQ(VORAL_allocstates(states), 0);
    int32_t offsets[VORAL_MAXTRACKS] = {};
    uint8_t* block = nullptr;
    // Export has to come before the import below, which takes its codebooks from timbre.
    int32_t size = exporttomemory(&block, timbre.numsamples, 0, states, offsets, &timbre);
    EXPECT_EQ(size, exportsize(timbre.numsamples, SREP_N64_BLK, timbre.numchannels));
    testutil::writefile(dir.file("n64.bin"), std::vector<uint8_t>(block, block + size));
    gfree(block);

    // Sized in full here because buffers keeps raw pointers into these vectors; resizing one later
    // would leave its pointer dangling.
    std::vector<Samples> decoded(tracks.size(), Samples(tracks[0].size()));
    int16_t* buffers[VORAL_MAXTRACKS] = {};
    SCOMPSTATE* in[VORAL_MAXTRACKS] = {};
    EXPECT_EQ(VORAL_allocstates(in), 0);
    for (size_t t = 0; t < tracks.size(); t++) {
        buffers[t] = decoded[t].data();
        // Only the pointer is copied, so the book must stay allocated until the import and the
        // table building below are done.
        in[t]->book = timbre.book[t];
        in[t]->booksize = timbre.booksize[t];
        in[t]->booknpred = timbre.booknpred[t];
        in[t]->bookorder = timbre.bookorder[t];
    }
    GFILE* file = gopen(dir.file("n64.bin").c_str());
    int32_t positions[VORAL_MAXTRACKS] = {};
    EXPECT_EQ(importsamples(file, positions, 0, 0, timbre.numsamples, timbre.numchannels, SREP_N64_BLK, in, buffers),
              1);
    gclose(file);

    for (size_t t = 0; t < tracks.size(); t++) {
        int16_t book[N64_BOOKENTRIES];
        for (int i = 0; i < N64_BOOKENTRIES; i++)
            book[i] = static_cast<int16_t>(timbre.book[t][2 * i] << 8 | timbre.book[t][2 * i + 1]);
        N64TABLES* tables = static_cast<N64TABLES*>(galloc(sizeof(N64TABLES)));
        n64tablesfrombook(book, N64_NPRED, tables);
        // This encoder starts from a zero state and trims its output to the track's length, so the
        // comparison below covers the length as well as the samples.
        n64test::ROUNDTRIP r = n64test::roundtrip(tracks[t], tables);
        n64freetables(tables);
        EXPECT_TRUE(r.statesagree) << t;
        EXPECT_EQ(decoded[t], r.decoded) << t;
        gfree(timbre.book[t]);
    }
    VORAL_freestates(states);
    VORAL_freestates(in);
    return decoded;
}

// Joins the channels end to end, in the same order on both sides, to get one ratio for the whole
// sound instead of one per channel.
double snr(const std::vector<Samples>& reference, const std::vector<Samples>& test) {
    Samples a, b;
    for (size_t t = 0; t < reference.size(); t++) {
        a.insert(a.end(), reference[t].begin(), reference[t].end());
        b.insert(b.end(), test[t].begin(), test[t].end());
    }
    return adpcmtest::snrdb(a, b);
}

TEST(N64Peer, EspeakSpeechAt22050) {
    TempDir dir;
    sh("espeak-ng -w speech.wav \"The quick brown fox jumps over the lazy dog. Sixty four voices sing in the "
       "dark, and every one of them is heard.\"",
       dir);
    sh("sox speech.wav -r 22050 -b 16 -e signed -c 1 -t raw speech.raw", dir);
    std::vector<Samples> x = readraw(dir.file("speech.raw"), 1);
    // Requires more than one second of speech before anything is measured.
    ASSERT_GT(x[0].size(), 22050u);
    double db = snr(x, roundtrip(x, dir));
    printf("espeak-ng speech, 22050 Hz: SNR %.2f dB\n", db);
    EXPECT_GT(db, 33.0);  // measured 34.2 dB
}

TEST(N64Peer, SoxChordsAt22050) {
    struct {
        const char* tones;
        double floor;
    } chords[] = {
        {"sine 261.63 sine 329.63 sine 392.0", 62.0},              // measured 63.3 dB
        {"pluck C4 pluck E4 pluck G4", 27.5},                      // 28.8
        {"sawtooth 261.63 sawtooth 329.63 sawtooth 392.0", 24.5},  // 25.4
    };
    for (auto& c : chords) {
        TempDir dir;
        // -R keeps sox's random numbers repeatable and -D turns dither off, so runs can be held to
        // a fixed floor; remix - mixes the three tones down to one channel.
        sh(std::string("sox -R -D -n -r 22050 -c 1 -b 16 -e signed -t raw chord.raw synth 3 ") + c.tones +
               " remix - vol 0.6",
           dir);
        std::vector<Samples> x = readraw(dir.file("chord.raw"), 1);
        // 3 seconds at 22050 Hz are exactly 66150 samples.
        ASSERT_EQ(x[0].size(), 3u * 22050);
        double db = snr(x, roundtrip(x, dir));
        printf("sox chord of %s, 22050 Hz: SNR %.2f dB\n", c.tones, db);
        EXPECT_GT(db, c.floor) << c.tones;
    }
}

TEST(N64Peer, LameDecodedStereoMusic) {
    TempDir dir;
    // The remix puts C3 and G3 on the left and E3 and C4 on the right, so the two tracks differ
    // and a channel swap would show.
    sh("sox -R -D -n -r 44100 -c 2 -b 16 music.wav synth 4 pluck C3 pluck E3 pluck G3 pluck C4 remix 1,3 2,4 vol 0.8",
       dir);
    sh("lame --quiet -b 128 music.wav music.mp3", dir);
    sh("lame --quiet --decode music.mp3 decoded.wav", dir);
    sh("sox decoded.wav -t raw -b 16 -e signed decoded.raw", dir);
    std::vector<Samples> x = readraw(dir.file("decoded.raw"), 2);
    // The limit is 176400 - 2000 = 174400 samples per channel, since a trip through MP3 need not
    // keep the exact length.
    ASSERT_GT(x[0].size(), 4u * 44100 - 2000);
    double db = snr(x, roundtrip(x, dir));
    printf("lame-decoded music, 44100 Hz stereo: SNR %.2f dB\n", db);
    EXPECT_GT(db, 34.5);  // measured 35.7 dB
}

}  // namespace
