// Buffered files through one window aligned to GFILE_WINDOW-byte file
// boundaries. Transfers between the stream and the window are whole windows;
// long reads and writes move the whole windows in between directly.
#include "support/gfile.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <cstring>

#include "support/diagnostics.h"
#include "support/faultinject_internal.h"
#include "support/gmem.h"
#include "support/widepath.h"

namespace {

enum { STREAMREAD = 1, STREAMWRITE = 2 };

// Positions the stream for a transfer of the given kind; 0 on success. The
// runtime needs a seek between a write and a following read (and back), so
// only a transfer of the same kind may skip it.
int streamseek(GFILE* file, int32_t position, int dir) {
    if (file->streampos == position && file->streamdir == dir) return 0;
    int failed = fseek(file->fp, position, SEEK_SET);
    file->streampos = failed ? -1 : position;
    file->streamdir = dir;
    return failed;
}

size_t streamread(GFILE* file, void* dest, size_t count) {
    size_t got = fread(dest, 1, count, file->fp);
    if (file->streampos >= 0) file->streampos += static_cast<int64_t>(got);
    return got;
}

size_t streamwrite(GFILE* file, const void* src, size_t count) {
    size_t put = fwrite(src, 1, count, file->fp);
    file->streampos = put == count && file->streampos >= 0 ? file->streampos + static_cast<int64_t>(put) : -1;
    return put;
}

int32_t windowstart(int32_t position) { return (position / GFILE_WINDOW) * GFILE_WINDOW; }

bool isconsole(const char* path) { return strncmp(path, "con:", 4) == 0; }

// Sound data through the console streams must pass unchanged: the Windows
// runtime would otherwise translate line ends and stop reading at ^Z.
FILE* binaryconsole(FILE* fp) {
#ifdef _WIN32
    fflush(fp);
    _setmode(_fileno(fp), _O_BINARY);
#endif
    return fp;
}

// The length of an open stream, or -1 when it cannot be found by seeking.
long streamlength(FILE* fp) {
    if (fseek(fp, 0, SEEK_END) != 0) return -1;
    long length = ftell(fp);
    if (length < 0 || fseek(fp, 0, SEEK_SET) != 0) return -1;
    return length;
}

// Standard input that cannot seek (a pipe) is copied to an anonymous
// temporary file first, so it reads like any other file.
FILE* spoolstream(FILE* in) {
    FILE* spool = tmpfile();
    if (!spool) return nullptr;
    char buf[GFILE_WINDOW];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) {
        if (fwrite(buf, 1, n, spool) != n) {
            fclose(spool);
            return nullptr;
        }
    }
    return spool;
}

GFILE* makefile(FILE* fp, int32_t size, int32_t writable) {
    GFILE* file = static_cast<GFILE*>(galloc(sizeof(GFILE)));
    if (!file) return nullptr;
    file->fp = fp;
    file->pos = 0;
    file->size = size;
    file->winbase = 0;
    file->cur = file->end = file->window;
    file->writable = writable;
    file->dirty = 0;
    file->streampos = -1;
    file->streamdir = 0;
    file->writefailures = 0;
    return file;
}

// Reads the window that starts at `base` from the stream (what the stream
// cannot deliver reads as zeros) and returns its length.
int32_t fillwindow(GFILE* file, int32_t base) {
    int32_t want = std::min(file->size - base, static_cast<int32_t>(GFILE_WINDOW));
    if (want <= 0) want = 0;
    size_t got = 0;
    if (want > 0 && streamseek(file, base, STREAMREAD) == 0) got = streamread(file, file->window, want);
    memset(file->window + got, 0, want - got);
    file->end = file->window + want;
    return want;
}

// Loads the window that holds `pos` (after the window was emptied or moved),
// zero-filling what lies at or beyond the end of the data.
void loadwindow(GFILE* file) {
    int32_t newbase = windowstart(file->pos);
    file->winbase = newbase;
    int32_t offset = file->pos - newbase;
    if (file->size > newbase) {
        int32_t want = fillwindow(file, newbase);
        file->cur = file->window + std::min(offset, want);
        if (offset > want) {
            // A writable file positioned beyond its end inside this window.
            memset(file->window + want, 0, offset - want);
            file->cur = file->end = file->window + offset;
        }
    } else {
        memset(file->window, 0, offset);
        file->cur = file->end = file->window + offset;
    }
}

}  // namespace

GFILE* gopen(const char* path) {
    if (!path || gfault_fileshouldfail()) return nullptr;
    // Some systems open a folder as a stream that reads as empty; it is no
    // file to read, and is refused as Windows refuses it.
    unsigned mode;
    if (!isconsole(path) && pathmode(path, mode) && S_ISDIR(mode)) return nullptr;
    FILE* fp = isconsole(path) ? binaryconsole(stdin) : pathopen(path, "rb");
    if (!fp) return nullptr;
    // The window is our buffer; a second one in the runtime only copies.
    if (fp != stdin) setvbuf(fp, nullptr, _IONBF, 0);
    long length = streamlength(fp);
    if (length < 0 && fp == stdin) {
        fp = spoolstream(stdin);
        if (!fp) return nullptr;
        length = streamlength(fp);
    }
    if (length < 0) {
        if (fp != stdin) fclose(fp);
        return nullptr;
    }
    // Positions are 32-bit: larger files read as their first 2 GiB.
    int32_t size = static_cast<int32_t>(std::min<long>(length, INT32_MAX));
    GFILE* file = makefile(fp, size, 0);
    if (!file && fp != stdin) fclose(fp);
    return file;
}

GFILE* gwopen(const char* path) {
    if (!path) return nullptr;
    unsigned mode;
    if (pathmode(path, mode)) {
        if (S_ISREG(mode) && (mode & S_IRUSR) && !(mode & S_IWUSR)) {
            gdiagnostic("gwopen - ATTEMPT TO OPEN READONLY FILE FOR WRITING (%s)\n", path);
            return nullptr;
        }
        if (S_ISDIR(mode)) {
            gdiagnostic("gwopen - ATTEMPT TO OPEN DIRECTORY FOR WRITING (%s)\n", path);
            return nullptr;
        }
    }
    if (gfault_fileshouldfail()) return nullptr;
    FILE* fp;
    if (isconsole(path)) {
        fp = binaryconsole(stdout);
    } else {
        fp = pathopen(path, "w+b");
        if (!fp) fp = pathopen(path, "wb");
        if (fp) setvbuf(fp, nullptr, _IONBF, 0);
    }
    if (!fp) return nullptr;
    GFILE* file = makefile(fp, 0, 1);
    if (!file && fp != stdout) fclose(fp);
    return file;
}

const char* const gwritefailed = "Couldn't write to file stream.";

int gclose(GFILE* file) {
    if (!file) return 0;
    gwriteflush(file);
    int complete = file->writefailures == 0;
    int closed = fclose(file->fp) == 0;
    int released = gfree(file);
    return complete && closed && released;
}

int32_t gwriteflush(GFILE* file) {
    if (!file) return 0;
    int32_t written = 0;
    if (file->dirty && file->writable) {
        int32_t want = static_cast<int32_t>(file->end - file->window);
        // A console stream cannot seek; its writes are sequential anyway.
        streamseek(file, file->winbase, STREAMWRITE);
        written = static_cast<int32_t>(streamwrite(file, file->window, want));
        if (written < want) {
            // once per file: a full disk would otherwise repeat it for
            // every window the writer goes on to fill
            if (file->writefailures == 0) gdiagnostic("gwriteflush - OUT OF DISK SPACE\n");
            file->writefailures++;
        }
        file->dirty = 0;
    }
    file->cur = file->end = file->window;
    fflush(file->fp);
    return written;
}

int32_t gread(GFILE* file, void* dest, int32_t count) {
    if (!file) return 0;
    if (count < 0) count = 0;
    if (count > 0 && gfault_fileshouldfail()) return 0;
    uint8_t* out = static_cast<uint8_t*>(dest);

    int32_t k = std::min(count, static_cast<int32_t>(file->end - file->cur));
    memcpy(out, file->cur, k);
    file->cur += k;
    file->pos += k;
    count -= k;

    if (count > file->size - file->pos) count = file->size - file->pos;
    if (count < 0) {
        gdiagnostic("gread - ATTEMPT TO READ PAST END OF FILE\n");
        return k;
    }
    if (count == 0) return k;

    // The window is exhausted: pass whole windows directly, then load the
    // window that holds the byte just after the request.
    int32_t newbase = windowstart(file->pos + count);
    gwriteflush(file);
    int32_t direct = 0;
    if (file->pos < newbase) {
        if (streamseek(file, file->pos, STREAMREAD) != 0) return k;
        direct = static_cast<int32_t>(streamread(file, out + k, newbase - file->pos));
        count -= direct;
        if (file->pos + direct < newbase) {
            // The stream ended early (the file shrank since it was opened).
            file->pos += direct;
            file->winbase = windowstart(file->pos);
            return k + direct;
        }
    }
    file->winbase = newbase;
    fillwindow(file, newbase);
    memcpy(out + k + direct, file->window, count);
    file->cur = file->window + count;
    file->pos += direct + count;
    return k + direct + count;
}

namespace {

int32_t writebytes(GFILE* file, const void* src, int32_t count) {
    if (!file->writable) {
        gdiagnostic("gwrite - ATTEMPT TO WRITE TO A READ ONLY FILE\n");
        return 0;
    }
    if (count <= 0) return 0;
    if (gfault_fileshouldfail()) return 0;
    const uint8_t* in = static_cast<const uint8_t*>(src);

    // After a flush the window is empty but the position may lie inside it;
    // reload it so that new bytes land where the position says.
    if (file->cur == file->window && file->end == file->window && file->pos != file->winbase) loadwindow(file);

    int32_t k = std::min(count, static_cast<int32_t>(file->window + GFILE_WINDOW - file->cur));
    memcpy(file->cur, in, k);
    file->cur += k;
    file->pos += k;
    file->end = std::max(file->end, file->cur);
    file->size = std::max(file->size, file->pos);
    file->dirty = 1;
    int32_t rest = count - k;
    if (rest == 0) return k;

    int32_t newbase = windowstart(file->pos + rest);
    gwriteflush(file);
    // Keep the bytes already in the file around the new position.
    if (file->size > newbase) fillwindow(file, newbase);
    int32_t direct = newbase - file->pos;
    int32_t written = 0;
    if (direct > 0) {
        streamseek(file, file->pos, STREAMWRITE);
        written = static_cast<int32_t>(streamwrite(file, in + k, direct));
        if (written < direct) {
            if (file->writefailures == 0) gdiagnostic("gwrite - OUT OF DISK SPACE\n");
            file->pos += written;
            file->size = std::max(file->size, file->pos);
            return k + written;
        }
    }
    file->pos += written;
    int32_t tail = rest - written;
    memcpy(file->window, in + k + written, tail);
    file->cur = file->window + tail;
    file->pos += tail;
    file->winbase = newbase;
    file->size = std::max(file->size, file->pos);
    file->end = std::max(file->end, file->cur);
    file->dirty = 1;
    return count;
}

}  // namespace

int32_t gwrite(GFILE* file, const void* src, int32_t count) {
    if (!file) return 0;
    int32_t written = writebytes(file, src, count);
    if (written < count) file->writefailures++;
    return written;
}

int32_t gwritefailures(GFILE* file) { return file ? file->writefailures : 0; }

int gseek(GFILE* file, int32_t offset) {
    if (!file) return 0;
    int result = 1;
    if (offset < 0) {
        offset = 0;
        result = 0;
    }
    if (offset > file->size && !file->writable) {
        offset = file->size;
        result = 0;
    }
    int32_t delta = offset - file->pos;
    file->pos = offset;
    if (delta >= -(file->cur - file->window) && delta <= file->end - file->cur) {
        file->cur += delta;
        return result;
    }
    if (gfault_fileshouldfail()) result = 0;
    gwriteflush(file);
    loadwindow(file);
    // Loading the window positioned the stream; past the data it is placed
    // at the window's start. Either way a failed positioning fails the seek.
    if (file->size <= file->winbase) streamseek(file, file->winbase, STREAMREAD);
    if (file->streampos < 0 && file->fp != stdin && file->fp != stdout) result = 0;
    return result;
}

int32_t gtell(GFILE* file) { return file ? file->pos : 0; }

int32_t gsize(GFILE* file) { return file ? file->size : 0; }
