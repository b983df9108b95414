/*
 * Holds the text output that the commands share: the help page and the one-line report of a
 * library failure. The help is fixed text around a table of sample representations, which is read
 * from the library at run time.
 */
#include <cstdio>

#include "frontend/common/voral_commands.h"
#include "sound/core/voral.h"

// The caller picks the stream, so the same text can serve as requested help or as part of an
// error.
void voral_usage(FILE* out) {
    fputs("Usage: voral formats\n"
          "       voral info FILE...\n"
          "       voral convert [-f FORMAT] [-s SAMPLEREP] [-e ELEMENT] [-R RATE [--hq]]\n"
          "                     [-L MAXSAMPLES] IN OUT\n"
          "       voral convert -t SAMPLEREP [-c CHANNELS] [-r RATE] [-f FORMAT] [-s SAMPLEREP]\n"
          "                     RAWIN OUT\n"
          "       voral --help\n"
          "\n"
          "Commands:\n"
          "  formats       list the format modules: index, short name, long name,\n"
          "                whether each reads and writes, and the sample\n"
          "                representations it imports and exports\n"
          "  info          identify each FILE and describe every element in it\n"
          "  convert       read one element of IN and write it to OUT\n"
          "\n"
          "Options of convert:\n"
          "  -f FORMAT     output format, by short name or index (default: the\n"
          "                format OUT's extension names, when only one does)\n"
          "  -s SAMPLEREP  output sample representation, by short name or code\n"
          "                (default: the one closest to IN's that FORMAT writes)\n"
          "  -e ELEMENT    element of IN to read (default: 0)\n"
          "  -R RATE       resample every timbre to RATE Hz before writing\n"
          "  --hq          with -R: interpolate the filter's coefficients, finer\n"
          "                for ratios such as 44100 to 48000 Hz\n"
          "  -L MAXSAMPLES down-sample each timbre longer than MAXSAMPLES samples\n"
          "                until it fits (after -R)\n"
          "  -t SAMPLEREP  IN is a raw file (sample data only) in this sample\n"
          "                representation: s8_int, s8_blk, u8_int, s16b_int,\n"
          "                s16b_blk, s16l_int or s16l_blk, by short name or code\n"
          "  -c CHANNELS   channels of the raw IN, 1 to 4 (default: 1)\n"
          "  -r RATE       sample rate of the raw IN in Hz (default: 44100)\n"
          "\n"
          "Sample representations:\n",
          out);
    // The table is built from the library's own names, so a new representation appears here once
    // VORAL_NUMSAMPLEREPS covers it. The first two columns are the code and the short name, the
    // two forms that -s and -t accept according to the text above.
    for (int code = 0; code < VORAL_NUMSAMPLEREPS; ++code)
        fprintf(out, "  %2d %-10s %s\n", code, VORAL_samplerepshortname(code),
                VORAL_samplerepname(code));
    fputs("\nExit status: 0 on success, 1 on failure (the reason goes to standard error).\n",
          out);
}

// The reason is fetched from the library here and not passed in, so call this soon after the
// failing call, before another library call can replace the text. The context is usually the path
// of the file concerned.
void voral_failure(const char* context) {
    fprintf(stderr, "voral: %s: %s\n", context, VORAL_lasterror());
}
