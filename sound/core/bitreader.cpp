// Most-significant-first bit reader over a byte string.
#include "sound/core/voralint.h"

uint32_t getbits(bitreader* reader, int n)
{
    // only the bytes that hold the requested bits are touched
    const uint8_t* byte = reader->bytes + reader->bitpos / 8;
    int skip = reader->bitpos % 8;
    int needed = (skip + n + 7) / 8;
    uint64_t window = 0;
    for (int i = 0; i < needed; i++)
        window = (window << 8) | byte[i];
    reader->bitpos += n;
    int unused = needed * 8 - skip - n;
    return (uint32_t)((window >> unused) & ((1ull << n) - 1));
}
