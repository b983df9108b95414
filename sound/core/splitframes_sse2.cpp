#include "sound/core/splitframes.h"

#if VORAL_SSE2
#include <emmintrin.h>

void sse2::splitstereo16(const void* frames, int64_t count, int16_t* left, int16_t* right) {
    const uint8_t* p = static_cast<const uint8_t*>(frames);
    int64_t f = 0;
    // Eight frames at a time: each frame is one 32-bit lane whose low half
    // is the left value (x86 is little-endian) and high half the right.
    for (; f + 8 <= count; f += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * f));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * f + 16));
        // both halves sign-extended to 32 bits, then packed back: nothing
        // saturates, they are 16-bit values already
        __m128i lows =
            _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
        __m128i highs = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(left + f), lows);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(right + f), highs);
    }
    plain::splitstereo16(p + 4 * f, count - f, left + f, right + f);
}
#endif
