#include "testutil/aboutrecord.h"

#include <gtest/gtest.h>

#include "sound/core/voral.h"
#include "support/gmem.h"

namespace testutil {

namespace {

// The entries of a list up to its end mark (the first with the sign bit
// set), the mark included; the whole array when it has none.
template <size_t N>
std::vector<int> listed(const int8_t (&list)[N]) {
    std::vector<int> entries;
    for (size_t i = 0; i < N; i++) {
        entries.push_back(list[i]);
        if (list[i] < 0) break;
    }
    return entries;
}

}  // namespace

void expectabout(int format, const ABOUTFACTS& facts) {
    SABOUT* about = VORAL_about(format);
    ASSERT_NE(about, nullptr) << "format " << format;
    EXPECT_STREQ(about->shortname, facts.shortname);
    EXPECT_STREQ(about->longname, facts.longname);
    EXPECT_EQ(about->aboutflags, facts.aboutflags) << facts.shortname;
    EXPECT_EQ(about->maxchannels, facts.maxchannels) << facts.shortname;
    EXPECT_EQ(listed(about->importreps), facts.importreps) << facts.shortname;
    EXPECT_EQ(listed(about->exportreps), facts.exportreps) << facts.shortname;
    EXPECT_EQ(listed(about->importset1), facts.importset1) << facts.shortname;
    EXPECT_EQ(listed(about->importset2), facts.importset2) << facts.shortname;
    EXPECT_EQ(listed(about->exportset1), facts.exportset1) << facts.shortname;
    EXPECT_EQ(listed(about->exportset2), facts.exportset2) << facts.shortname;
    EXPECT_EQ(about->maxelements, facts.maxelements) << facts.shortname;
    EXPECT_EQ(about->maxtimbres, facts.maxtimbres) << facts.shortname;
    gfree(about);
}

}  // namespace testutil
