// The layer III Huffman code tables as the standard prints them: code words
// and their lengths. The decoder builds its lookup tables from these, and the
// tests decode against them bit by bit.
#pragma once
#include <cstdint>

struct LAYER3HUFFCODE {
    uint8_t xlen;           // values per axis: codes cover x, y = 0 .. xlen - 1
    uint8_t linbits;        // extra bits that follow an x or y of 15
    const uint16_t* code;   // [x * xlen + y], null for tables 0, 4 and 14
    const uint8_t* length;  // code lengths in bits, sign bits not included
};

extern const LAYER3HUFFCODE layer3huffcodes[32];
extern const uint8_t layer3count1codeA[16];
extern const uint8_t layer3count1lengthA[16];
