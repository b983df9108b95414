#include "support/diagnostics.h"

#include <cstdarg>
#include <cstdio>

namespace {
thread_local GDIAGNOSTICSINK threadsink = nullptr;
thread_local void* threadcontext = nullptr;
}  // namespace

void gdiagnostic(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (!threadsink) {
        vprintf(format, args);
    } else {
        // the diagnostics are short lines with at most a path in them
        char text[1024];
        vsnprintf(text, sizeof text, format, args);
        threadsink(threadcontext, text);
    }
    va_end(args);
}

void gsetdiagnosticsink(GDIAGNOSTICSINK sink, void* context) {
    threadsink = sink;
    threadcontext = context;
}
