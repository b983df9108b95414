// The VoxPak encoder's pitch pre-search: the correlation of a subframe
// target with every candidate source in the excitation history, over
// every second sample of the subframe. Two kernels with one result: the
// plain loop and an SSE2 form that keeps several lags in one register;
// each lag's sum is accumulated in double in index order in both, so
// they agree bit for bit.
#pragma once

#include "sound/codecs/voxpak/voxpakstate.h"
#include "sound/core/simd.h"

// The pre-search takes every VP_LAGSTEP-th sample of the subframe.
enum { VP_LAGSTEP = 4 };

// c[L] = sum over n = 0, 2, ..., 106 of history[216 - L + n] * target[n],
// for L = 0..216.
typedef void (*VPLAGSEARCH)(const float history[VP_HISTORY], const float target[VP_SUBFRAME], double c[VP_MAXLAG + 1]);

void vplagsearchplain(const float history[VP_HISTORY], const float target[VP_SUBFRAME], double c[VP_MAXLAG + 1]);
#if VORAL_SSE2
void vplagsearchsse2(const float history[VP_HISTORY], const float target[VP_SUBFRAME], double c[VP_MAXLAG + 1]);
#endif

// The kernel the encoder uses: the vector one where the build has it.
extern const VPLAGSEARCH vplagsearch;
