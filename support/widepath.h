// File names are UTF-8 everywhere in the program. On Windows they cross to
// the system's wide (UTF-16) calls here, so that a name opens whatever the
// ANSI code page holds; elsewhere the bytes pass to the system unchanged.
#pragma once
#include <cstdio>
#include <string>

// fopen of a UTF-8 path.
FILE* pathopen(const char* path, const char* mode);

// The stat mode bits of what `path` names (S_ISDIR, S_IWUSR and the rest
// apply); false when nothing is there.
bool pathmode(const char* path, unsigned& mode);

// remove() of a UTF-8 path; 0 on success.
int pathremove(const char* path);

#ifdef _WIN32
// UTF-8 to UTF-16 and back, for the system's wide calls.
std::wstring utf8towide(const std::string& text);
std::string widetoutf8(const std::wstring& text);
#endif
