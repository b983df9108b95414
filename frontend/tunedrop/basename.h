// The base name of a file argument, which names the ditty made from it.
#pragma once
#include <string>

// The part of `argument` after its last directory separator ('\' or ':',
// and '/' where it is the system's separator), up to its first '.'.
// "C:\music\my.song.wav" gives "my"; ".wav" gives "".
std::string dittybasename(const char* argument);
