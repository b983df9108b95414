#include "frontend/voral/progress.h"

#include <cstdio>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "sound/core/voral.h"
#include "support/consoletext.h"

namespace {

bool enabled = false;
std::string label;
int lastpercentage = -1;  // -1: nothing drawn on this line yet

bool stderrisaterminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

void draw(int percentage) {
    // the library may overshoot or start below zero at a boundary
    if (percentage < 0) percentage = 0;
    if (percentage > 100) percentage = 100;
    if (percentage == lastpercentage) return;
    lastpercentage = percentage;
    consolefprintf(stderr, "\r%s %3d%%", label.c_str(), percentage);
    fflush(stderr);
}

// The file name without its folders keeps the line short enough not to
// wrap, which would defeat the carriage return.
std::string filename(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void voral_progressinit(bool wanted) { enabled = wanted && stderrisaterminal(); }

void voral_progressbegin(const char* verb, const std::string& path) {
    if (!enabled) return;
    label = std::string(verb) + " " + filename(path) + ":";
    lastpercentage = -1;
    VORAL_setprogress(draw);
    draw(0);
}

void voral_progressfollow(const char* verb, const std::string& path) {
    voral_progressbegin(verb, path);
    VORAL_setprogress(nullptr);
}

void voral_progressdraw(int percentage) {
    if (enabled) draw(percentage);
}

void voral_progressend(bool succeeded) {
    if (!enabled || lastpercentage < 0) return;
    VORAL_setprogress(nullptr);
    if (succeeded) draw(100);
    fputc('\n', stderr);
    lastpercentage = -1;
}
