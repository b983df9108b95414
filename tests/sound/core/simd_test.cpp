// The kernel chooser: the processor probe against the compiler's own, the
// run-time AVX2 choice, the function-pointer choice and the MPEG
// synthesis path with and without VORAL_SYNTH.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sound/core/resample.h"
#include "sound/core/simd.h"

TEST(KernelChooser, ProbeAgreesWithTheCompilersProbe) {
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(voralcpu().sse2, bool(__builtin_cpu_supports("sse2")));
    EXPECT_EQ(voralcpu().avx2, bool(__builtin_cpu_supports("avx2")));
#else
    EXPECT_FALSE(voralcpu().sse2);
    EXPECT_FALSE(voralcpu().avx2);
#endif
#if defined(__x86_64__)
    EXPECT_TRUE(voralcpu().sse2);  // part of the architecture
#endif
    // asked once: the same record every time
    EXPECT_EQ(&voralcpu(), &voralcpu());
}

TEST(KernelChooser, AVX2OnlyWhereBuiltAndPresent) {
    EXPECT_EQ(voraluseavx2(), VORAL_AVX2 && voralcpu().avx2);
#if !VORAL_SSE2
    EXPECT_FALSE(voraluseavx2());
#endif
}

TEST(KernelChooser, FunctionKernelIsTheWidestThatRuns) {
    RESAMPLERUN chosen = resamplerunkernel();
    EXPECT_EQ(chosen, VORAL_CHOOSEKERNEL(resamplerun));
#if VORAL_AVX2
    EXPECT_EQ(chosen, voraluseavx2() ? resamplerun_avx2 : resamplerun_sse2);
#elif VORAL_SSE2
    EXPECT_EQ(chosen, resamplerun_sse2);
#else
    EXPECT_EQ(chosen, resamplerun_plain);
#endif
}

TEST(KernelChooser, SynthesisPath) {
    struct CASE {
        const char* forced;
        bool sse2;
        int fixed;
    } cases[] = {
        {nullptr, true, 1},  {nullptr, false, 0}, {"float", true, 0}, {"float", false, 0},
        {"fixed", true, 1},  {"fixed", false, 1}, {"", true, 1},      {"", false, 0},
        {"FIXED", false, 0}, {"float ", true, 1}, {"fix", false, 0},  {"floats", true, 1},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(choosesynthesis(c.forced, c.sse2), c.fixed)
            << (c.forced ? c.forced : "(unset)") << (c.sse2 ? " with" : " without") << " SSE2";
    // the choice this process started with
    const char* forced = std::getenv("VORAL_SYNTH");
    EXPECT_EQ(fixedsynthesis, choosesynthesis(forced, voralcpu().sse2));
#if defined(__x86_64__)
    // every x86-64 processor takes the 16-bit path unless told otherwise,
    // the plain build included
    if (!forced) {
        EXPECT_EQ(fixedsynthesis, 1);
    }
#endif
}
