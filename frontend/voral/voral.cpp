// voral: the sound library from the command line, in the manner of sox and
// soxi. Every format module and sample representation the library links
// in is reachable through it.
#include <cstdio>
#include <cstring>

#include "frontend/voral/commands.h"
#include "frontend/shared/wildcard.h"
#include "support/consoletext.h"

namespace {

bool ishelp(const char* arg) { return strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0; }

}  // namespace

int main(int argc, char** argv) {
    expandarguments(argc, argv);  // Windows: the program expands wildcards, not the shell
    if (argc < 2) {
        voral_usage(stderr);
        return 1;
    }
    const char* command = argv[1];
    if (strcmp(command, "help") == 0 && argc > 2) {
        if (voral_commandusage(argv[2], stdout)) return 0;
        consolefprintf(stderr, "voral: unknown command %s\nTry 'voral --help'.\n", argv[2]);
        return 1;
    }
    if (ishelp(command) || strcmp(command, "help") == 0) {
        voral_usage(stdout);
        return 0;
    }
    if (strcmp(command, "--version") == 0) {
        voral_version(stdout);
        return 0;
    }
    // -h or --help anywhere before "--" asks for the command's own usage
    for (int i = 2; i < argc && strcmp(argv[i], "--") != 0; ++i)
        if (ishelp(argv[i]) && voral_commandusage(command, stdout)) return 0;
    if (strcmp(command, "formats") == 0) return voral_formats(argc - 2, argv + 2);
    if (strcmp(command, "info") == 0) return voral_info(argc - 2, argv + 2);
    if (strcmp(command, "convert") == 0) return voral_convert(argc - 2, argv + 2);
    if (strcmp(command, "extract") == 0) return voral_extract(argc - 2, argv + 2);
    if (strcmp(command, "build") == 0) return voral_build(argc - 2, argv + 2);
    consolefprintf(stderr, "voral: unknown command %s\nTry 'voral --help'.\n", command);
    return 1;
}
