// The mission clock and the progress bars: countdowns and running times on the game's clock,
// the server's corrections, the bars' slots, notices and animation.
#include <cmath>

#include "MsCli/MsCliTestHarness.h"
#include "Support/TestLog.h"

using namespace svctest;

namespace {

class MsCliClock : public SvcFixture {
protected:
    u32 Remaining() {
        u32 left = 0xDEAD;
        In([&] { EXPECT_TRUE(MsCliClockGetRemaining(&left)); });
        return left;
    }
    MsCliProgressInfo Bar(u32 index, bool* present = nullptr) {
        MsCliProgressInfo info;
        In([&] {
            bool has = MsCliProgressGet(index, &info);
            if (present) *present = has;
        });
        return info;
    }
};

}  // namespace

TEST_F(MsCliClock, CountdownStopAndCountUp) {
    StartLocal();
    In([] {
        u32 left = 1;
        EXPECT_FALSE(MsCliClockGetRemaining(&left));
        EXPECT_EQ(0u, left);
    });
    Deliver(0x186, {u"Defend", 3, 5000, 60000});
    EXPECT_EQ(55000u, Remaining());
    const SeenNotice* n = Last(MSCLI_NOTICE_CLOCK);
    ASSERT_NE(nullptr, n);
    EXPECT_EQ((std::vector<u32>{1, 1}), n->words);
    EXPECT_EQ(u"Defend", n->text);
    Advance(1500);
    EXPECT_EQ(53500u, Remaining());
    // Stopped at 20 s: 40 s left, whatever the clock does.
    Deliver(0x187, {20000});
    Advance(3000);
    EXPECT_EQ(40000u, Remaining());
    // A clock that reached its duration answers 0, never a wrapped value.
    Deliver(0x187, {70000});
    EXPECT_EQ(0u, Remaining());
    // A new clock replaces the old one: removed, then started; duration 0 counts up.
    g_seen.clear();
    Deliver(0x186, {u"Survive", 0, 7000, 0});
    EXPECT_EQ((std::vector<u32>{MSCLI_NOTICE_CLOCK_REMOVED, MSCLI_NOTICE_CLOCK}), Codes());
    Advance(2000);
    EXPECT_EQ(9000u, Remaining());
    Deliver(0x184, {});
    EXPECT_EQ(MSCLI_NOTICE_CLOCK_REMOVED, Codes().back());
    In([] {
        u32 left = 1;
        EXPECT_FALSE(MsCliClockGetRemaining(&left));
    });
    // Without a clock the clock messages change nothing.
    g_seen.clear();
    Deliver(0x184, {});
    Deliver(0x185, {10});
    Deliver(0x187, {10});
    Deliver(0x188, {u"x", 1});
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(MsCliClock, ServerTimeOnlyMovesARunningClocksStartLater) {
    StartLocal();
    Deliver(0x186, {u"Run", 0, 1000, 0});
    Advance(4000);
    EXPECT_EQ(5000u, Remaining());
    // A time beyond the local elapsed time would move the start earlier: ignored.
    g_seen.clear();
    Deliver(0x185, {6000});
    EXPECT_EQ(5000u, Remaining());
    EXPECT_TRUE(g_seen.empty());
    // A smaller one moves it later.
    Deliver(0x185, {3000});
    EXPECT_EQ(3000u, Remaining());
    EXPECT_EQ(1u, Seen(MSCLI_NOTICE_CLOCK).size());
    // Stopped: a different time replaces it (with a notice), the same one does nothing.
    Deliver(0x187, {2000});
    g_seen.clear();
    Deliver(0x185, {2000});
    EXPECT_TRUE(g_seen.empty());
    Deliver(0x185, {2500});
    EXPECT_EQ(2500u, Remaining());
    EXPECT_EQ(1u, Seen(MSCLI_NOTICE_CLOCK).size());
    // The caption and flag bit 0.
    Deliver(0x188, {u"Hold", 1});
    EXPECT_EQ(u"Hold", Last(MSCLI_NOTICE_CLOCK)->text);
    EXPECT_EQ(1u, Last(MSCLI_NOTICE_CLOCK)->Word(0));
    Deliver(0x188, {u"Go", 0});
    EXPECT_EQ(0u, Last(MSCLI_NOTICE_CLOCK)->Word(0));
}

TEST_F(MsCliClock, ProgressBarsSlotsNoticesAndTicks) {
    StartLocal();
    // The last slot on an empty table: 32 slots, the others empty.
    Deliver(0x1A2, {31, u"", u"", 0xFE, Bits(0.5f), Bits(0.9f), 7, 8});
    EXPECT_EQ(32u, Ctx()->progressSlots.count);
    bool present = true;
    MsCliProgressInfo info = Bar(0, &present);
    EXPECT_FALSE(present);
    EXPECT_EQ(0u, info.index);
    EXPECT_EQ(nullptr, info.text);
    info = Bar(31, &present);
    EXPECT_TRUE(present);
    EXPECT_EQ(nullptr, info.text);
    EXPECT_EQ(nullptr, info.text2);
    EXPECT_EQ(-2, info.style);
    EXPECT_EQ(7u, info.wordA);
    EXPECT_EQ(8u, info.wordB);

    Deliver(0x1A2, {4, u"Capture", u"the flag", 1, Bits(-4.0f), Bits(0.5f), 0, 0});
    Deliver(0x1A2, {9, u"Nan", u"", 0, Bits(NAN), Bits(0.5f), 0, 0});
    In([] { MsCliProgressTick(0.5f); });
    EXPECT_FLOAT_EQ(1.0f, Bar(31).value);  // 0.9 + 0.25, held at 1
    EXPECT_FLOAT_EQ(0.0f, Bar(4).value);   // below 0
    EXPECT_FLOAT_EQ(0.0f, Bar(9).value);   // not a number
    EXPECT_EQ(u"the flag", Str(Bar(4).text2));

    g_seen.clear();
    Deliver(0x1A4, {4, 2, Bits(0.25f), Bits(0.5f), 1, 2});
    In([] { MsCliProgressTick(1.0f); });
    EXPECT_FLOAT_EQ(0.75f, Bar(4).value);
    Deliver(0x1A5, {4, u"", u"Second"});
    EXPECT_EQ(nullptr, Bar(4).text);
    EXPECT_EQ(u"Second", Str(Bar(4).text2));
    // The removal is told while the bar is still there.
    g_noticeHook = [](u32 code, void*) {
        if (code == MSCLI_NOTICE_PROGRESS_REMOVING) {
            bool has = false;
            MsCliProgressInfo during;
            has = MsCliProgressGet(4, &during);
            EXPECT_TRUE(has);
        }
    };
    Deliver(0x1A3, {4});
    g_noticeHook = nullptr;
    EXPECT_EQ((std::vector<u32>{MSCLI_NOTICE_PROGRESS_CHANGED, MSCLI_NOTICE_PROGRESS_CHANGED,
                                MSCLI_NOTICE_PROGRESS_REMOVING}),
              Codes());
    for (const SeenNotice& s : g_seen) EXPECT_EQ(4u, s.Word(0));
    Bar(4, &present);
    EXPECT_FALSE(present);

    // Slots out of range, in use or empty are dropped.
    TestLogCapture log;
    Deliver(0x1A2, {32, u"", u"", 0, 0, 0, 0, 0});
    Deliver(0x1A2, {31, u"", u"", 0, 0, 0, 0, 0});
    Deliver(0x1A3, {4});
    Deliver(0x1A5, {4, u"", u""});
    EXPECT_EQ(4u, log.Count("dropped"));
    EXPECT_FLOAT_EQ(1.0f, Bar(31).value);
}
