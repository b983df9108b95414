// JSON text for the voral tool's machine-readable output.
#pragma once
#include <string>

// `text` as a JSON string literal, quotes included: '"' and '\' escaped,
// control characters (and DEL) as \b, \f, \n, \r, \t or \u00XX; well-formed
// UTF-8 passes through, and every byte that is not part of one (a file name
// in another character set) becomes U+FFFD, so the document stays valid.
std::string jsonstring(const std::string& text);

// A double in the shortest form that reads back as the same value.
std::string jsonnumber(double value);
