// The processor probe and the synthesis path chosen before main.
#include "sound/core/simd.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The extended state the operating system saves (XCR0).
unsigned long long savedstate() {
    unsigned int low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<unsigned long long>(high) << 32) | low;
}
#endif

// There is no structured exception handling here: __get_cpuid itself
// checks that a leaf exists, and every x86-64 processor has CPUID.
VORALCPU probecpu() {
    VORALCPU cpu = {false, false};
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return cpu;
    cpu.sse2 = (edx >> 26) & 1;
    const bool avx = (ecx >> 28) & 1, osxsave = (ecx >> 27) & 1;
    // the SSE and AVX register state (XCR0 bits 1 and 2) must be saved
    if (!avx || !osxsave || (savedstate() & 6) != 6) return cpu;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) cpu.avx2 = (ebx >> 5) & 1;
#endif
    return cpu;
}

// Asked once, before main, by this dynamic initialiser; nothing reads it
// from another file's initialiser.
const VORALCPU probed = probecpu();

}  // namespace

const VORALCPU& voralcpu() { return probed; }

int choosesynthesis(const char* forced, bool sse2) {
    if (forced && std::strcmp(forced, "float") == 0) return 0;
    if (forced && std::strcmp(forced, "fixed") == 0) return 1;
    return sse2 ? 1 : 0;
}

// Made by this dynamic initialiser, which runs before main because this
// file's object is always linked with the decoder (it defines the flag the
// decoder reads), and only read afterwards.
static const int processsynthesis = choosesynthesis(std::getenv("VORAL_SYNTH"), voralcpu().sse2);

thread_local int fixedsynthesis = processsynthesis;
