// Checksum of the PSX stream chunks: CRC-16 with the reflected polynomial
// 0xA001 (the CRC-16/ARC table) from the start value 0xFBEA, no final
// inversion.
#include "sound/formats/lum/streamcontainer.h"

namespace {

struct crctable {
    uint16_t entry[256];
    crctable() {
        for (int byte = 0; byte < 256; ++byte) {
            uint16_t crc = (uint16_t)byte;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
            entry[byte] = crc;
        }
    }
};

}  // namespace

uint16_t chunkcrc(const uint8_t* bytes, int32_t length) {
    static const crctable table;
    uint16_t crc = 0xFBEA;
    for (int32_t i = 0; i < length; ++i) crc = (uint16_t)((crc >> 8) ^ table.entry[(crc ^ bytes[i]) & 0xFF]);
    return crc;
}
