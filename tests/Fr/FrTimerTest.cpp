// Frame timers: one-shot firing in drawn time, kills, duplicates and destruction mid-pass.
#include "Fr/FrTestUtil.h"

using namespace frtest;

namespace {

class FrTimerTest : public FrFixture {
protected:
    std::vector<std::pair<HFrame, FrTimerMsg>> fired_;
    void Watch(std::function<void(HFrame, const FrTimerMsg&)> also = nullptr) {
        g_hook = [this, also](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
            if (r->message != FR_MSG_TIMER) return -1;
            fired_.push_back({r->frame, *(FrTimerMsg*)in});
            if (also) also(r->frame, *(FrTimerMsg*)in);
            return 0;
        };
    }
    std::vector<u32> Ids() {
        std::vector<u32> out;
        for (auto& f : fired_) out.push_back(f.second.id);
        return out;
    }
};

TEST_F(FrTimerTest, FiresOnceWhenDrawnTimeReachesThePeriod) {
    HFrame f = Make();
    Watch();
    FrSetTimer(f, 1, 0.5f);
    FrSetTimer(f, 2, 0.0f);
    FrSetTimer(f, 7, 1.0f);
    FrSetTimer(f, 7, 1.0f);
    FrTimersAdvance(0.25f);
    ASSERT_EQ((std::vector<u32>{2}), Ids());
    EXPECT_FLOAT_EQ(0.25f, fired_[0].second.elapsed);
    FrTimersAdvance(0.25f);
    EXPECT_EQ((std::vector<u32>{2, 1}), Ids());
    FrTimersAdvance(0.5f);
    EXPECT_EQ((std::vector<u32>{2, 1, 7, 7}), Ids());
    FrTimersAdvance(5.0f);
    EXPECT_EQ(4u, fired_.size());
    FrSetTimer(f, 7, 1.0f);
    FrKillTimer(f, 7);
    FrTimersAdvance(2.0f);
    EXPECT_EQ(4u, fired_.size());
    EXPECT_ED_ASSERT_IN(FrSetTimer(f, 1, -1.0f), "FrTimer");
    EXPECT_ED_ASSERT_IN(FrSetTimer(f, 1, INFINITY), "FrTimer");
    EXPECT_ED_ASSERT_IN(FrSetTimer(0, 1, 1.0f), "FrTimer");
}

TEST_F(FrTimerTest, ChangesMadeWhileFiring) {
    HFrame a = Make(), b = Make(), c = Make();
    Watch([&](HFrame f, const FrTimerMsg& m) {
        if (f == a && m.id == 1) FrKillTimer(a, 2);  // killed before its turn
        if (f == a && m.id == 3) FrSetTimer(a, 4, 0.0f);  // added: same pass
        if (f == b) FrDestroy(b);  // destroyed inside its own message
    });
    FrSetTimer(a, 1, 0);
    FrSetTimer(a, 2, 0);
    FrSetTimer(a, 3, 0);
    FrSetTimer(b, 10, 0);
    FrSetTimer(b, 11, 0);
    FrSetTimer(c, 20, 0);
    FrTimersAdvance(0.1f);
    EXPECT_EQ((std::vector<u32>{1, 3, 4, 10, 20}), Ids());
    FrTimersAdvance(0.1f);
    EXPECT_EQ(5u, fired_.size());
}

// A handler that sets its timer again within a frame longer than the timer waits for the
// next frame: the frame's time does not count for a timer set while the frame's timers fire.
TEST_F(FrTimerTest, ATimerSetAgainInItsHandlerWaitsForTheNextPass) {
    HFrame f = Make();
    Watch([&](HFrame frame, const FrTimerMsg& m) {
        if (m.id == 1) FrSetTimer(frame, 1, 1.0f);
    });
    FrSetTimer(f, 1, 0.0f);
    FrTimersAdvance(5.0f);
    EXPECT_EQ((std::vector<u32>{1}), Ids());
    FrTimersAdvance(5.0f);
    EXPECT_EQ((std::vector<u32>{1, 1}), Ids());
    FrTimersAdvance(0.5f);
    EXPECT_EQ(2u, fired_.size());
    FrTimersAdvance(0.5f);
    EXPECT_EQ(3u, fired_.size());
}

}  // namespace
