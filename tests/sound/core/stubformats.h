// Stub format modules for driving the registry without real modules: every
// slot but the empty slot 2 answers about() with the exportreps that the
// real module publishes, and a test fills in whichever other operations it
// needs. StubFormatTest installs the table and restores the built-in one.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>

#include "sound/core/voralint.h"
#include "support/faultinject.h"
#include "support/gmem.h"
#include "sound/formats/formattable.h"

namespace stubformats {

// The exportreps of each slot's real module; slot 5 (MPEG) and slot 7
// (N64/AIFF hybrid) export nothing.
inline const std::initializer_list<int8_t>& exportreps(int format) {
    static const std::initializer_list<int8_t> table[VORAL_NUMFORMATS] = {
        /*  0 aiff          */ {1, 2, 13},
        /*  1 wave          */ {0, 11},
        /*  2 (empty)       */ {},
        /*  3 cdxa          */ {12},
        /*  4 vag           */ {5},
        /*  5 mpeg          */ {},
        /*  6 raw           */ {2, 9, 11, 1, 7, 0, 8, 10, 12, 5, 13, 4},
        /*  7 n64hybrid     */ {},
        /*  8 pcbank        */ {8, 9, 10, 4},
        /*  9 pcpatch       */ {9, 8, 10, 4},
        /* 10 pcstream      */ {9, 8, 10, 4},
        /* 11 psxbank       */ {5},
        /* 12 psxpatch      */ {5},
        /* 13 psxstream     */ {5},
        /* 14 n64bank       */ {7, 6, 4},
        /* 15 n64patch      */ {7, 6, 4},
        /* 16 macbank       */ {9, 7, 10, 4, 5},
        /* 17 macpatch      */ {9, 7, 10, 4, 5},
        /* 18 marlvagstream */ {5},
        /* 19 telmapsstream */ {5},
    };
    return table[format];
}

template <int F>
SABOUT* about() {
    SABOUT* a = static_cast<SABOUT*>(galloc(sizeof(SABOUT)));
    if (!a) return nullptr;
    memset(a, 0, sizeof(SABOUT));
    int i = 0;
    for (int8_t code : exportreps(F)) a->exportreps[i++] = code;
    a->exportreps[i] = (int8_t)255;
    a->importset1[0] = a->importset2[0] = a->importreps[0] = (int8_t)255;
    a->exportset1[0] = a->exportset2[0] = (int8_t)255;
    return a;
}

// Scores handed out by the stub is() operations, and the slots asked.
inline int scores[VORAL_NUMFORMATS];
inline int asked[VORAL_NUMFORMATS];

template <int F>
int is(GFILE*) {
    asked[F]++;
    return scores[F];
}

template <int... F>
void fill(VORALFORMAT* modules, std::integer_sequence<int, F...>) {
    ((modules[F].about = about<F>), ...);
    ((modules[F].is = is<F>), ...);
}

}  // namespace stubformats

class StubFormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (VORALFORMAT& module : modules) module = VORALFORMAT{};
        stubformats::fill(modules, std::make_integer_sequence<int, VORAL_NUMFORMATS>());
        for (int f = 0; f < VORAL_NUMFORMATS; f++) {
            stubformats::scores[f] = 0;
            stubformats::asked[f] = 0;
            table[f] = f == 2 ? nullptr : &modules[f];
        }
        VORALI_setformattable(table);
    }

    void TearDown() override {
        gfault_reset();
        VORALI_setformattable(nullptr);
    }

    VORALFORMAT modules[VORAL_NUMFORMATS];
    const VORALFORMAT* table[VORAL_NUMFORMATS];
};
