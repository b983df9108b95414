// The VoxPak encoder's filter kernel, plain form: part of the synthesis
// filter's sum for two candidate outputs side by side (see
// voxpakfilterpair_sse2.h for the vector form, with the same results).
#pragma once
#include "sound/codecs/voxpak/voxpakstate.h"
#include "sound/core/simd.h"

namespace plain {
namespace {

// out[l] = sum over j = 11 down to 1 of a[j] * y[-2 j + l], l = 0, 1: the
// filter's sum over all but the latest output for two interleaved output
// sequences, y pointing at the pair one past the latest.
VORAL_KERNEL_INLINE void vpolderpair(const double a[VP_ORDER], const double* y, double out[2]) {
    for (int l = 0; l < 2; l++) {
        double sum = 0.0;
        for (int j = VP_ORDER - 1; j >= 1; j--) sum += a[j] * y[-2 * j + l];
        out[l] = sum;
    }
}

}  // namespace
}  // namespace plain
