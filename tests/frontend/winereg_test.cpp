// Reading string values from the text of a Wine registry file.
#include <gtest/gtest.h>

#include "frontend/tunedrop/winereg.h"

namespace {

// Decodes a text that ends with its own closing character. The position must then be the text's
// size, which shows that the closing character was consumed too and nothing was left over.
std::u16string unescape(const std::string& text, char endchar = '"') {
    size_t pos = 0;
    std::u16string out;
    EXPECT_TRUE(wineunescape(text, pos, endchar, out)) << text;
    EXPECT_EQ(pos, text.size()) << text;
    return out;
}

// The key with single backslashes, as callers pass it; in the registry text each one is doubled.
const char* const korva = "Software\\QV GAMES\\KORVA 2000";

}  // namespace

TEST(WineRegistryEscapes, DecodeAsWineWritesThem) {
    EXPECT_EQ(unescape("C:\\\\Games\\\\KORVA 2000\""), u"C:\\Games\\KORVA 2000");
    EXPECT_EQ(unescape("say \\\"hi\\\"\""), u"say \"hi\"");
    EXPECT_EQ(unescape("\\a\\b\\e\\f\\n\\r\\t\\v\""), std::u16string(u"\a\b\x1b\f\n\r\t\v"));
    // \x takes up to four hex digits, a UTF-16 unit each
    EXPECT_EQ(unescape("caf\\xe9\""), u"caf\u00e9");
    // The fourth digit is the last one taken: \x20ac1 is the euro sign followed by '1', although
    // '1' is a hex digit too.
    EXPECT_EQ(unescape("\\x00e9t\\x20ac1\""), u"\u00e9t\u20ac1");
    EXPECT_EQ(unescape("\\xd83d\\xde00\""), u"\U0001F600");
    // With no hex digit after it, \x is no number and the x stands for itself.
    EXPECT_EQ(unescape("\\xz\""), u"xz");
    // octal takes up to three digits
    EXPECT_EQ(unescape("\\101\\0\\0123\""), std::u16string(u"A\0\n3", 4));
    // any other escaped character stands for itself
    EXPECT_EQ(unescape("\\[x\\]]", ']'), u"[x]");
}

TEST(WineRegistryEscapes, UnterminatedTextFails) {
    size_t pos = 0;
    std::u16string out;
    EXPECT_FALSE(wineunescape("no end", pos, '"', out));
    // The escaped quote belongs to the text and does not end it.
    EXPECT_FALSE(wineunescape("escaped end\\\"", pos, '"', out));
    // A failed call leaves the position where it was, so the caller can go on from there.
    EXPECT_EQ(pos, 0u);
}

TEST(WineRegistryValues, FindsStringsOfTheRightKeyWhateverTheCase) {
    const std::string reg =
        "WINE REGISTRY Version 2\r\n"
        ";; All keys relative to \\\\Machine\r\n"
        "\r\n"
        "#arch=win32\r\n"
        "\r\n"
        "[Software\\\\Other] 1700000000\r\n"
        "\"Game Directory\"=\"C:\\\\Wrong\"\r\n"
        "\r\n"
        "[software\\\\qv games\\\\korva 2000] 1700000000\r\n"
        "#time=1da0c0ffee00000\r\n"
        "\"Version\"=dword:00000001\r\n"
        "\"GAME DIRECTORY\"=str(2):\"C:\\\\Games\\\\KORVA\"\r\n"
        "\r\n"
        "[Software\\\\QV GAMES\\\\KORVA 2000\\\\Sub] 1700000000\r\n"
        "\"Install\"=\"C:\\\\Sub\"\r\n";
    std::u16string value;
    // The value of the same name under the key before must not be taken. Key and value names match
    // in any case, and the str(2) form is read like a plain string.
    ASSERT_TRUE(winereadstring(reg, korva, "Game Directory", value));
    EXPECT_EQ(value, u"C:\\Games\\KORVA");
    // a value of a subkey is not one of the key
    EXPECT_FALSE(winereadstring(reg, korva, "Install", value));
    EXPECT_TRUE(winereadstring(reg, "Software\\QV GAMES\\KORVA 2000\\Sub", "install", value));
    // The parent has no section of its own here, and a header that merely begins with its name
    // does not count.
    EXPECT_FALSE(winereadstring(reg, "Software\\QV GAMES", "Game Directory", value));
}

// An empty string is still a value that was found, and %ProgramFiles% is returned unexpanded. Both
// hex(2) and str(7) are refused, as are a string without its closing quote and a longer name that
// starts the same.
TEST(WineRegistryValues, OnlyStringTypesCount) {
    const std::string prefix = "WINE REGISTRY Version 2\n[Software\\\\QV GAMES\\\\KORVA 2000] 1\n";
    struct Case {
        const char* line;
        bool found;
        std::u16string value;
    } cases[] = {
        {"\"Game Directory\"=\"C:\\\\G\"", true, u"C:\\G"},
        {"\"Game Directory\"=str(2):\"%ProgramFiles%\\\\G\"", true, u"%ProgramFiles%\\G"},
        {"\"Game Directory\"=\"\"", true, u""},
        {"\"Game Directory\"=hex(2):43,00,3a,00,00,00", false, u""},
        {"\"Game Directory\"=str(7):\"C:\\\\G\\0\"", false, u""},
        {"\"Game Directory\"=dword:00000001", false, u""},
        {"\"Game Directory\"=\"C:\\\\unterminated", false, u""},
        {"\"Game Directory\"", false, u""},
        {"\"Game Directory Old\"=\"C:\\\\G\"", false, u""},
    };
    for (const Case& c : cases) {
        std::u16string value;
        EXPECT_EQ(winereadstring(prefix + c.line + "\n", korva, "Game Directory", value), c.found) << c.line;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.line;
        }
    }
}

TEST(WineRegistryValues, Utf16ToUtf8) {
    std::string out;
    // One character for each length in UTF-8, from one byte to four; the last is a surrogate pair
    // in the input.
    ASSERT_TRUE(utf16toutf8(u"A\u00e9\u20ac\U0001F600", out));
    EXPECT_EQ(out, "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    // Half a surrogate pair fails the conversion instead of becoming a replacement character,
    // whether it is a high half at the end or a low half with none before it.
    EXPECT_FALSE(utf16toutf8(std::u16string(1, char16_t(0xD800)), out));
    EXPECT_FALSE(utf16toutf8(std::u16string(1, char16_t(0xDC00)) + u"a", out));
}
