// The ditty folder inside the Wine prefix the game runs in.
#ifndef _WIN32
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>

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

// The game directory of one system.reg, kept for the rest of the run: a
// real prefix's file runs to megabytes and takes about a millisecond to
// search, once for every file named on the command line otherwise.
struct REGISTRYANSWER {
    std::string path;
    struct stat identity;
    bool trusted;  // the file was last changed before it was read
    bool found;
    std::string directory;
};

static int systemregreads = 0;
// Conversions side by side look the folder up at once: one of them reads
// the file, the others take its answer.
static std::mutex registrylock;

int winesystemregreads() {
    std::lock_guard<std::mutex> hold(registrylock);
    return systemregreads;
}

static bool sameidentity(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The moment, in the clock the file system stamps files with, before a read.
static struct timespec filestampnow() {
    struct timespec now = {};
#ifdef CLOCK_REALTIME_COARSE
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
#else
    now.tv_sec = time(nullptr) - 1;  // whole seconds: a file changed within the last may change unseen
#endif
    return now;
}

static bool stampedbefore(const struct timespec& stamp, const struct timespec& moment) {
    return stamp.tv_sec < moment.tv_sec || (stamp.tv_sec == moment.tv_sec && stamp.tv_nsec < moment.tv_nsec);
}

static bool registrygamedirectory(const std::string& path, std::string& directory) {
    std::lock_guard<std::mutex> hold(registrylock);
    static REGISTRYANSWER kept;
    struct stat identity;
    if (stat(path.c_str(), &identity) != 0) return false;
    if (kept.trusted && kept.path == path && sameidentity(kept.identity, identity)) {
        directory = kept.directory;
        return kept.found;
    }
    struct timespec before = filestampnow();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    systemregreads++;
    // one read of the whole file
    std::string regtext;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) {
        regtext.resize(static_cast<size_t>(size));
        in.read(&regtext[0], size);
        regtext.resize(static_cast<size_t>(in.gcount()));
    }
    kept.found = gamedirectory(regtext, kept.directory);
    kept.path = path;
    kept.identity = identity;
    // a change within the clock tick of the read could leave every stamp as
    // it was: such a file is read again next time
    struct stat after;
    kept.trusted = stat(path.c_str(), &after) == 0 && sameidentity(identity, after) &&
                   stampedbefore(identity.st_mtim, before) && stampedbefore(identity.st_ctim, before);
    directory = kept.directory;
    return kept.found;
}

std::string dittyfolderprefix() {
    std::string prefix = wineprefix();
    if (prefix.empty()) return "";
    std::string directory, folder;
    if (!registrygamedirectory(prefix + "/system.reg", directory) || directory.empty()) return "";
    if (!winehostfolder(prefix, directory + "\\User\\Ditties", folder)) return "";
    return folder + "/";
}
#endif
