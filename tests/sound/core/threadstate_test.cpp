// The library's state that belongs to the calling thread: the last-error
// text, the progress callback, the fault injection switches and the
// destination of the support layer's diagnostics; and galloc and gfree
// called from many threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sound/core/voral.h"
#include "support/diagnostics.h"
#include "support/faultinject.h"
#include "support/gmem.h"

namespace {

std::vector<int> seen;  // what the callbacks received, on their threads
void recordprogress(int percentage) { seen.push_back(percentage); }
thread_local std::vector<int> threadseen;
void recordonthread(int percentage) { threadseen.push_back(percentage); }

template <typename F>
void onanotherthread(F work) {
    std::thread thread(work);
    thread.join();
}

void collect(void* context, const char* text) { static_cast<std::string*>(context)->append(text); }

}  // namespace

TEST(ThreadState, EachThreadKeepsItsOwnLastError) {
    VORAL_reporterror("the main thread's failure");
    std::string before, after;
    onanotherthread([&] {
        before = VORAL_lasterror();
        VORAL_reporterror("the worker's failure");
        after = VORAL_lasterror();
    });
    EXPECT_EQ(before, "No Error");
    EXPECT_EQ(after, "the worker's failure");
    EXPECT_STREQ(VORAL_lasterror(), "the main thread's failure");
}

TEST(ThreadState, EachThreadReportsProgressToItsOwnCallback) {
    seen.clear();
    VORAL_setprogress(recordprogress);
    std::vector<int> worker, unset;
    onanotherthread([&] {
        VORAL_progress(5);  // no callback on this thread yet
        unset = threadseen;
        VORAL_setprogress(recordonthread);
        VORAL_progress(40);
        VORAL_progress(80);
        worker = threadseen;
    });
    VORAL_progress(60);
    VORAL_setprogress(nullptr);
    EXPECT_TRUE(unset.empty());
    EXPECT_EQ(worker, (std::vector<int>{40, 80}));
    EXPECT_EQ(seen, (std::vector<int>{60}));
}

TEST(ThreadState, FaultsArmedOnOneThreadFailOnlyItsCalls) {
    gfault_allocfailafter(0);
    void* worker = nullptr;
    onanotherthread([&] { worker = galloc(64); });
    void* mine = galloc(64);
    gfault_reset();
    EXPECT_NE(worker, nullptr);
    EXPECT_EQ(mine, nullptr);
    if (worker) gfree(worker);

    // and a fault armed on a worker leaves the caller's thread alone
    bool workerfailed = false;
    onanotherthread([&] {
        gfault_filefailafter(0);
        workerfailed = gopen("con:") == nullptr;
        gfault_reset();
    });
    void* block = galloc(16);
    EXPECT_TRUE(workerfailed);
    EXPECT_NE(block, nullptr);
    if (block) gfree(block);
}

TEST(ThreadState, DiagnosticsGoWhereTheirThreadSendsThem) {
    std::string worker;
    onanotherthread([&] {
        gsetdiagnosticsink(collect, &worker);
        EXPECT_EQ(gfree(nullptr), 0);
        EXPECT_EQ(galloc(0), nullptr);
        gsetdiagnosticsink(nullptr, nullptr);
    });
    EXPECT_EQ(worker, "gfree - ATTEMPT TO FREE NULL POINTER\ngalloc - INVALID SIZE 0\n");

    testing::internal::CaptureStdout();
    EXPECT_EQ(gfree(nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "gfree - ATTEMPT TO FREE NULL POINTER\n");
}

// Blocks made, checked and released on eight threads at once: every one
// comes back intact, and nothing is reported.
TEST(ThreadState, GuardedBlocksFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    std::vector<std::string> diagnostics(8);
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([t, &failures, &diagnostics] {
            gsetdiagnosticsink(collect, &diagnostics[t]);
            std::vector<uint8_t*> held;
            for (int i = 0; i < 4000; i++) {
                int32_t size = 1 + (i * 37 + t * 11) % 3000;
                uint8_t* block = static_cast<uint8_t*>(galloc(size));
                if (!block) {
                    failures[t]++;
                    continue;
                }
                block[0] = block[size - 1] = static_cast<uint8_t>(t);
                held.push_back(block);
                // release every other block at once, the rest at the end
                if (i % 2 && gfree(held.back()) != 1) failures[t]++;
                if (i % 2) held.pop_back();
            }
            for (uint8_t* block : held)
                if (block[0] != t || gfree(block) != 1) failures[t]++;
            gsetdiagnosticsink(nullptr, nullptr);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; t++) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
        EXPECT_EQ(diagnostics[t], "") << "thread " << t;
    }
}
