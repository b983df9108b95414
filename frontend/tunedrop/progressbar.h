// The progress bar the library's long operations draw on standard output:
// four spaces, 25 cells and a carriage return, so the next line overwrites it.
#pragma once
#include <string>

enum { PROGRESS_CELLS = 25 };

struct PROGRESSGLYPHS {
    const char* full;
    const char* empty;
};

// The block characters of the console: code page 437's full block and
// light shade on Windows; the same characters in UTF-8 when the character
// set `codeset` (as nl_langinfo names it) is UTF-8; '#' and '.' otherwise.
PROGRESSGLYPHS progressglyphs(const char* codeset);

// Chooses the glyphs for this process's console (on Windows: wide
// characters when standard output is a console window, code page 437
// bytes when it is redirected). Call once at start-up.
void progressbarinit();

// One drawing of the bar with `cells` (0..25) full cells.
std::string progressline(int cells, const PROGRESSGLYPHS& glyphs);

#ifdef _WIN32
// The same drawing for a console window, in wide characters: U+2588 and
// U+2591, the characters of the code page 437 bytes.
std::wstring progresswideline(int cells);
#endif

// The library's progress callback: redraws the bar when the number of full
// cells (percentage / 4) differs from the last drawing of the run.
void progressbar(int percentage);
