/*
 * Prints a table of the sound formats, one row for each slot that has a module, then notes on what
 * some of them read beyond the table. A row joins what the module tells of itself through
 * VORAL_about with what voral_canread, voral_canwrite and VORAL_hasexporter answer. The notes
 * depend on which formats are found and on whether FFmpeg is built in.
 */
#include <cstdio>

#include "frontend/voral/commands.h"
#include "frontend/voral/names.h"
#include "sound/core/voral.h"
#if VORAL_FFMPEG
#include "sound/formats/ffmpeg/ffmpegmodule.h"
#endif
#include "support/gmem.h"

int voral_formats(int argc, char**) {
    if (argc != 0) {
        fputs("voral: formats takes no arguments\n", stderr);
        return 1;
    }
    printf("%3s  %-14s %-32s %-5s %-5s %-28s %s\n", "idx", "name", "long name", "read", "write", "imports", "exports");
    for (int format = 0; format < VORAL_NUMFORMATS; ++format) {
        SABOUT* about = VORAL_about(format);
        if (!about) continue;  // an empty slot, or a module not linked in
        std::string imports = voral_samplereplist(about->importreps, sizeof about->importreps);
        // what the module lists, less what no encoder can write yet
        int8_t writable[sizeof about->exportreps];
        int count = 0;
        for (int8_t code : about->exportreps) {
            // A negative code ends the list early; a full list has no end mark and stops at the
            // array size. writable is as large as exportreps, so count cannot run past it.
            if (code < 0) break;
            if (VORAL_hasexporter(code)) writable[count++] = code;
        }
        std::string exports = voral_samplereplist(writable, count);
        // The precisions .16 and .40 also limit how far printf reads, for a name that fills its
        // field without a closing null.
        printf("%3d  %-14.16s %-32.40s %-5s %-5s %-28s %s\n", format, about->shortname, about->longname,
               voral_canread(format) ? "yes" : "no", voral_canwrite(format) ? "yes" : "no", imports.c_str(),
               exports.c_str());
        gfree(about);
    }
    // what the modules read besides their sample representations
    bool wave = voral_findformat("wave") >= 0, aiff = voral_findformat("aiff") >= 0;
    // The wording follows what was found: both give "wave and aiff also read", one alone gives
    // "aiff also reads".
    if (wave || aiff)
        printf(
            "\n%s also read%s 24- and 32-bit integer, 32- and 64-bit float, u-law and A-law\n"
            "PCM, reduced to 16 bits as they are read%s.\n",
            wave && aiff ? "wave and aiff"
            : wave       ? "wave"
                         : "aiff",
            wave && aiff ? "" : "s", wave ? "; wave reads RF64 and BW64 files" : "");
    if (voral_findformat("mpeg") >= 0)
        printf(
            "mpeg reads MPEG-1, MPEG-2 and MPEG-2.5, and trims the encoder delay and padding a LAME\n"
            "tag states.\n");
#if VORAL_FFMPEG
    char containers[512], codecs[512];
    ffmpegreadable(containers, codecs, sizeof containers);
    printf("\nThrough FFmpeg (format %d) this build reads\n  containers: %s\n  codecs:     %s\n", VORAL_FMT_FFMPEG,
           containers, codecs);
#endif
    return 0;
}
