// The gain kernels of the Huffman stage in SSE2: the same products as
// layer3_gains_plain.h, two or four lanes at once.
#pragma once
#include "sound/core/simd.h"

#if VORAL_SSE2
#include <emmintrin.h>

namespace sse2 {

typedef __m128 PAIRGAIN;
VORAL_KERNEL_INLINE PAIRGAIN pairgain(float gain) { return _mm_set1_ps(gain); }
VORAL_KERNEL_INLINE void storepair(float* out, const float* values, PAIRGAIN gain) {
    __m128 v = _mm_castpd_ps(_mm_load_sd((const double*)values));
    _mm_store_sd((double*)out, _mm_castps_pd(_mm_mul_ps(v, gain)));
}
typedef __m128 QUADGAIN;
VORAL_KERNEL_INLINE QUADGAIN quadgain(float gain) { return _mm_set1_ps(gain); }
VORAL_KERNEL_INLINE QUADGAIN quadgainlanes(const float* gains) { return _mm_load_ps(gains); }
VORAL_KERNEL_INLINE void storequad(float* out, const float* values, QUADGAIN gains) {
    _mm_storeu_ps(out, _mm_mul_ps(_mm_load_ps(values), gains));
}

}  // namespace sse2

#endif
