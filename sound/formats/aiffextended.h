// Sample rates as the 80-bit IEEE extended numbers of AIFF COMM chunks.
#pragma once
#include <cstdint>

// Whole rates only: exponent 16383 + floor(log2 rate), the rate
// left-aligned in the top 32 mantissa bits, the low 32 bits zero.
void inttoextended(uint32_t rate, uint8_t bytes[10]);

// The integer part of a positive extended number below 2^32, read from the
// top 32 mantissa bits; the sign and the low mantissa bits are ignored.
uint32_t extendedtoint(const uint8_t bytes[10]);
