// The JSON reader behind voral build's manifest: values of every kind,
// escapes, the line of each value, and the refusals with their lines.
#include <gtest/gtest.h>

#include <string>

#include "frontend/voral/jsonreader.h"

namespace {

// The document spans three lines, with "a" on the first, "s" on the second, and "o" and "e" on the
// third, so the line numbers below depend on where the \n characters stand.
TEST(JsonReader, ValuesEscapesAndLines) {
    JSONVALUE v;
    std::string error;
    ASSERT_TRUE(
        jsonparse(" {\"a\": [1, -2.5e1, true, false, null],\n \"s\": \"x\\n\\u00e9\\ud83c\\udfb5\\\"/\",\n"
                  " \"o\": {}, \"e\": []}\n",
                  &v, &error))
        << error;
    ASSERT_EQ(v.kind, JSONVALUE::OBJECT);
    const JSONVALUE* a = v.find("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->items.size(), 5u);
    EXPECT_EQ(a->items[0].number, 1);
    EXPECT_EQ(a->items[1].number, -25);
    EXPECT_TRUE(a->items[2].boolean);
    // The kind is checked here because a false flag alone would not show that a boolean was
    // parsed.
    EXPECT_EQ(a->items[3].kind, JSONVALUE::BOOLEAN);
    EXPECT_EQ(a->items[4].kind, JSONVALUE::NUL);
    EXPECT_EQ(a->line, 1);
    const JSONVALUE* s = v.find("s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->text, "x\n\xc3\xa9\xf0\x9f\x8e\xb5\"/");
    EXPECT_EQ(s->line, 2);
    EXPECT_EQ(v.find("o")->kind, JSONVALUE::OBJECT);
    EXPECT_EQ(v.find("o")->line, 3);
    EXPECT_TRUE(v.find("e")->items.empty());
    EXPECT_EQ(v.find("missing"), nullptr);
    EXPECT_EQ(a->find("a"), nullptr);  // not an object
}

TEST(JsonReader, RefusalsSayWhereAndWhat) {
    struct {
        std::string text, error;
    } cases[] = {
        {"", "line 1: the document ends where a value should be"},
        {"{\"a\": 1,\n}", "line 2: an object member needs a quoted name"},
        {"{\"a\": 1 \"b\": 2}", "line 1: a ',' or '}' should follow an object member"},
        {"[1,\n2\n3]", "line 3: a ',' or ']' should follow an array item"},
        {"{\"a\": 1, \"a\": 2}", "line 1: the member \"a\" appears twice"},
        {"\"open", "line 1: a string is not closed"},
        {"\"tab\there\"", "line 1: a control character inside a string"},
        {"\"\\x\"", "line 1: unknown escape \\x"},
        {"\"\\u12G4\"", "line 1: a \\u escape needs four hexadecimal digits"},
        {"\"\\u12\"", "line 1: a \\u escape cut short"},
        {"\"\\udc00\"", "line 1: a lone surrogate in a \\u escape"},
        {"01", "line 1: text after the end of the document"},
        {"1.", "line 1: a number needs digits after its point"},
        {"-", "line 1: a number needs digits"},
        {"1e+", "line 1: a number needs digits in its exponent"},
        {"tru", "line 1: unexpected text"},
        {"{} x", "line 1: text after the end of the document"},
        {"'a'", "line 1: unexpected character '''"},
        {std::string(100, '['), "line 1: values nested too deeply"},
    };
    for (const auto& c : cases) {
        // A fresh value and message for each case, so nothing carries over from the previous
        // refusal.
        JSONVALUE v;
        std::string error;
        EXPECT_FALSE(jsonparse(c.text, &v, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
