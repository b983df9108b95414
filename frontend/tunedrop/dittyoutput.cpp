/*
 * Routes a conversion's messages, progress and diagnostics to one DITTYOUTPUT. DITTYOUTPUTSCOPE
 * stores that object in a thread-local pointer, where dittyprogress, whose callback carries only a
 * percentage, finds it. Messages formatted by say go through the virtual text.
 */
#include "frontend/tunedrop/dittyoutput.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "frontend/tunedrop/progressbar.h"
#include "sound/core/voral.h"
#include "support/consoletext.h"
#include "support/diagnostics.h"

namespace {
thread_local DITTYOUTPUT* threadoutput = nullptr;

void diagnostictooutput(void* context, const char* text) { static_cast<DITTYOUTPUT*>(context)->text(text); }
}  // namespace

void DITTYOUTPUT::say(const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    // The first vsnprintf uses up args, so a message of 512 bytes or more is formatted again from
    // this copy.
    va_copy(again, args);
    char small[512];
    int length = vsnprintf(small, sizeof small, format, args);
    if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
        text(std::string(small, static_cast<size_t>(length)));
    } else if (length >= 0) {
        std::vector<char> big(static_cast<size_t>(length) + 1);
        vsnprintf(big.data(), big.size(), format, again);
        text(std::string(big.data(), static_cast<size_t>(length)));
    }
    va_end(again);
    va_end(args);
}

void CONSOLEOUTPUT::text(const std::string& text) { consolewrite(stdout, text); }

void CONSOLEOUTPUT::progress(int percentage) { progressbar(percentage); }

DITTYOUTPUTSCOPE::DITTYOUTPUTSCOPE(DITTYOUTPUT& output) {
    threadoutput = &output;
    VORAL_setprogress(dittyprogress);
    // the console's own diagnostics need no detour
    if (!dynamic_cast<CONSOLEOUTPUT*>(&output)) gsetdiagnosticsink(diagnostictooutput, &output);
}

// Clears the thread's output instead of restoring an earlier one, so scopes must not nest on a
// thread.
DITTYOUTPUTSCOPE::~DITTYOUTPUTSCOPE() {
    gsetdiagnosticsink(nullptr, nullptr);
    VORAL_setprogress(nullptr);
    threadoutput = nullptr;
}

void dittyprogress(int percentage) {
    if (threadoutput) threadoutput->progress(percentage);
}
