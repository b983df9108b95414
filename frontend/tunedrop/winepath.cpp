/*
 * Turns a drive-letter path into a host folder in two stages: the text is first split into parts
 * with ".." already applied, then the parts are looked up on disk one by one from the drive's
 * resolved root. Each lookup's result becomes the folder for the next, so path builds up in the
 * host's own spelling. hostpath is assigned only on success.
 */
#ifndef _WIN32
#include "frontend/tunedrop/winepath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

static bool sameignoringcase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

static std::string joinpath(const std::string& folder, const std::string& name) {
    return folder.size() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The entry of `folder` that `name` names: itself when it exists as
// written, else the first match in sorted order that differs only in
// letter case.
static bool findentry(const std::string& folder, const std::string& name, std::string& entry) {
    struct stat st;
    // lstat doesn't follow links, so one whose target is gone still counts as an exact match and
    // no other spelling is tried.
    if (lstat(joinpath(folder, name).c_str(), &st) == 0) {
        entry = name;
        return true;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    std::vector<std::string> matches;
    while (struct dirent* e = readdir(dir))
        if (sameignoringcase(e->d_name, name)) matches.push_back(e->d_name);
    closedir(dir);
    if (matches.empty()) return false;
    // readdir promises no order; taking the smallest in byte order makes the choice repeatable:
    // "GAMES" beats "Games".
    entry = *std::min_element(matches.begin(), matches.end());
    return true;
}

static bool isfolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool winehostfolder(const std::string& prefix, const std::string& windowspath, std::string& hostpath) {
    char letter = windowspath.size() >= 2 && windowspath[1] == ':' ? windowspath[0] : 0;
    if (letter >= 'A' && letter <= 'Z') letter += 32;
    if (letter < 'a' || letter > 'z') return false;

    std::string drive;
    std::string devices = joinpath(prefix, "dosdevices");
    if (!findentry(devices, std::string(1, letter) + ":", drive)) return false;
    char resolved[PATH_MAX];
    if (!realpath(joinpath(devices, drive).c_str(), resolved)) return false;
    std::string root = resolved;

    std::vector<std::string> parts;
    size_t start = 2;
    while (start <= windowspath.size()) {
        size_t end = windowspath.find_first_of("\\/", start);
        if (end == std::string::npos) end = windowspath.size();
        std::string part = windowspath.substr(start, end - start);
        if (part == "..") {
            // "C:\Games\..\Music" leaves just "Music", so Games need not exist; a ".." at the root
            // has no effect.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }

    std::string path = root;
    for (const std::string& part : parts) {
        std::string entry;
        if (!isfolder(path) || !findentry(path, part, entry)) return false;
        path = joinpath(path, entry);
    }
    // The loop tests a folder before looking inside it, so the last entry, or a bare root, is
    // tested here.
    if (!isfolder(path)) return false;
    hostpath = path;
    return true;
}
#endif
