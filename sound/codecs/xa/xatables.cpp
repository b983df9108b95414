#include "sound/codecs/xa/xatables.h"

// The rows keep the layout of the tables they come from.
// clang-format off

// The CD-ROM XA ADPCM filters (0, 0), (60, 0), (115, -52), (98, -55) in
// 1/64 units, scaled to 1/256.
const int32_t qvxacoef[ADPCM_XAFILTERS][2] = {
    {0, 0},
    {240, 0},
    {460, -208},
    {392, -220},
};

// The same filters plus the VAG-only (122, -60), scaled to 1/65536.
const int32_t vagcoef[ADPCM_VAGFILTERS][2] = {
    {0, 0},
    {61440, 0},
    {117760, -53248},
    {100352, -56320},
    {124928, -61440},
};

// -K0/64 and -K1/64; every value is exact in single precision.
const float adpcmencodefilter[ADPCM_VAGFILTERS][2] = {
    {0.0f, 0.0f},
    {-0.9375f, 0.0f},
    {-1.796875f, 0.8125f},
    {-1.53125f, 0.859375f},
    {-1.90625f, 0.9375f},
};
