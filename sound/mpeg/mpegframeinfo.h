// MPEG audio frame headers: the 32-bit header word measured into the
// frame's length, rate and layout.
#pragma once
#include <cstdint>

// Field order is part of the contract: the file module reads the record
// after a failed call, so the fields stored before the failing test matter.
struct MPEGFRAMEINFO {
    int32_t bitrate;           // kbit/s
    uint16_t samplerate;       // Hz
    uint16_t samplesperframe;  // 384, 1152 or 576
    uint16_t bodylength;       // frame length minus the 4 header bytes
    uint8_t version;           // 3 MPEG-1, 2 MPEG-2 low sampling frequency, 0 MPEG-2.5
    uint8_t layer;             // 1..3
    uint8_t channels;          // 1 or 2
    uint8_t mode;
    uint8_t modeextension;
    uint8_t crcpresent;
    uint8_t padding;
    uint8_t samplingindex;  // 0..2
    uint8_t bitrateindex;   // 1..14
};

// Returns the body length, or 0 when `header` is not a usable frame header
// (no sync, reserved layer, version or sampling index, bitrate index 15,
// free format, MPEG-2.5 outside layer III).
uint16_t mpegframeinfo(uint32_t header, MPEGFRAMEINFO* info);

// kbit/s by [low sampling frequency][layer - 1][bitrate index].
extern const int16_t mpegbitrates[2][3][16];
// Hz by the combined sampling index (index + 3 for MPEG-2, + 6 for MPEG-2.5).
extern const int32_t mpegsamplerates[9];
inline int mpegrateoffset(int version) { return version == 3 ? 0 : version == 2 ? 3 : 6; }

// Frame length in bytes for a layer, bitrate (kbit/s), rate (Hz), padding
// bit and low-sampling-frequency flag; shared by the header parsers.
inline uint32_t mpegframelength(int layer, uint32_t bitrate, uint32_t samplerate, uint32_t padding, int lsf) {
    if (layer == 1) return (bitrate * 12000u / samplerate + padding) * 4u;
    uint32_t length = bitrate * 144000u / samplerate;
    if (layer == 3 && lsf) length /= 2;
    return length + padding;
}
