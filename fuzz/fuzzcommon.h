// Shared pieces of the fuzz harnesses: the input as a file in a scratch
// folder of this process, the read of every element of a file in the way
// the programs read it, checks that a success is a real one, and a guard
// on allocations out of proportion to the input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "sound/core/voral.h"

// Quiets the library's progress and standard output (libFuzzer reports on
// standard error) and makes the scratch folder. Called by every harness's
// LLVMFuzzerInitialize.
void fuzzinit();

// A path inside this process's scratch folder.
std::string fuzzpath(const char* name);

// Writes the bytes to the named scratch file and returns its path.
std::string fuzzwrite(const char* name, const uint8_t* data, size_t size);

// From here until fuzzdisarm, any single allocation above 4 MB plus 512
// bytes per input byte (plus `allowance`) aborts the run: a size taken
// from a header must be checked against what the file can hold before
// memory is asked for it.
void fuzzarm(size_t inputsize, size_t allowance = 0);
void fuzzdisarm();

// What a file read through FFmpeg (format 2) may take beyond that: its
// tracks grow with what really decodes, and a few bytes of FLAC or Opus
// can decode to many samples; no header sizes them.
const int FUZZ_FFMPEGFORMAT = 2;
const size_t FUZZ_DECODEALLOWANCE = size_t(256) << 20;

// Touches every sample of a timbre that was read, so that a buffer shorter
// than the counts claim is caught, and aborts on counts no success may
// give (tracks outside 1..4, negative lengths, no buffer for a track).
void fuzzchecktimbre(const STIMBRE& timbre);

// Opens the file as `format` (-1: identify it first, as the programs do),
// then info and read of every element (at most `maxelements`), and close.
// `rawsetup`, when given, describes the timbre before each read (the raw
// module takes representation, channels and rate from its caller).
// Returns 1 when every element opened, described and read (0 elements:
// 0).
int fuzzreadfile(const std::string& path, int format, int maxelements = 64,
                 void (*rawsetup)(STIMBRE*, const void*) = nullptr, const void* rawcontext = nullptr);

// How a raw file is to be read, and the `rawsetup` that puts it into the
// timbre (its context a FUZZRAW).
struct FUZZRAW {
    int samplerep, channels, rate;
};
void fuzzdescriberaw(STIMBRE* timbre, const void* raw);

// Reads element 0 of a file just written, as `format`: 1 with the SINFO in
// *sinfo (the caller frees it), or 0 with the last error set.
int fuzzreadback(const std::string& path, int format, void (*rawsetup)(STIMBRE*, const void*), const void* rawcontext,
                 SINFO** sinfo);

// The harness body of a reader family: the input as a file, read as each
// of the formats in turn (identification skipped, so that the reader sees
// what identification would refuse), under the allocation guard.
void fuzzreadformats(const uint8_t* data, size_t size, std::initializer_list<int> formats);

#define FUZZ_INITIALIZE                                  \
    extern "C" int LLVMFuzzerInitialize(int*, char***) { \
        fuzzinit();                                      \
        return 0;                                        \
    }
