// Checking a format module's about record whole: every field, each list
// up to and with its end mark.
#pragma once
#include <cstdint>
#include <vector>

namespace testutil {

// What an about record says. Lists are written with their end mark (-1);
// the sets and the element and timbre counts default to a single-sound
// module's.
struct ABOUTFACTS {
    const char* shortname;
    const char* longname;
    uint32_t aboutflags;
    int32_t maxchannels;
    std::vector<int> importreps;
    std::vector<int> exportreps;
    std::vector<int> importset1 = {-1};
    std::vector<int> importset2 = {-1};
    std::vector<int> exportset1 = {-1};
    std::vector<int> exportset2 = {-1};
    int32_t maxelements = 1;
    int32_t maxtimbres = 1;
};

// Fetches the about record of `format` and expects every field of `facts`.
void expectabout(int format, const ABOUTFACTS& facts);

}  // namespace testutil
