/*
 * Lets a file be written under a temporary name and put in place only when it is complete. The
 * caller checks the target with stagedtargetallowed, gets an empty temporary from stagedcreate,
 * fills it, and ends with stagedcommit or stageddiscard. Until the commit, the target keeps its
 * old content.
 */
#include "frontend/shared/stagedoutput.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "support/diagnostics.h"
#include "support/widepath.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

bool stagedtargetallowed(const std::string& target) {
    unsigned mode;
    // No mode means there is nothing at the target to protect, so it is allowed.
    if (!pathmode(target.c_str(), mode)) return true;
    if (S_ISREG(mode) && (mode & S_IRUSR) && !(mode & S_IWUSR)) {
        gdiagnostic("gwopen - ATTEMPT TO OPEN READONLY FILE FOR WRITING (%s)\n", target.c_str());
        return false;
    }
    if (S_ISDIR(mode)) {
        gdiagnostic("gwopen - ATTEMPT TO OPEN DIRECTORY FOR WRITING (%s)\n", target.c_str());
        return false;
    }
    return true;
}

// Keeps the separator: "music/a.wav" gives "music/", and "a.wav" gives an empty string, which
// leaves the temporary in the current folder.
static std::string folderof(const std::string& target) {
#ifdef _WIN32
    size_t cut = target.find_last_of("\\/:");
#else
    size_t cut = target.find_last_of('/');
#endif
    return cut == std::string::npos ? "" : target.substr(0, cut + 1);
}

#ifdef _WIN32
static unsigned long processid() { return GetCurrentProcessId(); }

static bool createnew(const std::string& path, const std::string&) {
    HANDLE h =
        CreateFileW(utf8towide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}
#else
static unsigned long processid() { return static_cast<unsigned long>(getpid()); }

static bool createnew(const std::string& path, const std::string& target) {
    // O_EXCL makes the call fail if the name exists, so another file is never reused or emptied.
    int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
    if (fd < 0) return false;
    // a replaced ditty keeps the permissions it had
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
    close(fd);
    return true;
}
#endif

bool stagedcreate(const std::string& target, std::string& temporary) {
    std::string folder = folderof(target);
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string name = folder + ".tunedrop-" + std::to_string(processid()) + "-" + std::to_string(attempt) + ".tmp";
        if (createnew(name, target)) {
            temporary = name;
            return true;
        }
        unsigned mode;
        // If the name exists, it was a clash and the next number is tried, up to 100 in all.
        if (!pathmode(name.c_str(), mode)) return false;  // not a name clash: the folder refuses new files
    }
    return false;
}

bool stagedcommit(const std::string& temporary, const std::string& target) {
#ifdef _WIN32
    return MoveFileExW(utf8towide(temporary).c_str(), utf8towide(target).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    // Both names lie in one folder, so the rename stays within a file system and replaces the
    // target in one step.
    return rename(temporary.c_str(), target.c_str()) == 0;
#endif
}

void stageddiscard(const std::string& temporary) { pathremove(temporary.c_str()); }
