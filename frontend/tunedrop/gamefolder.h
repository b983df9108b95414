// Where the game keeps its ditties. The game's installer records the game
// directory in the machine registry; on Windows that is read directly, on
// other systems from the registry file of the Wine prefix the game runs in.
#pragma once
#include <string>

// The ditty folder followed by its separator, ready to put in front of a
// file name: on Windows the game directory and "\User\Ditties\", elsewhere
// the host path of the prefix's User/Ditties folder and "/". Empty when the
// game cannot be found (the ditty then goes into the current folder);
// nothing is printed in that case.
std::string dittyfolderprefix();

#ifndef _WIN32
// How many times this run has read a Wine prefix's system.reg: once, and
// again only when the file has changed since.
int winesystemregreads();
#endif
