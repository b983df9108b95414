// The tunedrop conversion of one file as the program runs it: the bytes as
// a file in a scratch folder, converted into a ditty beside it (a Wine
// prefix without the game sends it to the current folder). The reverb
// and the crop switch come from the input's length; the crop (one length
// in 256: it pads the sound to 140 seconds, a size no file bounds, at
// rates up to 768 kHz) is rare so that the runs stay quick.
// A success must leave a ditty that reads back; a failure must leave
// nothing behind.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "frontend/tunedrop/importditty.h"
#include "fuzz/fuzzcommon.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzinit();
    std::string folder = fuzzpath("tunedrop");
    std::filesystem::create_directory(folder);
    if (chdir(folder.c_str()) != 0) abort();
    setenv("WINEPREFIX", folder.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input = fuzzwrite("tunedrop/input", data, size);
    DITTYSETTINGS settings = {size % 256 == 1, int(size % 128)};
    // the crop pads a track to 140 seconds, which at 768 kHz is 215 MB
    fuzzarm(size, settings.crop ? 768000 * 140 * 2 : 0);
    int converted = importditty("input", settings);
    fuzzdisarm();
    int left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        if (name == "input") continue;
        if (name != "input.asf" || !converted) {
            fprintf(stderr, "the conversion (%s) left %s behind\n", converted ? "done" : "failed", name.c_str());
            abort();
        }
        ++left;
    }
    if (converted && left != 1) {
        fprintf(stderr, "the conversion succeeded without a ditty\n");
        abort();
    }
    if (converted) {
        if (!fuzzreadfile("input.asf", VORAL_FMT_PCSTREAM)) {
            fprintf(stderr, "the ditty written does not read back: %s\n", VORAL_lasterror());
            abort();
        }
        std::filesystem::remove("input.asf");
    }
    return 0;
}
