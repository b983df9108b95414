/*
 * Interleaves groups of eight frames with SSE2 unpacks for one, two or four tracks and hands what
 * remains to plain::interleave16. The vector part returns the number of frames written, and the
 * plain loop resumes at that frame in both tracks and output. Other track counts return 0 and go
 * wholly through the plain loop.
 */
#include "sound/core/interleave16.h"

#if VORAL_SSE2
#include <emmintrin.h>

namespace {

// x86 keeps 16-bit lanes low byte first; big-endian bytes swap each lane.
template <bool SWAP>
inline __m128i order(__m128i v) {
    // Both shifts fill with zeros, so the or merges cleanly: lane 0x1234 becomes 0x3412, stored as
    // bytes 12 34.
    return SWAP ? _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)) : v;
}

// Unaligned access, so neither tracks nor output need 16-byte alignment.
inline __m128i load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Eight frames at a time; returns the frames done.
template <bool SWAP>
int64_t interleaveeights(const int16_t* const* tracks, int ntracks, int64_t count, uint8_t* out) {
    int64_t f = 0;
    if (ntracks == 1) {
        for (; f + 8 <= count; f += 8) store(out + 2 * f, order<SWAP>(load(tracks[0] + f)));
    } else if (ntracks == 2) {
        for (; f + 8 <= count; f += 8) {
            __m128i a = order<SWAP>(load(tracks[0] + f)), b = order<SWAP>(load(tracks[1] + f));
            store(out + 4 * f, _mm_unpacklo_epi16(a, b));
            store(out + 4 * f + 16, _mm_unpackhi_epi16(a, b));
        }
    } else if (ntracks == 4) {
        for (; f + 8 <= count; f += 8) {
            __m128i a = order<SWAP>(load(tracks[0] + f)), b = order<SWAP>(load(tracks[1] + f));
            __m128i c = order<SWAP>(load(tracks[2] + f)), d = order<SWAP>(load(tracks[3] + f));
            // ab0 holds a0 b0 a1 b1 a2 b2 a3 b3; unpacking its 32-bit pairs with cd0 gives a0 b0
            // c0 d0 a1 b1 c1 d1, two whole frames a store.
            __m128i ab0 = _mm_unpacklo_epi16(a, b), ab1 = _mm_unpackhi_epi16(a, b);
            __m128i cd0 = _mm_unpacklo_epi16(c, d), cd1 = _mm_unpackhi_epi16(c, d);
            store(out + 8 * f, _mm_unpacklo_epi32(ab0, cd0));
            store(out + 8 * f + 16, _mm_unpackhi_epi32(ab0, cd0));
            store(out + 8 * f + 32, _mm_unpacklo_epi32(ab1, cd1));
            store(out + 8 * f + 48, _mm_unpackhi_epi32(ab1, cd1));
        }
    }
    // three tracks stay with the plain loop: no such sound is common
    return f;
}

}  // namespace

void sse2::interleave16(const int16_t* const* tracks, int ntracks, int64_t count, bool bigendian, uint8_t* out) {
    int64_t f = bigendian ? interleaveeights<true>(tracks, ntracks, count, out)
                          : interleaveeights<false>(tracks, ntracks, count, out);
    const int16_t* rest[4];
    for (int t = 0; t < ntracks && t < 4; ++t) rest[t] = tracks[t] + f;
    // With 2 tracks and 19 frames, f is 16 and the last 3 frames start at byte 64.
    plain::interleave16(rest, ntracks, count - f, bigendian, out + 2 * ntracks * f);
}
#endif
