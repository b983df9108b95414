// The path a ditty is written to.
#pragma once
#include <string>

// The original program built the path in a buffer of 260 characters; a
// longer path is refused instead of being cut short.
enum { DITTYPATH_MAX = 259 };

// Puts `folderprefix` (the ditty folder with its trailing separator, or ""
// for the current folder), the argument's base name and ".asf" into
// `path`. Returns false, leaving `path` empty, when the result would be
// longer than DITTYPATH_MAX characters (UTF-16 units on Windows, bytes
// elsewhere).
bool dittyoutputpath(const std::string& folderprefix, const char* argument, std::string& path);
