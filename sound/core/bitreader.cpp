// Most-significant-first bit reader over a bounded byte string.
#include "sound/core/voralint.h"

uint32_t getbits(bitreader* reader, int n) {
    uint32_t start = reader->bitpos;
    reader->bitpos = start + (uint32_t)n;
    // 64-bit sum: a position near the top cannot wrap past the limit
    if ((uint64_t)start + (uint64_t)n > reader->bitlimit) return 0;
    // only the bytes that hold the requested bits are touched
    const uint8_t* byte = reader->bytes + start / 8;
    int skip = start % 8;
    int needed = (skip + n + 7) / 8;
    uint64_t window = 0;
    for (int i = 0; i < needed; i++) window = (window << 8) | byte[i];
    int unused = needed * 8 - skip - n;
    return (uint32_t)((window >> unused) & ((1ull << n) - 1));
}
