/*
 * Checks the allocator made of galloc, grealloc and gfree, which reports errors through its return
 * value and a line on standard output. gfree returns 1 for a live block and 0 for a pointer it
 * refuses, and a refused block stays as it was. Several tests capture the output to compare the
 * exact message. Injected allocation failures last until they are reset, so a test resets them
 * before it allocates normally again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/faultinject.h"
#include "support/gmem.h"

namespace {

// Takes a plain function pointer, so a lambda passed here cannot capture anything; what it needs
// must be static or global.
std::string stdoutof(void (*body)()) {
    testing::internal::CaptureStdout();
    body();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(Galloc, RejectsSizesBelowOne) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(galloc(0), nullptr);
    EXPECT_EQ(galloc(-5), nullptr);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "galloc - INVALID SIZE 0\ngalloc - INVALID SIZE -5\n");
}

TEST(Galloc, BlockIsUsableAndReleasedOnce) {
    char* p = static_cast<char*>(galloc(13));
    ASSERT_NE(p, nullptr);
    // Fills the block to its last byte. The release below then shows that using the full size does
    // not disturb the sentinel behind it.
    memset(p, 0x5A, 13);
    EXPECT_EQ(gfree(p), 1);
}

TEST(Gfree, NullLikePointersAreRefused) {
    // Addresses close to zero on either side count as null too, as they arise from adding a small
    // offset to a null pointer.
    for (intptr_t address : {intptr_t(0), intptr_t(2047), intptr_t(-2047)}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(gfree(reinterpret_cast<void*>(address)), 0);
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "gfree - ATTEMPT TO FREE NULL POINTER\n");
    }
}

TEST(Gfree, SecondReleaseIsNamedWithoutTouchingFreedMemory) {
    void* p = galloc(64);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(gfree(p), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(gfree(p), 0);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "gfree - ATTEMPT TO FREE MEMORY TWICE\n");
}

TEST(Gfree, LiveBlockAtARecycledAddressIsNotTakenForReleased) {
    // The heap hands freed addresses out again; such a block is live.
    for (int i = 0; i < 100; ++i) {
        // If the second allocation returns the address just released, the record of that release
        // must not make its own release look like a second one. The heap need not reuse the
        // address in a given round, hence the many rounds.
        void* p = galloc(32);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(gfree(p), 1);
        void* q = galloc(32);
        ASSERT_NE(q, nullptr);
        ASSERT_EQ(gfree(q), 1) << "a live block was refused";
    }
}

TEST(Gfree, UnknownPointerIsReportedAsCorrupted) {
    static char notablock[64];
    // Points into the middle of the array, so the bytes just before and after the address belong
    // to the array as well.
    std::string out = stdoutof([] { EXPECT_EQ(gfree(notablock + 16), 0); });
    EXPECT_EQ(out, "gfree - SENTINAL CORRUPTED; PROBABLE MEMORY DATA CORRUPTION\n");
}

TEST(Gfree, ReleasesBlocksAbove100MiB) {
    const int32_t size = 110 * 1024 * 1024;
    void* p = galloc(size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gfree(p), 1);
}

#if defined(VORAL_SANITIZE)
TEST(GfreeDeathTest, OverrunIntoTailSentinelIsCaughtBySanitizer) {
    EXPECT_DEATH(
        {
            char* p = static_cast<char*>(galloc(10));
            volatile char* v = p;
            v[10] = 1;
        },
        "AddressSanitizer");
}
#else
TEST(Gfree, OverrunIntoTailSentinelLeavesBlockAllocated) {
    char* p = static_cast<char*>(galloc(10));
    ASSERT_NE(p, nullptr);
    p[10] = 'X';  // one byte past the block, into "GEND"
    testing::internal::CaptureStdout();
    // The block is not released after this refusal, which is why its byte can be repaired and the
    // release tried again.
    EXPECT_EQ(gfree(p), 0);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "gfree - SENTINAL CORRUPTED; PROBABLE MEMORY DATA CORRUPTION\n");
    p[10] = 'G';  // repaired, the block can still be released
    EXPECT_EQ(gfree(p), 1);
}
#endif

TEST(Grealloc, GrowsAndShrinksKeepingTheBytes) {
    // from a small heap block to one of 64 MiB and back down to 10 bytes
    uint8_t* p = static_cast<uint8_t*>(galloc(100));
    ASSERT_NE(p, nullptr);
    // Multiplying by 7 gives 100 different byte values, 99 * 7 = 693 being stored as 181, so bytes
    // copied to the wrong place are noticed.
    for (int i = 0; i < 100; i++) p[i] = uint8_t(i * 7);
    for (int32_t size : {1000, 1 << 20, 64 << 20}) {
        p = static_cast<uint8_t*>(grealloc(p, size));
        ASSERT_NE(p, nullptr) << size;
        for (int i = 0; i < 100; i++) ASSERT_EQ(p[i], uint8_t(i * 7)) << size;
        p[size - 1] = 0xEE;  // the whole new size is the caller's
    }
    p = static_cast<uint8_t*>(grealloc(p, 10));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 10; i++) EXPECT_EQ(p[i], uint8_t(i * 7));
    EXPECT_EQ(gfree(p), 1);
}

// Conversions decode side by side, each growing its own tracks while the
// others allocate and release: every block keeps its bytes, every release
// finds its block, and the table stays whole.
TEST(Grealloc, BlocksGrowOnSeveralThreadsAtOnce) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        // Each thread fills its blocks with its own value, 1 to 4, so bytes from another thread's
        // block or from zeroed memory are recognised. Failures go into an atomic counter that the
        // main thread checks after the joins.
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 300; round++) {
                uint8_t* p = static_cast<uint8_t*>(galloc(64));
                if (!p) {
                    failures++;
                    continue;
                }
                memset(p, t + 1, 64);
                for (int32_t size : {1000, 5000, 40000}) {
                    uint8_t* grown = static_cast<uint8_t*>(grealloc(p, size));
                    // A failed resize leaves the old block valid, so p is still the one to release
                    // below.
                    if (!grown) break;
                    p = grown;
                    for (int i = 0; i < 64; i++) failures += p[i] != t + 1;
                }
                failures += gfree(p) != 1;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Grealloc, RefusalsLeaveTheBlockAsItWas) {
    char* p = static_cast<char*>(galloc(16));
    ASSERT_NE(p, nullptr);
    // 15 characters and the terminating zero fill the 16 bytes exactly.
    memcpy(p, "fifteen letters", 16);
    testing::internal::CaptureStdout();
    EXPECT_EQ(grealloc(p, 0), nullptr);
    // With a budget of 0 the very next allocation fails.
    gfault_allocfailafter(0);
    EXPECT_EQ(grealloc(p, 4096), nullptr);
    gfault_reset();
    char unknown[8];
    // An address that did not come from galloc is refused, and the array is left alone.
    EXPECT_EQ(grealloc(unknown, 32), nullptr);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "galloc - INVALID SIZE 0\ngalloc - FAILED. OUT OF MEMORY. SIZE REQUESTED 4096\n"
              "galloc - RESIZE OF A BLOCK NOT ALLOCATED\n");
    EXPECT_STREQ(p, "fifteen letters");
    EXPECT_EQ(gfree(p), 1);
}

TEST(FaultInjection, AllocationFailsAfterBudget) {
    // Two allocations succeed, then they keep failing until the reset.
    gfault_allocfailafter(2);
    void* a = galloc(8);
    void* b = galloc(8);
    testing::internal::CaptureStdout();
    void* c = galloc(8);
    void* d = galloc(8);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    gfault_reset();
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(out,
              "galloc - FAILED. OUT OF MEMORY. SIZE REQUESTED 8\n"
              "galloc - FAILED. OUT OF MEMORY. SIZE REQUESTED 8\n");
    void* e = galloc(8);
    EXPECT_NE(e, nullptr);
    gfree(a);
    gfree(b);
    gfree(e);
}

TEST(FaultInjection, OneAllocationFails) {
    // One allocation passes, the next fails, and those after it succeed again.
    gfault_allocfailonce(1);
    void* a = galloc(8);
    EXPECT_FALSE(gfault_allocfailed());
    testing::internal::CaptureStdout();
    void* b = galloc(8);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    void* c = galloc(8);
    // The flag remembers that the failure took place, even after a later allocation has succeeded,
    // until the reset clears it.
    EXPECT_TRUE(gfault_allocfailed());
    gfault_reset();
    EXPECT_FALSE(gfault_allocfailed());
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(out, "galloc - FAILED. OUT OF MEMORY. SIZE REQUESTED 8\n");
    gfree(a);
    gfree(c);
}

}  // namespace
