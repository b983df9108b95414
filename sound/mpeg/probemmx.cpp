// Choice of the synthesis path: probed once for the process, and open to
// a change by each thread for itself.
#include <cstdlib>
#include <cstring>

#include "sound/mpeg/synthesis.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// Every x86-64 processor has CPUID and MMX; the test stays for 32-bit
// builds. There is no structured exception handling here: __get_cpuid
// itself checks that the CPUID leaf exists.
int probemmx() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    return (edx >> 23) & 1;
#else
    return 0;
#endif
}

namespace {

int choosepath() {
    int path = probemmx();
    const char* forced = std::getenv("VORAL_SYNTH");
    if (forced && std::strcmp(forced, "float") == 0) path = 0;
    if (forced && std::strcmp(forced, "fixed") == 0) path = 1;
    return path;
}

// Made before main runs, and only read afterwards, by every thread.
const int processpath = choosepath();

// -1: this thread follows the process's choice.
thread_local int threadpath = -1;

}  // namespace

int synthpathfixed() { return threadpath >= 0 ? threadpath : processpath; }

void setsynthpathfixed(int path) { threadpath = path; }
