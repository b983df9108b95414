#include "frontend/tunedrop/importditty.h"

#include <cstdint>
#include <climits>
#include <cstdio>
#include <string>

#include "frontend/tunedrop/gamefolder.h"
#include "frontend/tunedrop/outputpath.h"
#include "frontend/tunedrop/progressbar.h"
#include "frontend/shared/stagedoutput.h"
#include "sound/core/voral.h"
#include "support/consoletext.h"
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
    std::string outputpath;
    std::string temporary;
    GFILE* source = nullptr;
    SINSTANCE* sourceinstance = nullptr;
    SINFO* sinfo = nullptr;
    GFILE* output = nullptr;
    SINSTANCE* outputinstance = nullptr;
};

static int readsource(DITTYRUN& run, const char* argument) {
    consoleprintf("Opening %s...\n", argument);
    run.source = gopen(argument);
    if (!run.source) {
        consoleprintf("Can't find %s\n", argument);
        return 0;
    }
    VORAL_setprogress(progressbar);

    int format = VORAL_identify(run.source);
    if (format < 0) {
        consoleprintf("Source file not recognized.\n");
        return 0;
    }
    SINSTANCE* instance = nullptr;
    int elements = VORAL_open(run.source, &instance, format);
    if (elements > 0) run.sourceinstance = instance;
    if (elements != 1) {
        consoleprintf("Source file contains multiple elements, cannot convert.\n");
        return 0;
    }
    if (!VORAL_info(run.sourceinstance, &run.sinfo, 0) || !run.sinfo) {
        consoleprintf("Invalid data in %s\n", argument);
        return 0;
    }
    consoleprintf("Reading %s...\n", argument);
    if (!VORAL_read(run.sourceinstance, run.sinfo, 0)) {
        consoleprintf("\nRead failed: %s\n", VORAL_lasterror());
        return 0;
    }
    VORAL_close(run.sourceinstance);
    run.sourceinstance = nullptr;
    gclose(run.source);
    run.source = nullptr;
    consoleprintf("\n");
    return 1;
}

static int shapeditty(DITTYRUN& run, const char* argument, const DITTYSETTINGS& settings) {
    STIMBRE& first = run.sinfo->timbre[0];
    if (settings.crop) {
        consoleprintf("Cropping...\n");
        // the crop length divides by the channel count
        if (first.numchannels == 0) {
            consoleprintf("Can't crop %s: the sound has no channels.\n", argument);
            return 0;
        }
        int64_t length = static_cast<int64_t>(first.samplerate) / first.numchannels * CROP_SECONDS;
        if (first.samplerate > CROP_MAXRATE || length < INT32_MIN || length > INT32_MAX) {
            consoleprintf("Can't crop %s: sample rate %d is out of range.\n", argument, first.samplerate);
            return 0;
        }
        VORAL_filterclipsectionsinfo(run.sinfo, 0, static_cast<int32_t>(length));
    }
    consoleprintf("Fading...\n");
    VORAL_filterfadeinsinfo(run.sinfo, 500);
    VORAL_filterfadeoutsinfo(run.sinfo, 1500);

    consoleprintf("Setting reverb to %d...\n", settings.reverb);
    first.samplerep = SREP_QVXA_BLK;
    first.reverb = static_cast<int8_t>(settings.reverb);
    return 1;
}

static int writeditty(DITTYRUN& run) {
    const char* path = run.outputpath.c_str();
    consoleprintf("Writing %s...\n", path);
    if (!stagedtargetallowed(run.outputpath) || !stagedcreate(run.outputpath, run.temporary) ||
        !(run.output = gwopen(run.temporary.c_str()))) {
        consoleprintf("Can't open %s for writing", path);
        return 0;
    }
    SINSTANCE* instance = nullptr;
    if (VORAL_create(run.output, &instance, VORAL_FMT_PCSTREAM) <= 0) {
        consoleprintf("\nWrite failed: %s\n", VORAL_lasterror());
        return 0;
    }
    run.outputinstance = instance;
    if (!VORAL_write(run.outputinstance, run.sinfo, 0)) {
        consoleprintf("\nWrite failed: %s\n", VORAL_lasterror());
        return 0;
    }
    consoleprintf("\n");
    consoleprintf("Done.\n");
    return 1;
}

// Releases what the conversion holds, in the order the output needs: the
// stream is finished by its wclose and reaches the disk on gclose; only a
// finished ditty replaces the target.
static int finishditty(DITTYRUN& run, int converted) {
    if (run.sinfo) VORAL_freesinfo(run.sinfo);
    int finished = converted;
    if (run.outputinstance && !VORAL_wclose(run.outputinstance)) finished = 0;
    if (run.sourceinstance) VORAL_close(run.sourceinstance);
    if (run.source) gclose(run.source);
    if (run.output && !gclose(run.output)) finished = 0;
    if (run.temporary.empty()) return 0;
    if (finished && stagedcommit(run.temporary, run.outputpath)) return 1;
    stageddiscard(run.temporary);
    if (converted) consoleprintf("Couldn't finish writing %s\n", run.outputpath.c_str());
    return 0;
}

int importditty(const char* argument, const DITTYSETTINGS& settings) {
    DITTYRUN run;
    int converted = 0;
    if (!dittyoutputpath(dittyfolderprefix(), argument, run.outputpath))
        consoleprintf("Can't convert %s: the output path would be longer than %d characters.\n", argument,
                      DITTYPATH_MAX);
    else
        converted = readsource(run, argument) && shapeditty(run, argument, settings) && writeditty(run);
    return finishditty(run, converted);
}
