// The banner tunedrop prints before anything else, as its tests expect it.
#pragma once
#include <string>

inline const std::string tunedropbanner =
    "tunedrop version 1.0, 30/09/1999\n"
    "  VORAL sound import/export library: the tunedrop sound team\n"
    "  Ditty importer for KORVA 2000: the tunedrop program team\n"
    "  MPEG audio layers I-III decoder: the tunedrop codec team\n";
