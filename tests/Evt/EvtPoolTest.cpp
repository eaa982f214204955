// The engine on the real two-worker pool: the game context runs on one worker, posts from
// other threads arrive in order, quitting raises the shut-down there and releases the main
// wait, and a context started while quitting does not hold the exit up.
#include <gtest/gtest.h>
#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Evt/Evt.h"
#include "Evt/EvtInternal.h"
#include "Exe/Exe.h"
#include "Support/TestProcess.h"

namespace {

std::atomic<int> g_ticks{0};
std::atomic<EvtContext*> g_poolCtx{nullptr};
std::atomic<u32> g_posts{0};
std::atomic<int> g_outOfOrder{0};
std::atomic<int> g_startCalls{0};
// Written on the worker while the test reads them.
std::atomic<pthread_t> g_startThread, g_tickThread, g_shutdownThread;
u32 g_next[2];
std::string g_threadName;

void OnTick(const EvtDispatchInfo*, const void*) {
    g_tickThread = pthread_self();
    g_ticks++;
}

void OnPost(const EvtDispatchInfo*, const void* data) {
    u32 words[5];
    memcpy(words, data, sizeof words);
    u32 poster = words[3], index = words[4];
    if (poster > 1 || index != g_next[poster]) g_outOfOrder++;
    if (poster <= 1) g_next[poster] = index + 1;
    g_posts++;
}

void OnShutdown(const EvtDispatchInfo*, const void*) { g_shutdownThread = pthread_self(); }

void OnStart(const EvtDispatchInfo* info, const void*) {
    g_startCalls++;
    EXPECT_EQ(16u + 1140u, info->size);
    g_startThread = pthread_self();
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    g_threadName = name;
    EvtSubscribe(EVT_TICK, OnTick, 0);
    EvtSubscribe(EVT_POSTED, OnPost, 0);
    EvtSubscribe(EVT_SHUTDOWN, OnShutdown, 0);
    g_poolCtx = EvtGetContext();
}

template <class F>
bool WaitFor(F done) {
    for (int i = 0; i < 30000 && !done(); i++) usleep(1000);
    return done();
}

}  // namespace

// The engine quits once per process: the test runs in a fresh one.
TEST(EvtPoolChild, GameContextOnAWorkerUntilQuit) {
    if (!TestIsChild()) GTEST_SKIP();
    std::vector<u8> record(1140, 7);
    EvtRun(OnStart, (u32)record.size(), record.data(), nullptr);
    // The process's first thread waits in the main wait (which also sets the pool going).
    std::atomic<int> mainWaitDone{0};
    std::thread firstThread([&] {
        ExeMainWait();
        mainWaitDone = 1;
    });
    ASSERT_TRUE(WaitFor([] { return g_ticks.load() >= 3; }));
    EXPECT_EQ(0, g_threadName.compare(0, 9, "W9xWorker"));
    EXPECT_TRUE(pthread_equal(g_startThread.load(), g_tickThread.load()));
    EXPECT_EQ(nullptr, PropGetThreadContext());  // the caller's thread is left alone

    // Two threads post 500 times each; each thread's posts arrive in its order.
    std::vector<std::thread> posters;
    for (u32 t = 0; t < 2; t++)
        posters.emplace_back([t] {
            for (u32 i = 0; i < 500; i++) {
                u32 payload[2] = {t, i};
                EXPECT_EQ(1u, EvtPost(g_poolCtx.load(), 1, 9, payload, sizeof payload));
            }
        });
    for (auto& th : posters) th.join();
    ASSERT_TRUE(WaitFor([] { return g_posts.load() == 1000; }));
    EXPECT_EQ(0, g_outOfOrder.load());

    EXPECT_EQ(0, mainWaitDone.load());
    EvtLoopQuit();
    firstThread.join();
    EXPECT_TRUE(pthread_equal(g_startThread.load(), g_shutdownThread.load()));
    EXPECT_EQ(0u, EvtTestUserCount());

    // Started while the engine is quitting: finished at once, the exit is not held up.
    EvtRun(OnStart, (u32)record.size(), record.data(), nullptr);
    EXPECT_EQ(0u, EvtTestUserCount());
    ExeMainWait();
    EXPECT_EQ(1, g_startCalls.load());
}

TEST(EvtPool, GameContextOnAWorkerUntilQuit) {
    EXPECT_EQ(0, TestRunSelf("EvtPoolChild.GameContextOnAWorkerUntilQuit"));
}
