// The ditty folder inside the Wine prefix the game runs in.
#ifndef _WIN32
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "frontend/tunedrop/gamefolder.h"
#include "frontend/tunedrop/winepath.h"
#include "frontend/tunedrop/winereg.h"

// The registry value is read into 128 bytes on Windows, its terminating
// zero included; a longer value is not used at all.
enum { GAMEDIRECTORY_MAX = 127 };

static std::string wineprefix() {
    const char* prefix = getenv("WINEPREFIX");
    if (prefix && *prefix) return prefix;
    const char* home = getenv("HOME");
    if (home && *home) return std::string(home) + "/.wine";
    return "";
}

// The game directory as the installer recorded it, a Windows path.
static bool gamedirectory(const std::string& regtext, std::string& directory) {
    // the game is a 32-bit program: a 64-bit prefix keeps its key below
    // Wow6432Node, a 32-bit prefix at the plain place
    static const char* const keys[] = {"Software\\Wow6432Node\\QV GAMES\\KORVA 2000", "Software\\QV GAMES\\KORVA 2000"};
    for (const char* key : keys) {
        std::u16string value;
        if (!winereadstring(regtext, key, "Game Directory", value) || value.size() > GAMEDIRECTORY_MAX) continue;
        // the program sees the value only up to its first zero
        value = value.substr(0, value.find(u'\0'));
        return utf16toutf8(value, directory);
    }
    return false;
}

std::string dittyfolderprefix() {
    std::string prefix = wineprefix();
    if (prefix.empty()) return "";
    std::ifstream in(prefix + "/system.reg", std::ios::binary);
    if (!in) return "";
    // one read of the whole file: a prefix's system.reg runs to megabytes
    std::string regtext;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) {
        regtext.resize(static_cast<size_t>(size));
        in.read(&regtext[0], size);
        regtext.resize(static_cast<size_t>(in.gcount()));
    }

    std::string directory, folder;
    if (!gamedirectory(regtext, directory) || directory.empty()) return "";
    if (!winehostfolder(prefix, directory + "\\User\\Ditties", folder)) return "";
    return folder + "/";
}
#endif
