#include "support/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "support/consoletext.h"

namespace {
thread_local GDIAGNOSTICSINK threadsink = nullptr;
thread_local void* threadcontext = nullptr;
}  // namespace

void gdiagnostic(const char* format, ...) {
    // the diagnostics are short lines with at most a path in them
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (threadsink)
        threadsink(threadcontext, text);
    else
        consolewrite(stdout, text);
}

void gsetdiagnosticsink(GDIAGNOSTICSINK sink, void* context) {
    threadsink = sink;
    threadcontext = context;
}
