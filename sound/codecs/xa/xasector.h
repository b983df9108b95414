// CD-ROM XA sectors (mode 2 form 2, 2336 bytes without sync and header):
// an 8-byte subheader, 18 sound groups of 128 bytes holding 8 sound units
// of 4-bit samples each, and 24 spare bytes.
#pragma once
#include <cstdint>

enum {
    CDXA_SECTORBYTES = 2336,
    CDXA_SUBHEADERBYTES = 8,
    CDXA_GROUPS = 18,
    CDXA_GROUPBYTES = 128,
    CDXA_UNITSPERSECTOR = 144,
    CDXA_SAMPLESPERSECTOR = 4032,
};

// Rearranges a sector's sound groups into 144 sound units of 16 bytes
// (header, header copy, 14 data bytes with sample 2j in the low nibble).
void cdxaunpack(const uint8_t* sector, uint8_t* units);

// The inverse: winds 144 units into a sector with the subheader
// 1, 1, 0x64, coding (twice) and 24 zero bytes at the end.
void cdxawind(const uint8_t* units, uint8_t coding, uint8_t* sector);
