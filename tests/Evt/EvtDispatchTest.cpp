// Subscribers: priority order, the handled word, changes to the list during a dispatch, the
// kinds that cannot be subscribed and the draw check.
#include <string.h>

#include <string>

#include "Evt/EvtTestUtil.h"

using namespace evttest;

namespace {

class EvtDispatch : public EvtFixture {
protected:
    void SetUp() override {
        EvtFixture::SetUp();
        ctx = EvtContextCreate(0, nullptr, 0, nullptr, nullptr, nullptr);
        Enter(ctx);
    }
    void TearDown() override {
        Leave();
        EvtContextFinish(ctx);
        EvtFixture::TearDown();
    }
    void RaiseMove() {
        u32 data[6] = {5, 0, 0, 0, 0, 0};
        EvtRaise(ctx, EVT_MOUSE_MOVE, 24, data, 0, 1);
    }
    EvtContext* ctx = nullptr;
};

std::string& Order() {
    static std::string order;
    return order;
}

void A(const EvtDispatchInfo*, const void*) { Order() += 'A'; }
void B(const EvtDispatchInfo*, const void*) { Order() += 'B'; }
void C(const EvtDispatchInfo*, const void*) { Order() += 'C'; }
void D(const EvtDispatchInfo*, const void*) { Order() += 'D'; }
void Stops(const EvtDispatchInfo* info, const void*) {
    Order() += 'S';
    *info->handled = 1;
}
void DropsItself(const EvtDispatchInfo* info, const void*) {
    Order() += 'X';
    EvtUnsubscribe(info->kind, DropsItself);
}
void DropsC(const EvtDispatchInfo* info, const void*) {
    Order() += 'Y';
    EvtUnsubscribe(info->kind, C);
}
void AddsD(const EvtDispatchInfo* info, const void*) {
    Order() += 'Z';
    EvtSubscribe(info->kind, D, -10);
}

}  // namespace

TEST_F(EvtDispatch, PriorityThenSubscriptionOrder) {
    Order().clear();
    EvtSubscribe(EVT_MOUSE_MOVE, A, 0);
    EvtSubscribe(EVT_MOUSE_MOVE, B, 1);
    EvtSubscribe(EVT_MOUSE_MOVE, C, 0);
    EvtSubscribe(EVT_MOUSE_MOVE, D, -3);
    RaiseMove();
    EXPECT_EQ("BACD", Order());
}

TEST_F(EvtDispatch, HandledWordStopsLowerPrioritiesAfterTheEngineEffect) {
    Order().clear();
    EvtSubscribe(EVT_KEY_DOWN, A, 2);
    EvtSubscribe(EVT_KEY_DOWN, Stops, 1);
    EvtSubscribe(EVT_KEY_DOWN, B, 0);
    u32 key[3] = {65, 0, 0};
    EvtRaise(ctx, EVT_KEY_DOWN, 12, key, 0, 1);
    EXPECT_EQ("AS", Order());
    EXPECT_EQ(1u, EvtIsKeyDown(65));  // the input state was tracked before the dispatch
    u32 up[3] = {65, 0, 0};
    EvtRaise(ctx, EVT_KEY_UP, 12, up, 0, 1);
    EXPECT_EQ(0u, EvtIsKeyDown(65));
}

TEST_F(EvtDispatch, ListChangesDuringADispatch) {
    struct Case {
        const char* name;
        std::vector<std::pair<EvtHandler, i32>> subscribers;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"unsubscribes itself", {{A, 0}, {DropsItself, 0}, {B, 0}}, "AXB", "AB"},
        {"unsubscribes one not yet run", {{DropsC, 1}, {A, 0}, {C, 0}}, "YA", "YA"},
        {"subscribes one behind the cursor", {{AddsD, 0}, {A, 0}}, "ZAD", "ZADD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& s : c.subscribers) EvtSubscribe(EVT_MOUSE_MOVE, s.first, s.second);
        Order().clear();
        RaiseMove();
        EXPECT_EQ(c.first, Order());
        Order().clear();
        RaiseMove();
        EXPECT_EQ(c.second, Order());
        for (int i = 0; i < 4; i++)
            for (auto& s : c.subscribers) EvtUnsubscribe(EVT_MOUSE_MOVE, s.first);
        for (int i = 0; i < 4; i++) EvtUnsubscribe(EVT_MOUSE_MOVE, D);
    }
}

namespace {
EvtContext* g_ctx;
void Nested(const EvtDispatchInfo*, const void*) {
    Order() += 'N';
    u32 data[6] = {5, 0, 0, 0, 0, 0};
    if (Order().size() < 3) EvtRaise(g_ctx, EVT_MOUSE_MOVE, 24, data, 0, 1);
}
}  // namespace

TEST_F(EvtDispatch, NestedDispatchStopsAtTheOuterCursor) {
    g_ctx = ctx;
    EvtSubscribe(EVT_MOUSE_MOVE, A, 1);
    EvtSubscribe(EVT_MOUSE_MOVE, Nested, 0);
    EvtSubscribe(EVT_MOUSE_MOVE, B, 0);
    Order().clear();
    RaiseMove();
    // The inner dispatch reaches A and Nested (in front of the outer position) and stops
    // at the outer cursor; the outer one goes on with B.
    EXPECT_EQ("ANANB", Order());
}

TEST_F(EvtDispatch, KindsThatCannotBeSubscribed) {
    for (u32 kind : {39u, 40u, 41u, 1000u}) {
        SCOPED_TRACE(kind);
        EXPECT_ED_ASSERT_IN(EvtSubscribe(kind, A, 0), "EvtDispatch");
    }
    EXPECT_ED_ASSERT_IN(EvtSubscribe(EVT_TICK, nullptr, 0), "EvtDispatch");
    // Nothing was added anywhere: a raise of a subscribable kind reaches nobody.
    Order().clear();
    RaiseMove();
    EXPECT_EQ("", Order());
    Leave();
    EXPECT_ED_ASSERT_IN(EvtSubscribe(EVT_TICK, A, 0), "EvtContext");
    Enter(ctx);
}

TEST_F(EvtDispatch, DrawCheckRaisesDifferenceOnlyWhenWordsDiffer) {
    EvtSubscribe(EVT_DRAW_CHECK_DIFFERS, Record, 0);
    ctx->draw = {7, 9, 600000};
    u32 same[2] = {7, 9};
    EvtRaise(ctx, EVT_DRAW_CHECK, 8, same, 1, 1);
    EXPECT_TRUE(g_seen.empty());
    u32 other[2] = {7, 10};
    EvtRaise(ctx, EVT_DRAW_CHECK, 8, other, 1, 1);
    ASSERT_EQ(1u, g_seen.size());
    EXPECT_EQ(0u, g_seen[0].origin);
    EXPECT_EQ((std::vector<u32>{7, 10, 7, 9}),
              (std::vector<u32>{Word(g_seen[0], 0), Word(g_seen[0], 1), Word(g_seen[0], 2), Word(g_seen[0], 3)}));
}

TEST_F(EvtDispatch, OriginFlagsFollowReplayedAndLive) {
    EvtSubscribe(EVT_MOUSE_LEAVE, Record, 0);
    const u32 cases[4][3] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 1, 3}};
    for (auto& c : cases) {
        g_seen.clear();
        EvtRaise(ctx, EVT_MOUSE_LEAVE, 0, nullptr, c[0], c[1]);
        ASSERT_EQ(1u, g_seen.size());
        EXPECT_EQ(c[2], g_seen[0].origin);
        EXPECT_EQ(c[2] << 8, ctx->runFlags & (EVT_FLAG_DISPATCH_REPLAYED | EVT_FLAG_DISPATCH_LIVE));
    }
}
