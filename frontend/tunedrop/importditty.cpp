#include "frontend/tunedrop/importditty.h"

#include <cstdint>
#include <climits>
#include <cstdio>
#include <string>

#include "frontend/tunedrop/gamefolder.h"
#include "frontend/tunedrop/outputpath.h"
#include "frontend/tunedrop/soundbudget.h"
#include "frontend/tunedrop/dittyoutput.h"
#include "frontend/shared/stagedoutput.h"
#include "sound/core/soundwindows.h"
#include "sound/core/voral.h"
#include "sound/formats/soundstream.h"
#include "support/gfile.h"

// Seconds of samples a cropped ditty keeps, counted per channel pair:
// 140 seconds of mono, 70 of stereo.
enum { CROP_SECONDS = 140 };

// The highest sample rate a crop takes. Padding to the crop length costs
// 2 x 140 bytes per hertz of the rate, whatever the channels: 215 MB at
// this rate, the highest of common PCM hardware. A rate above it in a
// header is not a sound's, and would take gigabytes.
enum { CROP_MAXRATE = 768000 };

// Everything one conversion holds open; all absent at the start.
struct DITTYRUN {
    DITTYRUN(DITTYOUTPUT& out, SOUNDBUDGET* budget) : out(out), budget(budget) {}
    DITTYOUTPUT& out;
    SOUNDBUDGET* budget;
    int64_t reserved = -1;  // bytes taken from the budget; -1: none
    std::string outputpath;
    std::string temporary;
    GFILE* source = nullptr;
    SINSTANCE* sourceinstance = nullptr;
    SINFO* sinfo = nullptr;
    GFILE* output = nullptr;
    SINSTANCE* outputinstance = nullptr;
    // A sound read a window at a time while the ditty is written, with the
    // clip and fades it will get; null when it is read whole.
    SOUNDREADER* reader = nullptr;
    SOUNDSHAPE shape = {};
    bool readfailed = false;
};

static int readsource(DITTYRUN& run, const char* argument, const DITTYSETTINGS& settings) {
    run.out.say("Opening %s...\n", argument);
    run.source = gopen(argument);
    if (!run.source) {
        run.out.say("Can't find %s\n", argument);
        return 0;
    }

    int format = VORAL_identify(run.source);
    if (format < 0) {
        run.out.say("Source file not recognized.\n");
        return 0;
    }
    SINSTANCE* instance = nullptr;
    int elements = VORAL_open(run.source, &instance, format);
    if (elements > 0) run.sourceinstance = instance;
    if (elements != 1) {
        run.out.say("Source file contains multiple elements, cannot convert.\n");
        return 0;
    }
    if (!VORAL_info(run.sourceinstance, &run.sinfo, 0) || !run.sinfo) {
        run.out.say("Invalid data in %s\n", argument);
        return 0;
    }
    run.out.say("Reading %s...\n", argument);
    // A sound whose frames can be read in order is read while it is
    // written, so that no length of sound is ever held whole (nor taken
    // from the budget of decoded sounds).
    if (VORAL_canwritewindows(VORAL_FMT_PCSTREAM)) run.reader = VORAL_openreader(run.sourceinstance, run.sinfo);
    if (run.reader) {
        VORAL_shapebegin(&run.shape, &run.sinfo->timbre[0]);
        run.out.say("\n");
        return 1;
    }
    if (run.budget) {
        int64_t bytes = decodedbytes(*run.sinfo, settings);
        if (!run.budget->reserve(bytes)) return 0;
        run.reserved = bytes;
    }
    if (!VORAL_read(run.sourceinstance, run.sinfo, 0)) {
        run.out.say("\nRead failed: %s\n", VORAL_lasterror());
        return 0;
    }
    VORAL_close(run.sourceinstance);
    run.sourceinstance = nullptr;
    gclose(run.source);
    run.source = nullptr;
    run.out.say("\n");
    return 1;
}

static int shapeditty(DITTYRUN& run, const char* argument, const DITTYSETTINGS& settings) {
    STIMBRE& first = run.sinfo->timbre[0];
    if (settings.crop) {
        run.out.say("Cropping...\n");
        // the crop length divides by the channel count
        if (first.numchannels == 0) {
            run.out.say("Can't crop %s: the sound has no channels.\n", argument);
            return 0;
        }
        int64_t length = static_cast<int64_t>(first.samplerate) / first.numchannels * CROP_SECONDS;
        if (first.samplerate > CROP_MAXRATE || length < INT32_MIN || length > INT32_MAX) {
            run.out.say("Can't crop %s: sample rate %d is out of range.\n", argument, first.samplerate);
            return 0;
        }
        if (run.reader)
            VORAL_shapeclip(&run.shape, &first, static_cast<int32_t>(length));
        else
            VORAL_filterclipsectionsinfo(run.sinfo, 0, static_cast<int32_t>(length));
    }
    run.out.say("Fading...\n");
    if (run.reader) {
        VORAL_shapefadein(&run.shape, &first, 500);
        VORAL_shapefadeout(&run.shape, &first, 1500);
    } else {
        VORAL_filterfadeinsinfo(run.sinfo, 500);
        VORAL_filterfadeoutsinfo(run.sinfo, 1500);
    }

    run.out.say("Setting reverb to %d...\n", settings.reverb);
    first.samplerep = SREP_QVXA_BLK;
    first.reverb = static_cast<int8_t>(settings.reverb);
    return 1;
}

// The next window of the ditty: the source's frames, silence past their
// end, the fades. The bar follows the window's position in the ditty.
static int dittywindow(void* context, int32_t start, int32_t count, int16_t* tracks[VORAL_MAXTRACKS]) {
    DITTYRUN& run = *static_cast<DITTYRUN*>(context);
    run.out.progress(static_cast<int>(int64_t{start} * 100 / run.shape.numsamples));
    int64_t fromsource = int64_t{run.shape.sourcesamples} - start;
    fromsource = fromsource < 0 ? 0 : fromsource > count ? count : fromsource;
    if (!VORAL_readwindow(run.reader, static_cast<int32_t>(fromsource), tracks)) {
        run.readfailed = true;
        return 0;
    }
    VORAL_shapewindow(&run.shape, start, count, run.sinfo->timbre[0].numchannels, tracks);
    if (int64_t{start} + count == run.shape.numsamples) run.out.progress(100);
    return 1;
}

// Writes the ditty from the reader's windows; the library's own progress
// reports count within one window, so the bar is driven from here.
static int writewindows(DITTYRUN& run) {
    SOUNDWINDOWS windows = {dittywindow, &run};
    VORAL_setprogress(nullptr);
    int written = VORAL_writewindows(run.outputinstance, run.sinfo, 0, &windows);
    VORAL_setprogress(dittyprogress);
    return written;
}

static int writeditty(DITTYRUN& run) {
    const char* path = run.outputpath.c_str();
    run.out.say("Writing %s...\n", path);
    if (!stagedtargetallowed(run.outputpath) || !stagedcreate(run.outputpath, run.temporary) ||
        !(run.output = gwopen(run.temporary.c_str()))) {
        run.out.say("Can't open %s for writing", path);
        return 0;
    }
    SINSTANCE* instance = nullptr;
    if (VORAL_create(run.output, &instance, VORAL_FMT_PCSTREAM) <= 0) {
        run.out.say("\nWrite failed: %s\n", VORAL_lasterror());
        return 0;
    }
    run.outputinstance = instance;
    if (!(run.reader ? writewindows(run) : VORAL_write(run.outputinstance, run.sinfo, 0))) {
        run.out.say(run.readfailed ? "\nRead failed: %s\n" : "\nWrite failed: %s\n", VORAL_lasterror());
        return 0;
    }
    run.out.say("\n");
    run.out.say("Done.\n");
    return 1;
}

// Releases what the conversion holds, in the order the output needs: the
// stream is finished by its wclose and reaches the disk on gclose.
static void closeditty(DITTYRUN& run, int converted, STAGEDDITTY& staged) {
    if (run.reader) VORAL_closereader(run.reader);
    if (run.sinfo) VORAL_freesinfo(run.sinfo);
    if (run.reserved >= 0) run.budget->release(run.reserved);
    int finished = converted;
    if (run.outputinstance && !VORAL_wclose(run.outputinstance)) finished = 0;
    if (run.sourceinstance) VORAL_close(run.sourceinstance);
    if (run.source) gclose(run.source);
    if (run.output && !gclose(run.output)) finished = 0;
    staged.converted = converted;
    staged.finished = finished;
    staged.temporary = run.temporary;
    staged.outputpath = run.outputpath;
}

void convertditty(const char* argument, const DITTYSETTINGS& settings, DITTYOUTPUT& out, SOUNDBUDGET* budget,
                  STAGEDDITTY& staged) {
    DITTYOUTPUTSCOPE scope(out);
    DITTYRUN run(out, budget);
    int converted = 0;
    if (!dittyoutputpath(dittyfolderprefix(), argument, run.outputpath))
        out.say("Can't convert %s: the output path would be longer than %d characters.\n", argument, DITTYPATH_MAX);
    else
        converted = readsource(run, argument, settings) && shapeditty(run, argument, settings) && writeditty(run);
    closeditty(run, converted, staged);
}

// Only a finished ditty replaces the target.
int commitditty(const STAGEDDITTY& staged, DITTYOUTPUT& out) {
    if (staged.temporary.empty()) return 0;
    if (staged.finished && stagedcommit(staged.temporary, staged.outputpath)) return 1;
    stageddiscard(staged.temporary);
    if (staged.converted) out.say("Couldn't finish writing %s\n", staged.outputpath.c_str());
    return 0;
}

void dropditty(const STAGEDDITTY& staged) {
    if (!staged.temporary.empty()) stageddiscard(staged.temporary);
}

int64_t decodedbytes(const SINFO& sinfo, const DITTYSETTINGS& settings) {
    int64_t bytes = 0;
    for (int t = 0; t < sinfo.numtimbres && t < VORAL_MAXTIMBRES; t++) {
        const STIMBRE& timbre = sinfo.timbre[t];
        bytes += int64_t{2} * timbre.numchannels * (timbre.numsamples > 0 ? timbre.numsamples : 0);
    }
    const STIMBRE& first = sinfo.timbre[0];
    // the crop makes its new buffers before it releases the old ones
    if (settings.crop && first.numchannels > 0 && first.samplerate > 0 && first.samplerate <= CROP_MAXRATE)
        bytes += int64_t{2} * first.numchannels * (first.samplerate / first.numchannels) * CROP_SECONDS;
    return bytes;
}

int importditty(const char* argument, const DITTYSETTINGS& settings) {
    CONSOLEOUTPUT console;
    STAGEDDITTY staged;
    convertditty(argument, settings, console, nullptr, staged);
    return commitditty(staged, console);
}
