// A bounded memory of released block addresses, for naming a second
// release of the same block.
#pragma once
#include <cstddef>
#include <cstdint>

// The addresses released most recently, in fixed storage: remembering a
// release allocates nothing, so a steady run of allocations and releases
// leaves the heap exactly as it found it. A ring keeps the order of
// release and an open-addressing set (linear probing, twice the ring's
// size) answers whether an address is among them.
template <size_t CAPACITY>
class ReleasedMemory {
public:
    bool contains(const void* p) const { return set[find(p)] == p; }

    void remember(const void* p) {
        if (contains(p)) return;
        if (count == CAPACITY) {
            forget(ring[oldest]);
            oldest = (oldest + 1) % CAPACITY;
            --count;
        }
        ring[(oldest + count) % CAPACITY] = p;
        ++count;
        set[find(p)] = p;
    }

    // Drops the address from the set; its ring slot stays and is skipped
    // when it falls out.
    void forget(const void* p) {
        size_t hole = find(p);
        if (set[hole] != p) return;
        // Backward-shift deletion: later entries of the probe run that
        // would no longer be found across the hole move into it.
        for (size_t next = (hole + 1) & MASK; set[next]; next = (next + 1) & MASK) {
            size_t home = slotof(set[next]);
            bool reachable = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
            if (reachable) continue;
            set[hole] = set[next];
            hole = next;
        }
        set[hole] = nullptr;
    }

private:
    static_assert((CAPACITY & (CAPACITY - 1)) == 0, "the set's mask needs a power of two");
    static const size_t SLOTS = 2 * CAPACITY;
    static const size_t MASK = SLOTS - 1;

    static size_t slotof(const void* p) {
        uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(key >> 32) & MASK;
    }

    // The slot holding p, else the empty slot where it would go.
    size_t find(const void* p) const {
        size_t slot = slotof(p);
        while (set[slot] && set[slot] != p) slot = (slot + 1) & MASK;
        return slot;
    }

    const void* ring[CAPACITY] = {};
    size_t oldest = 0, count = 0;
    const void* set[SLOTS] = {};
};
