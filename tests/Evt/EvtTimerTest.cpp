// Timers on the engine clock: due times, elapsed time, removal, timers added from a
// callback and timers dropped with their context.
#include <string.h>

#include "Evt/EvtTestUtil.h"

using namespace evttest;

namespace {

std::vector<EvtTimerRecord> g_fired;
u32 g_addAgain;

void OnTimer(const EvtDispatchInfo* info, const void* data) {
    EXPECT_EQ((u32)EVT_TIMER, info->kind);
    EXPECT_EQ(8u, info->size);
    EXPECT_EQ(nullptr, info->handled);
    EvtTimerRecord r;
    memcpy(&r, data, sizeof r);
    g_fired.push_back(r);
    if (g_addAgain) {
        g_addAgain = 0;
        EvtTimerAdd(OnTimer, r.user + 100, 0.0f);
    }
}

void Other(const EvtDispatchInfo*, const void*) {}

class EvtTimer : public EvtFixture {
protected:
    void SetUp() override {
        EvtFixture::SetUp();
        g_fired.clear();
        g_addAgain = 0;
        ctx = EvtContextCreate(EVT_FLAG_BOUND, nullptr, 0, nullptr, nullptr, nullptr);
        Enter(ctx);
        // Start the engine clock at 5000 ms.
        EvtStartData head = {1, 0, 5000, 0};
        EvtRaise(ctx, EVT_START, sizeof head, &head, 0, 1);
    }
    void TearDown() override {
        Leave();
        EvtContextFinish(ctx);
        EvtFixture::TearDown();
    }
    void Frame(u32 ms) {
        EvtRaise(ctx, EVT_TICK, 4, &ms, 0, 1);
        EvtRaise(ctx, EVT_DRAW, 4, &ms, 0, 1);
    }
    EvtContext* ctx = nullptr;
};

}  // namespace

TEST_F(EvtTimer, DueOnTheEngineClockWithElapsedTime) {
    EvtTimerAdd(OnTimer, 1, 0.0015f);  // due 1 ms after it was added
    EvtTimerAdd(OnTimer, 2, 0.5f);
    EvtTimerAdd(OnTimer, 3, -1.0f);    // due at once
    Frame(0);
    ASSERT_EQ(1u, g_fired.size());
    EXPECT_EQ(3u, g_fired[0].user);
    Frame(1);
    ASSERT_EQ(2u, g_fired.size());
    EXPECT_EQ(1u, g_fired[1].user);
    EXPECT_EQ(1u, g_fired[1].ms);
    Frame(498);
    EXPECT_EQ(2u, g_fired.size());
    Frame(3);
    ASSERT_EQ(3u, g_fired.size());
    EXPECT_EQ(2u, g_fired[2].user);
    EXPECT_EQ(502u, g_fired[2].ms);
    EXPECT_FLOAT_EQ(0.502f, g_fired[2].seconds);
    EXPECT_EQ(0u, g_fired[2].zero);
}

TEST_F(EvtTimer, RemovedByCallbackAndUserValue) {
    EvtTimerAdd(OnTimer, 1, 0.01f);
    EvtTimerAdd(OnTimer, 2, 0.01f);
    EvtTimerAdd(Other, 1, 0.01f);
    EvtTimerRemove(OnTimer, 1);
    EvtTimerRemove(OnTimer, 1);  // none left: nothing happens
    EvtTimerRemove(OnTimer, 7);
    Frame(10);
    ASSERT_EQ(1u, g_fired.size());
    EXPECT_EQ(2u, g_fired[0].user);
    EvtTimerRemove(OnTimer, 2);  // already fired
    EXPECT_EQ(0u, ctx->timers.Count());
}

TEST_F(EvtTimer, AddedFromACallbackRunsInTheSamePass) {
    g_addAgain = 1;
    EvtTimerAdd(OnTimer, 1, 0.0f);
    Frame(0);
    ASSERT_EQ(2u, g_fired.size());
    EXPECT_EQ(101u, g_fired[1].user);
}

TEST_F(EvtTimer, PendingTimersAreDroppedWithTheContext) {
    EvtTimerAdd(OnTimer, 1, 10.0f);
    EvtTimerAdd(OnTimer, 2, 20.0f);
    // TearDown destroys the context: no callback runs and nothing leaks.
    EXPECT_ED_ASSERT_IN(EvtTimerAdd(nullptr, 1, 1.0f), "EvtTimer");
    EXPECT_EQ(2u, ctx->timers.Count());
}
