// Buffered file object: one 8192-byte window aligned to 8192-byte file
// boundaries. Headers are read a few bytes at a time through the window;
// long runs of sample data pass whole windows straight to the caller.
#pragma once
#include <cstdint>
#include <cstdio>

enum { GFILE_WINDOW = 8192 };

struct GFILE {
    FILE* fp;
    int32_t pos;       // logical position of the next byte read or written
    int32_t size;      // logical size: length at open, or highest position written
    int32_t winbase;   // file offset of window[0], a multiple of GFILE_WINDOW
    uint8_t* cur;      // where pos falls inside the window
    uint8_t* end;      // one past the last valid byte of the window
    int32_t writable;  // 1 for gwopen, 0 for gopen
    int32_t dirty;     // the window holds bytes not yet written to fp
    uint8_t window[GFILE_WINDOW];
    // Where the runtime stream stands (-1: unknown) and whether it was last
    // read or written, so that repositioning it is skipped when it already
    // stands there for the same kind of transfer.
    int64_t streampos;
    int32_t streamdir;
    // Writes that came up short so far: gwrite results below the count
    // asked and window flushes the stream did not take whole.
    int32_t writefailures;
};

GFILE* gopen(const char* path);
GFILE* gwopen(const char* path);
// 1 when the file was closed and released and every byte written to it
// reached the stream.
int gclose(GFILE* file);
int32_t gread(GFILE* file, void* dest, int32_t count);
int32_t gwrite(GFILE* file, const void* src, int32_t count);
int gseek(GFILE* file, int32_t offset);
int32_t gtell(GFILE* file);
int32_t gsize(GFILE* file);
int32_t gwriteflush(GFILE* file);

// The count of short writes on the file so far (0 for a null file). A
// caller that did not check every byte count compares it before and after
// its work, and reports gwritefailed when it grew.
int32_t gwritefailures(GFILE* file);
extern const char* const gwritefailed;
