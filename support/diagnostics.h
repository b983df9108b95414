// The support layer's fixed diagnostics ("galloc - ...", "gwopen - ...").
// They go to standard output, unless the calling thread has routed them
// elsewhere: a conversion that runs beside others keeps its lines with the
// rest of its own output, to be printed in its turn.
#pragma once

// printf-style; the text is printed (or handed to the thread's sink) whole.
void gdiagnostic(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Sends this thread's diagnostics to sink(context, text); null restores
// standard output.
typedef void (*GDIAGNOSTICSINK)(void* context, const char* text);
void gsetdiagnosticsink(GDIAGNOSTICSINK sink, void* context);
