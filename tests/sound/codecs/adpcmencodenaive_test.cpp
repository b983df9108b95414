// The optimised block encoder against a plain one written here straight
// from the algorithm: double-precision residuals of every filter, 64-bit
// truncation, saturation after rounding, errors in sample units. Bytes and
// the whole state must agree on every input, including full-scale noise,
// odd filter masks and states carried in from elsewhere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sound/codecs/xa/xaencode.h"
#include "tests/sound/codecs/adpcmsignal.h"
#include "sound/codecs/samplecodec.h"

namespace {

// Encodes each input twice, once with the optimised encoder and once with plainencode, then
// compares the bytes and the end states. plainencode cuts the input into blocks of 28 and
// plainencodeblock codes each one, with histories and errors carried in the SCOMPSTATE. Both sides
// must start from equal states, so the tests zero or copy them before encoding. The coefficients
// are added to the sample, hence the negative first column, and all are exact in float.
const float plainfilter[5][2] = {
    {0.0f, 0.0f}, {-0.9375f, 0.0f}, {-1.796875f, 0.8125f}, {-1.53125f, 0.859375f}, {-1.90625f, 0.9375f}};

// Residuals are taken against the clamped input, not the decoded signal; the decoder's deviation
// comes in later through err1 and err2. One of the five low bits of mask must be set, or d[0]
// would be read without having been filled.
void plainencodeblock(const int16_t* samples, uint8_t* out, SCOMPSTATE* s, int form, int mask) {
    int32_t x[28];
    for (int k = 0; k < 28; k++) x[k] = samples[k] < -30720 ? -30720 : samples[k] > 30719 ? 30719 : samples[k];
    double d[5][28], peaks[5] = {};
    double best = 1e21;
    int filter = 0;
    for (int i = 0; i < 5; i++) {
        if (!(mask >> i & 1)) continue;
        double h1 = s->hist1, h2 = s->hist2;
        for (int k = 0; k < 28; k++) {
            d[i][k] = x[k] + plainfilter[i][0] * h1 + plainfilter[i][1] * h2;
            peaks[i] = std::fmax(peaks[i], std::fabs(d[i][k]));
            h2 = h1;
            h1 = x[k];
        }
        // Strictly less, so on a tie the lower filter stays.
        if (peaks[i] < best) {
            best = peaks[i];
            filter = i;
        }
        if (i == 0 && peaks[0] <= 7.0) break;
    }
    s->hist1 = x[27];
    s->hist2 = x[26];
    int64_t p = static_cast<int64_t>(best);
    if (p > 32767) p = 32767;
    int shift = 12;
    for (int k = 0; k < 12; k++) {
        // Takes the first shift at which the rounded peak reaches the tested bit. A peak of 3000
        // gives 3, since 3000 + 256 has bit 11 set. A peak of 3900 gives 2, since 3900 + 512
        // reaches bit 12; at shift 3 it would become 31200 and round to 32768, beyond nibble 7.
        if ((p + (2048 >> k)) & (int64_t{1} << (14 - k))) {
            shift = k;
            break;
        }
    }
    uint8_t header = static_cast<uint8_t>(shift | filter * 16);
    *out++ = header;
    if (form == ADPCM_FORM_CDXA) *out++ = header;
    if (form == ADPCM_FORM_VAG) *out++ = 0;
    double c1 = plainfilter[filter][0], c2 = plainfilter[filter][1];
    for (int k = 0; k < 28; k++) {
        // The errors are decoded minus wanted values, so v is the residual against the history the
        // decoder will really have.
        double v = d[filter][k] + c1 * s->err1 + c2 * s->err2;
        int64_t q = static_cast<int64_t>(std::trunc(v * std::pow(2.0, shift)));
        // Rounds to a multiple of 4096, halves upwards; the double remainder makes it a floor for
        // negatives too: -2049 gives -4096 and -2048 gives 0.
        q = (q + 2048) - ((q + 2048) % 4096 + 4096) % 4096;
        if (q > 32767) q = 32767;
        if (q < -32768) q = -32768;
        int nibble = static_cast<int>((q >> 12) & 15);
        // QV-XA puts the earlier sample in the high nibble, the other forms in the low one. Even
        // samples write the whole byte, so out needs no clearing.
        if (form == ADPCM_FORM_QVXA)
            out[k / 2] = static_cast<uint8_t>(k % 2 ? (out[k / 2] & 0xF0) | nibble : nibble << 4);
        else
            out[k / 2] = static_cast<uint8_t>(k % 2 ? (out[k / 2] & 0x0F) | nibble << 4 : nibble);
        s->err2 = s->err1;
        s->err1 = static_cast<double>(q >> shift) - v;
    }
}

std::vector<uint8_t> plainencode(const std::vector<int16_t>& x, SCOMPSTATE* s, int form, int mask) {
    int bytes = form == ADPCM_FORM_QVXA ? 15 : 16;
    std::vector<uint8_t> out((x.size() + 27) / 28 * static_cast<size_t>(bytes));
    for (size_t b = 0; b * 28 < x.size(); b++) {
        // Cleared for each block, so a short last one is filled up with zeros.
        int16_t block[28] = {};
        size_t n = std::min<size_t>(28, x.size() - b * 28);
        memcpy(block, &x[b * 28], n * 2);
        plainencodeblock(block, &out[b * static_cast<size_t>(bytes)], s, form, mask);
    }
    return out;
}

struct RANDOM {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
};

std::vector<int16_t> noise(RANDOM& r, size_t n, int amplitude) {
    std::vector<int16_t> x(n);
    // With amplitude 32768 the top value, 32768, becomes -32768 in the cast.
    for (auto& v : x) v = static_cast<int16_t>(static_cast<int32_t>(r.next() % (2u * amplitude + 1)) - amplitude);
    return x;
}

void expectsame(const SCOMPSTATE& a, const SCOMPSTATE& b) {
    EXPECT_EQ(a.hist1, b.hist1);
    EXPECT_EQ(a.hist2, b.hist2);
    // Compared as bits, because == would let 0.0 and -0.0 pass as equal.
    EXPECT_EQ(0, memcmp(&a.err1, &b.err1, sizeof a.err1)) << a.err1 << " vs " << b.err1;
    EXPECT_EQ(0, memcmp(&a.err2, &b.err2, sizeof a.err2)) << a.err2 << " vs " << b.err2;
}

TEST(AdpcmEncodeNaive, SignalsMasksAndForms) {
    RANDOM r{42};
    std::vector<std::vector<int16_t>> inputs = {
        adpcmtest::musiclike(28 * 400, 5),
        noise(r, 28 * 400, 32768),  // full scale: clamping and saturation
        noise(r, 28 * 400, 9),      // near the filter-0 shortcut
        noise(r, 28 * 400 + 13, 3000),
    };
    // A slow swept tone, where the sharper filters win.
    std::vector<int16_t> tone(28 * 400);
    // The phase grows with i * i, so the pitch rises steadily; unsigned wrap-around just starts a
    // new period.
    for (size_t i = 0; i < tone.size(); i++)
        tone[i] = static_cast<int16_t>(adpcmtest::parabolicsine(static_cast<uint32_t>(i * i) * 3000u));
    inputs.push_back(tone);
    const int masks[] = {15, 31, 1, 6, 30, 16, 0};
    for (size_t in = 0; in < inputs.size(); in++) {
        for (int form : {ADPCM_FORM_QVXA, ADPCM_FORM_CDXA, ADPCM_FORM_VAG}) {
            for (int mask : masks) {
                SCOMPSTATE fast{}, plain{};
                int32_t n = static_cast<int32_t>(inputs[in].size());
                std::vector<uint8_t> out((n + 27) / 28 * adpcmblockbytes(form));
                adpcmencode(inputs[in].data(), out.data(), n, &fast, form, mask);
                // An empty mask must act as filter 0 alone, which plainencode has to be told.
                std::vector<uint8_t> want = plainencode(inputs[in], &plain, form, mask == 0 ? 1 : mask);
                ASSERT_EQ(out, want) << "input " << in << " form " << form << " mask " << mask;
                expectsame(fast, plain);
            }
        }
    }
}

TEST(AdpcmEncodeNaive, StatesCarriedInFromElsewhere) {
    // Histories beyond 16 bits and arbitrary error feedback.
    RANDOM r{7};
    for (int trial = 0; trial < 300; trial++) {
        SCOMPSTATE fast{};
        // next() gives 31 bits, so every third trial has histories up to 2147483647 and the others
        // up to 32767.
        fast.hist1 = static_cast<int32_t>(r.next()) >> (trial % 3 == 0 ? 0 : 16);
        fast.hist2 = static_cast<int32_t>(r.next()) >> (trial % 3 == 0 ? 0 : 16);
        fast.err1 = (static_cast<double>(r.next()) - 2147483648.0) / 65536.0 * (trial % 5);
        fast.err2 = (static_cast<double>(r.next()) - 2147483648.0) / 1048576.0;
        SCOMPSTATE plain = fast;
        std::vector<int16_t> x = noise(r, 56, trial % 2 ? 32768 : 200);
        std::vector<uint8_t> out(2 * 16);
        adpcmencode(x.data(), out.data(), 56, &fast, ADPCM_FORM_VAG, 31);
        ASSERT_EQ(out, plainencode(x, &plain, ADPCM_FORM_VAG, 31)) << "trial " << trial;
        expectsame(fast, plain);
    }
}

TEST(AdpcmEncodeNaive, TracksSideBySideMatchOneAtATime) {
    RANDOM r{99};
    std::vector<int16_t> in[4] = {adpcmtest::musiclike(5000, 1), adpcmtest::musiclike(5000, 2), noise(r, 5000, 32768),
                                  noise(r, 5000, 40)};
    for (int ntracks = 1; ntracks <= 4; ntracks++) {
        SCOMPSTATE together[4] = {}, alone[4] = {};
        SCOMPSTATE* states[4] = {&together[0], &together[1], &together[2], &together[3]};
        std::vector<uint8_t> out[4];
        const int16_t* samples[4];
        uint8_t* outs[4];
        for (int t = 0; t < 4; t++) {
            out[t].assign((5000 + 27) / 28 * 15, 0);
            samples[t] = in[t].data();
            outs[t] = out[t].data();
        }
        // 4999 frames leave 15 for the last block, and the 5000th input sample must not slip in: x
        // below ends before it.
        ASSERT_EQ(adpcmencodetracks(ntracks, samples, outs, 4999, states, ADPCM_FORM_QVXA, 15), 1);
        for (int t = 0; t < ntracks; t++) {
            std::vector<int16_t> x(in[t].begin(), in[t].begin() + 4999);
            EXPECT_EQ(out[t], plainencode(x, &alone[t], ADPCM_FORM_QVXA, 15)) << ntracks << " tracks, track " << t;
            expectsame(together[t], alone[t]);
        }
    }
    SCOMPSTATE* none[1] = {nullptr};
    // Five tracks must be refused before any pointer is used, as those passed are null.
    EXPECT_EQ(adpcmencodetracks(5, nullptr, nullptr, 28, none, ADPCM_FORM_QVXA, 15), 0);
}

}  // namespace
