// Prints sound/core/lowpasswing.cpp, the resampler's lowpass tables, from
// the design in lowpassdesign.h:
//   g++ -O2 -I. scripts/makelowpasswing.cpp -o makelowpasswing
//   ./makelowpasswing > sound/core/lowpasswing.cpp
#include <cstdio>

#include "scripts/lowpassdesign.h"

namespace {

void printtable(const char* name, const int* values) {
    printf("\nconst int16_t %s[LOWPASSWINGLENGTH] = {\n", name);
    for (int i = 0; i < lowpassdesign::ENTRIES; i += 12) {
        printf("   ");
        for (int j = i; j < i + 12 && j < lowpassdesign::ENTRIES; j++) printf(" %d,", values[j]);
        printf("\n");
    }
    printf("};\n");
}

}  // namespace

int main() {
    static int wing[lowpassdesign::ENTRIES], delta[lowpassdesign::ENTRIES];
    for (int i = 0; i < lowpassdesign::ENTRIES; i++) wing[i] = lowpassdesign::entry(i);
    for (int i = 0; i + 1 < lowpassdesign::ENTRIES; i++) delta[i] = wing[i + 1] - wing[i];
    delta[lowpassdesign::ENTRIES - 1] = 0;
    printf(
        "// The resampler's lowpass prototype: one wing of a windowed sinc, cutoff\n"
        "// 0.90 of Nyquist, 256 entries per sample spacing, Kaiser window (beta 9)\n"
        "// over entries 0..8191, entry 0 = 32767. Made by scripts/makelowpasswing.cpp\n"
        "// from scripts/lowpassdesign.h; do not edit by hand.\n"
        "#include \"sound/core/resample.h\"\n");
    printtable("lowpasswing", wing);
    printf(
        "\n// lowpassdelta[i] = lowpasswing[i + 1] - lowpasswing[i], the last entry 0:\n"
        "// the slope for interpolating between entries.\n");
    printtable("lowpassdelta", delta);
    return 0;
}
