/*
 * Each path call has two bodies chosen at build time: on Windows the path and the mode string go
 * through utf8towide to the runtime's wide functions, elsewhere they reach fopen, stat and remove
 * as given.
 */
#include "support/widepath.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#endif

#ifdef _WIN32
std::wstring utf8towide(const std::string& text) {
    if (text.empty()) return L"";
    int length = static_cast<int>(text.size());
    // The first call has no buffer and only measures. Because the length is passed explicitly, no
    // terminator is counted or written, so the string holds exactly `units` characters.
    int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (units <= 0) return L"";
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, &wide[0], units);
    return wide;
}

std::string widetoutf8(const std::wstring& text) {
    if (text.empty()) return "";
    int length = static_cast<int>(text.size());
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return "";
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, &utf8[0], bytes, nullptr, nullptr);
    return utf8;
}

FILE* pathopen(const char* path, const char* mode) {
    return _wfopen(utf8towide(path).c_str(), utf8towide(mode).c_str());
}

bool pathmode(const char* path, unsigned& mode) {
    struct _stat64 st;
    // On failure this returns before the assignment, so the caller's mode keeps its old value.
    if (_wstat64(utf8towide(path).c_str(), &st) != 0) return false;
    mode = st.st_mode;
    return true;
}

int pathremove(const char* path) { return _wremove(utf8towide(path).c_str()); }
#else
FILE* pathopen(const char* path, const char* mode) { return fopen(path, mode); }

bool pathmode(const char* path, unsigned& mode) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    mode = st.st_mode;
    return true;
}

int pathremove(const char* path) { return remove(path); }
#endif
