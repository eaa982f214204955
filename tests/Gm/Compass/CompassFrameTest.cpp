// The compass frame: its aspect and disc, the centre and direction it follows, the flags the
// player arms with the buttons and keys, and its requests.
#include <gtest/gtest.h>

#include <cmath>

#include "Gm/Compass/CompassFixture.h"

using namespace cptest;

namespace {

std::vector<std::u16string> g_cursors;
HGrTexture RecordCursor(const wchar* name) {
    g_cursors.push_back(name);
    return nullptr;
}

class CompassFrame : public CompassView {
protected:
    void SetUp() override {
        CompassView::SetUp();
        g_cursors.clear();
    }
    void Redraw() {
        In([this] { FrClearModels(compass_); });
        Step(0);
    }
    // A point of the flag buttons' ring at the cosine c (the lower half), radius r of the disc
    // size s = 256.
    static FrPoint Ring(float c, float r = 0.42f) {
        const float s = 256, dx = c * r, dy = -sqrtf(r * r - dx * dx);
        return FrPoint{(dx + 0.5f) * s, (dy + 0.5f) * s};
    }
};

TEST_F(CompassFrame, MeasureKeepsHeightAtElevenTenthsOfWidthAndTheDiscSitsLeft) {
    Open();
    struct Case {
        float w, h, wantW, wantH;
    } cases[] = {{100, 110, 100, 110}, {200, 110, 100, 110}, {100, 300, 100, 110}, {60, 66, 60, 66}};
    for (const Case& c : cases) {
        FrSize got{};
        In([&] { FrGetLayoutSize(&got, compass_, FrSize{c.w, c.h}); });
        EXPECT_NEAR(c.wantW, got.w, 0.01f) << c.w << " x " << c.h;
        EXPECT_NEAR(c.wantH, got.h, 0.01f) << c.w << " x " << c.h;
    }
    for (float w : {100.0f, 200.0f}) {
        In([&] {
            FrSetRectAnchored(compass_, FrPoint{kLeft, kBottom}, FrSize{w, 110});
            FrLayoutPass();
            FrContentUpdate(0);
        });
        const CompassParts p = Parts();
        EXPECT_NEAR(0, p.rect[0], 1e-4f) << w;
        EXPECT_NEAR(10, p.rect[1], 1e-3f) << w;
        EXPECT_NEAR(100, p.rect[2], 1e-3f) << w;
        EXPECT_NEAR(110, p.rect[3], 1e-3f) << w;
    }
}

TEST_F(CompassFrame, CentreFollowsThePlayerAndTheDiscTurnsWithTheCameraUnlessLocked) {
    Open();
    Camera(Vec3{0, 0, -100}, Vec3{3, 4, 0});
    Step(0.05f);
    CompassParts p = Parts();
    EXPECT_FLOAT_EQ(1000, p.centre[0]);
    EXPECT_FLOAT_EQ(1000, p.centre[1]);
    EXPECT_NEAR(0.6f, p.direction[0], 1e-5f);
    EXPECT_NEAR(0.8f, p.direction[1], 1e-5f);
    // Looking straight down (the view's horizontal part squared at most 0.001) keeps it.
    Camera(Vec3{10, 10, -500}, Vec3{10.03f, 10.01f, 0});
    Step(0.05f);
    p = Parts();
    EXPECT_NEAR(0.6f, p.direction[0], 1e-5f);
    EXPECT_NEAR(0.8f, p.direction[1], 1e-5f);
    // The compass lock shows north up whatever the camera does; the heading is still kept.
    In([] { PrSetFlag(92, 1); });
    Camera(Vec3{0, 0, -100}, Vec3{-1, 0, 0});
    Step(0.05f);
    p = Parts();
    EXPECT_FLOAT_EQ(0, p.direction[0]);
    EXPECT_FLOAT_EQ(1, p.direction[1]);
    EXPECT_NEAR(-1, p.heading[0], 1e-5f);
}

TEST_F(CompassFrame, WhileObservingTheCentreFollowsOnACriticallyDampedSpring) {
    Start(1);
    In([] { MsCliGetCtx()->instanceFlags |= MSCLI_INSTANCE_FLAG_OBSERVING; });
    In([&] {
        FrSetScreenSize(1000, 800);
        compass_ = FrCreate(0, 0, 13, CompassProc, 0, u"Compass");
        FrSetRectAnchored(compass_, FrPoint{kLeft, kBottom}, FrSize{256, 281.6f});
        FrLayoutPass();
        FrContentUpdate(0);
    });
    EXPECT_FLOAT_EQ(0, Parts().centre[0]);  // the first update took no time
    Step(0.1f);
    CompassParts p = Parts();
    // From 0 towards 1000 with a time constant of 0.5 s: 1000 x 0.0608229 after 0.1 s.
    EXPECT_NEAR(60.8229f, p.centre[0], 0.01f);
    EXPECT_NEAR(60.8229f, p.centre[1], 0.01f);
    EXPECT_NEAR(1073.3453f, p.velocity[0], 0.05f);
    for (int i = 0; i < 50; i++) Step(0.1f);
    EXPECT_NEAR(1000, Parts().centre[0], 1);
}

TEST_F(CompassFrame, OutsideAnInstanceThereAreNoFlagButtons) {
    Open(0);
    Hero(1, 90);
    Redraw();
    EXPECT_EQ(nullptr, Parts().buttons);
    // Keys do nothing without the buttons.
    Request(74, 1);
    Step(0.3f);
    EXPECT_EQ(8u, Request(76));
}

TEST_F(CompassFrame, TheRingHitsOnlyStrictlyBetweenItsRadiiBelowTheMiddle) {
    Open();
    Hero(1, 90);
    Redraw();
    CompassAIControl* b = Parts().buttons;
    ASSERT_NE(nullptr, b);
    const float s = 256;
    struct Case {
        float dx, dy;
        u32 hit;
    } cases[] = {
        {0, -23.0f / 64, 0}, {0, -31.0f / 64, 0}, {0, -0.4f, 1},        {0.4f, 0, 0},
        {0, 0.4f, 0},        {-0.3f, -0.25f, 1},  {0, -23.01f / 64, 1}, {0, -30.99f / 64, 1},
    };
    for (const Case& c : cases) {
        u32 hit = 0;
        In([&] { hit = b->RingTest((c.dx + 0.5f) * s, (c.dy + 0.5f) * s); });
        EXPECT_EQ(c.hit, hit) << c.dx << ", " << c.dy;
    }
    // The bands by the cosine of the point's angle: buttons 0-3, then the clear button.
    struct Band {
        float c;
        u32 button;
    } bands[] = {{-0.4f, 0}, {-0.1f, 1}, {0.2f, 2}, {0.5f, 3}, {0.8f, 8}, {-0.7f, 8}, {0.95f, 8}};
    for (const Band& band : bands) {
        const FrPoint at = Ring(band.c);
        u32 got = 0, clear = 1;
        In([&] { got = b->Pick(at.x, at.y, &clear); });
        EXPECT_EQ(band.button, got) << band.c;
        EXPECT_EQ(0u, clear) << "nothing is placed";
    }
}

TEST_F(CompassFrame, WithTwoHeroesTheFourthButtonIsUnavailable) {
    Open();
    Hero(1, 90);
    Hero(2, 91);
    Redraw();
    CompassAIControl* b = Parts().buttons;
    ASSERT_NE(nullptr, b);
    u32 clear = 0, unavailable = 0, got = 0;
    const FrPoint third = Ring(0.5f), second = Ring(0.2f);
    In([&] { got = b->ClickPick(third.x, third.y, &clear, &unavailable); });
    EXPECT_EQ(3u, got);
    EXPECT_EQ(1u, unavailable);
    In([&] { got = b->ClickPick(second.x, second.y, &clear, &unavailable); });
    EXPECT_EQ(2u, got);
    EXPECT_EQ(0u, unavailable);
    // Hovering the unavailable button changes nothing; clicking it arms nothing.
    MoveTo(third.x, third.y);
    EXPECT_EQ(8u, b->hover);
    Click(third.x, third.y);
    Step(0);
    EXPECT_EQ(8u, Request(76));
    MoveTo(second.x, second.y);
    EXPECT_EQ(2u, b->hover);
}

TEST_F(CompassFrame, AClickArmsAFlagAndTheNextUpdateDragsIt) {
    Open();
    Camera(Vec3{1000, 900, -100}, Vec3{1000, 1000, 0});  // looking north
    FrCycleCalls saved{};
    In([&] {
        saved = FrSetCycleCalls(FrCycleCalls{});
        FrCycleCalls calls = saved;
        calls.loadImage = RecordCursor;
        FrSetCycleCalls(calls);
        FrCursorReset();
    });
    Hero(1, 90);
    Redraw();
    const FrPoint party = Ring(-0.4f);
    Click(party.x, party.y);
    CompassParts p = Parts();
    EXPECT_EQ(0u, p.armed);
    EXPECT_EQ(1u, p.dragPending);
    Step(0);
    EXPECT_EQ(0u, Parts().dragPending);
    // Over the compass the drag is taken (the party flag's cursor), over nothing it is not.
    MoveTo(128, 160);
    MoveTo(700, 600);
    ASSERT_EQ(2u, g_cursors.size());
    EXPECT_EQ(IdName(265536), g_cursors[0]);
    EXPECT_EQ(IdName(89820), g_cursors[1]);
    // The drop on the disc sends the party flag to the world point under it.
    Flags();
    MoveTo(128, 179.2f);
    Mouse(EVT_BUTTON_DOWN, 0, 128, 179.2f, 1);
    Mouse(EVT_BUTTON_UP, 0, 128, 179.2f, 0);
    EXPECT_EQ(8u, Request(76));
    auto sent = Flags();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0x1Fu, sent[0].first);
    // The disc (256 units across, its bottom 25.6 above the frame's) has its middle at
    // (128, 153.6); 0.1 of its size above that lies the world point 0.1 x 11076.923 north of
    // the player.
    EXPECT_NEAR(1000, F32(sent[0].second, 0), 1);
    EXPECT_NEAR(1000 + 1107.7f, F32(sent[0].second, 4), 1);
    In([&] { FrSetCycleCalls(saved); });
}

TEST_F(CompassFrame, FlagKeys) {
    Open();
    Hero(1, 90);
    Redraw();
    In([] {
        const MapPoint at{500, 600, 0, nullptr};
        ChCliMsgOnCommandMoveToPoint(90, &at);
    });
    EXPECT_EQ(1u, Request(77, 1));
    EXPECT_EQ(0u, Request(77, 0));
    Flags();
    // Two presses within 0.2 s unplace a placed flag ...
    Request(74, 1);
    Step(0.1f);
    Request(74, 1);
    auto sent = Flags();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0x1Eu, sent[0].first);
    EXPECT_EQ(90u, U32(sent[0].second, 0));
    EXPECT_TRUE(std::isinf(F32(sent[0].second, 4)));
    EXPECT_TRUE(std::isinf(F32(sent[0].second, 8)));
    // ... and do nothing to an unplaced one.
    Request(74, 0);
    Step(0.1f);
    Request(74, 0);
    Step(0.3f);
    EXPECT_TRUE(Flags().empty());
    EXPECT_EQ(8u, Request(76));
    // One press arms the flag once 0.2 s have passed; one more press (after its timer) drops it.
    Request(74, 0);
    Step(0.1f);
    EXPECT_EQ(8u, Request(76));
    Step(0.15f);
    EXPECT_EQ(0u, Request(76));
    Request(74, 0);
    Step(0.25f);
    EXPECT_EQ(8u, Request(76));
    // Key 8 (cancel) drops an armed flag at once.
    Request(74, 0);
    Step(0.25f);
    EXPECT_EQ(0u, Request(76));
    Request(74, 8);
    EXPECT_EQ(8u, Request(76));
    EXPECT_TRUE(Flags().empty());
}

TEST_F(CompassFrame, RequestsDropPlaceAndUnplace) {
    Open();
    Hero(1, 90);
    Redraw();
    // Nothing armed: request 70 answers 0 and sends nothing; 71 sends nothing.
    const float point[2] = {0, 0};
    EXPECT_EQ(0u, Request(70, (uintptr_t)point));
    const float world[2] = {1500, 2500};
    Request(71, (uintptr_t)world);
    EXPECT_TRUE(Flags().empty());
    // Armed: request 71 places the flag at the world point with plane 0 and disarms.
    Request(74, 1);
    Step(0.25f);
    EXPECT_EQ(1u, Request(72));
    Request(71, (uintptr_t)world);
    EXPECT_EQ(0u, Request(72));
    auto sent = Flags();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0x1Eu, sent[0].first);
    EXPECT_FLOAT_EQ(1500, F32(sent[0].second, 4));
    EXPECT_FLOAT_EQ(2500, F32(sent[0].second, 8));
    // Request 75 sends (+inf, +inf) for every placed flag and nothing for the others.
    In([] {
        const MapPoint hero{500, 600, 0, nullptr}, party{700, 800, 0, nullptr};
        ChCliMsgOnCommandMoveToPoint(90, &hero);
        ChCliMsgOnMapPing(&party);
    });
    Request(75);
    sent = Flags();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(0x1Fu, sent[0].first);
    EXPECT_TRUE(std::isinf(F32(sent[0].second, 0)));
    EXPECT_EQ(0x1Eu, sent[1].first);
    EXPECT_EQ(90u, U32(sent[1].second, 0));
    EXPECT_TRUE(std::isinf(F32(sent[1].second, 4)));
}

TEST_F(CompassFrame, AHeroThatLeftIsNeitherAskedForNorCommanded) {
    Open();
    Hero(1, 90);
    Redraw();
    Request(74, 1);
    Step(0.25f);
    EXPECT_EQ(1u, Request(76));
    In([] { ChCliMsgOnHeroDeactivate(90); });
    const float world[2] = {1500, 2500};
    Request(71, (uintptr_t)world);
    EXPECT_EQ(8u, Request(76));
    EXPECT_TRUE(Flags().empty());
    EXPECT_EQ(0u, Request(77, 1));
}

}  // namespace
