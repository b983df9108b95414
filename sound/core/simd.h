// The one place that chooses kernels: which set is built, what the
// processor has (asked once, by voralcpu) and, from those, every kernel
// the library runs.
//
// Layout: a kernel is a small routine an algorithm spends its time in
// (splitting stereo frames, a DCT stage, a quantiser chain). Each one is
// written twice, with the same name and signature: the plain version in
// namespace `plain`, in a file named <kernel>_plain.{h,cpp} (or inside
// the algorithm's own file), and the SSE2 version in namespace `sse2`, in
// <kernel>_sse2.{h,cpp} beside it, wholly inside `#if VORAL_SSE2`. Types
// both share go in a header without a suffix. Algorithm code includes
// both and calls `kernel::name`; nothing else tests the processor or the
// build. Kernels called once per sample or per block are header-only
// (VORAL_KERNEL_INLINE) so that choosing one costs no call. Tests run
// both sets and require the same bits (tests/sound/core/simd_test.cpp for
// the choices themselves, tests/sound/codecs/adpcmencode_kernels_test.cpp,
// tests/sound/codecs/n64kernels_test.cpp,
// tests/sound/mpeg/synthesis_kernels_test.cpp, and the stereo splitter's,
// the resampler's and 16-bit synthesis' own tests); scripts/samebytes.sh
// compares whole outputs of a default and a -DVORAL_SIMD=OFF build.
//
// The CMake option VORAL_SIMD (ON by default) sets the VORAL_SIMD
// definition; with it off, or on a target without SSE2, only the plain
// kernels are built.
#pragma once

#if defined(VORAL_SIMD) && defined(__SSE2__)
#define VORAL_SSE2 1
#else
#define VORAL_SSE2 0
#endif

// AVX2 kernels (in files of their own, compiled for AVX2 function by
// function, named <kernel>_avx2) are built beside the SSE2 ones and taken
// at run time where the processor has AVX2 (voraluseavx2). Not on
// Windows: its compilers do not align the stack for spilled 32-byte
// registers.
#if VORAL_SSE2 && (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#define VORAL_AVX2 1
#else
#define VORAL_AVX2 0
#endif

#define VORAL_KERNEL_INLINE inline __attribute__((always_inline))

namespace plain {}
#if VORAL_SSE2
namespace sse2 {}
namespace kernel = sse2;
#else
namespace kernel = plain;
#endif

// What the processor has, from its feature identification; asked once,
// before main. Both false where the target is not x86.
struct VORALCPU {
    bool sse2;
    bool avx2;  // and the operating system saves the 32-byte registers
};
const VORALCPU& voralcpu();

// True where AVX2 kernels are built and the processor runs them. A
// codec may still leave a block to the build's kernel when the block does
// not fit what the AVX2 kernel takes.
inline bool voraluseavx2() {
#if VORAL_AVX2
    static const bool avx2 = voralcpu().avx2;
    return avx2;
#else
    return false;
#endif
}

// A kernel reached through a function pointer, of twins name_plain,
// name_sse2 and name_avx2: the AVX2 one where voraluseavx2(), else the
// build's.
#if VORAL_AVX2
#define VORAL_CHOOSEKERNEL(name) (voraluseavx2() ? name##_avx2 : name##_sse2)
#elif VORAL_SSE2
#define VORAL_CHOOSEKERNEL(name) (name##_sse2)
#else
#define VORAL_CHOOSEKERNEL(name) (name##_plain)
#endif

// The MPEG synthesis path: 1 for the 16-bit fixed-point path (the
// processor has SSE2's 16-bit multiply-adds; the plain build computes the
// same in plain integers), 0 for the floating-point path. Chosen once
// before main by choosesynthesis from the processor and the VORAL_SYNTH
// environment variable; every thread starts with that choice and may set
// its own (tests and benchmarks do, to run a given path), so that decoders
// running side by side each keep to the path of their thread.
extern thread_local int fixedsynthesis;

// 1 or 0 for fixedsynthesis: `forced` "float" or "fixed" (VORAL_SYNTH)
// decides, anything else (or none) leaves it to whether the processor has
// SSE2.
int choosesynthesis(const char* forced, bool sse2);
