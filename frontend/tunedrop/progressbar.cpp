#include "frontend/tunedrop/progressbar.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#ifndef _WIN32
#include <langinfo.h>
#endif

#include "support/consoletext.h"

static PROGRESSGLYPHS consoleglyphs = {"#", "."};
static int lastcells = -1;  // kept across files: one bar per run

#ifndef _WIN32
static bool isutf8(const char* codeset) {
    if (!codeset) return false;
    std::string name;
    for (const char* p = codeset; *p; p++)
        if (*p != '-') name += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
    return name == "UTF8";
}
#endif

PROGRESSGLYPHS progressglyphs(const char* codeset) {
#ifdef _WIN32
    (void)codeset;
    return {"\xDB", "\xB0"};
#else
    if (isutf8(codeset)) return {"\u2588", "\u2591"};
    return {"#", "."};
#endif
}

void progressbarinit() {
#ifdef _WIN32
    consoleglyphs = progressglyphs(nullptr);
#else
    // The user's locale is consulted only for its character set; the rest
    // of the program keeps the "C" locale.
    std::string saved = setlocale(LC_CTYPE, nullptr);
    if (setlocale(LC_CTYPE, "")) consoleglyphs = progressglyphs(nl_langinfo(CODESET));
    setlocale(LC_CTYPE, saved.c_str());
#endif
}

std::string progressline(int cells, const PROGRESSGLYPHS& glyphs) {
    std::string line = "    ";
    for (int i = 0; i < PROGRESS_CELLS; i++) line += i < cells ? glyphs.full : glyphs.empty;
    return line + "\r";
}

#ifdef _WIN32
std::wstring progresswideline(int cells) {
    std::wstring line = L"    ";
    for (int i = 0; i < PROGRESS_CELLS; i++) line += i < cells ? L'\u2588' : L'\u2591';
    return line + L"\r";
}
#endif

void progressbar(int percentage) {
    int cells = percentage >> 2;
    if (cells == lastcells) return;
#ifdef _WIN32
    // A console window may use any code page, and only the wide characters
    // show the blocks in all of them; redirected output keeps the code page
    // 437 bytes, so that a log reads as it always did.
    if (consolewritewide(stdout, progresswideline(cells))) {
        lastcells = cells;
        return;
    }
#endif
    consolewrite(stdout, progressline(cells, consoleglyphs));
    fflush(stdout);
    lastcells = cells;
}
