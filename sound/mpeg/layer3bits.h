// Bit reader for layer III side information and main data. It fails soft:
// reads past the end return zero bits, and callers compare the position with
// the end once per stage instead of testing every read.
#pragma once
#include <cstdint>
#include <cstring>

struct LAYER3BITS {
    const uint8_t* data;  // `size` bytes followed by at least 8 zero bytes
    int32_t size;
    int32_t pos;  // bit position from data
};

// The next 32 bits at the position, left-aligned; zeros past the end.
inline uint32_t layer3peekbits(const LAYER3BITS* bits) {
    uint32_t byte = (uint32_t)bits->pos >> 3;
    if (byte >= (uint32_t)bits->size) return 0;
    uint64_t word;
    memcpy(&word, bits->data + byte, 8);
    word = __builtin_bswap64(word);
    return (uint32_t)((word << (bits->pos & 7)) >> 32);
}

// Reads n bits, 0 <= n <= 24 (enough for every field of the format).
inline uint32_t layer3getbits(LAYER3BITS* bits, int n) {
    if (n == 0) return 0;
    uint32_t value = layer3peekbits(bits) >> (32 - n);
    bits->pos += n;
    return value;
}

inline bool layer3bitsoverrun(const LAYER3BITS* bits) { return bits->pos > bits->size * 8; }
