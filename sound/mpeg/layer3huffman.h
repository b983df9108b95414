// Fast Huffman decoding of layer III spectral values: lookup tables built
// once from the standard's code tables.
#pragma once
#include <cstdint>

#include "sound/mpeg/layer3bits.h"

// Decodes one big-value pair with table 0..31 (x, y with linbits and signs).
void layer3decodepair(int table, LAYER3BITS* bits, int* x, int* y);
// Decodes one count1 quadruple (table 0 = A, 1 = B) with signs.
void layer3decodequad(int table, LAYER3BITS* bits, int out[4]);
