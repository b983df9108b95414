// Windows paths inside a Wine prefix, found on the host file system.
#pragma once
#include <string>

// The host path of the folder that `windowspath` ("C:\Games\KORVA 2000")
// names inside the Wine prefix at `prefix`: the drive letter through the
// prefix's dosdevices/ links, then each later part of the path matched
// regardless of ASCII letter case, as Wine matches it. '\' and '/' both
// separate parts; empty parts and "." are skipped, ".." goes up. True when
// every part exists and the whole names a folder.
bool winehostfolder(const std::string& prefix, const std::string& windowspath, std::string& hostpath);
