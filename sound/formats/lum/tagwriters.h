// Writers of the "PT" patch header's tag records, shared by the stream,
// patch and bank writers.
#pragma once
#include <cstdint>

#include "support/gfile.h"

// Patch header tag records, appended to a file being written.
int puttag(GFILE* file, int tag, int32_t defaultvalue, int32_t value);
int puttagfixed(GFILE* file, int tag, int32_t defaultvalue, int32_t value, int n);
int puttagdata(GFILE* file, int tag, const void* data, int32_t length);
int putbyte(GFILE* file, int byte);
// Value bytes puttag gives `value`: 0 for 0, else 1..4 with the sign.
int taglength(int32_t value);
