// Packing and unpacking of unsigned integers of 0 to 4 bytes.
#pragma once
#include <cstdint>

uint32_t getbe(const uint8_t* bytes, int n);
uint32_t getle(const uint8_t* bytes, int n);
void putbe(uint8_t* bytes, uint32_t value, int n);
void putle(uint8_t* bytes, uint32_t value, int n);
