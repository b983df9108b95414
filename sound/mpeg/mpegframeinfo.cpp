/*
 * Turns a 32-bit frame header into the frame's layout and byte length, and holds the bitrate and
 * sampling rate tables that the decoder's own header parse also indexes. Fields are stored in
 * stages between the tests, so a refused header leaves a partly filled record. The length comes
 * last, from the formula shared with the decoder.
 */
#include "sound/mpeg/mpegframeinfo.h"

// Bitrate tables of ISO/IEC 11172-3 and 13818-3; index 0 is free format,
// index 15 invalid.
const int16_t mpegbitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

// MPEG-1, MPEG-2 and MPEG-2.5 rates by sampling index.
const int32_t mpegsamplerates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

uint16_t mpegframeinfo(uint32_t header, MPEGFRAMEINFO* info) {
    if ((header & 0xFFE00000u) != 0xFFE00000u) return 0;

    // Layer code 0 becomes 4 here, which the test below refuses before it can index the bitrate
    // table.
    info->layer = (uint8_t)(4 - ((header >> 17) & 3));
    info->crcpresent = (uint8_t)(((header >> 16) & 1) ^ 1);
    info->padding = (uint8_t)((header >> 9) & 1);
    info->modeextension = (uint8_t)((header >> 4) & 3);
    info->bitrateindex = (uint8_t)((header >> 12) & 15);
    info->mode = (uint8_t)((header >> 6) & 3);
    if (info->layer == 4 || info->bitrateindex == 15) return 0;

    info->version = (uint8_t)((header >> 19) & 3);
    info->samplingindex = (uint8_t)((header >> 10) & 3);
    if (info->samplingindex == 3) return 0;
    // Version code 1 is reserved; MPEG-2.5 (code 0) is defined for layer III only.
    if (info->version == 1 || (info->version == 0 && info->layer != 3)) return 0;

    int lsf = info->version != 3;
    info->channels = info->mode == 3 ? 1 : 2;
    info->samplerate = (uint16_t)mpegsamplerates[info->samplingindex + mpegrateoffset(info->version)];
    // Free format is refused this late so that channels and samplerate are already stored;
    // bitrate, samplesperframe and bodylength keep their old contents.
    if (info->bitrateindex == 0) return 0;

    info->bitrate = mpegbitrates[lsf][info->layer - 1][info->bitrateindex];
    info->samplesperframe = info->layer == 1 ? 384 : (info->layer == 3 && lsf) ? 576 : 1152;
    uint32_t length = mpegframelength(info->layer, (uint32_t)info->bitrate, info->samplerate, info->padding, lsf);
    // For 0xFFFB9000, MPEG-1 layer III at 128 kbit/s and 44100 Hz, the length is 417 and the
    // result 413.
    info->bodylength = (uint16_t)(length - 4);
    return info->bodylength;
}
