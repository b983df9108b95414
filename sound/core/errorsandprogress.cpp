// The last-error text and the progress callback. Both belong to the thread
// that calls the library, so that conversions running side by side each
// keep their own failure text and draw their own progress; a program with
// one thread sees them as single values.
#include <cstring>

#include "sound/core/voral.h"

enum { LASTERROR_BYTES = 256 };

// Holds the most recent failure of this thread; a success never clears it.
static thread_local char lasterror[LASTERROR_BYTES] = "No Error";
static thread_local VORALPROGRESS progresscallback = nullptr;

void VORAL_reporterror(const char* text) {
    if (!text) text = "";
    size_t length = strnlen(text, LASTERROR_BYTES - 1);
    memcpy(lasterror, text, length);
    lasterror[length] = '\0';
}

const char* VORAL_lasterror(void) { return lasterror; }

void VORAL_setprogress(VORALPROGRESS callback) { progresscallback = callback; }

void VORAL_progress(int percentage) {
    if (progresscallback) progresscallback(percentage);
}
