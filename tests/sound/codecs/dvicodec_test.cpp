// The DVI ADPCM codec step: worked values, literal code/PCM vectors, the
// encoder's difference clamp, round-trip quality, and agreement with
// ffmpeg's IMA ADPCM decoder and encoder (the Simon & Schuster KVAG form
// stores the same continuous high-nibble-first stream as dvi_int).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sound/codecs/dvi/dvicodec.h"
#include "sound/codecs/dvi/dvitables.h"
#include "testutil/testutil.h"
#include "sound/codecs/samplecodec.h"

namespace {

// Zeroing the state sets the predictor (hist1) and the step index to 0, so coding starts at the
// smallest step, 7. Encoder and decoder have to start from the same state, because the stream
// carries codes and no predictor.
SCOMPSTATE resetstate() {
    SCOMPSTATE state;
    memset(&state, 0, sizeof state);
    return state;
}

// A few seconds of something like music: decaying harmonic notes over a
// bass line with a little noise, at 22050 Hz.
std::vector<int16_t> musiclike(int count) {
    // One note lasts 5512 samples, a quarter second, so the eight notes repeat about every two
    // seconds.
    static const double notes[] = {261.63, 329.63, 392.0, 523.25, 440.0, 349.23, 293.66, 196.0};
    std::vector<int16_t> out(count);
    uint32_t noise = 12345;
    for (int i = 0; i < count; i++) {
        double t = i / 22050.0;
        int note = (i / 5512) % 8;
        // Time since the current note began. At i = 5512 it falls back to 0 and the envelope jumps
        // from about 0.37 to 1, which gives the codec a fresh attack to follow.
        double since = (i % 5512) / 22050.0;
        double env = std::exp(-since * 4.0);
        double f = notes[note];
        double v = 0;
        for (int h = 1; h <= 5; h++) v += std::sin(2 * M_PI * f * h * t) / (h * h);
        v *= env * 9000.0;
        v += 4000.0 * std::sin(2 * M_PI * 55.0 * t);
        noise = noise * 1664525u + 1013904223u;
        v += ((int32_t)(noise >> 16) - 32768) / 64.0;
        // The cast cannot overflow: the harmonics sum to at most 9000 * 1.464, about 13173, and
        // with 4000 of bass and 512 of noise the peak stays below 17700.
        out[i] = (int16_t)std::lround(v);
    }
    return out;
}

// Signal-to-noise ratio in dB, the energy of ref over the energy of the difference. got must hold
// at least as many samples as ref; identical inputs give infinity.
double snrdb(const std::vector<int16_t>& ref, const std::vector<int16_t>& got) {
    double signal = 0, error = 0;
    for (size_t i = 0; i < ref.size(); i++) {
        signal += (double)ref[i] * ref[i];
        double e = (double)ref[i] - got[i];
        error += e * e;
    }
    return 10.0 * std::log10(signal / error);
}

// Mono dvi_int bytes: even samples in the high nibble.
std::vector<uint8_t> encodemono(const std::vector<int16_t>& pcm) {
    SCOMPSTATE state = resetstate();
    // Rounded up, so an odd count leaves the last low nibble at 0. The zero fill also matters
    // because the codes are ORed in.
    std::vector<uint8_t> bytes((pcm.size() + 1) / 2, 0);
    for (size_t i = 0; i < pcm.size(); i++) {
        int code = dviencode(pcm[i], &state);
        bytes[i / 2] |= (uint8_t)((i & 1) ? code : code << 4);
    }
    return bytes;
}

// The caller passes count because the bytes alone can't tell a padding nibble from a real last
// sample.
std::vector<int16_t> decodemono(const std::vector<uint8_t>& bytes, size_t count) {
    SCOMPSTATE state = resetstate();
    std::vector<int16_t> out(count);
    // Odd samples pass the whole byte, relying on dvidecode to ignore the high four bits.
    for (size_t i = 0; i < count; i++) out[i] = (int16_t)dvidecode((i & 1) ? bytes[i / 2] : bytes[i / 2] >> 4, &state);
    return out;
}

// Appends the low n bytes of value, least significant first: 22050 (0x5622) with n = 4 gives 22 56
// 00 00.
void putle(std::vector<uint8_t>& out, uint32_t value, int n) {
    for (int i = 0; i < n; i++) out.push_back((uint8_t)(value >> (8 * i)));
}

// Puts a 14-byte header before the ADPCM data: the tag, the data size in bytes, the rate, then a
// 16-bit stereo flag, which is 0 or 1 and not a channel count.
std::vector<uint8_t> kvagfile(const std::vector<uint8_t>& data, int rate, bool stereo) {
    std::vector<uint8_t> file = {'K', 'V', 'A', 'G'};
    putle(file, (uint32_t)data.size(), 4);
    putle(file, (uint32_t)rate, 4);
    putle(file, stereo ? 1 : 0, 2);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Joins little-endian byte pairs; the cast to int16_t restores the sign, and an odd trailing byte
// is dropped.
std::vector<int16_t> readpcm(const std::string& path) {
    std::vector<uint8_t> raw = testutil::readfile(path);
    std::vector<int16_t> out(raw.size() / 2);
    for (size_t i = 0; i < out.size(); i++) out[i] = (int16_t)(raw[2 * i] | (raw[2 * i + 1] << 8));
    return out;
}

bool haveffmpeg() { return testutil::run("ffmpeg -version >/dev/null 2>&1").status == 0; }

}  // namespace

TEST(DviTables, StandardEndpoints) {
    EXPECT_EQ(dvisteptable[0], 7);
    EXPECT_EQ(dvisteptable[8], 16);
    EXPECT_EQ(dvisteptable[87], 29794);
    EXPECT_EQ(dvisteptable[88], 32767);
    for (int i = 1; i < DVI_NUMSTEPS; i++) EXPECT_GT(dvisteptable[i], dvisteptable[i - 1]);
}

// Bit 3 of a code is the sign, and bits 2, 1 and 0 stand for a whole, half and quarter step.
// Dequantizing also adds an eighth of a step, each part truncated: step 16 with code 15 gives -(16
// + 8 + 4 + 2) = -30. So delta is near diff but rarely equal to it.
TEST(DviCodec, QuantizeAndDequantize) {
    struct Case {
        int32_t step, diff;
        int code;
        int32_t delta;
    } cases[] = {
        {7, 0, 0, 0},
        {7, 11, 7, 11},
        {7, -11, 15, -11},
        {16, 16, 4, 18},
        {16, 8, 2, 10},
        {16, 4, 1, 6},
        {16, 3, 0, 2},
        {16, -28, 15, -30},
        {29794, 32767, 4, 29794 + 3724},
        {32767, -32768, 12, -(32767 + 4095)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " diff " << c.diff);
        EXPECT_EQ(dviquantize(c.step, c.diff), c.code);
        EXPECT_EQ(dvidequantize(c.step, c.code), c.delta);
    }
}

TEST(DviCodec, WorkedDecodesFromReset) {
    SCOMPSTATE state = resetstate();
    EXPECT_EQ(dvidecode(0, &state), 0);
    // Code 0 lowers the index by one, and it is held at 0.
    EXPECT_EQ(state.stepindex, 0);

    state = resetstate();
    EXPECT_EQ(dvidecode(7, &state), 11);
    EXPECT_EQ(state.stepindex, 8);

    state = resetstate();
    EXPECT_EQ(dvidecode(15, &state), -11);
    EXPECT_EQ(state.stepindex, 8);

    // only the low four bits count
    state = resetstate();
    EXPECT_EQ(dvidecode(0xF7, &state), 11);
}

TEST(DviCodec, DecoderClampsPredictorButStillMovesStep) {
    SCOMPSTATE state = resetstate();
    // At index 0, code 7 adds 11, which would pass 32767. The index must still rise by 8, or later
    // samples would decode with the wrong step.
    state.hist1 = 32767;
    EXPECT_EQ(dvidecode(7, &state), 32767);
    EXPECT_EQ(state.stepindex, 8);

    state.hist1 = -32768;
    state.stepindex = 88;
    EXPECT_EQ(dvidecode(15, &state), -32768);
    EXPECT_EQ(state.stepindex, 88);
}

// At step 7, code 0 adds 7 / 8 = 0, so the predictor doesn't drift during silence.
TEST(DviCodec, SilenceEncodesAsCodeZero) {
    SCOMPSTATE state = resetstate();
    for (int i = 0; i < 100; i++) ASSERT_EQ(dviencode(0, &state), 0);
    EXPECT_EQ(state.stepindex, 0);
    EXPECT_EQ(state.hist1, 0);
}

TEST(DviCodec, FullScaleJumpIsClamped) {
    SCOMPSTATE state = resetstate();
    state.hist1 = -32768;
    state.stepindex = 87;
    // 65535 up, clamped to 32767: one step (29794) and less than half a step
    // left over; an unclamped encoder would have answered 7
    EXPECT_EQ(dviencode(32767, &state), 4);
    EXPECT_EQ(state.hist1, -32768 + 29794 + 3724);
    // Code 4 raises the index by 2, so 87 becomes 89 and is limited to 88, the last table entry.
    EXPECT_EQ(state.stepindex, 88);
}

TEST(DviCodec, LiteralVectorsBothWays) {
    const int16_t pcm[] = {0, 100, 400, 1000, 800, -200, -1500, -1400, 0, 30};
    // worked by hand with the reference shift-and-add quantiser
    const int codes[] = {0, 7, 7, 7, 7, 15, 15, 11, 7, 0};
    const int16_t decoded[] = {0, 11, 41, 104, 240, -53, -684, -1317, -84, 92};
    SCOMPSTATE enc = resetstate(), dec = resetstate();
    for (int i = 0; i < 10; i++) {
        SCOPED_TRACE(i);
        int code = dviencode(pcm[i], &enc);
        EXPECT_EQ(code, codes[i]);
        EXPECT_EQ(dvidecode(code, &dec), decoded[i]);
        // The encoder must track the decoder's rebuilt value, not the input sample; otherwise
        // quantising errors would pile up.
        EXPECT_EQ(enc.hist1, dec.hist1);
        EXPECT_EQ(enc.stepindex, dec.stepindex);
    }
}

TEST(DviCodec, RoundTripQualityOnMusicLikeInput) {
    std::vector<int16_t> pcm = musiclike(22050 * 3);
    std::vector<int16_t> back = decodemono(encodemono(pcm), pcm.size());
    double snr = snrdb(pcm, back);
    // 4-bit IMA ADPCM on program material typically lands in the 20s of dB
    EXPECT_GT(snr, 20.0);
    // The upper limit fails if the output is a near copy of the input, which four bits per sample
    // can't give here.
    EXPECT_LT(snr, 45.0);
}

TEST(DviPeer, FfmpegDecodesOurStreamIdentically) {
    if (!haveffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    testutil::TempDir dir;
    std::vector<int16_t> pcm = musiclike(22050 * 2);
    // a few hard edges so the step index visits its extremes
    for (int i = 30000; i < 30100; i++) pcm[i] = (i & 8) ? 32767 : -32768;
    std::vector<uint8_t> bytes = encodemono(pcm);
    testutil::writefile(dir.file("mono.vag"), kvagfile(bytes, 22050, false));
    auto r = testutil::run("ffmpeg -hide_banner -loglevel error -i " + dir.file("mono.vag") + " -f s16le -y " +
                           dir.file("mono.raw"));
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<int16_t> theirs = readpcm(dir.file("mono.raw"));
    std::vector<int16_t> ours = decodemono(bytes, pcm.size());
    // The sizes can match because the sample count is even: a padding nibble would decode as an
    // extra sample.
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); i++) ASSERT_EQ(ours[i], theirs[i]) << "sample " << i;
}

TEST(DviPeer, FfmpegEncoderGivesTheSameQuality) {
    if (!haveffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    testutil::TempDir dir;
    std::vector<int16_t> pcm = musiclike(22050 * 2);
    std::vector<uint8_t> raw;
    for (int16_t s : pcm) putle(raw, (uint16_t)s, 2);
    testutil::writefile(dir.file("in.raw"), raw);
    // Raw input has no header, so format, rate and channels are given explicitly. The && makes the
    // status cover both the encode and the decode.
    auto r = testutil::run("ffmpeg -hide_banner -loglevel error -f s16le -ar 22050 -ac 1 -i " + dir.file("in.raw") +
                           " -c:a adpcm_ima_ssi -y " + dir.file("theirs.vag") +
                           " && ffmpeg -hide_banner -loglevel error -i " + dir.file("theirs.vag") + " -f s16le -y " +
                           dir.file("theirs.raw"));
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<int16_t> theirs = readpcm(dir.file("theirs.raw"));
    // Has to hold before snrdb, which indexes theirs by the length of pcm.
    ASSERT_EQ(theirs.size(), pcm.size());
    std::vector<int16_t> ours = decodemono(encodemono(pcm), pcm.size());
    double oursnr = snrdb(pcm, ours), theirsnr = snrdb(pcm, theirs);
    RecordProperty("snr_ours_db", std::to_string(oursnr));
    RecordProperty("snr_ffmpeg_db", std::to_string(theirsnr));
    EXPECT_NEAR(oursnr, theirsnr, 0.5);
    // without full-scale jumps the clamp never acts, so the streams agree
    // code for code with the reference encoder
    EXPECT_EQ(ours, theirs);
}
