#include "support/releasedmemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <unordered_set>

namespace {

// The memory written the obvious way: a set and the order of release, where
// forgetting an address leaves its place in the order behind.
struct NaiveMemory {
    size_t capacity;
    std::unordered_set<const void*> set;
    std::deque<const void*> order;

    void remember(const void* p) {
        if (set.count(p)) return;
        if (order.size() == capacity) {
            set.erase(order.front());
            order.pop_front();
        }
        set.insert(p);
        order.push_back(p);
    }
    void forget(const void* p) { set.erase(p); }
};

const void* address(uint32_t n) { return reinterpret_cast<const void*>(uintptr_t{0x10000} + uintptr_t{n} * 16); }

}  // namespace

// Random releases and reallocations over few addresses crowd the small
// table's probe runs, so deletions shift entries across the wrap-around;
// every answer must match the naive memory's.
TEST(ReleasedMemory, AgreesWithANaiveMemory) {
    for (uint32_t addresses : {12u, 40u, 500u}) {
        SCOPED_TRACE(addresses);
        ReleasedMemory<16> fast;
        NaiveMemory naive{16, {}, {}};
        std::mt19937 random(addresses);
        for (int step = 0; step < 200000; step++) {
            const void* p = address(random() % addresses);
            if (random() % 3 == 0) {
                fast.forget(p);
                naive.forget(p);
            } else {
                fast.remember(p);
                naive.remember(p);
            }
            const void* probe = address(random() % addresses);
            ASSERT_EQ(fast.contains(probe), naive.set.count(probe) == 1) << "step " << step;
        }
    }
}

TEST(ReleasedMemory, OldestReleaseFallsOutAtCapacity) {
    ReleasedMemory<4> memory;
    for (uint32_t n = 0; n < 5; n++) memory.remember(address(n));
    EXPECT_FALSE(memory.contains(address(0)));
    for (uint32_t n = 1; n < 5; n++) EXPECT_TRUE(memory.contains(address(n)));
}
