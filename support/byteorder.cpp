/*
 * Converts between byte arrays and unsigned integers by shifting alone, so results do not depend
 * on the host's own byte order.
 */
#include "support/byteorder.h"

uint32_t getbe(const uint8_t* bytes, int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = (value << 8) | bytes[i];
    return value;
}

uint32_t getle(const uint8_t* bytes, int n) {
    uint32_t value = 0;
    // Runs from the last byte, the most significant: {0x34, 0x12} gives 0x1234.
    for (int i = n - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

void putbe(uint8_t* bytes, uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
        bytes[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

void putle(uint8_t* bytes, uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}
