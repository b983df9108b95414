/*
 * Scans a path once for its last separator, then looks for a dot only after it, so dots in folder
 * names don't count.
 */
#include "frontend/tunedrop/basename.h"

#include <cstring>

static bool isseparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == ':';
#else
    return c == '\\' || c == ':' || c == '/';
#endif
}

std::string dittybasename(const char* argument) {
    const char* start = argument;
    for (const char* p = argument; *p; p++)
        if (isseparator(*p)) start = p + 1;
    const char* dot = strchr(start, '.');
    return dot ? std::string(start, dot) : std::string(start);
}
