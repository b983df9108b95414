// Writers of the tag records that patch, bank and stream headers are made
// of. Tag values are big-endian on every platform. A short write is counted
// by the file layer, and the registry fails the module call that made it.
#include "sound/formats/lum/tagwriters.h"
#include "support/byteorder.h"

// Bytes needed for a value, sign included. The 3-byte range ends at
// 0x7FFF00, not 0x7FFFFF: the values above it take 4 bytes.
int taglength(int32_t value) {
    if (value == 0) return 0;
    if (value >= -128 && value <= 127) return 1;
    if (value >= -32768 && value <= 32767) return 2;
    if (value >= -8388608 && value <= 8388352) return 3;
    return 4;
}

static void writerecord(GFILE* file, int tag, int32_t value, int n) {
    uint8_t record[6];
    record[0] = (uint8_t)tag;
    record[1] = (uint8_t)n;
    putbe(record + 2, (uint32_t)value, n);
    gwrite(file, record, 2 + n);
}

int puttag(GFILE* file, int tag, int32_t defaultvalue, int32_t value) {
    if (value != defaultvalue) writerecord(file, tag, value, taglength(value));
    return 0;
}

int puttagfixed(GFILE* file, int tag, int32_t defaultvalue, int32_t value, int n) {
    if (value != defaultvalue && n >= 0 && n <= 4) writerecord(file, tag, value, n);
    return 0;
}

int puttagdata(GFILE* file, int tag, const void* data, int32_t length) {
    if (!data || length <= 0) return 0;
    uint8_t head[6];
    int headlength;
    head[0] = (uint8_t)tag;
    if (length < 255) {
        head[1] = (uint8_t)length;
        headlength = 2;
    } else {
        head[1] = 255;
        putbe(head + 2, (uint32_t)length, 4);
        headlength = 6;
    }
    gwrite(file, head, headlength);
    gwrite(file, data, length);
    return 0;
}

int putbyte(GFILE* file, int byte) {
    uint8_t value = (uint8_t)byte;
    gwrite(file, &value, 1);
    return 0;
}
