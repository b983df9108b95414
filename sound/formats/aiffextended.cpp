#include "sound/formats/aiffextended.h"

#include "support/byteorder.h"

void inttoextended(uint32_t rate, uint8_t bytes[10]) {
    int k = 0;
    while (k < 31 && (rate >> (k + 1)) != 0) k++;
    putbe(bytes, 16383u + (uint32_t)k, 2);
    putbe(bytes + 2, rate << (31 - k), 4);
    putbe(bytes + 6, 0, 4);
}

uint32_t extendedtoint(const uint8_t bytes[10]) {
    /* only the low byte of the exponent counts: rates from 2 to 2^31 - 1
       have exponents 16384..16413, whose low bytes map to shifts 30..1 */
    uint32_t shift = (uint32_t)(30 - bytes[1]) & 31u;
    return getbe(bytes + 2, 4) >> shift;
}
