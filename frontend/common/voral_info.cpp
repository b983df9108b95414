/*
 * Prints a description of each file named on the command line, down to the timbres of every
 * element. describe identifies and opens one file, then asks for its elements one at a time and
 * hands each timbre to printtimbre. Only VORAL_info is called, not VORAL_read. A file or element
 * that fails is reported on standard error and the rest are still described.
 */
#include <cstdio>
#include <string>

#include "frontend/common/voral_commands.h"
#include "sound/core/voral.h"
#include "support/gmem.h"

namespace {

// The envelope a timbre ends up with; nothing for the default one.
void printenvelope(const STIMBRE* timbre) {
    int points = timbre->numenvpoints;
    // The count comes from the file's description, so it is held to the size of the envelope array
    // before the loop uses it.
    if (points > int(VORAL_MAXENVPOINTS))
        points = int(VORAL_MAXENVPOINTS);
    // A single point with the largest 32-bit time and level 127 is the default envelope, which
    // prints no line at all. An envelope without points prints "none" instead.
    if (points == 1 && timbre->envelope[0].time == 0x7FFFFFFF && timbre->envelope[0].level == 127)
        return;
    printf("      envelope:      ");
    for (int p = 0; p < points; ++p)
        printf(" %d:%d", timbre->envelope[p].time, timbre->envelope[p].level);
    printf("%s\n", points > 0 ? "" : " none");
}

void printtimbre(const STIMBRE* timbre, int index) {
    printf("    timbre %d\n", index);
    printf("      channels:       %d\n", timbre->numchannels);
    printf("      sample rate:    %d Hz\n", timbre->samplerate);
    // The length in seconds needs a rate above zero to divide by: 66150 samples at 44100 Hz print
    // as 1.500 s.
    if (timbre->samplerate > 0)
        printf("      samples:        %d (%.3f s)\n", timbre->numsamples,
               double(timbre->numsamples) / timbre->samplerate);
    else
        printf("      samples:        %d\n", timbre->numsamples);
    printf("      representation: %s (%s)\n", VORAL_samplerepname(timbre->samplerep),
           VORAL_samplerepshortname(timbre->samplerep));
    if (timbre->loopend > 0)
        printf("      loop:           %d..%d\n", timbre->loopstart, timbre->loopend);
    else
        printf("      loop:           none\n");
    printf("      reverb:         %d\n", timbre->reverb);
    printenvelope(timbre);
}

// Describes one file; returns 1 when every element could be described.
int describe(const char* path) {
    GFILE* file = gopen(path);
    if (!file) {
        fprintf(stderr, "voral: %s: cannot open the file\n", path);
        return 0;
    }
    int ok = 0;
    SINSTANCE* instance = nullptr;
    int format = VORAL_identify(file);
    int elements = 0;
    if (format < 0) {
        fprintf(stderr, "voral: %s: format not recognized\n", path);
    } else if ((elements = VORAL_open(file, &instance, format)) <= 0) {
        voral_failure(path);
    } else {
        SABOUT* about = VORAL_about(format);
        printf("%s\n", path);
        // The precisions cap how much of each name is printed, and a format without an SABOUT
        // shows "?" for both names.
        printf("  format:         %.40s (%.16s, index %d)\n", about ? about->longname : "?",
               about ? about->shortname : "?", format);
        printf("  elements:       %d\n", elements);
        // The names were used just above, so the block can be released now; it belongs to this
        // function.
        if (about)
            gfree(about);
        ok = 1;
        for (int element = 0; element < elements; ++element) {
            SINFO* sinfo = nullptr;
            if (!VORAL_info(instance, &sinfo, element)) {
                // A failed call may still have left an SINFO behind, which is freed before moving
                // on.
                if (sinfo)
                    VORAL_freesinfo(sinfo);
                std::string context = std::string(path) + ": element " + std::to_string(element);
                voral_failure(context.c_str());
                ok = 0;
                continue;
            }
            // Success with a null SINFO means an empty element, which is not an error and leaves
            // ok at 1.
            if (!sinfo) {
                printf("  element %d: empty\n", element);
                continue;
            }
            int timbres = sinfo->numtimbres > int(VORAL_MAXTIMBRES) ? int(VORAL_MAXTIMBRES)
                                                                 : sinfo->numtimbres;
            printf("  element %d\n", element);
            printf("    timbres:        %d\n", timbres);
            for (int t = 0; t < timbres; ++t)
                printtimbre(&sinfo->timbre[t], t);
            VORAL_freesinfo(sinfo);
        }
    }
    // An instance can exist even when VORAL_open reported no elements, so this tests the pointer
    // and not ok.
    if (instance)
        VORAL_close(instance);
    gclose(file);
    return ok;
}

}  // namespace

int voral_info(int argc, char** argv) {
    if (argc == 0) {
        fputs("voral: info needs at least one file\n", stderr);
        return 1;
    }
    // One bad file makes the status 1 for the whole run, and later successes do not reset it.
    int status = 0;
    for (int i = 0; i < argc; ++i)
        if (!describe(argv[i]))
            status = 1;
    return status;
}
