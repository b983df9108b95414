// The standard direction of each track for a channel count.
#include "sound/core/voralint.h"

// In 1/65536 of a full turn: 0 is front, 0x2000 is 45 degrees right.
static const int32_t standardangles[VORAL_MAXTRACKS][VORAL_MAXTRACKS] = {
    {0},
    {0xE000, 0x2000},
    {0xD555, 0x2AAA, 0x8000},
    {0xE000, 0x2000, 0xA000, 0x6000},
};

int32_t standardtrackangle(int numchannels, int track) {
    if (numchannels < 1 || numchannels > VORAL_MAXTRACKS || track < 0 || track >= VORAL_MAXTRACKS) return 0;
    return standardangles[numchannels - 1][track];
}

void defaulttrackangles(STIMBRE* timbre) {
    if (timbre->trackangle[0] != -1) return;
    int numchannels = timbre->numchannels;
    if (numchannels < 1 || numchannels > VORAL_MAXTRACKS) return;
    for (int track = 0; track < numchannels; track++)
        timbre->trackangle[track] = standardangles[numchannels - 1][track];
}
