/*
 * Turns the raw Windows command line into an argument list in which wildcards are replaced by the
 * names they match. expandarguments fetches the line for expandcommandline, which has
 * splitcommandline cut it into COMMANDARGs and sends those that iswildcard accepts through
 * expandwildcard. The quoted flag set while splitting is what later keeps an argument from being
 * expanded. The splitting and sorting compile on every system, the directory search only on
 * Windows.
 */
#include "frontend/shared/wildcard.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>

#include "support/widepath.h"

// The C runtime's own expansion stays off: it would expand quoted
// arguments too (as Wine's runtime does), and ours is the only one.
extern "C" {
int _dowildcard = 0;
}
#endif

static bool isspaceortab(wchar_t c) { return c == L' ' || c == L'\t'; }

// The program's name: quotes group, backslashes are plain characters.
static size_t splitprogramname(const std::wstring& line, COMMANDARG& name) {
    bool inquotes = false;
    size_t i = 0;
    for (; i < line.size() && (inquotes || !isspaceortab(line[i])); i++) {
        if (line[i] == L'"') {
            inquotes = !inquotes;
            name.quoted = true;
        } else {
            name.text += line[i];
        }
    }
    return i;
}

// One argument from position i; returns the position after it.
static size_t splitargument(const std::wstring& line, size_t i, COMMANDARG& arg) {
    bool inquotes = false;
    while (i < line.size() && (inquotes || !isspaceortab(line[i]))) {
        wchar_t c = line[i];
        if (c == L'\\') {
            size_t run = 0;
            while (i < line.size() && line[i] == L'\\') {
                run++;
                i++;
            }
            if (i < line.size() && line[i] == L'"') {
                // Three backslashes and a quote give one backslash and a literal quote. After two,
                // the quote stays unread, and the next pass lets it open or close quoting.
                arg.text.append(run / 2, L'\\');
                if (run % 2) {
                    arg.text += L'"';
                    i++;
                }
            } else {
                arg.text.append(run, L'\\');
            }
        } else if (c == L'"') {
            arg.quoted = true;
            // "a""b" gives a"b: the doubled quote adds one character and quoting stays on.
            if (inquotes && i + 1 < line.size() && line[i + 1] == L'"') {
                arg.text += L'"';
                i += 2;
            } else {
                inquotes = !inquotes;
                i++;
            }
        } else {
            arg.text += c;
            i++;
        }
    }
    return i;
}

std::vector<COMMANDARG> splitcommandline(const std::wstring& line) {
    std::vector<COMMANDARG> args(1, COMMANDARG{L"", false});
    size_t i = splitprogramname(line, args[0]);
    for (;;) {
        while (i < line.size() && isspaceortab(line[i])) i++;
        if (i >= line.size()) break;
        // Added before it is parsed, so a bare "" still yields an empty argument.
        args.push_back(COMMANDARG{L"", false});
        i = splitargument(line, i, args.back());
    }
    return args;
}

bool iswildcard(const COMMANDARG& arg) { return !arg.quoted && arg.text.find_first_of(L"*?") != std::wstring::npos; }

std::wstring wildcarddirectory(const std::wstring& pattern) {
    size_t cut = pattern.find_last_of(L"\\/:");
    return cut == std::wstring::npos ? L"" : pattern.substr(0, cut + 1);
}

static std::wstring foldcase(const std::wstring& name) {
    std::wstring folded = name;
    for (wchar_t& c : folded)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
#ifdef _WIN32
    // letters beyond ASCII fold by the system's own table
    int length = static_cast<int>(name.size());
    // Maps from the untouched name, not from the ASCII folding above. The call rejects a zero
    // length, hence the test.
    if (length > 0) LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, name.data(), length, &folded[0], length);
#endif
    return folded;
}

void sortwildcardmatches(std::vector<std::wstring>& names) {
    std::vector<std::pair<std::wstring, std::wstring>> keyed;
    // The folded name leads each pair and the original breaks ties: A.wav and a.wav share a key,
    // and A.wav comes first.
    for (const std::wstring& name : names) keyed.emplace_back(foldcase(name), name);
    std::sort(keyed.begin(), keyed.end());
    for (size_t i = 0; i < names.size(); i++) names[i] = keyed[i].second;
}

#ifdef _WIN32
std::vector<std::wstring> expandwildcard(const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") names.push_back(name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // Also covers a search that could not start: the pattern is passed on as typed instead of
    // vanishing from the arguments.
    if (names.empty()) return {pattern};
    sortwildcardmatches(names);
    std::wstring directory = wildcarddirectory(pattern);
    // The search reports bare names, so the pattern's directory goes back in front of each.
    for (std::wstring& name : names) name = directory + name;
    return names;
}

std::vector<std::wstring> expandcommandline(const std::wstring& line) {
    std::vector<std::wstring> expanded;
    for (const COMMANDARG& arg : splitcommandline(line)) {
        // The list is empty only for the program's name, which is therefore never expanded.
        if (expanded.empty() || !iswildcard(arg)) {
            expanded.push_back(arg.text);
            continue;
        }
        std::vector<std::wstring> matches = expandwildcard(arg.text);
        expanded.insert(expanded.end(), matches.begin(), matches.end());
    }
    return expanded;
}
#endif

void expandarguments(int& argc, char**& argv) {
#ifdef _WIN32
    // Static, because argv points into both vectors after this function returns.
    static std::vector<std::string> storage;
    static std::vector<char*> pointers;
    for (const std::wstring& arg : expandcommandline(GetCommandLineW())) storage.push_back(widetoutf8(arg));
    // Pointers are taken only once storage is complete, since a growing vector moves its strings.
    for (std::string& arg : storage) pointers.push_back(&arg[0]);
    pointers.push_back(nullptr);
    argc = static_cast<int>(storage.size());
    argv = pointers.data();
#else
    (void)argc;
    (void)argv;
#endif
}
