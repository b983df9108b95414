// Changing a timbre's sample rate, and shrinking a timbre below a sample
// count by lowering its rate.
#include <cstdint>
#include <cstdio>

#include "sound/core/resample.h"
#include "sound/core/sinfobounds.h"
#include "sound/core/voral.h"
#include "support/gmem.h"

namespace {

// factor x value truncated toward zero, held inside the int32 range
int32_t scaled(double factor, int32_t value) {
    // The range is tested on the double, since converting an out-of-range double to int32_t is
    // undefined.
    double v = factor * value;
    return v >= INT32_MAX ? INT32_MAX : v <= INT32_MIN ? INT32_MIN : int32_t(v);
}

// Scales the loop points by the factor, each truncated, but never lets a
// loop of more than one sample collapse onto one point or lose its end
// (a loop end of 0 would mean no loop at all).
void scaleloop(STIMBRE* timbre, double factor, int32_t newcount) {
    int32_t start = scaled(factor, timbre->loopstart);
    int32_t end = scaled(factor, timbre->loopend);
    // At factor 0.1 a loop 12..18 truncates to 1..1 and becomes 1..2.
    if (end <= start && timbre->loopend > timbre->loopstart) end = start + 1;
    if (end < 1) end = 1;
    // A loop that ended inside the old samples must end inside the new ones, so it slides back
    // with its length kept where start allows. At factor 0.1, 29 samples become 2 and a loop
    // 21..28 becomes 2..3, then 0..1.
    if (end >= newcount && timbre->loopend < timbre->numsamples && newcount >= 2) {
        start -= end - (newcount - 1);
        end = newcount - 1;
        if (start < 0) start = 0;
    }
    timbre->loopstart = start;
    timbre->loopend = end;
}

// Returns 1 on success or when the rate is unchanged, 0 after reporting an error. All new buffers
// are allocated before any track is replaced, so a failure leaves the timbre as it was.
int resamplesoundwith(STIMBRE* timbre, int32_t rate, bool interpolate) {
    RESAMPLECHANGE change;
    if (!resamplechangeof(timbre, rate, interpolate, &change)) return 0;
    if (change.same) return 1;
    double outcount = change.factor * change.incount;
    int numtracks = tracksinuse(timbre);
    int16_t* fresh[VORAL_MAXTRACKS] = {};
    for (int track = 0; track < numtracks; track++) {
        if (!timbre->samples[track]) continue;
        // an empty result still gets a buffer, so a track never loses it
        double bytes = outcount >= 1.0 ? outcount * 2 : 2.0;
        // The size comes from the unclamped product, so a result whose bytes exceed int32 fails
        // like a refused allocation. A fraction does no harm: 2.9 samples ask for 5 bytes and 2
        // samples fill 4.
        fresh[track] = bytes <= INT32_MAX ? static_cast<int16_t*>(galloc(int32_t(bytes))) : nullptr;
        if (!fresh[track]) {
            for (int made = 0; made < track; made++)
                if (fresh[made]) gfree(fresh[made]);
            VORAL_reporterror("Couldn't allocate memory needed for re-sampling.");
            return 0;
        }
    }
    for (int track = 0; track < numtracks; track++) {
        if (!fresh[track]) continue;
        // resamplechangeof has already had resampleplan accept this factor, so it is not refused
        // halfway through the tracks.
        resamplebufferwith(change.factor, timbre->samples[track], fresh[track], change.incount, change.outcount,
                           interpolate, false);
        gfree(timbre->samples[track]);
        timbre->samples[track] = fresh[track];
    }
    resamplechangeheader(timbre, &change);
    return 1;
}

int resamplesinfowith(SINFO* sinfo, int32_t rate, bool interpolate) {
    return eachtimbre(sinfo, resamplesoundwith, rate, interpolate);
}

}  // namespace

const char* const fitfailedmessage = "VORAL_filterdownsampletofitsinfo failed to down-sample enough.\n";

int resamplechangeof(const STIMBRE* timbre, int32_t rate, bool interpolate, RESAMPLECHANGE* change) {
    *change = {};
    change->rate = rate;
    change->interpolate = interpolate;
    change->incount = timbre->numsamples > 0 ? timbre->numsamples : 0;
    change->outcount = change->incount;
    change->same = rate == timbre->samplerate;
    // The factor is still 0 on this path, so callers must test `same` before using it.
    if (change->same) return 1;
    RESAMPLEPLAN plan;
    // A stored rate of 0 or less gives factor 0, which resampleplan refuses; this avoids dividing
    // by zero. The plan itself is discarded, as only its verdict matters here.
    change->factor = timbre->samplerate > 0 ? double(rate) / double(timbre->samplerate) : 0.0;
    if (!resampleplan(change->factor, interpolate, &plan)) {
        char text[120];
        snprintf(text, sizeof text, "Can't re-sample from %ld Hz to %ld Hz: the ratio is out of range.",
                 long(timbre->samplerate), long(rate));
        VORAL_reporterror(text);
        return 0;
    }
    change->outcount = scaled(change->factor, change->incount);
    return 1;
}

void resamplechangeheader(STIMBRE* timbre, const RESAMPLECHANGE* change) {
    if (change->same) return;
    // The loop goes first because scaleloop compares the old loop end with the old numsamples.
    if (timbre->loopend > 0) scaleloop(timbre, change->factor, change->outcount);
    timbre->numsamples = change->outcount;
    timbre->samplerate = change->rate;
}

bool fitsalready(const STIMBRE* timbre, int32_t most) { return timbre->encoded[0] || timbre->numsamples <= most; }

int32_t fitrateof(const STIMBRE* timbre, int32_t most) {
    // Truncating the rate keeps the result within the limit: 3000 samples at 8000 Hz with most
    // 1000 give 2666 Hz, hence 999 samples. The caller must pass a nonzero sample count.
    double rate = double(most) / double(timbre->numsamples) * double(timbre->samplerate);
    return rate >= 1.0 ? int32_t(rate) : 0;
}

int VORAL_resamplesound(STIMBRE* timbre, int32_t rate) { return resamplesoundwith(timbre, rate, false); }

int VORAL_resamplesinfo(SINFO* sinfo, int32_t rate) { return resamplesinfowith(sinfo, rate, false); }

int VORAL_resamplesoundinterpolated(STIMBRE* timbre, int32_t rate) { return resamplesoundwith(timbre, rate, true); }

int VORAL_resamplesinfointerpolated(SINFO* sinfo, int32_t rate) { return resamplesinfowith(sinfo, rate, true); }

int VORAL_filterdownsampletofitsound(STIMBRE* timbre, int32_t most) {
    if (fitsalready(timbre, most)) return 1;
    if (!VORAL_resamplesound(timbre, fitrateof(timbre, most))) return 0;
    // Resampling can succeed without shortening anything: with a stored rate of 0, fitrateof also
    // gives 0, which counts as the same rate, and the timbre stays too long.
    if (timbre->numsamples > most) {
        VORAL_reporterror(fitfailedmessage);
        return 0;
    }
    return 1;
}

int VORAL_filterdownsampletofitsinfo(SINFO* sinfo, int32_t most) {
    return eachtimbre(sinfo, VORAL_filterdownsampletofitsound, most);
}
