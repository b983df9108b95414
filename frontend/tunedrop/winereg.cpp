#include "frontend/tunedrop/winereg.h"

#include <cstdint>

static int hexdigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static bool isoctal(char c) { return c >= '0' && c <= '7'; }

// Decodes the unit at text[p] (an escape or one byte) and moves p past it.
static char16_t unescapeunit(const std::string& text, size_t& p) {
    char c = text[p++];
    if (c != '\\' || p >= text.size()) {
        // Wine reads the file's bytes as they are, one unit each
        return static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    c = text[p++];
    switch (c) {
    case 'a': return u'\a';
    case 'b': return u'\b';
    case 'e': return char16_t(27);
    case 'f': return u'\f';
    case 'n': return u'\n';
    case 'r': return u'\r';
    case 't': return u'\t';
    case 'v': return u'\v';
    case 'x': {
        if (p >= text.size() || hexdigit(text[p]) < 0) return u'x';
        unsigned unit = 0;
        for (int n = 0; n < 4 && p < text.size() && hexdigit(text[p]) >= 0; n++) unit = unit * 16 + hexdigit(text[p++]);
        return static_cast<char16_t>(unit);
    }
    default:
        if (isoctal(c)) {
            unsigned unit = c - '0';
            for (int n = 0; n < 2 && p < text.size() && isoctal(text[p]); n++) unit = unit * 8 + (text[p++] - '0');
            return static_cast<char16_t>(unit);
        }
        // \\, \" and any other escaped character stand for themselves
        return static_cast<char16_t>(static_cast<unsigned char>(c));
    }
}

bool wineunescape(const std::string& text, size_t& pos, char endchar, std::u16string& out) {
    out.clear();
    size_t p = pos;
    while (p < text.size() && text[p] != endchar) out += unescapeunit(text, p);
    if (p >= text.size()) return false;
    pos = p + 1;
    return true;
}

static char16_t foldcase(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

static bool sameignoringcase(const std::u16string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (foldcase(a[i]) != foldcase(static_cast<char16_t>(static_cast<unsigned char>(b[i])))) return false;
    return true;
}

// Whether the escaped text from `pos` up to the first unescaped `endchar`
// names `expected`, ignoring ASCII case. Stops at the first unit that
// differs: most of a prefix's thousands of keys differ early.
static bool escapedequals(const std::string& text, size_t pos, char endchar, const std::string& expected) {
    size_t p = pos, matched = 0;
    while (p < text.size() && text[p] != endchar) {
        char16_t unit = unescapeunit(text, p);
        if (matched >= expected.size() ||
            foldcase(unit) != foldcase(static_cast<char16_t>(static_cast<unsigned char>(expected[matched]))))
            return false;
        matched++;
    }
    return p < text.size() && matched == expected.size();
}

// The string of one value line after its '=', if it is a string at all.
static bool parsestringdata(const std::string& line, size_t pos, std::u16string& value) {
    static const std::string expandable = "str(2):";
    if (line.compare(pos, expandable.size(), expandable) == 0) pos += expandable.size();
    if (pos >= line.size() || line[pos] != '"') return false;
    pos++;
    return wineunescape(line, pos, '"', value);
}

bool winereadstring(const std::string& regtext, const std::string& key, const std::string& name,
                    std::u16string& value) {
    bool inkey = false;
    size_t linestart = 0;
    std::string line;
    while (linestart < regtext.size()) {
        size_t lineend = regtext.find('\n', linestart);
        if (lineend == std::string::npos) lineend = regtext.size();
        char first = regtext[linestart];
        size_t start = linestart;
        linestart = lineend + 1;
        // Only section headers and, inside the key, value lines matter;
        // the file holds tens of thousands of other lines.
        if (first != '[' && !(inkey && first == '"')) continue;
        line.assign(regtext, start, lineend - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();

        std::u16string text;
        size_t pos = 1;
        if (line[0] == '[') {
            if (inkey) return false;  // the key's section ended without the value
            inkey = escapedequals(line, pos, ']', key);
        } else {
            if (!wineunescape(line, pos, '"', text) || !sameignoringcase(text, name)) continue;
            if (pos >= line.size() || line[pos] != '=') return false;
            return parsestringdata(line, pos + 1, value);
        }
    }
    return false;
}

bool utf16toutf8(const std::u16string& units, std::string& out) {
    out.clear();
    for (size_t i = 0; i < units.size(); i++) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}
