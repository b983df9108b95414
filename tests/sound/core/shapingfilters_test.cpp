// Clip, fade in and fade out on timbres of known samples.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "sound/core/voralint.h"
#include "support/faultinject.h"
#include "support/gmem.h"

namespace {

// A SINFO whose timbres own guarded sample buffers, released at the end.
class Sound {
public:
    // Initialised before a test fills in a timbre, so fields the helper below does not set, such
    // as the loop points, have their starting values.
    Sound() : sinfo(static_cast<SINFO*>(galloc(sizeof(SINFO)))) { VORAL_initsinfo(sinfo); }
    ~Sound() { VORAL_freesinfo(sinfo); }

    // Timbre `index` with one buffer per track, track k holding
    // samples[i] + k.
    STIMBRE& timbre(int index, const std::vector<int16_t>& samples, int tracks = 1, int32_t rate = 22050) {
        STIMBRE& t = sinfo->timbre[index];
        t.numchannels = (int8_t)tracks;
        t.numsamples = (int32_t)samples.size();
        t.samplerate = rate;
        for (int k = 0; k < tracks; k++) {
            // The buffer belongs to the SINFO from here on. A filter may replace it, so a test
            // must not free it or go on reading through an old pointer after an edit.
            t.samples[k] = static_cast<int16_t*>(galloc((int32_t)samples.size() * 2));
            // The offset k makes tracks distinguishable, so a filter that mixes them up is caught.
            // Samples must stay at or below 32767 - k, or the cast wraps them.
            for (size_t i = 0; i < samples.size(); i++) t.samples[k][i] = (int16_t)(samples[i] + k);
        }
        // The count only grows, so timbres can be made in any order and the sinfo forms still
        // reach the highest one.
        if (sinfo->numtimbres < index + 1) sinfo->numtimbres = (uint8_t)(index + 1);
        return t;
    }

    SINFO* sinfo;
};

// Starting at 1 gives each sample a value that tells its position and keeps 0 free to mean
// padding.
std::vector<int16_t> ramp(int count, int first = 1) {
    std::vector<int16_t> v(count);
    for (int i = 0; i < count; i++) v[i] = (int16_t)(first + i);
    return v;
}

// Copies as many samples as the timbre now states, so comparing the result checks length and
// content together. The track must have a buffer.
std::vector<int16_t> track(const STIMBRE& t, int k = 0) {
    return std::vector<int16_t>(t.samples[k], t.samples[k] + t.numsamples);
}

}  // namespace

// Output sample i is source sample start + i, or 0 where that index lies outside the sound. With
// start -3 and length 6, the first three indexes are -3 to -1 and give silence, then come 1, 2, 3.
// The INT32_MIN and INT32_MAX starts catch index arithmetic done in 32 bits, where INT32_MAX + 1
// does not fit.
TEST(ClipSection, KeepsTheSectionAndPadsWithSilence) {
    struct Case {
        int count;
        int32_t start, length;
        std::vector<int16_t> expected;
    };
    // Samples 100 to 119 of a 120-sample ramp hold 101 to 120; the other 30 of the 50 requested
    // are silence.
    std::vector<int16_t> tail = ramp(20, 101);
    tail.resize(50, 0);
    const Case cases[] = {
        {5, 0, 8, {1, 2, 3, 4, 5, 0, 0, 0}},
        {120, 100, 50, tail},
        {5, -3, 6, {0, 0, 0, 1, 2, 3}},
        {5, 1, 3, {2, 3, 4}},
        {5, 5, 2, {0, 0}},
        {5, 400, 2, {0, 0}},
        {5, -10, 4, {0, 0, 0, 0}},
        {5, INT32_MIN, 3, {0, 0, 0}},
        {5, INT32_MAX, 3, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Sound sound;
        STIMBRE& t = sound.timbre(0, ramp(c.count), 2);
        EXPECT_EQ(VORAL_filterclipsectionsound(&t, c.start, c.length), 1);
        EXPECT_EQ(t.numsamples, c.length);
        EXPECT_EQ(track(t, 0), c.expected) << "start " << c.start << " length " << c.length;
        // the second track holds samples + 1: same edit, zeros stay zeros
        std::vector<int16_t> second = track(t, 1);
        for (size_t i = 0; i < second.size(); i++) EXPECT_EQ(second[i], c.expected[i] ? c.expected[i] + 1 : 0);
    }
}

// Both loop points move by -start: 5 and 50 with start -10 become 15 and 60. The loop survives
// only if the new start is at least 0 and the new end is below the new length, so end 50 is
// dropped at length 50 and kept at 51. A dropped loop is marked by -1 in both fields, while a loop
// end of 0 leaves both fields untouched.
TEST(ClipSection, MovesOrDropsTheLoop) {
    struct Case {
        int32_t loopstart, loopend, start, length;
        int32_t newstart, newend;
    };
    const Case cases[] = {
        {5, 50, -10, 100, 15, 60}, {0, 50, 10, 100, -1, -1},  // the loop start would fall before the sound
        {5, 50, 0, 50, -1, -1},                               // the loop end would fall after it
        {5, 50, 0, 51, 5, 50},     {0, 0, 10, 20, 0, 0},      // loopend 0 counts as no loop
        {-1, -1, 10, 20, -1, -1},
    };
    for (const Case& c : cases) {
        Sound sound;
        STIMBRE& t = sound.timbre(0, ramp(80));
        t.loopstart = c.loopstart;
        t.loopend = c.loopend;
        EXPECT_EQ(VORAL_filterclipsectionsound(&t, c.start, c.length), 1);
        EXPECT_EQ(t.loopstart, c.newstart);
        EXPECT_EQ(t.loopend, c.newend);
    }
}

TEST(ClipSection, RefusalsLeaveTheTimbreAlone) {
    Sound sound;
    STIMBRE& t = sound.timbre(0, ramp(10), 2);
    // Kept to show by address that a failed clip has not swapped the buffer, which equal contents
    // alone would not prove.
    int16_t* before = t.samples[0];

    VORAL_reporterror("before");
    EXPECT_EQ(VORAL_filterclipsectionsound(&t, 0, 0), 0);
    EXPECT_EQ(VORAL_filterclipsectionsound(&t, 0, -5), 0);
    EXPECT_STREQ(VORAL_lasterror(), "before") << "no message for an empty section";

    // the second track's buffer cannot be made: nothing is replaced
    gfault_allocfailafter(1);
    // One allocation succeeds and the next fails, so the new buffers for all tracks must exist
    // before the first old one is given up.
    EXPECT_EQ(VORAL_filterclipsectionsound(&t, 2, 4), 0);
    gfault_reset();
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't allocate memory to clip sample section.");
    EXPECT_EQ(t.samples[0], before);
    EXPECT_EQ(t.numsamples, 10);
    EXPECT_EQ(track(t), ramp(10));

    // a section too long for any buffer fails the same way
    EXPECT_EQ(VORAL_filterclipsectionsound(&t, 0, INT32_MAX), 0);
    EXPECT_EQ(track(t), ramp(10));

    // data already in its file coding is never edited
    uint8_t coded[4] = {};
    // Encoded data makes the call return 1 without an edit, so skipping counts as success. The
    // array lives on the stack and is detached again before the destructor passes the SINFO to
    // VORAL_freesinfo.
    t.encoded[0] = coded;
    EXPECT_EQ(VORAL_filterclipsectionsound(&t, 2, 4), 1);
    EXPECT_EQ(t.numsamples, 10);
    t.encoded[0] = nullptr;
}

TEST(ClipSection, TrackWithoutBufferBecomesSilence) {
    Sound sound;
    STIMBRE& t = sound.timbre(0, ramp(10), 1);
    // Raised by hand after the helper made a single buffer, so track 1 is counted but has no
    // samples of its own.
    t.numchannels = 2;
    EXPECT_EQ(VORAL_filterclipsectionsound(&t, 2, 4), 1);
    EXPECT_EQ(track(t, 0), (std::vector<int16_t>{3, 4, 5, 6}));
    EXPECT_EQ(track(t, 1), (std::vector<int16_t>{0, 0, 0, 0}));
}

TEST(ClipSection, SinfoFormStopsAtTheFirstFailure) {
    Sound sound;
    sound.timbre(0, ramp(10));
    sound.timbre(1, ramp(10));
    sound.timbre(2, ramp(10));
    // Each timbre has one track and needs one new buffer: timbre 0 gets it, timbre 1 fails and
    // timbre 2 is not tried.
    gfault_allocfailafter(1);
    EXPECT_EQ(VORAL_filterclipsectionsinfo(sound.sinfo, 0, 4), 0);
    gfault_reset();
    EXPECT_EQ(sound.sinfo->timbre[0].numsamples, 4) << "earlier timbres stay edited";
    EXPECT_EQ(sound.sinfo->timbre[1].numsamples, 10);
    EXPECT_EQ(sound.sinfo->timbre[2].numsamples, 10);

    // The lengths are now 4, 10 and 10, and a later call still brings all three to 2.
    EXPECT_EQ(VORAL_filterclipsectionsinfo(sound.sinfo, 1, 2), 1);
    for (int i = 0; i < 3; i++) EXPECT_EQ(sound.sinfo->timbre[i].numsamples, 2);
}

// Fade in scales sample i by i / n, and fade out scales the j-th of the last n samples by (n - 1 -
// j) / n. Thus -5 × 1 / 3 gives -1 and -5 × 2 / 3 gives -3, where rounding down would give -2 and
// -4. The two ramps do not overlap, so the second call leaves the first result intact.
TEST(Fades, SmallExamplesTruncateTowardZero) {
    // 3 ms at 1000 Hz: n = 3
    Sound sound;
    STIMBRE& t = sound.timbre(0, {-5, -5, -5, 7, 7, 7, 7, -5, 5, -32768}, 1, 1000);
    EXPECT_EQ(VORAL_filterfadeinsound(&t, 3), 1);
    EXPECT_EQ(track(t), (std::vector<int16_t>{0, -1, -3, 7, 7, 7, 7, -5, 5, -32768}));
    EXPECT_EQ(VORAL_filterfadeoutsound(&t, 3), 1);
    EXPECT_EQ(track(t), (std::vector<int16_t>{0, -1, -3, 7, 7, 7, 7, -3, 1, 0}));
}

TEST(Fades, LengthFromRateAndMilliseconds) {
    // 500 ms at 22050 Hz is 11025 samples; a constant sound shows where the
    // ramp starts and ends
    Sound sound;
    // The constant equals the fade length, so faded sample i comes out as exactly i.
    STIMBRE& t = sound.timbre(0, std::vector<int16_t>(20000, 11025));
    EXPECT_EQ(VORAL_filterfadeinsound(&t, 500), 1);
    EXPECT_EQ(t.samples[0][0], 0);
    EXPECT_EQ(t.samples[0][1], 1);
    EXPECT_EQ(t.samples[0][11024], 11024);
    EXPECT_EQ(t.samples[0][11025], 11025);

    // 1500 ms at 11025 Hz is 16537 samples (16537.5 truncated)
    STIMBRE& u = sound.timbre(1, std::vector<int16_t>(20000, 32767), 1, 11025);
    EXPECT_EQ(VORAL_filterfadeoutsound(&u, 1500), 1);
    EXPECT_EQ(u.samples[0][19999], 0);
    EXPECT_EQ(u.samples[0][19998], 32767 / 16537);
    // The first faded sample is already scaled by 16536 / 16537; the one before it must keep its
    // full value.
    EXPECT_EQ(u.samples[0][20000 - 16537], 32767 * 16536 / 16537);
    EXPECT_EQ(u.samples[0][20000 - 16537 - 1], 32767);
}

TEST(Fades, LimitedToTheSound) {
    // 500 ms at 22050 Hz on 1000 samples fades all of them
    Sound sound;
    // The fade length is cut from 11025 to 1000, which turns a constant 1000 into 0 to 999.
    // Without the limit the ramp would run past the buffer.
    STIMBRE& t = sound.timbre(0, std::vector<int16_t>(1000, 1000), 2);
    EXPECT_EQ(VORAL_filterfadeinsound(&t, 500), 1);
    EXPECT_EQ(track(t, 0), ramp(1000, 0));
    EXPECT_EQ(t.samples[1][999], 1001 * 999 / 1000);

    STIMBRE& u = sound.timbre(1, std::vector<int16_t>(1000, 1000));
    EXPECT_EQ(VORAL_filterfadeoutsound(&u, 1500), 1);
    EXPECT_EQ(u.samples[0][0], 999);
    EXPECT_EQ(u.samples[0][999], 0);

    // nothing to fade: no rate, no time, no samples
    STIMBRE& v = sound.timbre(2, {9, 9, 9});
    // With a rate of 0 the fade length is 0, which must neither divide by zero nor count as a
    // failure.
    v.samplerate = 0;
    EXPECT_EQ(VORAL_filterfadeinsound(&v, 500), 1);
    EXPECT_EQ(VORAL_filterfadeoutsound(&v, 500), 1);
    v.samplerate = 22050;
    EXPECT_EQ(VORAL_filterfadeinsound(&v, 0), 1);
    EXPECT_EQ(VORAL_filterfadeoutsound(&v, -500), 1);
    EXPECT_EQ(track(v), (std::vector<int16_t>{9, 9, 9}));
}

TEST(Fades, LongFadesAt48kHzDoNotOverflow) {
    // 1500 ms at 48000 Hz: n = 72000, and 32767 × 71999 is past 2^31
    const int32_t n = 72000, count = 100000;
    Sound sound;
    STIMBRE& out = sound.timbre(0, std::vector<int16_t>(count, 32767), 1, 48000);
    EXPECT_EQ(VORAL_filterfadeoutsound(&out, 1500), 1);
    const int16_t* s = out.samples[0];
    EXPECT_EQ(s[count - n - 1], 32767);
    // The product is 2359191233, and dividing by 72000 gives 32766.5, truncated. In 32 bits it
    // would wrap to a negative value.
    EXPECT_EQ(s[count - n], 32766) << "the first faded sample keeps its sign";
    for (int32_t j = 0; j < n; j++) ASSERT_EQ(s[count - n + j], (int16_t)((int64_t)32767 * (n - 1 - j) / n)) << j;

    STIMBRE& in = sound.timbre(1, std::vector<int16_t>(count, -32768), 1, 48000);
    EXPECT_EQ(VORAL_filterfadeinsound(&in, 1500), 1);
    for (int32_t i = 0; i < n; i++) ASSERT_EQ(in.samples[0][i], (int16_t)((int64_t)-32768 * i / n)) << i;
    EXPECT_EQ(in.samples[0][n - 1], -32767);
    EXPECT_EQ(in.samples[0][n], -32768);
}

TEST(Fades, SinfoFormsEditEveryTimbre) {
    Sound sound;
    sound.timbre(0, std::vector<int16_t>(10, 100), 1, 1000);
    sound.timbre(1, std::vector<int16_t>(10, 100), 1, 1000);
    // 2 ms at 1000 Hz is two samples, scaled by 0 and 1/2 going in and by 1/2 and 0 going out.
    EXPECT_EQ(VORAL_filterfadeinsinfo(sound.sinfo, 2), 1);
    EXPECT_EQ(VORAL_filterfadeoutsinfo(sound.sinfo, 2), 1);
    const std::vector<int16_t> expected = {0, 50, 100, 100, 100, 100, 100, 100, 50, 0};
    EXPECT_EQ(track(sound.sinfo->timbre[0]), expected);
    EXPECT_EQ(track(sound.sinfo->timbre[1]), expected);
}
