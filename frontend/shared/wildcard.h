// Wildcard expansion of the command line. On Windows the program, not the
// shell, expands wildcards: the arguments are split from the raw command
// line and every unquoted argument with '*' or '?' is replaced by the names
// it matches. Elsewhere the shell has done this already.
#pragma once
#include <string>
#include <vector>

struct COMMANDARG {
    std::wstring text;  // the argument with its quotes and escapes removed
    bool quoted;        // typed with at least one quote: never expanded
};

// Splits a command line as the Windows C runtime does. The program's name
// ends at the first blank, or is everything between its quotes; in the
// arguments that follow, blanks outside quotes separate, "" inside quotes is
// one quote, and backslashes are literal except before a quote, where each
// pair gives one backslash and an odd one makes the quote literal.
std::vector<COMMANDARG> splitcommandline(const std::wstring& line);

// An argument to expand: not quoted, with '*' or '?' in it.
bool iswildcard(const COMMANDARG& arg);

// The part of a pattern up to and including its last '\', '/' or ':'.
std::wstring wildcarddirectory(const std::wstring& pattern);

// Sorts names in case-insensitive order (lower-case folding; names equal
// but for case in their usual order).
void sortwildcardmatches(std::vector<std::wstring>& names);

#ifdef _WIN32
// The entries `pattern` matches other than "." and "..", each with the
// pattern's directory part, sorted; the pattern itself when nothing matches.
std::vector<std::wstring> expandwildcard(const std::wstring& pattern);

// The whole command line split and expanded, the program's name first.
std::vector<std::wstring> expandcommandline(const std::wstring& line);
#endif

// Replaces argc and argv with the expanded arguments of this process's
// command line on Windows, in UTF-8 like every name in the program (the
// file layer hands them to the system's wide calls); does nothing
// elsewhere. Call first in main.
void expandarguments(int& argc, char**& argv);
