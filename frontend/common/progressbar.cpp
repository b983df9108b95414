/*
 * Draws a one-line progress bar on standard output, redrawn in place because each line ends in a
 * carriage return. progressbarinit picks the glyphs once from the console's character set, and
 * progressbar then prints only when the number of filled cells changes. Without the init call the
 * bar uses plain ASCII.
 */
#include "frontend/common/progressbar.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#ifndef _WIN32
#include <langinfo.h>
#endif

static PROGRESSGLYPHS consoleglyphs = {"#", "."};
static int lastcells = -1;  // kept across files: one bar per run

static bool isutf8(const char* codeset)
{
    if (!codeset)
        return false;
    // Hyphens are dropped and letters raised, so "utf-8" and "UTF8" both match.
    std::string name;
    for (const char* p = codeset; *p; p++)
        if (*p != '-')
            name += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
    return name == "UTF8";
}

PROGRESSGLYPHS progressglyphs(const char* codeset)
{
#ifdef _WIN32
    (void)codeset;
    return {"\xDB", "\xB0"};
#else
    if (isutf8(codeset))
        return {"\u2588", "\u2591"};
    return {"#", "."};
#endif
}

void progressbarinit()
{
#ifdef _WIN32
    consoleglyphs = progressglyphs(nullptr);
#else
    // The user's locale is consulted only for its character set; the rest
    // of the program keeps the "C" locale.
    std::string saved = setlocale(LC_CTYPE, nullptr);
    if (setlocale(LC_CTYPE, ""))
        consoleglyphs = progressglyphs(nl_langinfo(CODESET));
    setlocale(LC_CTYPE, saved.c_str());
#endif
}

std::string progressline(int cells, const PROGRESSGLYPHS& glyphs)
{
    std::string line = "    ";
    for (int i = 0; i < PROGRESS_CELLS; i++)
        line += i < cells ? glyphs.full : glyphs.empty;
    return line + "\r";
}

void progressbar(int percentage)
{
    // One cell stands for four percent: 50 gives 12, and 51 still gives 12 and prints nothing.
    int cells = percentage >> 2;
    if (cells == lastcells)
        return;
    fputs(progressline(cells, consoleglyphs).c_str(), stdout);
    fflush(stdout);
    lastcells = cells;
}
