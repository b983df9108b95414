#include "frontend/tunedrop/outputpath.h"

#include "frontend/tunedrop/basename.h"

bool dittyoutputpath(const std::string& folderprefix, const char* argument, std::string& path) {
    std::string candidate = folderprefix + dittybasename(argument) + ".asf";
    if (candidate.size() > DITTYPATH_MAX) {
        path.clear();
        return false;
    }
    path = candidate;
    return true;
}
