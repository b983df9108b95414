// The process-wide last-error text and progress callback.
#include <cstring>

#include "sound/core/voral.h"

enum { LASTERROR_BYTES = 256 };

// Holds the most recent failure; a success never clears it.
static char lasterror[LASTERROR_BYTES] = "No Error";
static VORALPROGRESS progresscallback = nullptr;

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
