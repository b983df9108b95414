#include "sound/codecs/xa/xasector.h"

#include <cstring>

// In a sound group, bytes 0..15 hold the units' header bytes (each unit's
// header at u and u + 4 for u < 4, at u + 4 and u + 8 for u >= 4), then
// 28 words of 4 bytes: byte k of word m holds sample m of unit 2k in its
// low nibble and of unit 2k + 1 in its high nibble.

void cdxaunpack(const uint8_t* sector, uint8_t* units) {
    const uint8_t* group = sector + CDXA_SUBHEADERBYTES;
    for (int g = 0; g < CDXA_GROUPS; g++, group += CDXA_GROUPBYTES) {
        for (int u = 0; u < 8; u++, units += 16) {
            units[0] = group[u < 4 ? u : u + 4];
            units[1] = group[u < 4 ? u + 4 : u + 8];
            const uint8_t* word = group + 16 + u / 2;
            for (int j = 0; j < 14; j++, word += 8) {
                unsigned even = u % 2 == 0 ? word[0] & 15u : word[0] >> 4;
                unsigned odd = u % 2 == 0 ? word[4] & 15u : word[4] >> 4;
                units[2 + j] = static_cast<uint8_t>(even | odd << 4);
            }
        }
    }
}

void cdxawind(const uint8_t* units, uint8_t coding, uint8_t* sector) {
    const uint8_t subheader[CDXA_SUBHEADERBYTES] = {1, 1, 0x64, coding, 1, 1, 0x64, coding};
    memcpy(sector, subheader, sizeof subheader);
    uint8_t* group = sector + CDXA_SUBHEADERBYTES;
    for (int g = 0; g < CDXA_GROUPS; g++, group += CDXA_GROUPBYTES, units += 8 * 16) {
        for (int u = 0; u < 4; u++) {
            group[u] = units[16 * u];
            group[u + 4] = units[16 * u + 1];
            group[u + 8] = units[16 * (u + 4)];
            group[u + 12] = units[16 * (u + 4) + 1];
        }
        for (int m = 0; m < 28; m++) {
            for (int k = 0; k < 4; k++) {
                unsigned lo = units[16 * (2 * k) + 2 + m / 2];
                unsigned hi = units[16 * (2 * k + 1) + 2 + m / 2];
                if (m % 2) {
                    lo >>= 4;
                    hi >>= 4;
                }
                group[16 + 4 * m + k] = static_cast<uint8_t>((lo & 15u) | (hi & 15u) << 4);
            }
        }
    }
    memset(group, 0, CDXA_SECTORBYTES - CDXA_SUBHEADERBYTES - CDXA_GROUPS * CDXA_GROUPBYTES);
}
