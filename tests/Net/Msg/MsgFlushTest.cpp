// Flush lists, the send-rate limiter and the traffic meters, on the engine clock of a test
// context.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Net/Msg/MsgConn.h"
#include "Support/TestAssert.h"

namespace {

enum : u32 { FLUSH_PROTO = 0x51 };
const u32 kFlushOne[] = {1, MsgField(0, 0, 0)};
const u32 kFlushBig[] = {2, MsgField(5, 0, 500)};
const u32 kEmptyIn[] = {0x8004};
int FlushAccept(void*, void*) { return 1; }

class MsgClockTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const MsgOutFormat outs[] = {{kFlushOne, 2}, {kFlushBig, 2}};
        const MsgInFormat ins[] = {{kEmptyIn, 1, FlushAccept}};
        MsgChannelRegister(FLUSH_PROTO, 0, outs, 2, ins, 1);
    }
    static void TearDownTestSuite() { MsgChannelUnregister(FLUSH_PROTO, 0); }
    void SetUp() override {
        old_ = PropGetThreadContext();
        ctx_ = PropContextCreate(PROP_CREATE_INTERACTIVE);
        PropSetThreadContext(ctx_);
        // Each test starts its clock far from the others' so that meter slots never mix.
        static u32 base = 0x40000000;
        base += 0x01000000;
        TimeEngineSet(base, 130000000000000000ull);
        TimeUseEngineClock();
    }
    void TearDown() override {
        for (MsgConn* c : conns_) MsgConnDestroy(c, 0, 0);
        TimeUseSystemClock();
        PropSetThreadContext(old_);
        PropContextDestroy(ctx_);
    }
    static u32 Now() { return TimeGetMs(); }
    static void Advance(u32 ms) { TimeEngineAdvance(ms); }

    MsgConn* Established() {
        MsgConn* c = MsgConnAlloc(nullptr, FLUSH_PROTO);
        conns_.push_back(c);
        u8 packet[22] = {1, 22};
        EXPECT_EQ(1, MsgConnReceive(c, packet, 22, nullptr));
        return c;
    }
    static void SendOne(MsgConn* c) {
        u8 rec[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        MsgConnSend(c, 8, rec);
    }

    PropContext* ctx_ = nullptr;
    PropContext* old_ = nullptr;
    std::vector<MsgConn*> conns_;
};

TEST_F(MsgClockTest, EmptyListWaitsForeverAndIsDueAfterASend) {
    MsgFlushList* list = MsgFlushListCreate(0);
    EXPECT_TRUE(isinf(MsgFlushListGetWait(list)));
    MsgFlushListRun(list);  // nothing listed: nothing happens
    MsgConn* c = Established();
    MsgConnSetFlushList(c, list);
    SendOne(c);
    EXPECT_LE(MsgFlushListGetWait(list), 0.0);
    MsgFlushListRun(list);
    EXPECT_EQ(0u, c->sendPos);
    EXPECT_TRUE(isinf(MsgFlushListGetWait(list)));
    MsgFlushListDestroy(list);
}

TEST_F(MsgClockTest, PeriodDelaysTheNextRun) {
    MsgFlushList* list = MsgFlushListCreate(100);
    MsgConn* c = Established();
    MsgConnSetFlushList(c, list);
    SendOne(c);
    EXPECT_LE(MsgFlushListGetWait(list), 0.0);  // the first run is due at once
    MsgFlushListRun(list);
    SendOne(c);
    Advance(40);
    EXPECT_DOUBLE_EQ(0.06, MsgFlushListGetWait(list));
    Advance(60);
    EXPECT_LE(MsgFlushListGetWait(list), 0.0);
    MsgFlushListDestroy(list);
    EXPECT_FALSE(ListLink::IsLinkedLink(&c->flushLink));
}

TEST_F(MsgClockTest, TwelveFlushesIn3000Ms) {
    MsgFlushList* list = MsgFlushListCreate(0);
    MsgConn* c = Established();
    MsgConnSetFlushList(c, list);
    MsgConnSetRateLimit(c, 3000, 12);
    u32 first = Now();
    for (int k = 0; k < 13; k++) {
        SendOne(c);
        MsgFlushListRun(list);
        EXPECT_EQ(k < 12 ? 0u : 6u, c->sendPos) << "send " << k;
        Advance(10);
    }
    // The thirteenth message waits until the first recorded flush is 3000 ms old.
    EXPECT_LE(MsgFlushListGetWait(list), 0.0);
    Advance(first + 2999 - Now());
    MsgFlushListRun(list);
    EXPECT_EQ(6u, c->sendPos);
    Advance(1);
    MsgFlushListRun(list);
    EXPECT_EQ(0u, c->sendPos);
    EXPECT_TRUE(isinf(MsgFlushListGetWait(list)));
    MsgFlushListDestroy(list);
}

TEST_F(MsgClockTest, ListedConnectionWithNothingBufferedIsDropped) {
    MsgFlushList* list = MsgFlushListCreate(0);
    MsgConn* a = Established();
    MsgConn* b = Established();
    MsgConnSetFlushList(a, list);
    MsgConnSetFlushList(b, list);
    MsgConnSetRateLimit(a, 3000, 1);
    SendOne(a);
    SendOne(b);
    MsgConnFlush(b);  // flushed by other means
    MsgFlushListRun(list);
    EXPECT_EQ(0u, a->sendPos);
    EXPECT_FALSE(ListLink::IsLinkedLink(&b->flushLink));
    // a is now held back: it stays listed with its bytes.
    SendOne(a);
    MsgFlushListRun(list);
    EXPECT_EQ(6u, a->sendPos);
    EXPECT_TRUE(ListLink::IsLinkedLink(&a->flushLink));
    // Destroying a listed connection leaves the list sound.
    MsgConnDestroy(a, 0, 0);
    conns_.erase(conns_.begin());
    EXPECT_TRUE(isinf(MsgFlushListGetWait(list)));
    MsgFlushListDestroy(list);
}

TEST_F(MsgClockTest, FullBufferFlushesAreNeverHeldButAreRecorded) {
    MsgConn* c = Established();
    MsgConnSetRateLimit(c, 3000, 1);
    u8 big[504] = {2};
    for (int k = 0; k < 6; k++) MsgConnSend(c, 504, big);  // 6 x 502 bytes: two forced flushes
    EXPECT_EQ(3012u - 2 * 1460, c->sendPos);
    EXPECT_EQ(2u, c->limiter.times.count);  // both recorded, though the limit is 1
}

TEST_F(MsgClockTest, LimiterWindowMustNotBeZero) {
    MsgConn* c = Established();
    EXPECT_ED_ASSERT_IN(MsgConnSetRateLimit(c, 0, 12), "MsgFlush");
    EXPECT_ED_ASSERT_IN(MsgFlushListRun(nullptr), "MsgFlush");
}

TEST_F(MsgClockTest, LimiterExpiresFlushesAtTheWindow) {
    MsgRateLimit limit;
    MsgRateLimitInit(&limit);
    EXPECT_FALSE(MsgRateLimitIsBlocked(&limit, 5));  // window 0: never blocked
    MsgRateLimitRecord(&limit, 5);
    EXPECT_EQ(0u, limit.times.count);
    limit.windowMs = 100;
    limit.maxFlushes = 2;
    MsgRateLimitRecord(&limit, 1000);
    MsgRateLimitRecord(&limit, 1050);
    EXPECT_TRUE(MsgRateLimitIsBlocked(&limit, 1099));
    EXPECT_FALSE(MsgRateLimitIsBlocked(&limit, 1100));  // 1000 has expired
    EXPECT_EQ(1u, limit.times.count);
    // Times near the clock's wrap compare by their difference.
    MsgRateLimitRecord(&limit, 0xFFFFFFF0u);
    MsgRateLimitRecord(&limit, 0xFFFFFFF8u);
    EXPECT_TRUE(MsgRateLimitIsBlocked(&limit, 0x10));
    EXPECT_FALSE(MsgRateLimitIsBlocked(&limit, 0x60));
    MsgRateLimitFree(&limit);
}

// ---- traffic meters ----

TEST_F(MsgClockTest, MeterRates) {
    Advance(512 - (Now() & 511));  // start on a slot boundary
    MsgPerfAdd(MSG_PERF_SENT, 0);   // the slot that starts the window
    Advance(512);
    MsgPerfAdd(MSG_PERF_SENT, 600);
    MsgPerfAdd(MSG_PERF_SENT, 400);
    EXPECT_EQ(1000u * 1000 / 512, MsgPerfGetRate(MSG_PERF_SENT));
    Advance(512);
    EXPECT_EQ(976u, MsgPerfGetRate(MSG_PERF_SENT));  // 1000 bytes over 1024 ms
    Advance(100);
    EXPECT_EQ(976u, MsgPerfGetRate(MSG_PERF_SENT));  // the same 512-ms period
    // More than 4.3 MB inside the window: the rate is still right.
    MsgPerfAdd(MSG_PERF_SENT, 5000000);
    EXPECT_EQ((u32)(5001000ull * 1000 / 1024), MsgPerfGetRate(MSG_PERF_SENT));
    // Slots older than 4096 ms no longer count.
    Advance(4096 + 512);
    EXPECT_EQ(0u, MsgPerfGetRate(MSG_PERF_SENT));
    EXPECT_ED_ASSERT_IN(MsgPerfGetRate(2), "MsgPerf");
}

TEST_F(MsgClockTest, MeterWithOnlyItsCurrentSlotReportsZero) {
    Advance(512 - (Now() & 511));
    MsgPerfAdd(MSG_PERF_RECEIVED, 777);
    Advance(200);
    EXPECT_EQ(0u, MsgPerfGetRate(MSG_PERF_RECEIVED));
}

TEST_F(MsgClockTest, ConnectionsCountBlocksAndFlushesWithOverhead) {
    MsgConn* c = Established();  // its handshake block counts too: let it leave the window
    Advance(5000);
    Advance(512 - (Now() & 511));
    MsgPerfAdd(MSG_PERF_RECEIVED, 0);
    MsgPerfAdd(MSG_PERF_SENT, 0);
    Advance(512);
    // 474 id-only messages: 948 bytes + 52.
    std::vector<u8> plain;
    for (int k = 0; k < 474; k++) plain.insert(plain.end(), {0x04, 0x80});
    MsgCipherState s = c->recvCipher;
    MsgRc4Crypt(&s, (u32)plain.size(), plain.data(), plain.data());
    ASSERT_EQ(1, MsgConnReceive(c, plain.data(), (u32)plain.size(), nullptr));
    for (int k = 0; k < 158; k++) SendOne(c);  // 948 bytes
    MsgConnFlush(c);
    Advance(512);
    EXPECT_EQ(976u, MsgPerfGetRate(MSG_PERF_RECEIVED));
    EXPECT_EQ(976u, MsgPerfGetRate(MSG_PERF_SENT));
}

}  // namespace
