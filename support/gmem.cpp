// Guarded blocks: "GMEM", the 32-bit size, the caller's bytes, "GEND".
//
// A release never reads memory that was already handed back to the heap:
// live blocks are tracked by address, and addresses released earlier are
// remembered (up to a bound) so a second release can be named as such.
#include "support/gmem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "support/diagnostics.h"
#include "support/faultinject_internal.h"
#include "support/releasedmemory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(VORAL_SANITIZE)
#include <sanitizer/asan_interface.h>
#define GMEM_POISON(addr, size) ASAN_POISON_MEMORY_REGION(addr, size)
#define GMEM_UNPOISON(addr, size) ASAN_UNPOISON_MEMORY_REGION(addr, size)
#else
#define GMEM_POISON(addr, size) ((void)(addr), (void)(size))
#define GMEM_UNPOISON(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

const int HEADSIZE = 8;  // sentinel + size
const int TAILSIZE = 4;
const size_t RELEASEDMEMORY = 65536;  // released addresses remembered

// Conversions on several threads allocate at once: the lock keeps the
// tables whole.
struct Registry {
    std::mutex lock;
    std::unordered_map<const void*, int32_t> live;  // address -> size asked for
    ReleasedMemory<RELEASEDMEMORY> released;
};

// Constructed on first use and never destroyed, so blocks released by
// static destructors still find it.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

uint8_t* headof(void* block) { return static_cast<uint8_t*>(block) - HEADSIZE; }

// Whole sounds live in blocks of tens of megabytes. Touching them a 4 KiB
// page at a time costs one page fault each, which on a virtual machine
// takes as long as decoding; asking for huge pages over the block's
// aligned interior (before anything touches it) makes that a few dozen.
void hugepagehint(uint8_t* raw, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t huge = uintptr_t{2} << 20;
    if (bytes < 2 * huge) return;
    uintptr_t first = (reinterpret_cast<uintptr_t>(raw) + huge - 1) & ~(huge - 1);
    uintptr_t last = (reinterpret_cast<uintptr_t>(raw) + bytes) & ~(huge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)raw;
    (void)bytes;
#endif
}

}  // namespace

void* galloc(int32_t size) {
    if (size <= 0) {
        gdiagnostic("galloc - INVALID SIZE %ld\n", static_cast<long>(size));
        return nullptr;
    }
    uint8_t* raw = nullptr;
    if (!gfault_allocshouldfail()) raw = static_cast<uint8_t*>(malloc(static_cast<size_t>(size) + HEADSIZE + TAILSIZE));
    if (!raw) {
        gdiagnostic("galloc - FAILED. OUT OF MEMORY. SIZE REQUESTED %ld\n", static_cast<long>(size));
        return nullptr;
    }
    hugepagehint(raw, static_cast<size_t>(size) + HEADSIZE + TAILSIZE);
    memcpy(raw, "GMEM", 4);
    memcpy(raw + 4, &size, 4);
    memcpy(raw + HEADSIZE + size, "GEND", 4);
    GMEM_POISON(raw, HEADSIZE);
    GMEM_POISON(raw + HEADSIZE + size, TAILSIZE);
    void* block = raw + HEADSIZE;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.released.forget(block);
    r.live[block] = size;
    return block;
}

int gfree(void* block) {
    intptr_t address = reinterpret_cast<intptr_t>(block);
    if (address > -2048 && address < 2048) {
        gdiagnostic("gfree - ATTEMPT TO FREE NULL POINTER\n");
        return 0;
    }
    Registry& r = registry();
    std::unique_lock<std::mutex> hold(r.lock);
    auto entry = r.live.find(block);
    if (entry == r.live.end()) {
        if (r.released.contains(block))
            gdiagnostic("gfree - ATTEMPT TO FREE MEMORY TWICE\n");
        else
            gdiagnostic("gfree - SENTINAL CORRUPTED; PROBABLE MEMORY DATA CORRUPTION\n");
        return 0;
    }
    uint8_t* raw = headof(block);
    GMEM_UNPOISON(raw, HEADSIZE);
    // The tail is looked for where the block really ends, so a damaged size
    // field cannot send the check outside the block.
    int32_t size = entry->second;
    int32_t storedsize;
    memcpy(&storedsize, raw + 4, 4);
    GMEM_UNPOISON(raw + HEADSIZE + size, TAILSIZE);
    bool intact = memcmp(raw, "GMEM", 4) == 0 && storedsize == size && memcmp(raw + HEADSIZE + size, "GEND", 4) == 0;
    if (!intact) {
        gdiagnostic("gfree - SENTINAL CORRUPTED; PROBABLE MEMORY DATA CORRUPTION\n");
        return 0;
    }
    memcpy(raw, "GFRE", 4);
    r.live.erase(entry);
    r.released.remember(block);
    hold.unlock();
    free(raw);
    return 1;
}

void* grealloc(void* block, int32_t size) {
    if (size <= 0) {
        printf("galloc - INVALID SIZE %ld\n", static_cast<long>(size));
        return nullptr;
    }
    Registry& r = registry();
    // Held across the move as well: once realloc has freed the old
    // address, another thread's galloc may be given it and enter it.
    std::lock_guard<std::mutex> hold(r.lock);
    auto entry = r.live.find(block);
    if (entry == r.live.end()) {
        printf("galloc - RESIZE OF A BLOCK NOT ALLOCATED\n");
        return nullptr;
    }
    uint8_t* raw = headof(block);
    int32_t oldsize = entry->second;
    uint8_t* moved = nullptr;
    if (!gfault_allocshouldfail()) {
        GMEM_UNPOISON(raw, HEADSIZE);
        GMEM_UNPOISON(raw + HEADSIZE + oldsize, TAILSIZE);
        moved = static_cast<uint8_t*>(realloc(raw, static_cast<size_t>(size) + HEADSIZE + TAILSIZE));
        if (!moved) {
            GMEM_POISON(raw, HEADSIZE);
            GMEM_POISON(raw + HEADSIZE + oldsize, TAILSIZE);
        }
    }
    if (!moved) {
        printf("galloc - FAILED. OUT OF MEMORY. SIZE REQUESTED %ld\n", static_cast<long>(size));
        return nullptr;
    }
    // No huge-page hint here: it splits the mapping, and a mapping in
    // pieces can no longer be grown in place by the next resize.
    memcpy(moved + 4, &size, 4);
    memcpy(moved + HEADSIZE + size, "GEND", 4);
    GMEM_POISON(moved, HEADSIZE);
    GMEM_POISON(moved + HEADSIZE + size, TAILSIZE);
    void* resized = moved + HEADSIZE;
    r.live.erase(entry);
    if (resized != block) r.released.remember(block);
    r.released.forget(resized);
    r.live[resized] = size;
    return resized;
}
