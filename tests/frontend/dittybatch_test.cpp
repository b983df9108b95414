// The batch's settings and its memory budget.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "frontend/tunedrop/dittybatch.h"
#include "frontend/tunedrop/soundbudget.h"

// Checks how the number of workers is read from a setting, that the memory limit stays in range,
// and that a SOUNDBUDGET shares its limit between threads. A thread reserves bytes before it holds
// them and releases the same number afterwards; a reservation without room waits, and closing the
// budget makes it return false.
TEST(DittyWorkers, ReadsTheSettingOrTakesOnePerProcessor) {
    unsigned processors = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the number is not known.
    int perprocessor = processors ? static_cast<int>(processors) : 1;
    struct {
        const char* setting;
        int workers;  // 0: one per processor
    } cases[] = {{"1", 1},  {"4", 4}, {"12", 12},   {"0", 0},  {"-2", 0},      {"x", 0},
                 {"3x", 0}, {"", 0},  {nullptr, 0}, {" 2", 2}, {"99999", 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(none)");
        EXPECT_EQ(dittyworkers(c.setting), c.workers ? c.workers : perprocessor);
    }
}

TEST(DittyWorkers, MemoryLimitIsAtMostOneGibibyte) {
    int64_t limit = dittymemorylimit();
    EXPECT_GT(limit, 0);
    EXPECT_LE(limit, int64_t{1} << 30);
}

// Eight threads take and give back sizes of up to 70% of the limit, one of
// them more than the whole limit: the sounds held at once never exceed the
// limit, unless a sound is held alone.
TEST(SoundBudget, HoldsNoMoreThanTheLimitUnlessASoundIsAlone) {
    const int64_t limit = 1000;
    SOUNDBUDGET budget(limit);
    std::mutex lock;
    int64_t held = 0;
    int holders = 0, violations = 0, alonebig = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; i++) {
                // Sizes run from 100 to 699, except that thread 0 asks for 5000 at i = 0, 50, 100,
                // 150, 200 and 250, which gives the 6 expected below.
                int64_t bytes = (t == 0 && i % 50 == 0) ? 5000 : 100 + (i * 131 + t * 17) % 600;
                ASSERT_TRUE(budget.reserve(bytes));
                {
                    // Added after reserve and taken off before release, so held is never more than
                    // what the budget has granted, and a violation counted here is a real one.
                    std::lock_guard<std::mutex> hold(lock);
                    held += bytes;
                    holders++;
                    if (held > limit && holders > 1) violations++;
                    if (bytes > limit) alonebig++;
                }
                std::this_thread::yield();
                {
                    std::lock_guard<std::mutex> hold(lock);
                    held -= bytes;
                    holders--;
                }
                budget.release(bytes);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(violations, 0);
    EXPECT_EQ(alonebig, 6);
    EXPECT_EQ(budget.held(), 0);
}

TEST(SoundBudget, AClosedBudgetRefusesWaitingAndLaterReservations) {
    SOUNDBUDGET budget(1000);
    ASSERT_TRUE(budget.reserve(900));
    bool waited = true;
    // 900 + 500 is over 1000, so this must fail whether the thread reaches reserve before or after
    // close.
    std::thread waiting([&] { waited = budget.reserve(500); });
    budget.close();
    waiting.join();
    EXPECT_FALSE(waited);
    EXPECT_FALSE(budget.reserve(10));
    budget.release(900);
    EXPECT_EQ(budget.held(), 0);
}
