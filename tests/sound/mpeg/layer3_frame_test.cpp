// Whole layer III frames: the bit reservoir (main data carried across
// frames), frames that cannot be decoded, and corrupt streams that must stay
// inside their buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "sound/mpeg/layer3internal.h"
#include "sound/mpeg/layer3_reference.h"
#include "sound/mpeg/layer3_streamgen.h"

namespace {

struct FRAMES {
    std::vector<std::vector<uint8_t>> frames;
    LAYER3HEADER header;
    int headerbytes;
};

FRAMES split(const std::vector<uint8_t>& stream) {
    FRAMES f;
    size_t pos = 0;
    while (pos + 4 <= stream.size()) {
        layer3ref::HEADER h = layer3ref::parseheader(&stream[pos]);
        if (!h.valid) break;
        f.header = h.layer3;
        f.headerbytes = h.headerbytes;
        f.frames.emplace_back(stream.begin() + pos, stream.begin() + pos + h.length);
        pos += h.length;
    }
    return f;
}

std::vector<float> decodeall(const FRAMES& f) {
    std::vector<float> out;
    LAYER3STATE* state = layer3create();
    static LAYER3OUTPUT hybrid;
    for (const auto& frame : f.frames) {
        int granules = layer3decodeframe(state, &f.header, frame.data() + f.headerbytes,
                                         (int32_t)frame.size() - f.headerbytes, hybrid);
        for (int gr = 0; gr < granules; gr++)
            for (int ch = 0; ch < f.header.channels; ch++)
                out.insert(out.end(), &hybrid[gr][ch][0][0], &hybrid[gr][ch][0][0] + 18 * 32);
    }
    layer3destroy(state);
    return out;
}

// Moves every frame's main data as far back into the earlier frames' unused
// bytes as main_data_begin allows, as an encoder's bit reservoir does.
FRAMES repack(const FRAMES& in) {
    FRAMES out = in;
    int side = layer3sideinfolength(&in.header);
    int start = in.headerbytes + side;
    int capacity = (int)in.frames[0].size() - start;
    int limit = in.header.lsf ? 255 : 511;
    std::vector<uint8_t> maindata;  // the continuous main-data stream
    for (size_t i = 0; i < in.frames.size(); i++) {
        LAYER3SIDEINFO info;
        layer3readsideinfo(&in.header, in.frames[i].data() + in.headerbytes, &info);
        int bits = 0;
        for (int gr = 0; gr < (in.header.lsf ? 1 : 2); gr++)
            for (int ch = 0; ch < in.header.channels; ch++) bits += info.granule[gr][ch].part23length;
        int used = (bits + 7) / 8;
        int slotstart = (int)i * capacity;
        int begin = std::max((int)maindata.size(), slotstart - limit);
        maindata.resize(begin, 0);
        maindata.insert(maindata.end(), in.frames[i].begin() + start, in.frames[i].begin() + start + used);
        int mdb = slotstart - begin;
        uint8_t* s = out.frames[i].data() + in.headerbytes;
        if (in.header.lsf) {
            s[0] = (uint8_t)mdb;
        } else {
            s[0] = (uint8_t)(mdb >> 1);
            s[1] = (uint8_t)((s[1] & 0x7F) | (mdb & 1) << 7);
        }
    }
    maindata.resize(in.frames.size() * capacity, 0);
    for (size_t i = 0; i < in.frames.size(); i++)
        memcpy(out.frames[i].data() + start, maindata.data() + i * capacity, capacity);
    return out;
}

TEST(Layer3Reservoir, MainDataCarriedAcrossFramesDecodesTheSame) {
    struct CASE {
        bool lsf;
        int mode;
    } cases[] = {{false, 1}, {false, 3}, {true, 1}, {true, 0}};
    for (const CASE& c : cases) {
        layer3gen::OPTIONS o;
        o.lsf = c.lsf;
        o.mode = c.mode;
        o.modeext = 3;
        o.frames = 60;  // well past 4096 bytes of main data
        FRAMES plain = split(layer3gen::build(o));
        FRAMES packed = repack(plain);
        ASSERT_EQ(plain.frames.size(), 60u);
        int reaching = 0;
        for (const auto& f : packed.frames) reaching += f[plain.headerbytes] != 0;
        EXPECT_GT(reaching, 40) << "the repacked stream must use the reservoir";
        std::vector<float> a = decodeall(plain), b = decodeall(packed);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(0, memcmp(a.data(), b.data(), a.size() * sizeof(float))) << "lsf " << c.lsf << " mode " << c.mode;
    }
}

TEST(Layer3Reservoir, FrameReachingBeforeTheStreamIsSilentAndDecodingGoesOn) {
    layer3gen::OPTIONS o;
    o.frames = 8;
    FRAMES packed = repack(split(layer3gen::build(o)));
    // Cut the first frame off: the new first frame's data begins in bytes that
    // are not there, and must not be decoded from the wrong place.
    FRAMES cut = packed;
    cut.frames.erase(cut.frames.begin());
    ASSERT_NE(cut.frames[0][packed.headerbytes], 0);
    std::vector<float> whole = decodeall(packed), rest = decodeall(cut);
    size_t granule = 2 * 18 * 32;  // one granule of both channels
    for (size_t i = 0; i < 2 * granule; i++) ASSERT_EQ(rest[i], 0.0f) << i;
    // From the second frame on the hybrid output depends on one granule of
    // overlap; the third frame's second granule is the same again.
    size_t from = 5 * granule;
    for (size_t i = from; i < rest.size(); i++) ASSERT_EQ(rest[i], whole[i + 2 * granule]) << i;
}

TEST(Layer3Frame, FramesTooShortOrForbiddenDecodeAsSilence) {
    LAYER3STATE* state = layer3create();
    ASSERT_NE(state, nullptr);
    static LAYER3OUTPUT out;
    LAYER3HEADER stereo = {0, 2, 0, 0, 1};  // plain stereo, 48 kHz as the generator writes
    uint8_t shortframe[64] = {};
    EXPECT_EQ(layer3decodeframe(state, &stereo, shortframe, 10, out), 2);  // shorter than its side information
    EXPECT_EQ(out[1][1][17][31], 0.0f);
    // A valid frame that makes sound, then the same frame with granule 0 of
    // channel 0 switching windows with block type 0, which the format
    // forbids: that frame is muted.
    layer3gen::OPTIONS o;
    o.frames = 1;
    o.mode = 0;
    o.windowswitching = false;
    std::vector<uint8_t> frame = layer3gen::build(o);
    layer3reset(state);
    layer3decodeframe(state, &stereo, frame.data() + 4, (int32_t)frame.size() - 4, out);
    float energy = 0.0f;
    for (int n = 0; n < 18; n++)
        for (int sb = 0; sb < 32; sb++) energy += std::fabs(out[0][0][n][sb]) + std::fabs(out[1][1][n][sb]);
    EXPECT_GT(energy, 0.0f);
    uint8_t* side = frame.data() + 4;
    side[6] = (uint8_t)((side[6] & ~0x07) | 0x04);  // bit 53 set, block type bits 54-55 clear
    layer3reset(state);
    EXPECT_EQ(layer3decodeframe(state, &stereo, side, (int32_t)frame.size() - 4, out), 2);
    for (int gr = 0; gr < 2; gr++)
        for (int ch = 0; ch < 2; ch++)
            for (int n = 0; n < 18; n++)
                for (int sb = 0; sb < 32; sb++) ASSERT_EQ(out[gr][ch][n][sb], 0.0f);
    layer3destroy(state);
}

// Random side information and main data: nothing may be read or written out
// of bounds (the sanitizer build watches), and every output stays finite.
TEST(Layer3Frame, CorruptFramesStayInBoundsAndFinite) {
    std::mt19937 rng(11);
    LAYER3STATE* state = layer3create();
    static LAYER3OUTPUT out;
    struct FORM {
        LAYER3HEADER header;
        int bytes;
    } forms[] = {{{0, 2, 1, 3, 0}, 413}, {{0, 1, 3, 0, 1}, 1437}, {{1, 2, 1, 3, 3}, 140},
                 {{1, 1, 3, 0, 5}, 20},  {{0, 2, 0, 0, 2}, 96},   {{1, 2, 1, 1, 4}, 476}};
    for (int round = 0; round < 3000; round++) {
        const FORM& form = forms[round % 6];
        std::vector<uint8_t> frame(form.bytes);
        for (auto& b : frame) b = (uint8_t)rng();
        if (round % 3 == 0) {
            // the worst fields: long parts, the largest big_values, tables with 13 linbits
            for (size_t i = 0; i < frame.size(); i++) frame[i] |= (i % 7 == 0) ? 0xFF : 0;
        }
        int granules = layer3decodeframe(state, &form.header, frame.data(), (int32_t)frame.size(), out);
        ASSERT_EQ(granules, form.header.lsf ? 1 : 2);
        for (int gr = 0; gr < granules; gr++)
            for (int ch = 0; ch < form.header.channels; ch++)
                for (int n = 0; n < 18; n++)
                    for (int sb = 0; sb < 32; sb++) ASSERT_TRUE(std::isfinite(out[gr][ch][n][sb]));
        if (round % 500 == 499) layer3reset(state);
    }
    layer3destroy(state);
}

// Valid streams with bits flipped in their side information and main data
// (headers kept): every stage meets fields that disagree with each other.
TEST(Layer3Frame, DamagedValidStreamsStayInBoundsAndFinite) {
    std::mt19937 rng(17);
    for (int round = 0; round < 40; round++) {
        layer3gen::OPTIONS o;
        o.lsf = round & 1;
        o.mode = (round >> 1) % 4 == 2 ? 3 : (round >> 1) % 4;
        o.modeext = 3;
        o.frames = 12;
        o.seed = round;
        FRAMES f = repack(split(layer3gen::build(o)));
        for (auto& frame : f.frames) {
            int flips = 1 + rng() % 12;
            for (int k = 0; k < flips; k++) {
                size_t bit = 8 * f.headerbytes + rng() % (8 * (frame.size() - f.headerbytes));
                frame[bit / 8] ^= (uint8_t)(0x80 >> (bit % 8));
            }
        }
        std::vector<float> out = decodeall(f);
        for (float v : out) ASSERT_TRUE(std::isfinite(v)) << "round " << round;
    }
}

TEST(Layer3Frame, HugeValuesAreBoundedByTheTables) {
    // One granule of table 23 (13 linbits) escapes with every bit set: |x|
    // reaches 15 + 8191, beyond the power table, and big_values 511 asks for
    // more pairs than the granule has lines.
    LAYER3HEADER mono = {0, 1, 3, 0, 0};
    layer3gen::BITWRITER side;
    side.put(0, 9);
    side.put(0, 5);
    side.put(0, 4);
    for (int gr = 0; gr < 2; gr++) {
        side.put(4095, 12);  // part2_3_length
        side.put(511, 9);    // big_values
        side.put(255, 8);    // global_gain
        side.put(15, 4);
        side.put(0, 1);
        for (int r = 0; r < 3; r++) side.put(23, 5);
        side.put(15, 4);
        side.put(7, 3);
        side.put(1, 1);
        side.put(1, 1);
        side.put(1, 1);
    }
    std::vector<uint8_t> frame = side.bytes;
    frame.resize(1440, 0xFF);
    LAYER3STATE* state = layer3create();
    static LAYER3OUTPUT out;
    for (int i = 0; i < 3; i++) EXPECT_EQ(layer3decodeframe(state, &mono, frame.data(), (int32_t)frame.size(), out), 2);
    for (int n = 0; n < 18; n++)
        for (int sb = 0; sb < 32; sb++) ASSERT_TRUE(std::isfinite(out[1][0][n][sb]));
    layer3destroy(state);
}

}  // namespace
