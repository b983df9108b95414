// Wave read and write throughput: 16-bit and 8-bit stereo.
#include "bench/moduleroundtrip.h"

int main() { return moduleroundtrip::run(VORAL_FMT_WAVE, "wave_bench.wav", {int(SREP_S16L_INT), int(SREP_U8_INT)}); }
