// Timer objects of the "ExeTimer" thread: firing, rescheduling, order across clock wraps,
// negative delays, only-earlier scheduling, destruction and the shut-down checks.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Exe/Exe.h"
#include "Exe/ExeTime.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace {

std::mutex g_mutex;
std::vector<uintptr_t> g_fired;
std::vector<PropContext*> g_contexts;
struct Fixture : testing::Test {
    TestLogCapture capture;

    void SetUp() override {
        ExeIoStartWorkers();  // as the program does: the shut-down then runs at exit
        std::lock_guard<std::mutex> lock(g_mutex);
        g_fired.clear();
        g_contexts.clear();
    }
    void TearDown() override {
        ExeTimeSetTestOffset(0);
    }
};

size_t FiredCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_fired.size();
}

std::vector<uintptr_t> Fired() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_fired;
}

// The bound only matters when something is wrong; a loaded machine may be slow.
bool WaitFired(size_t n, int ms = 30000) {
    for (int i = 0; i < ms && FiredCount() < n; i++) usleep(1000);
    return FiredCount() >= n;
}

u32 Once(uintptr_t user) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fired.push_back(user);
    g_contexts.push_back(PropGetThreadContext());
    return 0xFFFFFFFFu;
}

std::atomic<int> g_repeats{0};
u32 ThreeTimes(uintptr_t user) {
    Once(user);
    return ++g_repeats < 3 ? 1 : 0xFFFFFFFFu;
}

u32 Negative(uintptr_t user) {
    Once(user);
    return 0x90000000u;
}

std::atomic<int> g_inside{0};
std::atomic<int> g_finish{0};
u32 Slow(uintptr_t) {
    g_inside = 1;
    while (!g_finish.load()) usleep(500);
    g_inside = 0;
    return 0xFFFFFFFFu;
}

u32 Mark(uintptr_t user) {
    ((std::atomic<int>*)user)->store(1);
    return 0xFFFFFFFFu;
}

// Returns once the timer thread has fired every timer due within delayMs from now: it fires
// timers in due-time order, so a timer created now with that delay fires after all of them.
// The first round also lets a callback that runs now return (and reschedule its timer).
void PassTimers(u32 delayMs = 10) {
    for (int round = 0; round < 2; round++) {
        std::atomic<int> marked{0};
        ExeTimer* mark;
        ExeTimerCreate(&mark, Mark, delayMs, (uintptr_t)&marked, nullptr);
        for (int i = 0; i < 30000 && !marked.load(); i++) usleep(1000);
        EXPECT_EQ(1, marked.load()) << "the timer thread did not get to a timer due in " << delayMs << " ms";
        ExeTimerDestroy(mark, 1);
    }
}

ExeTimer* g_child;
u32 CreatesAnother(uintptr_t user) {
    Once(user);
    ExeTimerCreate(&g_child, Once, 0, user + 1, nullptr);
    return 0xFFFFFFFFu;
}

}  // namespace

typedef Fixture ExeTimerTest;

TEST_F(ExeTimerTest, FiresOnceWithItsUserValueAndContext) {
    PropContext context = {};
    ExeTimer* timer = nullptr;
    ExeTimerCreate(&timer, Once, 0, 77, &context);
    ASSERT_NE(nullptr, timer);
    ASSERT_TRUE(WaitFired(1));
    PassTimers();
    EXPECT_EQ(std::vector<uintptr_t>{77}, Fired());
    EXPECT_EQ(&context, g_contexts[0]);
    ExeTimerDestroy(timer, 1);
}

TEST_F(ExeTimerTest, CallbackResultReschedules) {
    g_repeats = 0;
    ExeTimer* timer;
    ExeTimerCreate(&timer, ThreeTimes, 0, 5, nullptr);
    ASSERT_TRUE(WaitFired(3));
    PassTimers();  // a fourth run would be due 1 ms after the third
    EXPECT_EQ(3u, FiredCount());
    ExeTimerDestroy(timer, 1);
}

TEST_F(ExeTimerTest, UnscheduledTimersDoNotFire) {
    // The timer thread waits in a callback until all are set, so a slow test thread
    // cannot see a timer fire before it is cancelled.
    g_finish = 0;
    ExeTimer* holder;
    ExeTimerCreate(&holder, Slow, 0, 0, nullptr);
    while (!g_inside.load()) usleep(500);
    ExeTimer* created;
    ExeTimerCreate(&created, Once, 0xFFFFFFFFu, 1, nullptr);
    ExeTimer* cancelled;
    ExeTimerCreate(&cancelled, Once, 30, 2, nullptr);
    ExeTimerSet(cancelled, 0xFFFFFFFFu, 0);
    ExeTimer* kept;
    ExeTimerCreate(&kept, Once, 30, 3, nullptr);
    ExeTimerSet(kept, 0xFFFFFFFFu, 1);  // only earlier: a queued timer stays
    g_finish = 1;
    ASSERT_TRUE(WaitFired(1));
    PassTimers();  // the cancelled timer was due with the kept one
    EXPECT_EQ(std::vector<uintptr_t>{3}, Fired());
    ExeTimerDestroy(created, 1);
    ExeTimerDestroy(cancelled, 1);
    ExeTimerDestroy(kept, 1);
    ExeTimerDestroy(holder, 1);
}

TEST_F(ExeTimerTest, OnlyEarlierKeepsAnEarlierDueTime) {
    ExeTimer* timer;
    ExeTimerCreate(&timer, Once, 20, 1, nullptr);
    ExeTimerSet(timer, 100000, 1);  // later: unchanged
    ASSERT_TRUE(WaitFired(1));
    ExeTimer* idle;
    ExeTimerCreate(&idle, Once, 0xFFFFFFFFu, 2, nullptr);
    ExeTimerSet(idle, 10, 1);  // unqueued: queued
    ASSERT_TRUE(WaitFired(2));
    ExeTimerSet(timer, 100000, 0);  // plain set: moved later
    ExeTimerSet(timer, 10, 1);      // only earlier: moved earlier
    ASSERT_TRUE(WaitFired(3));
    ExeTimerDestroy(timer, 1);
    ExeTimerDestroy(idle, 1);
}

TEST_F(ExeTimerTest, OrderAcrossClockWraps) {
    for (u32 wrapPoint : {0xFFFFFFFFu, 0x7FFFFFFFu}) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_fired.clear();
        }
        // Put the clock 150 ms before the wrap point; the timers' due times straddle it.
        // Due times 100 ms apart keep the order even when the creations are slow.
        ExeTimeSetTestOffset(0);
        ExeTimeSetTestOffset(wrapPoint - 150 - ExeTimeGetMs());
        ExeTimer* timers[4];
        u32 delays[4] = {300, 100, 200, 0};
        for (int i = 0; i < 4; i++) ExeTimerCreate(&timers[i], Once, delays[i], delays[i], nullptr);
        ASSERT_TRUE(WaitFired(4));
        EXPECT_EQ((std::vector<uintptr_t>{0, 100, 200, 300}), Fired()) << std::hex << wrapPoint;
        for (ExeTimer* t : timers) ExeTimerDestroy(t, 1);
    }
}

TEST_F(ExeTimerTest, NegativeDelaysBecomeTwoMinutesAndAreLoggedOnce) {
    ExeTimer* timer;
    ExeTimerCreate(&timer, Negative, 0, 9, nullptr);
    ASSERT_TRUE(WaitFired(1));
    PassTimers();  // taken as it stands, the delay would be long past
    EXPECT_EQ(1u, FiredCount());  // the next run is two minutes away
    EXPECT_EQ(1u, capture.Count("ExeTimer: negative sleep from "));
    ExeTimerSet(timer, 0x80000000u, 0);  // negative again: not logged a second time
    PassTimers();
    EXPECT_EQ(1u, FiredCount());
    EXPECT_EQ(1u, capture.Count("ExeTimer: negative sleep from "));
    ExeTimerDestroy(timer, 1);
}

TEST_F(ExeTimerTest, CallbacksMayCreateTimers) {
    ExeTimer* timer;
    ExeTimerCreate(&timer, CreatesAnother, 0, 40, nullptr);
    ASSERT_TRUE(WaitFired(2));
    EXPECT_EQ((std::vector<uintptr_t>{40, 41}), Fired());
    ExeTimerDestroy(timer, 1);
    ExeTimerDestroy(g_child, 1);
}

TEST_F(ExeTimerTest, DestroyWaitsForARunningCallback) {
    g_finish = 0;
    ExeTimer* timer;
    ExeTimerCreate(&timer, Slow, 0, 0, nullptr);
    while (!g_inside.load()) usleep(500);
    // The callback is let go once the destroyer is on its way; a destruction that did not
    // wait would return while the callback still runs.
    std::atomic<int> destroying{0};
    std::atomic<int> insideAfterDestroy{-1};
    std::thread destroyer([&] {
        destroying = 1;
        ExeTimerDestroy(timer, 1);
        insideAfterDestroy = g_inside.load();
    });
    while (!destroying.load()) sched_yield();
    g_finish = 1;
    destroyer.join();
    EXPECT_EQ(0, insideAfterDestroy.load());
}

TEST_F(ExeTimerTest, MisuseIsAnAssertion) {
    // Keep the timer thread inside a callback meanwhile, so it cannot free the destroyed
    // timer before the second destruction looks at it.
    g_finish = 0;
    ExeTimer* holder;
    ExeTimerCreate(&holder, Slow, 0, 0, nullptr);
    while (!g_inside.load()) usleep(500);
    ExeTimer* timer;
    ExeTimerCreate(&timer, Once, 0xFFFFFFFFu, 0, nullptr);
    // Waiting from a worker outside its timer procedures.
    ExeIoSetWorkerFlag(1);
    {
        EdAssertCatcher catcher;
        std::string failed;
        try {
            ExeTimerDestroy(timer, 1);
        } catch (const EdAssertion& a) {
            failed = a.file + ":" + a.expression;
        }
        EXPECT_EQ("ExeTimer:AssertCanWait", failed);
    }
    ExeIoSetWorkerFlag(0);
    // Destroying twice (the first destruction above already handed it over).
    EXPECT_ED_ASSERT_IN(ExeTimerDestroy(timer, 0), "ExeTimer");
    g_finish = 1;
    ExeTimerDestroy(holder, 1);
}

TEST_F(ExeTimerTest, ShutdownRequiresEveryTimerGone) {
    ExeTimer* timer;
    ExeTimerCreate(&timer, Once, 100000, 0, nullptr);
    EXPECT_ED_ASSERT_IN(ExeTimerShutdown(0xFFFFFFFFu), "ExeTimer");
    ExeTimerDestroy(timer, 0);
    ExeTimerShutdown(0xFFFFFFFFu);  // frees the destroyed timer
    // A timer created after the shut-down starts the thread again.
    ExeTimerCreate(&timer, Once, 0, 5, nullptr);
    ASSERT_TRUE(WaitFired(1));
    ExeTimerDestroy(timer, 1);
}
