/*
 * Formats printf-style text in full into a string, then sends it out one of two ways, chosen anew
 * at each write. On Windows, a stream whose handle proves to be a console gets UTF-16 through
 * WriteConsoleW, past the stdio buffer; otherwise the bytes go through fwrite. Both printf
 * variants share one formatter, which ends in consolewrite.
 */
#include "support/consoletext.h"

#include <algorithm>
#include <cstdarg>
#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "support/widepath.h"
#endif

#ifdef _WIN32
// The console window `stream` writes to, or null.
static HANDLE consolewindow(FILE* stream) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode;
    // GetConsoleMode fails on pipes and files, so its success is the test; the mode itself is not
    // used.
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

static void writewide(HANDLE handle, FILE* stream, const std::wstring& text) {
    // The wide write bypasses stdio, so text still buffered there must go out first to keep its
    // order.
    fflush(stream);
    // in pieces: older consoles refuse a single write of much more
    enum { PIECE = 8192 };
    for (size_t at = 0; at < text.size();) {
        // With 8193 units left and a pair starting at index 8191, this piece shrinks to 8191 and
        // the next takes both halves.
        size_t piece = std::min<size_t>(text.size() - at, PIECE);
        // a character of two units goes in one piece
        if (piece > 1 && at + piece < text.size() && text[at + piece - 1] >= 0xD800 && text[at + piece - 1] <= 0xDBFF)
            piece--;
        DWORD count = static_cast<DWORD>(piece), written = 0;
        // An error drops the rest of the text silently; a short write resumes after the units
        // written.
        if (!WriteConsoleW(handle, text.data() + at, count, &written, nullptr) || written == 0) break;
        at += written;
    }
}

bool consolewritewide(FILE* stream, const std::wstring& text) {
    HANDLE handle = consolewindow(stream);
    if (handle) writewide(handle, stream, text);
    return handle != nullptr;
}
#endif

void consolewrite(FILE* stream, const std::string& text) {
#ifdef _WIN32
    if (HANDLE handle = consolewindow(stream)) {
        writewide(handle, stream, utf8towide(text));
        return;
    }
#endif
    fwrite(text.data(), 1, text.size(), stream);
}

static int consolevprintf(FILE* stream, const char* format, va_list args) {
    va_list again;
    // The first vsnprintf uses up `args`, so a second pass needs its own copy.
    va_copy(again, args);
    char small[512];
    int length = vsnprintf(small, sizeof small, format, args);
    if (length < 0) {
        va_end(again);
        return length;
    }
    std::string text;
    // `length` excludes the terminator: 511 bytes fit in `small`, 512 need the second pass.
    if (static_cast<size_t>(length) < sizeof small) {
        text.assign(small, static_cast<size_t>(length));
    } else {
        text.resize(static_cast<size_t>(length) + 1);
        vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    consolewrite(stream, text);
    // The formatted length in bytes, even if the write itself fell short.
    return length;
}

int consoleprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = consolevprintf(stdout, format, args);
    va_end(args);
    return length;
}

int consolefprintf(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = consolevprintf(stream, format, args);
    va_end(args);
    return length;
}
