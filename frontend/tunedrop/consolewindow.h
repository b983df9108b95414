// A console window of tunedrop's own. Explorer opens one for a console
// program that files are dropped on or that is double-clicked, and closes
// it the moment the program ends, before anyone has read "Done." or an
// error; such a window waits for a key instead.
#pragma once

struct CONSOLESTATE {
    unsigned long processes;    // attached to the console, as GetConsoleProcessList counts them; 0 without one
    bool unixterminal;          // Wine serves the console from the Unix terminal it was started in
    bool input, output, error;  // the standard stream is that console, not redirected
};

// Whether to wait: the console has this process alone attached and
// standard input, output and error are all that console. A program started
// from a console or by a script shares the console with the shell, and a
// redirected stream means nobody reads that window. Under Wine a program
// started from a Unix shell has a console of its own too, without a window:
// the terminal stays open anyway.
bool waitsbeforeclosing(const CONSOLESTATE& console);

// When waitsbeforeclosing holds for this process (Windows only): prints
// "Press any key to close this window." and waits for a key.
void holdconsolewindow();
