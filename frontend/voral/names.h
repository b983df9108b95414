// Names the voral tool accepts on its command line, all taken from the
// library's own tables so that every module and representation linked in
// is reachable without further work.
#pragma once
#include <string>

// A format by short name (any case) or index; -1 when no linked module
// answers to it, -2 when a module could not describe itself (no memory
// for its description) before one answered.
int voral_findformat(const std::string& name);

// The format that OUT's extension names: its index, -1 when the extension
// names none, -2 when it names several that can write.
int voral_formatfromextension(const std::string& path);

// A sample representation by short name (any case) or code 0..16; -1 when
// there is none.
int voral_findsamplerep(const std::string& name);

// What a slot's module can do, judged by the operations it provides.
bool voral_canread(int format);
bool voral_canwrite(int format);

// "s16l_int,u8_int" for a list ending at its first byte with the sign bit
// set; "-" for an empty list.
std::string voral_samplereplist(const signed char* list, int room);

// A whole decimal number in `text`, or false.
bool voral_parseint(const std::string& text, int* value);

// The most elements a file of the format holds (1 for single-sound
// formats, more for banks); 0 for an empty slot.
int voral_maxelements(int format);

// The short name of a slot's module, or its index when it has none.
std::string voral_formatname(int format);
