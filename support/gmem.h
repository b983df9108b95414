// Guarded heap blocks: every block carries a head and a tail sentinel so
// that double releases and overruns are reported instead of corrupting
// the heap silently.
#pragma once
#include <cstdint>

// Returns a block of `size` uninitialised bytes, or null after printing a
// "galloc - " diagnostic.
void* galloc(int32_t size);

// Releases a block made by galloc: 1 on success, 0 (with a "gfree - "
// diagnostic) when the pointer is null-like, already released or its
// sentinels are damaged. A refused block is left allocated.
int gfree(void* block);
