// The dispatcher and the run step on fake clocks: what a run step raises and in which
// order, the run queue's waits, the frame limit, clamped ticks, stopping and quitting.
#include <string.h>

#include "Base/Rtl/Prop.h"
#include "Evt/EvtTestUtil.h"
#include "Support/TestAssert.h"

using namespace evttest;

namespace {

class EvtEngine : public EvtFixture {};

EvtContext* StartBound(const wchar* recordName = nullptr) {
    static const char record[] = "start";
    EvtContext* ctx = EvtContextCreate(EVT_FLAG_BOUND, StartAndWatch, sizeof record, record, nullptr, recordName);
    EXPECT_EQ(1u, EvtContextSchedule(ctx));
    return ctx;
}

u32 g_stopOnDraw;
void StopOnDraw(const EvtDispatchInfo*, const void*) {
    if (g_stopOnDraw && --g_stopOnDraw == 0) EvtContextStop();
}

}  // namespace

TEST_F(EvtEngine, EmptyRunQueueWaitsUntilWoken) { EXPECT_EQ(0xFFFFFFFFu, Pass()); }

// A context made but not yet queued (a start between its creation and its scheduling) is
// not woken by its scheduling: the worker keeps polling until it is queued, then runs it.
TEST_F(EvtEngine, ContextMadeButNotQueuedKeepsTheWorkerPolling) {
    static const char record[] = "start";
    EvtContext* ctx = EvtContextCreate(EVT_FLAG_BOUND, StartAndWatch, sizeof record, record, nullptr, nullptr);
    u32 wait = Pass();
    EXPECT_LE(wait, 16u);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(1u, EvtContextSchedule(ctx));
    g_ms += wait;
    Pass();
    EXPECT_EQ(std::vector<u32>{EVT_START}, SeenKinds());
}

TEST_F(EvtEngine, FirstStepDeliversStartThenEachStepIsOneFrame) {
    EvtContext* ctx = StartBound();
    EXPECT_EQ(0u, Pass());  // a bound context is due again at once
    ASSERT_EQ(std::vector<u32>{EVT_START}, SeenKinds());
    // The start data: file time, engine ms = the creation time, the record behind it.
    const Seen& start = g_seen[0];
    EXPECT_EQ(1000u, Word(start, 2));
    EXPECT_EQ(6u, Word(start, 3));
    EXPECT_EQ(0, memcmp(start.data.data() + 16, "start", 6));
    EXPECT_NE(0u, Word(start, 0) | Word(start, 1));
    EXPECT_EQ((u32)EVT_ORIGIN_LIVE, start.origin);

    g_seen.clear();
    EXPECT_EQ(1u, EvtPost(ctx, 0, 77, "abc", 3));
    g_ms += 20;
    Pass();
    ASSERT_EQ((std::vector<u32>{EVT_TICK, EVT_POSTED, EVT_DRAW}), SeenKinds());
    EXPECT_EQ(20u, Word(g_seen[0], 0));
    EXPECT_EQ(77u, Word(g_seen[1], 0));  // code, channel, size, bytes
    EXPECT_EQ(0u, Word(g_seen[1], 1));
    EXPECT_EQ(3u, Word(g_seen[1], 2));
    EXPECT_EQ(20u, Word(g_seen[2], 0));
    // The engine clock moved with the tick.
    EXPECT_EQ(1020u, ctx->engineTime);

    // A context re-queued in a pass does not run again in the same pass.
    g_seen.clear();
    g_ms += 5;
    Pass();
    EXPECT_EQ((std::vector<u32>{EVT_TICK, EVT_DRAW}), SeenKinds());
}

TEST_F(EvtEngine, TickIsClampedToTenMinutes) {
    StartBound();
    Pass();
    g_seen.clear();
    g_ms += 15 * 60 * 1000;
    Pass();
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(EVT_TICK, g_seen[0].kind);
    EXPECT_EQ(600000u, Word(g_seen[0], 0));
}

TEST_F(EvtEngine, FrameLimitSleepsThenSpinsToTheBudget) {
    EvtSetFpsLimit(60);  // 16666 us
    StartBound();
    Pass();  // start: the first frame's budget starts here
    g_seen.clear();
    g_ms += 17;
    g_us += 17000;
    Pass();
    ASSERT_EQ((std::vector<u32>{EVT_TICK, EVT_DRAW}), SeenKinds());
    u64 frameStart = g_us;

    // 10 ms later the frame is not run; the worker slept and polls again.
    g_seen.clear();
    g_ms += 10;
    g_us = frameStart + 10000;
    EXPECT_EQ(0u, Pass());
    EXPECT_TRUE(g_seen.empty());

    // 16.5 ms after it the frame runs after a spin to the exact budget.
    g_ms += 7;
    g_us = frameStart + 16500;
    Pass();
    EXPECT_EQ((std::vector<u32>{EVT_TICK, EVT_DRAW}), SeenKinds());
    EXPECT_GE(g_us, frameStart + 16666);
}

TEST_F(EvtEngine, BoundContextStaysOnItsWorker) {
    StartBound();
    EvtDispatchPass(g_ms, 2);  // worker 2 runs it first and owns it
    g_seen.clear();
    g_ms += 1;
    EXPECT_EQ(1u, EvtDispatchPass(g_ms, 1));  // the other worker leaves it alone
    EXPECT_TRUE(g_seen.empty());
    EvtDispatchPass(g_ms, 2);
    EXPECT_FALSE(g_seen.empty());
    EXPECT_ED_ASSERT_IN(EvtDispatchPass(g_ms, 0), "EvtContext");
}

TEST_F(EvtEngine, StopDispatchesShutDownAndEndsTheContext) {
    EvtContext* ctx = StartBound();
    Pass();
    Enter(ctx);
    EvtSubscribe(EVT_DRAW, StopOnDraw, -5);
    Leave();
    g_stopOnDraw = 1;
    g_seen.clear();
    g_ms += 1;
    Pass();  // the draw stops it: its posts are refused from here on
    EXPECT_EQ(0u, EvtPost(ctx, 0, 1, "x", 1));
    EXPECT_EQ(1u, EvtTestUserCount());
    g_ms += 1;
    Pass();  // the shut-down is drained after the tick; no draw follows
    EXPECT_EQ(0u, EvtTestUserCount());
    EXPECT_EQ((std::vector<u32>{EVT_TICK, EVT_DRAW, EVT_TICK, EVT_SHUTDOWN}), SeenKinds());
    EXPECT_EQ(0xFFFFFFFFu, Pass());
}

TEST_F(EvtEngine, LoopQuitEndsEveryContextAndRefusesNewOnes) {
    StartBound();
    EvtContext* other = EvtContextCreate(0, StartAndWatch, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(1u, EvtContextSchedule(other));
    Pass();
    EXPECT_EQ(2u, EvtTestUserCount());
    g_seen.clear();
    EvtLoopQuit();
    g_ms += 1;
    Pass();
    EXPECT_EQ(0u, EvtTestUserCount());
    EXPECT_EQ((std::vector<u32>{EVT_SHUTDOWN, EVT_SHUTDOWN}), SeenKinds());
    // Once quitting, a new context is refused; EvtRun finishes its context at once.
    EvtContext* late = EvtContextCreate(0, nullptr, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(0u, EvtContextSchedule(late));
    EvtContextFinish(late);
    EvtRun(StartAndWatch, 0, nullptr, nullptr);
    EXPECT_EQ(0u, EvtTestUserCount());
}

TEST_F(EvtEngine, UnboundContextSleepsUntilPostOrTimer) {
    EvtContext* ctx = EvtContextCreate(0, StartAndWatch, 0, nullptr, nullptr, nullptr);
    EvtContextSchedule(ctx);
    Pass();  // start
    // Nothing to do: the context sleeps for its interval; the worker waits at most 16 ms.
    EXPECT_EQ(16u, Pass());
    EXPECT_EQ(1000u + 600000u, ctx->runNode.key);
    // A post from another thread wakes it now.
    EXPECT_EQ(1u, EvtPost(ctx, 3, 9, nullptr, 0));
    EXPECT_EQ(g_ms, ctx->runNode.key);
    g_seen.clear();
    g_ms += 4;
    Pass();
    EXPECT_EQ((std::vector<u32>{EVT_TICK, EVT_POSTED, EVT_DRAW}), SeenKinds());
    // A timer wakes it when due (its delay after the engine time).
    Enter(ctx);
    EvtTimerAdd(Record, 1, 0.25f);
    Leave();
    EXPECT_EQ(ctx->lastRun + 250u, ctx->runNode.key);
    g_seen.clear();
    g_ms += 249;
    Pass();
    EXPECT_TRUE(g_seen.empty());
    g_ms += 1;
    Pass();
    EXPECT_EQ((std::vector<u32>{EVT_TICK, EVT_TIMER, EVT_DRAW}), SeenKinds());
}

TEST_F(EvtEngine, MisuseIsAnAssertion) {
    EvtContext* ctx = StartBound();
    Enter(ctx);
    EXPECT_ED_ASSERT_IN(EvtRun(StartAndWatch, 0, nullptr, nullptr), "EvtContext");
    Leave();
    EXPECT_ED_ASSERT_IN(EvtRun(nullptr, 0, nullptr, nullptr), "EvtContext");
    EXPECT_ED_ASSERT_IN(EvtRunPlayback(StartAndWatch, nullptr), "EvtContext");
    EXPECT_ED_ASSERT_IN(EvtGetContext(), "EvtContext");
    EXPECT_ED_ASSERT_IN(EvtContextSchedule(ctx), "EvtContext");  // already queued
    EXPECT_ED_ASSERT_IN(EvtPost(nullptr, 0, 0, nullptr, 0), "EvtPost");
}

namespace {
int g_hookCalls;
void CountHook() { g_hookCalls++; }
}  // namespace

TEST_F(EvtEngine, ShutdownHookRunsOnceWhenTheBoundContextEnds) {
    g_hookCalls = 0;
    EvtSetShutdownHook(CountHook);
    EvtContext* unbound = EvtContextCreate(0, nullptr, 0, nullptr, nullptr, nullptr);
    EvtContextFinish(unbound);  // not bound: no hook
    EXPECT_EQ(0, g_hookCalls);
    EvtContext* ctx = StartBound();
    Pass();
    Enter(ctx);
    EXPECT_EQ(0u, EvtIsPlayback());
    EvtSetMapId(77);
    EXPECT_EQ(77u, ctx->mapId);
    EvtContextStop();
    Leave();
    Pass();
    EXPECT_EQ(1, g_hookCalls);
    EXPECT_EQ(0u, EvtTestUserCount());
}
