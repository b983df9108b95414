// Writing a ditty without risking the one already there: the conversion
// writes a temporary file in the target's folder, and that file replaces
// the target only once the ditty is finished. A failed conversion leaves
// neither a partial file nor a damaged earlier ditty of the same name.
#pragma once
#include <string>

// Applies gwopen's refusals to the target itself, since gwopen only sees
// the temporary file: an existing file the owner may read but not write,
// or a folder. A refused target gets gwopen's own diagnostic.
bool stagedtargetallowed(const std::string& target);

// Creates a new, empty temporary file in the target's folder and names it
// in `temporary`. False when none can be created there.
bool stagedcreate(const std::string& target, std::string& temporary);

// Moves the finished temporary file over the target.
bool stagedcommit(const std::string& temporary, const std::string& target);

// Removes an unfinished temporary file.
void stageddiscard(const std::string& temporary);
