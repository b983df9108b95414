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

// Resizes a block made by galloc to `size` bytes, keeping its first bytes
// up to the smaller size: the block (perhaps moved), or null after a
// "galloc - " diagnostic with the old block left as it was. Large blocks
// grow without being copied where the heap can remap them, so a buffer
// filled as a decode goes never needs twice its size.
void* grealloc(void* block, int32_t size);
