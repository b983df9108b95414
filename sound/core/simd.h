// The one place that chooses between the vectorised and the plain kernels.
//
// Layout: a kernel is a small routine an algorithm spends its time in
// (splitting stereo frames, a DCT stage, a quantiser chain). Each one is
// written twice, with the same name and signature: the plain version in
// namespace `plain`, in a file named <kernel>_plain.{h,cpp} (or inside
// the algorithm's own file), and the SSE2 version in namespace `sse2`, in
// <kernel>_sse2.{h,cpp} beside it, wholly inside `#if VORAL_SSE2`.
// Algorithm code includes both and calls `kernel::name`; nothing else
// tests the processor or the build. Kernels called once per sample or per
// block are header-only (VORAL_KERNEL_INLINE) so that choosing one costs
// no call. Tests run both sets and require the same bits
// (tests/sound/codecs/adpcmencode_kernels_test.cpp,
// tests/sound/mpeg/synthesis_kernels_test.cpp, and the stereo splitter's
// and 16-bit synthesis' own tests); scripts/samebytes.sh compares whole
// outputs of a default and a -DVORAL_SIMD=OFF build.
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
// function) are chosen at run time where the processor has it
// (voralhasavx2). Not on Windows: its compilers do not align the stack for
// spilled 32-byte registers.
#if VORAL_SSE2 && (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#define VORAL_AVX2 1
inline bool voralhasavx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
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
