/*
 * Turns command-line words into format and sample-representation codes, and codes back into names,
 * by asking the library's tables on each call instead of keeping a list here. The two lookups by
 * name first try the word as a number through voral_parseint and compare short names only when
 * that fails. Each description obtained from VORAL_about is freed here, after the field needed has
 * been compared or copied.
 */
#include "frontend/voral/names.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "sound/core/voral.h"
#include "support/gmem.h"

namespace {

// 1 when the format's short name is `name`, 0 when not, -1 when the module
// could not describe itself.
int shortnameis(int format, const char* name) {
    SABOUT* about = VORAL_about(format);
    if (!about) return -1;
    int same = strcasecmp(about->shortname, name) == 0;
    gfree(about);
    return same;
}

// Whether `extension` (any case) is one of the format's own.
bool hasextension(int format, const std::string& extension) {
    const char* list = VORAL_extensions(format);
    while (*list) {
        // The lengths must agree as well as the letters, so "wa" does not match a listed "wav".
        size_t length = strcspn(list, " ");
        if (length == extension.size() && strncasecmp(list, extension.c_str(), length) == 0) return true;
        list += length;
        list += strspn(list, " ");
    }
    return false;
}

}  // namespace

bool voral_parseint(const std::string& text, int* value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long parsed = strtol(text.c_str(), &end, 10);
    // strtol stops at the first character it can't use, so "12x" leaves *end at 'x' and fails. The
    // bounds matter where long is wider than int. On failure *value is left untouched.
    if (errno != 0 || *end != '\0' || parsed < -2147483647L - 1 || parsed > 2147483647L) return false;
    *value = int(parsed);
    return true;
}

int voral_findformat(const std::string& name) {
    int index;
    // A number is final: an index whose slot provides no operations gives -1 and is not tried as a
    // short name.
    if (voral_parseint(name, &index)) return VORAL_operations(index) ? index : -1;
    for (int format = 0; format < VORAL_NUMFORMATS; ++format) {
        if (!VORAL_operations(format)) continue;
        int same = shortnameis(format, name.c_str());
        if (same < 0) return -2;
        if (same) return format;
    }
    return -1;
}

int voral_formatfromextension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // In "a.b/out" the last dot comes before the slash and belongs to the folder, so there is no
    // extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return -1;
    std::string extension = path.substr(dot + 1);
    int found = -1;
    for (int format = 0; format < VORAL_NUMFORMATS; ++format) {
        if (!voral_canwrite(format) || !hasextension(format, extension)) continue;
        // A second match makes the extension ambiguous, so the first is not preferred.
        if (found >= 0) return -2;
        found = format;
    }
    return found;
}

int voral_findsamplerep(const std::string& name) {
    int code;
    if (voral_parseint(name, &code)) return code >= 0 && code < VORAL_NUMSAMPLEREPS ? code : -1;
    for (code = 0; code < VORAL_NUMSAMPLEREPS; ++code)
        if (strcasecmp(VORAL_samplerepshortname(code), name.c_str()) == 0) return code;
    return -1;
}

bool voral_canread(int format) { return (VORAL_operations(format) & VORAL_OPS_READ) == VORAL_OPS_READ; }

bool voral_canwrite(int format) { return (VORAL_operations(format) & VORAL_OPS_WRITE) == VORAL_OPS_WRITE; }

std::string voral_samplereplist(const signed char* list, int room) {
    std::string text;
    // The bound on i ends a full list that has no negative entry.
    for (int i = 0; i < room && list[i] >= 0; ++i) {
        if (!text.empty()) text += ',';
        text += VORAL_samplerepshortname(list[i]);
    }
    return text.empty() ? "-" : text;
}

std::string voral_formatname(int format) {
    SABOUT* about = VORAL_about(format);
    if (!about) return std::to_string(format);
    std::string name(about->shortname, strnlen(about->shortname, sizeof about->shortname));
    gfree(about);
    return name;
}

int voral_maxelements(int format) {
    SABOUT* about = VORAL_about(format);
    if (!about) return 0;
    int maxelements = about->maxelements;
    gfree(about);
    return maxelements;
}
