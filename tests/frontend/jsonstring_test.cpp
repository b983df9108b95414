// JSON strings and numbers of voral's machine-readable output.
#include <gtest/gtest.h>

#include <string>

#include "frontend/voral/jsonstring.h"

namespace {

TEST(JsonString, EscapesAndCharacterSets) {
    struct {
        std::string text, json;
    } cases[] = {
        {"", "\"\""},
        {"song.wav", "\"song.wav\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\music\\a.wav", "\"C:\\\\music\\\\a.wav\""},
        {"a\nb\rc\td\be\ff", "\"a\\nb\\rc\\td\\be\\ff\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {std::string("nul\0end", 7), "\"nul\\u0000end\""},
        // well-formed UTF-8 of two, three and four bytes passes through
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\""},
        {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\"\xef\xbf\xbf\xf4\x8f\xbf\xbf\""},
        // each byte that is not part of a well-formed sequence becomes U+FFFD
        {"Latin-1 caf\xe9.wav", "\"Latin-1 caf\\ufffd.wav\""},
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                        // overlong '/'
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // a surrogate
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // beyond U+10FFFF
        {"\xe2\x82", "\"\\ufffd\\ufffd\""},                        // cut short at the end
        {"\xe2\x82x", "\"\\ufffd\\ufffdx\""},                      // cut short before ASCII
        {"\xf5\x80", "\"\\ufffd\\ufffd\""},
    };
    for (auto& c : cases) EXPECT_EQ(jsonstring(c.text), c.json) << c.json;
}

TEST(JsonString, NumbersReadBackExactly) {
    EXPECT_EQ(jsonnumber(0.5), "0.5");
    EXPECT_EQ(jsonnumber(2.0), "2");
    EXPECT_EQ(jsonnumber(1e-7), "1e-07");
    for (double value : {94464.0 / 44100, 28665.0 / 22050, 1.0 / 3, 123456789.0 / 7})
        EXPECT_EQ(std::stod(jsonnumber(value)), value);
}

}  // namespace
