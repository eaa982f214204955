// The icon's timed children: the adrenaline fill clamps its fraction and blinks out its timer,
// the remaining-time bar drains to empty when the time runs out, the download placeholder
// waits for its file and fades, and the capture flash swells, turns and fades over three
// seconds and then removes itself.
#include <math.h>

#include "Fr/FrInt.h"
#include "Gm/GmTestShell.h"
#include "Gm/Skill/GmSkFixture.h"
#include "Ui/Ui.h"

using namespace sktest;

namespace {

// The tests reach the effects through one icon: its child 1 is the fill, 2 the capture flash and 3
// the remaining-time bar. The requests go to the icon, which makes the children.
class GmSkEffects : public SkFixture {
protected:
    void SetUp() override {
        SkFixture::SetUp();
        StartLocal();
        In([this] {
            gmtest::RegisterDisplayWindows();
            icon_ = FrCreate(0, 0, 1, GmCtlSkImageProc, 0, nullptr);
            FrSetRectAnchored(icon_, FrPoint{10, 10}, FrSize{64, 64});
        });
    }
    void TearDown() override {
        if (ctx_ && icon_) In([this] { FrDestroy(icon_); });
        SkFixture::TearDown();
    }
    // The fill and the time bar advance on FR_NOTICE_TICK, the capture flash on
    // FR_NOTICE_DRAW_STEP, so the flash test has to pass the other code.
    void Tick(float seconds, u32 code = FR_NOTICE_TICK) {
        In([&] { FrNoticeBroadcast(code, &seconds, nullptr); });
    }
    // If the fill is missing, the expectation fails and a zeroed state is returned.
    GmSkEffectState Fill() {
        GmSkEffectState s{};
        In([&] { EXPECT_EQ(1u, GmCtlSkImageEffectState(FrGetChild(icon_, 1), &s)); });
        return s;
    }
    // The fraction is current over required, so 1 of 4 gives 0.25. Current has to stay below
    // required here, because a full pair removes the fill.
    void Adrenaline(u32 current, u32 required) {
        const u32 pair[2] = {current, required};
        In([&] { FrSendMsg(icon_, 73, (void*)pair, nullptr); });
    }
    HFrame icon_ = 0;
};

TEST_F(GmSkEffects, TheFillTakesTheFractionClampedAndAnimatesItsCells) {
    Adrenaline(1, 4);
    EXPECT_FLOAT_EQ(0.25f, Fill().fraction);
    for (const auto& c : {std::pair<float, float>{1.5f, 1.0f}, {-0.5f, 0.0f}, {0.6f, 0.6f}}) {
        // Sent straight to the fill, because the icon's unsigned pair could never produce the
        // negative fraction.
        In([&] { FrSendMsg(FrGetChild(icon_, 1), 70, (void*)&c.first, nullptr); });
        EXPECT_FLOAT_EQ(c.second, Fill().fraction) << c.first;
    }
    // Sixteen cells a second, wrapping after the last.
    const u32 first = Fill().cell;
    // 1/16 is exact in binary, so the steps gather no rounding error. Twenty steps pass the last
    // of the 16 cells: starting from cell 0 they would end on cell 4.
    for (u32 i = 0; i < 20; i++) Tick(1.0f / 16);
    EXPECT_EQ((first + 20) % 16, Fill().cell);
}

TEST_F(GmSkEffects, ATimerBlinksTheFillOutOverItsLastFourSeconds) {
    Adrenaline(1, 4);
    EXPECT_TRUE(isinf(Fill().remaining)) << "no timer: it never blinks";
    float ten = 10.0f;
    In([&] { FrSendMsg(icon_, 74, &ten, nullptr); });
    const float dt = 0.01f;
    std::vector<float> flips;
    u32 hidden = 0;
    // Runs half a second past the end of the timer, so the state it settles in is seen too.
    for (float t = dt; t < 10.5f; t += dt) {
        Tick(dt);
        const GmSkEffectState s = Fill();
        // Only changes are noted, so hiding and showing each count as one flip.
        if (s.hidden != hidden) flips.push_back(t);
        hidden = s.hidden;
    }
    // An ASSERT, since the lines below index the list and call back() on it.
    ASSERT_GE(flips.size(), 10u);
    EXPECT_NEAR(6.0f, flips[0], 0.02f) << "the first blink with 4 s left";
    for (size_t i = 1; i + 1 < flips.size(); i++) {
        // The gaps lie between 1/16 s and 1/3 s, with 0.02 of slack for the 0.01 steps. The loop
        // leaves out the last gap, which the end of the timer may cut short.
        const float gap = flips[i] - flips[i - 1];
        EXPECT_GE(gap, 1.0f / 16 - 0.02f) << i;
        EXPECT_LE(gap, 1.0f / 3 + 0.02f) << i;
    }
    EXPECT_EQ(1u, hidden) << "the fill ends hidden";
    EXPECT_NEAR(10.0f, flips.back(), 0.4f);

    // A timer of 0 stops it and leaves the fill shown.
    float zero = 0;
    In([&] { FrSendMsg(icon_, 74, &zero, nullptr); });
    Tick(1.0f);
    EXPECT_EQ(0u, Fill().hidden);
    // A stopped timer reads 0, unlike the infinity of a fill that never had one.
    EXPECT_EQ(0.0f, Fill().remaining);
}

TEST_F(GmSkEffects, TheTimeBarDrainsToEmptyAsTheTimeRunsOut) {
    // The bar is child 0 of the icon's child 3, and the 99s show when it was not found.
    auto bar = [this] {
        std::pair<u32, u32> vm{99, 99};
        In([&] {
            HFrame b = FrGetChild(FrGetChild(icon_, 3), 0);
            ASSERT_NE(0u, b);
            FrSendMsg(b, 70, nullptr, &vm.first);
            FrSendMsg(b, 71, nullptr, &vm.second);
        });
        return vm;
    };
    // Remaining time, then total: 2 of 8 s is a quarter, 2500 on the bar's scale of 10000. One
    // second later 1 of 8 is left, which is 1250.
    const float quarter[2] = {2.0f, 8.0f};
    In([&] { FrSendMsg(icon_, 77, (void*)quarter, nullptr); });
    EXPECT_EQ((std::pair<u32, u32>{2500, 10000}), bar());
    Tick(1.0f);
    EXPECT_NEAR(1250.0, bar().first, 2.0);
    // Takes the time to 2.5 s, past the 2 s that remained, so the value must stop at 0 and not
    // wrap below it.
    Tick(1.5f);
    EXPECT_EQ(0u, bar().first) << "empty when the time is out";
    // Total 0: an empty bar that does not move; +infinity: a full bar that does not drain.
    const float none[2] = {3.0f, 0.0f}, forever[2] = {INFINITY, 0.0f};
    In([&] { FrSendMsg(icon_, 77, (void*)none, nullptr); });
    Tick(1.0f);
    EXPECT_EQ(0u, bar().first);
    // The total is 0 here as well, so infinity has to be recognised before the zero total that
    // empties the bar.
    In([&] { FrSendMsg(icon_, 77, (void*)forever, nullptr); });
    Tick(1.0f);
    EXPECT_EQ(10000u, bar().first);
}

TEST_F(GmSkEffects, ThePlaceholderWaitsForThePictureThenFades) {
    HFrame placeholder = 0;
    In([&] { placeholder = FrCreate(icon_, 128, 7, GmCtlSkImageDownloadProc, 150010, nullptr); });
    ASSERT_NE(0u, placeholder);
    In([&] {
        // The timer message is sent to the frame by hand, so the check runs at once, first without
        // the file and then with it.
        FrTimerMsg timer{0, 1.0f};
        FrMsgSend(FrResolve(placeholder), FR_MSG_TIMER, &timer, nullptr);
        EXPECT_EQ(0u, FrResolve(placeholder)->content.fadeMode) << "still waiting";
    });
    PutPicture(150010, 8, 8, [](u32, u32) { return 0xFFFFFFFFu; });
    In([&] {
        FrTimerMsg timer{0, 1.0f};
        FrMsgSend(FrResolve(placeholder), FR_MSG_TIMER, &timer, nullptr);
        EXPECT_EQ((u32)FR_FADE_DESTROY, FrResolve(placeholder)->content.fadeMode);
    });
}

TEST_F(GmSkEffects, TheCaptureFlashSwellsTurnsFadesAndGoes) {
    // Brightness rises over the first 0.3 s and falls over the last 0.3 s, so 0.15 s gives half of
    // 255. Scales and angles run evenly over 3 s: at 0.15 s, a twentieth of the way, the outer
    // scale is 1.5 - 0.75 * 0.05 = 1.4625. The row at 5 s equals the one at 3 s, as the time is
    // clamped.
    const struct {
        float t;
        u32 brightness;
        float outer, inner, a0, a1;
    } cases[] = {
        {0.0f, 0, 1.5f, 1.0f, 0, 0},
        {0.15f, 127, 1.4625f, 0.9875f, 0.05f * 3.14159265f, -0.05f * 1.8849556f},
        {0.3f, 255, 1.425f, 0.975f, 0.1f * 3.14159265f, -0.1f * 1.8849556f},
        {2.7f, 255, 0.825f, 0.775f, 0.9f * 3.14159265f, -0.9f * 1.8849556f},
        {2.85f, 127, 0.7875f, 0.7625f, 0.95f * 3.14159265f, -0.95f * 1.8849556f},
        {3.0f, 0, 0.75f, 0.75f, 3.14159265f, -1.8849556f},
        {5.0f, 0, 0.75f, 0.75f, 3.14159265f, -1.8849556f},
    };
    for (const auto& c : cases) {
        GmSkCaptureLook look;
        GmCtlSkCaptureLookAt(c.t, &look);
        // Compared as signed numbers with a tolerance of 1, since half of 255 is not whole.
        EXPECT_NEAR((int)c.brightness, (int)look.brightness, 1) << c.t;
        EXPECT_NEAR(c.outer, look.scale[2], 1e-5f) << c.t;
        EXPECT_NEAR(c.inner, look.scale[0], 1e-5f) << c.t;
        EXPECT_EQ(look.scale[0], look.scale[1]) << c.t;
        EXPECT_NEAR(c.a0, look.angle[0], 1e-5f) << c.t;
        EXPECT_NEAR(c.a1, look.angle[1], 1e-5f) << c.t;
        // The third layer turns at half the speed of the first.
        EXPECT_NEAR(c.a0 / 2, look.angle[2], 1e-5f) << c.t;
    }
    // Three seconds of steps leave it; the next step after them removes it.
    In([this] { FrSendMsg(icon_, 70, nullptr, nullptr); });
    for (u32 i = 0; i < 30; i++) Tick(0.1f, FR_NOTICE_DRAW_STEP);
    HFrame flash = 0;
    In([&] { flash = FrGetChild(icon_, 2); });
    EXPECT_NE(0u, flash);
    Tick(0.1f, FR_NOTICE_DRAW_STEP);
    // A flash already being destroyed counts as gone, even while its handle is still valid.
    In([&] { EXPECT_FALSE(FrIsValid(flash) && !FrIsDestroying(flash)); });
}

}  // namespace
