// Values from a Wine registry file (the prefix's system.reg). The file is
// text: a section "[key] time" per key, then one line per value,
// "name"="string" or "name"=str(2):"string" for strings. Names and strings
// are written with escapes: \\ and \" for themselves, the C escapes, octal
// \ooo, and \xhhhh for a UTF-16 unit outside ASCII.
#pragma once
#include <string>

// The string value `name` of `key` (written with single backslashes and
// relative to the file's root, as in "Software\QV GAMES\KORVA 2000"); key
// and value names match regardless of ASCII letter case. Only plain strings
// and str(2): strings count (the latter unexpanded, as the registry hands
// it out). True with the decoded UTF-16 units in `value`.
bool winereadstring(const std::string& regtext, const std::string& key, const std::string& name, std::u16string& value);

// Decodes the escaped text from `pos` up to the first unescaped `endchar`
// and leaves `pos` just after it. False when the text ends first.
bool wineunescape(const std::string& text, size_t& pos, char endchar, std::u16string& out);

// UTF-16 units to UTF-8, the encoding of host file names. False for a
// lone surrogate, which names no character.
bool utf16toutf8(const std::u16string& units, std::string& out);
