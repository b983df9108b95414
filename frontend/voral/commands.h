// The commands of the voral tool. Each takes the arguments after its own
// name and returns the program's exit status (0 success, 1 failure);
// results go to standard output, errors to standard error.
#pragma once
#include <cstdio>

int voral_formats(int argc, char** argv);
int voral_info(int argc, char** argv);
int voral_convert(int argc, char** argv);
int voral_extract(int argc, char** argv);
int voral_build(int argc, char** argv);

// The usage text, built from the library's name tables.
void voral_usage(FILE* out);

// One command's usage text; false when there is no such command.
bool voral_commandusage(const char* command, FILE* out);

// "voral (tunedrop) <version>".
void voral_version(FILE* out);

// "voral: <context>: <the library's last error text>" on standard error.
void voral_failure(const char* context);
