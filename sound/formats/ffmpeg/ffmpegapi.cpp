// Loading FFmpeg's libraries: dlopen and dlsym on Linux, LoadLibraryExW and
// GetProcAddress on Windows. The libraries stay loaded until the process
// ends: their functions are used from every conversion thread.
#include "sound/formats/ffmpeg/ffmpegapi.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

enum { NUMLIBRARIES = 4 };

#define FFMPEG_TEXT(x) #x
#define FFMPEG_NUMBER(x) FFMPEG_TEXT(x)

// The files of the major versions the headers describe, in the order
// they need each other.
#ifdef _WIN32
const char* const libraries[NUMLIBRARIES] = {
    "avutil-" FFMPEG_NUMBER(LIBAVUTIL_VERSION_MAJOR) ".dll",
    "swresample-" FFMPEG_NUMBER(LIBSWRESAMPLE_VERSION_MAJOR) ".dll",
    "avcodec-" FFMPEG_NUMBER(LIBAVCODEC_VERSION_MAJOR) ".dll",
    "avformat-" FFMPEG_NUMBER(LIBAVFORMAT_VERSION_MAJOR) ".dll",
};
#else
const char* const libraries[NUMLIBRARIES] = {
    "libavutil.so." FFMPEG_NUMBER(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." FFMPEG_NUMBER(LIBSWRESAMPLE_VERSION_MAJOR),
    "libavcodec.so." FFMPEG_NUMBER(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." FFMPEG_NUMBER(LIBAVFORMAT_VERSION_MAJOR),
};
#endif

FFMPEGAPI table;
std::once_flag once;
std::atomic<bool> loaded{false};
std::atomic<bool> started{false};
std::string folder;  // set only before the first load
char failure[512] = "";

void fail(const char* library, const char* why) {
    snprintf(failure, sizeof failure, "FFmpeg's libraries could not be loaded: %s: %s", library, why);
}

#ifdef _WIN32
using HANDLE_T = HMODULE;

// The program's own folder, with its last separator: the DLLs are shipped
// beside the programs, and no other folder is searched, so that a DLL of
// the same name elsewhere (the working folder, PATH) is never taken.
std::wstring programfolder() {
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, &path[0], DWORD(path.size()));
    if (length == 0 || length >= path.size()) return std::wstring();
    path.resize(length);
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring widen(const std::string& text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], length);
    wide.resize(size_t(length - 1));
    return wide;
}

HANDLE_T openlibrary(const char* name) {
    std::wstring directory = folder.empty() ? programfolder() : widen(folder + "\\");
    if (directory.empty()) {
        fail(name, "the program's folder is not known");
        return nullptr;
    }
    std::wstring path = directory + widen(name);
    // the altered search order looks for the DLL's own imports in its
    // folder; those are the libraries loaded before it
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        char why[64];
        snprintf(why, sizeof why, "not found beside the program (error %lu)", GetLastError());
        fail(name, why);
    }
    return module;
}

void* findfunction(HANDLE_T library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(library, name));
}

void closelibrary(HANDLE_T library) { FreeLibrary(library); }
#else
using HANDLE_T = void*;

HANDLE_T openlibrary(const char* name) {
    std::string path = folder.empty() ? std::string(name) : folder + "/" + name;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        fail(name, why ? why : "not found");
    }
    return library;
}

void* findfunction(HANDLE_T library, const char* name) { return dlsym(library, name); }

void closelibrary(HANDLE_T library) { dlclose(library); }
#endif

// Every library and every function, or nothing: a partial table is never
// left behind.
void loadall() {
    HANDLE_T handles[NUMLIBRARIES] = {};
    int opened = 0;
    for (; opened < NUMLIBRARIES; opened++)
        if (!(handles[opened] = openlibrary(libraries[opened]))) break;
    FFMPEGAPI found;
    bool complete = opened == NUMLIBRARIES;
#define FFMPEG_FIND(library, name)                                                                  \
    if (complete) {                                                                                 \
        found.name = reinterpret_cast<decltype(found.name)>(findfunction(handles[library], #name)); \
        if (!found.name) {                                                                          \
            fail(libraries[library], "it has no function " #name);                                  \
            complete = false;                                                                       \
        }                                                                                           \
    }
    FFMPEG_FUNCTIONS(FFMPEG_FIND)
#undef FFMPEG_FIND
    if (!complete) {
        while (opened > 0) closelibrary(handles[--opened]);
        return;
    }
    table = found;
    loaded.store(true, std::memory_order_release);
}

}  // namespace

const FFMPEGAPI& ffmpegfunctions() { return table; }

bool ffmpegload() {
    started.store(true);
    std::call_once(once, loadall);
    return loaded.load(std::memory_order_acquire);
}

bool ffmpegloaded() { return loaded.load(std::memory_order_acquire); }

const char* ffmpegloadfailure() { return started.load() && !loaded.load() ? failure : ""; }

bool ffmpeglibraryfolder(const char* path) {
    if (started.load()) return false;
    folder = path ? path : "";
    return true;
}
