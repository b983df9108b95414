// Text for the user on standard output and standard error. The program's
// text, names included, is UTF-8. A Windows console window is written in
// wide characters, so that every name shows as typed whatever the
// console's code page; into a pipe or a file, and on every other system,
// the bytes go out unchanged.
#pragma once
#include <cstdio>
#include <string>

#ifdef _WIN32
#define CONSOLETEXT_FORMAT(index, first) __attribute__((format(__MINGW_PRINTF_FORMAT, index, first)))
#else
#define CONSOLETEXT_FORMAT(index, first) __attribute__((format(printf, index, first)))
#endif

void consolewrite(FILE* stream, const std::string& text);

// printf and fprintf through consolewrite.
int consoleprintf(const char* format, ...) CONSOLETEXT_FORMAT(1, 2);
int consolefprintf(FILE* stream, const char* format, ...) CONSOLETEXT_FORMAT(2, 3);

#ifdef _WIN32
// Writes `text` to the console window `stream` shows, after what the stream
// has buffered. False, with nothing written, when the stream is no console.
bool consolewritewide(FILE* stream, const std::wstring& text);
#endif
