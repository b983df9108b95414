// The voral tool's progress display: one line on standard error per file
// read or written, redrawn in place with a carriage return. It is drawn
// only when standard error is a terminal, so pipes and logs get nothing.
#pragma once
#include <string>

// Turns the display on when `wanted` (no -q) and standard error is a
// terminal; otherwise every call below does nothing.
void voral_progressinit(bool wanted);

// Starts a line "<verb> <file name>:" and installs the library's progress
// callback for it.
void voral_progressbegin(const char* verb, const std::string& path);

// Starts a line like voral_progressbegin whose percentage the caller
// draws with voral_progressdraw: the library's callback is removed, for
// work it reports only in parts.
void voral_progressfollow(const char* verb, const std::string& path);

// Redraws the line started last at `percentage`.
void voral_progressdraw(int percentage);

// Ends the line started last: at 100% when the work succeeded, where it
// stopped otherwise, so that a following error message starts on a line
// of its own. Removes the callback.
void voral_progressend(bool succeeded);
