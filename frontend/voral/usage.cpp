/*
 * Prints the tool's help, its version and its failure messages. One table holds the help text of
 * each command: voral_usage walks it three times, for the synopses, the descriptions and the
 * options, while voral_commandusage prints a single entry. Both write to the stream the caller
 * passes, so the same text can answer a request on standard output or follow a mistake on standard
 * error. The sample representations are listed from the library's tables at run time, not from
 * text kept here.
 */
#include <cstdio>
#include <cstring>

#include "frontend/voral/commands.h"
#include "sound/core/voral.h"
#include "support/consoletext.h"

namespace {

// One command's part of the usage text.
struct COMMANDHELP {
    // Compared with strcmp, so a command's name must be typed in this exact case.
    const char* name;
    // Every line, the last one too, must end in a newline: printsynopsis looks for it to find
    // where the line stops.
    const char* synopsis;     // lines after "Usage: " and its indent
    // Printed as it stands, so the text carries its own indent, line breaks and final newline.
    const char* description;  // two columns under "Commands:"
    // Null leaves out the heading as well as the text.
    const char* options;      // two columns, or null
};

// The order here is the order on the screen. An entry adds help only; main picks the function to
// run with comparisons of its own, so a new command needs both.
const COMMANDHELP commands[] = {
    {"formats", "voral formats\n",
     "  formats       list the format modules: index, short name, long name,\n"
     "                whether each reads and writes, and the sample\n"
     "                representations it imports and exports\n",
     nullptr},
    {"info", "voral info [--json] FILE...\n", "  info          identify each FILE and describe every element in it\n",
     "  --json        one JSON document for all FILEs: an array with one object\n"
     "                per file (the layout is in the manual page voral(1))\n"},
    {"convert",
     "voral convert [-q] [-f FORMAT] [-s SAMPLEREP] [-e ELEMENT] [-R RATE [--hq]]\n"
     "              [-L MAXSAMPLES] [-j JOBS] IN... OUT\n"
     "voral convert -t SAMPLEREP [-c CHANNELS] [-r RATE] [-q] [-f FORMAT] [-s SAMPLEREP]\n"
     "              RAWIN OUT\n",
     "  convert       read one element of IN and write it to OUT; with several\n"
     "                inputs, write a bank whose element i is the element of\n"
     "                the i-th IN; a bank written to a bank format keeps\n"
     "                every element and its number (unless -e picks one).\n"
     "                OUT is replaced only when the whole file is written\n",
     "  -f FORMAT     output format, by short name or index (default: the\n"
     "                format OUT's extension names, when only one does;\n"
     "                banks (.bnk) always need -f)\n"
     "  -s SAMPLEREP  output sample representation, by short name or code\n"
     "                (default: IN's own when FORMAT writes it; for a compressed\n"
     "                IN, FORMAT's 16-bit PCM where it has one; else the one\n"
     "                closest to IN's that FORMAT writes)\n"
     "  -e ELEMENT    element of each IN to read (default: 0, or every\n"
     "                element of a bank written to a bank)\n"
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
     "  -j JOBS       with several INs: prepare and encode JOBS elements side\n"
     "                by side (default: one per processor; 1: one at a time);\n"
     "                the bank is the same either way\n"
     "  -q            quiet: no progress display (it is drawn on standard\n"
     "                error only when that is a terminal)\n"},
    {"extract", "voral extract [-q] BANK DIR\n",
     "  extract       take a LUM bank, patch or stream apart into DIR: a 16-bit\n"
     "                Wave file for every timbre (DIR/element-NNN.wav, and\n"
     "                element-NNN-tK.wav for timbre K > 0), its loop in the\n"
     "                Wave's smpl chunk, the sample data as stored, and\n"
     "                DIR/manifest.json with everything else the file holds\n",
     "  -q            quiet: no progress display\n"},
    {"build", "voral build [-q] DIR OUT\n",
     "  build         put a folder made by extract (and edited) back together\n"
     "                as OUT, in the manifest's format: a timbre whose Wave is\n"
     "                unchanged keeps its stored sample data as they are, any\n"
     "                other is encoded anew from its Wave, with the manifest's\n"
     "                parameters and the Wave's loop. OUT is written only when\n"
     "                the whole manifest holds\n",
     "  -q            quiet: no progress display\n"},
};

// The synopsis lines after the first are indented under it.
void printsynopsis(const char* synopsis, bool first, FILE* out) {
    // Each pass prints one line and moves past its newline. For "voral formats\n" end - line is
    // 13, so 14 bytes go out, newline included, and line then rests on the terminator, which ends
    // the loop.
    for (const char* line = synopsis; *line;) {
        const char* end = strchr(line, '\n');
        // Both prefixes are seven characters wide, which lines the commands up under each other.
        fputs(first ? "Usage: " : "       ", out);
        fwrite(line, 1, size_t(end - line + 1), out);
        first = false;
        line = end + 1;
    }
}

void printsamplereps(FILE* out) {
    fputs("\nSample representations:\n", out);
    // The code printed first is the number voral_findsamplerep accepts in place of the short name,
    // so the list shows both spellings.
    for (int code = 0; code < VORAL_NUMSAMPLEREPS; ++code)
        fprintf(out, "  %2d %-10s %s\n", code, VORAL_samplerepshortname(code), VORAL_samplerepname(code));
}

const char exitstatus[] = "\nExit status: 0 on success, 1 on failure (the reason goes to standard error).\n";

}  // namespace

void voral_usage(FILE* out) {
    // Stays true for the first table entry only, so "Usage: " appears once and the synopses of all
    // commands read as one block.
    bool first = true;
    for (const COMMANDHELP& command : commands) {
        printsynopsis(command.synopsis, first, out);
        first = false;
    }
    // These forms have no table entry, as they are not commands with a description; false keeps
    // them in the indented block.
    printsynopsis("voral --version\nvoral --help\nvoral COMMAND --help\n", false, out);
    fputs("\nCommands:\n", out);
    for (const COMMANDHELP& command : commands) fputs(command.description, out);
    // A separate pass, so that the descriptions stay together under one heading before the longer
    // option lists begin.
    for (const COMMANDHELP& command : commands)
        if (command.options) fprintf(out, "\nOptions of %s:\n%s", command.name, command.options);
    printsamplereps(out);
    fputs(exitstatus, out);
}

// An unknown name prints nothing and gives false. main relies on that: after "help NAME" it
// reports the unknown command itself, and after "NAME --help" it goes on to its own comparisons,
// which end in the same message.
bool voral_commandusage(const char* name, FILE* out) {
    for (const COMMANDHELP& command : commands) {
        if (strcmp(command.name, name) != 0) continue;
        // With true, only the first line gets "Usage: "; the second form of convert is indented
        // below it.
        printsynopsis(command.synopsis, true, out);
        fprintf(out, "\n%s", command.description);
        if (command.options) fprintf(out, "\nOptions:\n%s", command.options);
        // Of the commands in the table only convert takes a SAMPLEREP, so the others are spared
        // the list.
        if (strcmp(name, "convert") == 0) printsamplereps(out);
        fputs(exitstatus, out);
        return true;
    }
    return false;
}

void voral_version(FILE* out) { fprintf(out, "voral (tunedrop) %s\n", TUNEDROP_VERSION); }

// The reason is read from the library at this moment, so call this straight after the step that
// failed.
void voral_failure(const char* context) { consolefprintf(stderr, "voral: %s: %s\n", context, VORAL_lasterror()); }
