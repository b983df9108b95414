// Console text: into a pipe or a file (as under the test runner) the bytes
// are exactly what printf would write, names in UTF-8 included.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/consoletext.h"

TEST(ConsoleText, RedirectedTextIsPrintfsBytes) {
    const std::string name = "\u0417\u0432\u0451\u0437\u0434\u043d\u0430\u044f \u043d\u043e\u0447\u044c \U0001F389.wav";
    // texts of 511, 512 and 513 bytes around the formatter's first buffer
    for (size_t padding : {0, 1, 462, 463, 464, 2000}) {
        std::string argument = std::string(padding, 'x') + name;
        char expected[4096];
        int length = snprintf(expected, sizeof expected, "Opening %s...\n%d\r", argument.c_str(), -5);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(consoleprintf("Opening %s...\n%d\r", argument.c_str(), -5), length);
        fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(expected, length)) << padding;

        FILE* file = tmpfile();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(consolefprintf(file, "Opening %s...\n%d\r", argument.c_str(), -5), length);
        consolewrite(file, std::string("\xDB\xB0\0", 3));  // code page 437 cells pass as bytes
        rewind(file);
        std::string written(static_cast<size_t>(length) + 3, '\0');
        EXPECT_EQ(fread(&written[0], 1, written.size() + 1, file), written.size());
        fclose(file);
        EXPECT_EQ(written, std::string(expected, length) + std::string("\xDB\xB0\0", 3)) << padding;
    }
}
