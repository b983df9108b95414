/*
 * Reads a JSON text into a tree of JSONVALUE in a single pass, without a separate tokenizer.
 * jsonparse starts a PARSER at the top value; value looks at the next character, hands strings,
 * numbers and words to their own methods, and calls itself for what lies inside objects and
 * arrays. The methods share one position and one line count, and each returns false on failure, so
 * the first error ends the parse and is reported with its line. Callers then look members up with
 * find and use jsonkindname to word messages.
 */
#include "frontend/voral/jsonreader.h"

#include <cstdlib>
#include <cstring>

namespace {

// Nesting deeper than this is refused, so a hostile document cannot
// exhaust the stack.
const int MAXDEPTH = 64;

struct PARSER {
    // Held by reference, so the text has to outlive the parser. at is the index of the next unread
    // character and may equal the size of the text.
    const std::string& text;
    size_t at = 0;
    int line = 1;
    std::string error;

    // Keeps the first message if called again. It returns false so that callers can report and
    // give up in one statement.
    bool fail(const std::string& what) {
        if (error.empty()) error = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    void skipspace() {
        while (at < text.size()) {
            char c = text[at];
            // Lines are counted here and nowhere else. That is enough, because string refuses a
            // raw newline and no other token can contain one.
            if (c == '\n') ++line;
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++at;
        }
    }

    bool literal(const char* word) {
        size_t n = strlen(word);
        // compare stops at the end of the text, so a cut-off "tru" is unequal and nothing is read
        // past the end. What follows the word is left to the caller: in "truex" the x is refused
        // there.
        if (text.compare(at, n, word) != 0) return fail("unexpected text");
        at += n;
        return true;
    }

    // Expects a code point up to 0x10FFFF that is no surrogate, which string makes sure of. The
    // lead byte holds the top bits and each later byte six more: 0xE9 becomes C3 A9.
    static void pututf8(std::string* out, unsigned code) {
        if (code < 0x80) {
            *out += char(code);
        } else if (code < 0x800) {
            *out += char(0xC0 | code >> 6);
            *out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out += char(0xE0 | code >> 12);
            *out += char(0x80 | (code >> 6 & 0x3F));
            *out += char(0x80 | (code & 0x3F));
        } else {
            *out += char(0xF0 | code >> 18);
            *out += char(0x80 | (code >> 12 & 0x3F));
            *out += char(0x80 | (code >> 6 & 0x3F));
            *out += char(0x80 | (code & 0x3F));
        }
    }

    bool hex4(unsigned* code) {
        // Checked once for all four digits, so the loop can read without testing for the end.
        if (at + 4 > text.size()) return fail("a \\u escape cut short");
        *code = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text[at++];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return fail("a \\u escape needs four hexadecimal digits");
            *code = *code * 16 + unsigned(digit);
        }
        return true;
    }

    // Must be called with at on the opening quote; on success at stands just after the closing
    // one. The decoded text is appended to out.
    bool string(std::string* out) {
        ++at;  // the opening quote
        for (;;) {
            if (at >= text.size()) return fail("a string is not closed");
            // Taken as unsigned, or the bytes of UTF-8 characters from 0x80 up could be negative
            // and fail the control character test below. They are copied unchanged.
            unsigned char c = (unsigned char)text[at++];
            if (c == '"') return true;
            if (c < 0x20) return fail("a control character inside a string");
            if (c != '\\') {
                *out += char(c);
                continue;
            }
            if (at >= text.size()) return fail("a string is not closed");
            char e = text[at++];
            switch (e) {
            case '"': *out += '"'; break;
            case '\\': *out += '\\'; break;
            case '/': *out += '/'; break;
            case 'b': *out += '\b'; break;
            case 'f': *out += '\f'; break;
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            case 't': *out += '\t'; break;
            case 'u': {
                unsigned code = 0;
                if (!hex4(&code)) return false;
                if (code >= 0xD800 && code < 0xDC00 && text.compare(at, 2, "\\u") == 0) {
                    at += 2;
                    unsigned low = 0;
                    if (!hex4(&low)) return false;
                    if (low < 0xDC00 || low > 0xDFFF) return fail("a lone surrogate in a \\u escape");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xD800 && code < 0xE000) {
                    // Reached by a high half with no escape after it, and by a low half that comes
                    // first.
                    return fail("a lone surrogate in a \\u escape");
                }
                pututf8(out, code);
                break;
            }
            default: return fail(std::string("unknown escape \\") + e);
            }
        }
    }

    // Checks the JSON form by hand and passes just the matched part to strtod, which on its own
    // would also accept forms such as "inf" or hexadecimal.
    bool number(double* out) {
        size_t start = at;
        if (text[at] == '-') ++at;
        auto digits = [&]() {
            size_t from = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
            return at > from;
        };
        // A leading zero is the whole integer part. In "012" the number ends after the 0, and the
        // 1 is then refused by whoever expected a comma, a bracket or the end.
        if (at < text.size() && text[at] == '0') {
            ++at;
        } else if (!digits()) {
            return fail("a number needs digits");
        }
        if (at < text.size() && text[at] == '.') {
            ++at;
            if (!digits()) return fail("a number needs digits after its point");
        }
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
            if (!digits()) return fail("a number needs digits in its exponent");
        }
        *out = strtod(text.substr(start, at - start).c_str(), nullptr);
        return true;
    }

    // The top value has depth 0 and each object or array adds one. A value inside 64 nested arrays
    // still passes; one inside 65 is refused.
    bool value(JSONVALUE* out, int depth) {
        skipspace();
        // Set after the spaces are skipped, so it is the line on which the value itself begins.
        out->line = line;
        if (at >= text.size()) return fail("the document ends where a value should be");
        if (depth > MAXDEPTH) return fail("values nested too deeply");
        char c = text[at];
        if (c == '{') {
            // The kind has to be set before the members are read, because find returns null for
            // anything but an object and the test for repeated names would then miss them.
            out->kind = JSONVALUE::OBJECT;
            ++at;
            skipspace();
            if (at < text.size() && text[at] == '}') {
                ++at;
                return true;
            }
            for (;;) {
                skipspace();
                if (at >= text.size() || text[at] != '"') return fail("an object member needs a quoted name");
                std::string name;
                if (!string(&name)) return false;
                if (out->find(name)) return fail("the member \"" + name + "\" appears twice");
                skipspace();
                if (at >= text.size() || text[at] != ':') return fail("a ':' should follow the member name");
                ++at;
                // The member is added first and filled in place. Parsing its value adds to that
                // value's own lists and not to this one, so the pointer stays good. After a comma
                // the loop asks for another name, so "{\"a\":1,}" is refused.
                out->members.emplace_back(name, JSONVALUE());
                if (!value(&out->members.back().second, depth + 1)) return false;
                skipspace();
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < text.size() && text[at] == '}') {
                    ++at;
                    return true;
                }
                return fail("a ',' or '}' should follow an object member");
            }
        }
        if (c == '[') {
            out->kind = JSONVALUE::ARRAY;
            ++at;
            skipspace();
            if (at < text.size() && text[at] == ']') {
                ++at;
                return true;
            }
            for (;;) {
                out->items.emplace_back();
                if (!value(&out->items.back(), depth + 1)) return false;
                skipspace();
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < text.size() && text[at] == ']') {
                    ++at;
                    return true;
                }
                return fail("a ',' or ']' should follow an array item");
            }
        }
        if (c == '"') {
            out->kind = JSONVALUE::STRING;
            return string(&out->text);
        }
        if (c == 't' || c == 'f') {
            out->kind = JSONVALUE::BOOLEAN;
            out->boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') return literal("null");
        if (c == '-' || (c >= '0' && c <= '9')) {
            out->kind = JSONVALUE::NUMBER;
            return number(&out->number);
        }
        return fail(std::string("unexpected character '") + c + "'");
    }
};

}  // namespace

// Returns null when this is no object or has no such member; a member whose value is null still
// gives a pointer. The pointer leads into this value, so it must not be used after the value is
// gone or changed.
const JSONVALUE* JSONVALUE::find(const std::string& name) const {
    if (kind != OBJECT) return nullptr;
    for (const auto& member : members)
        if (member.first == name) return &member.second;
    return nullptr;
}

// The old contents of value are cleared first. On failure value may hold the part read so far, and
// error is set; on success error is left as it was.
bool jsonparse(const std::string& text, JSONVALUE* value, std::string* error) {
    PARSER parser{text, 0, 1, std::string()};
    *value = JSONVALUE();
    bool ok = parser.value(value, 0);
    if (ok) {
        parser.skipspace();
        // Only spaces may follow the top value, so "1 2" fails here although the 1 was read.
        if (parser.at != text.size()) ok = parser.fail("text after the end of the document");
    }
    if (!ok) *error = parser.error;
    return ok;
}

// The names carry their article so that they fit into a sentence of a message; the default case
// stands for OBJECT.
const char* jsonkindname(JSONVALUE::KIND kind) {
    switch (kind) {
    case JSONVALUE::NUL: return "null";
    case JSONVALUE::BOOLEAN: return "true or false";
    case JSONVALUE::NUMBER: return "a number";
    case JSONVALUE::STRING: return "a string";
    case JSONVALUE::ARRAY: return "an array";
    default: return "an object";
    }
}
