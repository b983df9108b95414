// A small JSON reader for the voral tool's own documents (the manifest of
// an extracted bank): the whole text into a tree of values, each knowing
// the line it began on, so that a message can point at it.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct JSONVALUE {
    enum KIND { NUL, BOOLEAN, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
    bool boolean = false;
    double number = 0;
    std::string text;                                        // STRING, in UTF-8
    std::vector<JSONVALUE> items;                            // ARRAY
    std::vector<std::pair<std::string, JSONVALUE>> members;  // OBJECT, in document order
    int line = 0;

    // The member `name` of an object; null when absent or not an object.
    const JSONVALUE* find(const std::string& name) const;
};

// Parses a whole document (RFC 8259; nothing but white space after the
// value). False with "line N: <what is wrong>" in *error.
bool jsonparse(const std::string& text, JSONVALUE* value, std::string* error);

// The kind's name for messages: "null", "a number", "an object", ...
const char* jsonkindname(JSONVALUE::KIND kind);
