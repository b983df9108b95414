#include "frontend/tunedrop/outputpath.h"

#include "frontend/tunedrop/basename.h"

// The path's length in the characters the limit counts: UTF-16 units on
// Windows, whose wide calls take the path, bytes elsewhere.
static size_t pathlength(const std::string& path) {
#ifdef _WIN32
    size_t units = 0;
    for (unsigned char c : path)
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    return units;
#else
    return path.size();
#endif
}

bool dittyoutputpath(const std::string& folderprefix, const char* argument, std::string& path) {
    std::string candidate = folderprefix + dittybasename(argument) + ".asf";
    if (pathlength(candidate) > DITTYPATH_MAX) {
        path.clear();
        return false;
    }
    path = candidate;
    return true;
}
