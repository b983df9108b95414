// tunedrop: turns audio files into ditties for KORVA 2000.
// tunedrop [-c] [-r reverb] [-h] [-v] files to import
#include <cstdio>
#include <cstdlib>

#include "frontend/tunedrop/consolewindow.h"
#include "frontend/tunedrop/dittybatch.h"
#include "frontend/tunedrop/progressbar.h"
#include "frontend/shared/wildcard.h"

enum { EXIT_OK = 0, EXIT_FAILED = -1 };

static void printbanner() {
    printf("tunedrop version 1.0, 30/09/1999\n");
    printf("  VORAL sound import/export library: the tunedrop sound team\n");
    printf("  Ditty importer for KORVA 2000: the tunedrop program team\n");
    printf("  MPEG audio layers I-III decoder: the tunedrop codec team\n");
}

static void printusage() {
    printbanner();
    printf("Usage:  tunedrop [-c] [-r reverb] [-h] [-v] files to import\n");
    printf("\nwhere:\n\n");
    printf("-c               crop the ditty to about 1.5 minutes\n");
    printf("-r reverb        set the reverb level (0-127) (default: 0)\n");
    printf("-h               print this message and exit\n");
    printf("-v               print version information and exit\n");
    printf("files to import  audio file to import (wildcards OK)\n");
    printf("\nThe ditty is automatically placed in the user\\ditties folder\n");
    printf("if KORVA 2000 is properly installed.  If not, the output goes into\n");
    printf("the current directory.\n");
}

// Read as atoi reads it (no digits give 0), but without atoi's undefined
// result for numbers beyond int: those clamp like any other.
static int reverblevel(const char* text) {
    long level = strtol(text, nullptr, 10);
    return level < 0 ? 0 : level > 127 ? 127 : static_cast<int>(level);
}

int main(int argc, char** argv) {
    expandarguments(argc, argv);  // Windows: the program expands wildcards, not the shell
    // on every way out, so that a window opened by Explorer shows the end
    atexit(holdconsolewindow);
    DITTYSETTINGS settings = {0, 0};
    int arg = 1;
    // options end at the first argument that does not begin with '-'
    for (; arg < argc && argv[arg][0] == '-'; arg++) {
        char option = argv[arg][1];
        switch (option) {
        case 'c': settings.crop = 1; break;
        case 'r':
            if (arg + 1 >= argc) {
                printf("Missing reverb value\n");
                printusage();
                return EXIT_FAILED;
            }
            settings.reverb = reverblevel(argv[++arg]);
            break;
        case 'h':
        case '?': printusage(); return EXIT_OK;
        case 'v': printbanner(); return EXIT_OK;
        default:
            printf("Unknown option %c\n", option);
            printusage();
            return EXIT_FAILED;
        }
    }

    progressbarinit();
    printbanner();
    // Once one ditty is made the run counts as a success and goes on past
    // failures; a failure before that ends it.
    return importditties(argv + arg, argc - arg, settings, dittyworkers(getenv("TUNEDROP_JOBS")));
}
