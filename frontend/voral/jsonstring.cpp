/*
 * Turns strings and doubles into JSON text. A string is walked one UTF-8 sequence at a time: a
 * length of 0 from the checker marks a bad byte to replace, 1 an ASCII character that may need
 * escaping, and 2 to 4 a sequence copied unchanged.
 */
#include "frontend/voral/jsonstring.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0: no
// overlong forms, no surrogates, nothing beyond U+10FFFF.
size_t utf8length(const std::string& text, size_t i) {
    // Past the end this reads as 0, which is no continuation byte, so a sequence cut short by the
    // end of the text counts as malformed.
    auto byte = [&](size_t k) { return k < text.size() ? uint8_t(text[k]) : 0; };
    auto continuation = [&](size_t k) { return (byte(k) & 0xC0) == 0x80; };
    uint8_t lead = byte(i);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(i + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        uint8_t second = byte(i + 1);
        // The second byte decides these: E0 80 80 would be an overlong NUL, ED A0 80 the surrogate
        // U+D800.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) return 0;
        return continuation(i + 1) && continuation(i + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        uint8_t second = byte(i + 1);
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) return 0;
        return continuation(i + 1) && continuation(i + 2) && continuation(i + 3) ? 4 : 0;
    }
    return 0;
}

}  // namespace

std::string jsonstring(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = utf8length(text, i);
        if (length == 0) {
            out += "\\ufffd";
            // Skips one byte only, so a good sequence right after the bad byte is still
            // recognised.
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text, i, length);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\b') {
            out += "\\b";
        } else if (c == '\f') {
            out += "\\f";
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
        i += length;
    }
    return out + "\"";
}

std::string jsonnumber(double value) {
    // The shortest form takes at most 24 characters, so 32 are enough.
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}
