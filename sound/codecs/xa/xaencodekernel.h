// What the block encoder shares with its kernels (xaencode_plain.h,
// xaencode_sse2.h): a block's plan, the pair of tracks whose chains
// run side by side, and the filters in the integer form the planner uses.
#pragma once
#include <cstdint>

#include "sound/codecs/xa/xaencode.h"
#include "sound/codecs/xa/xatables.h"
#include "sound/core/voralint.h"
#include "sound/codecs/samplecodec.h"

// The chain of a block runs in quarters, so that other work can be put
// between them.
enum { ADPCM_QUARTERS = 4 };

// The planner works on 64 times the residual, an integer: the filters'
// coefficients are multiples of 1/64, and while the history is a 16-bit
// value (the encoder only ever stores clamped input there) it stays below
// 2^23. So 64 * d = 64 * x + C1 * previous + C2 * before with C = 64 * c,
// and each peak and residual is the same number the double-precision sum
// gives. Filter 0 predicts nothing: its peak is the largest |x|.
inline int32_t adpcmfilter64(int filter, int tap) {
    return static_cast<int32_t>(adpcmencodefilter[filter][tap] * 64.0f);
}

struct BLOCKPLAN {
    alignas(16) double residual[ADPCM_BLOCKSAMPLES];  // already times 2^shift
    int filter;
    int shift;
};

// Quantisation with error feedback through the chosen filter:
// v = d + c1 * err1 + c2 * err2, evaluated in that order; q = v * 2^shift
// truncated, rounded to the nearest multiple of 4096 (ties and negatives
// toward minus infinity) and limited to 16 bits; err1 becomes the
// reconstructed step (q >> shift) minus v.
//
// The work is carried 2^shift times larger (t = v * 2^shift, E = err *
// 2^shift): scaling by a power of two commutes with every rounding here
// (no value comes near overflow or the subnormal range), so the results
// are the same bits, and the chain from one error to the next is one
// multiplication shorter.
//
// Each pair of tracks is one chain of two lanes. Its q values go to
// q[2k + lane], which the emitter packs into nibbles.
struct LANEPAIR {
    const BLOCKPLAN* plan[2];
    SCOMPSTATE* state[2];           // null for the idle lane of a lone track
    alignas(16) int32_t q[2 * 32];  // 28 steps, then padding for the packer
};

inline double planscale(const BLOCKPLAN* plan) { return static_cast<double>(1 << plan->shift); }
