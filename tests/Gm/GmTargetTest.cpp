// Targeting through the game view's own messages: clicks on the ground walk (what the loopback
// game server receives), clicks with other buttons held steer, the other buttons hold the
// camera, the targeting requests select and interact, and the server values that would form
// an overlay child beyond its range are dropped.
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmCoreAction.h"
#include "Gm/GmTarget.h"
#include "Evt/Evt.h"
#include "Evt/EvtInternal.h"
#include "Fr/FrInt.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

using namespace gmtest;

namespace {

const u32 kWren = 0x30000007;

class GmTargeting : public GmAgents {
protected:
    void TearDown() override {
        if (view_) In([this] { FrDestroy(view_); });
        GmAgents::TearDown();
    }
    // The game view over the own character, its camera placed behind it.
    void OpenView() {
        In([this] {
            FrSetScreenSize(1000, 1000);
            FrSize ext;
            FrGetScreenExtent(&ext);
            view_ = FrCreate(0, 0x80, 6, GmViewProc, 0, nullptr);
            ASSERT_NE(0u, view_);
            FrSetRectAnchored(view_, FrPoint{0, 0}, ext);
            FrLayoutPass();
            for (int i = 0; i < 3; i++) GmViewUpdateCamera(0.05f);
        });
        Orders();
    }
    // A mouse event through the framework, at a point of the view (-1 to 1 across it).
    void Mouse(u32 kind, u32 button, u32 held, float x = 0, float y = -0.6f, u32 modifiers = 0) {
        In([=] {
            FrMouseEvent e{button, 0, (x + 1) / 2, (y + 1) / 2, held, modifiers};
            EvtDispatchInfo info{EVT_ORIGIN_LIVE, kind, sizeof e, nullptr, nullptr};
            EvtTrackInput(kind, sizeof e, &e);  // the event layer's button state, as its dispatch keeps it
            switch (kind) {
            case EVT_BUTTON_DOWN: FrOnMouseDown(&info, &e); break;
            case EVT_BUTTON_UP: FrOnMouseUp(&info, &e); break;
            case EVT_MOUSE_MOVE: FrOnMouseMove(&info, &e); break;
            default: FrOnMouseWheel(&info, &e); break;
            }
        });
    }
    // Interaction suspended while the key of command 208 is held.
    void Suspend(u32 on) {
        In([=] {
            const u32 key[3] = {208, 0, 0};
            if (on) GmViewOnKeyDown(view_, key);
            else GmViewOnKeyUp(view_, key);
        });
    }
    void Click(float x = 0, float y = -0.6f) {
        Mouse(EVT_BUTTON_DOWN, 0, 1, x, y);
        Mouse(EVT_BUTTON_UP, 0, 0, x, y);
    }
    void Target(u32 code, u32 flags, u32 value) {
        In([=] {
            u32 record[2] = {flags, value};
            FrPostNotice(code, record, nullptr);
        });
    }
    std::vector<u32> Codes() {
        std::vector<u32> out;
        for (auto& o : Orders()) out.push_back(o.first);
        return out;
    }
    HFrame view_ = 0;
};

}  // namespace

TEST_F(GmTargeting, AClickOnTheGroundWalksThereUnlessTheViewSaysNot) {
    Start(1);
    OpenView();
    Click();
    EXPECT_EQ(std::vector<u32>{0x44}, Codes()) << "a move to the clicked point";

    // Walking by click is off, interaction is suspended, the map forbids it, or the player
    // only observes: the click does not walk.
    struct Case {
        const char* what;
        u32 flags, suspend, map, observing;
    };
    const Case cases[] = {
        {"click-walk off", GM_VIEW_NO_CLICK_WALK, 0, 0, 0},
        {"suspended", 0, 1, 0, 0},
        {"map 467", 0, 0, 467, 0},
        {"observing", 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        u32 map = 0;
        if (c.suspend) Suspend(1);
        In([&] {
            GmViewSetTargetFlags(c.flags, 0);
            map = MsCliGetCtx()->mapId;
            if (c.map) MsCliGetCtx()->mapId = c.map;
            if (c.observing) MsCliGetCtx()->instanceFlags |= MSCLI_INSTANCE_FLAG_OBSERVING;
        });
        Click(0.1f, -0.5f);
        EXPECT_EQ(std::vector<u32>{}, Codes()) << c.what;
        if (c.suspend) Suspend(0);
        In([&] {
            GmViewSetTargetFlags(0, c.flags);
            MsCliGetCtx()->mapId = map;
            MsCliGetCtx()->instanceFlags &= ~MSCLI_INSTANCE_FLAG_OBSERVING;
        });
    }
    // A point off the world is ignored.
    Click(INFINITY, 0);
    EXPECT_EQ(std::vector<u32>{}, Codes());
}

TEST_F(GmTargeting, OtherButtonsSteerOrHoldTheCamera) {
    Start(1);
    OpenView();
    // The right button holds the camera's mouse-look request while it is down.
    Mouse(EVT_BUTTON_DOWN, 1, 2);
    EXPECT_EQ(1u, OnGame([] { return GmCamGetRequest(5); }));
    // The left button pressed while it is held starts steering instead of selecting.
    Mouse(EVT_BUTTON_DOWN, 0, 3);
    EXPECT_EQ(std::vector<u32>{}, Codes()) << "no click";
    Mouse(EVT_BUTTON_UP, 0, 2);
    Mouse(EVT_BUTTON_UP, 1, 0);
    EXPECT_EQ(0u, OnGame([] { return GmCamGetRequest(5); }));

    // Holding the left button on the ground steers toward the cursor once it has rested there.
    Mouse(EVT_BUTTON_DOWN, 0, 1, 0.3f, -0.6f);
    Codes();  // the click's own walk
    Mouse(EVT_MOUSE_MOVE, 0, 1, 0.3f, -0.6f);
    In([] { GmWalkStep(0.016f); });
    EXPECT_EQ(0u, OnGame([] { return GmCamGetRequest(6); })) << "not before 750 ms";
    // The engine clock runs on its own: steering starts once 750 ms have passed.
    EXPECT_TRUE(PumpUntil([this] {
        return OnGame([] {
            GmWalkStep(0.016f);
            return GmCamGetRequest(6);
        }) == 1u;
    }));
    Mouse(EVT_BUTTON_UP, 0, 0, 0.3f, -0.6f);
    EXPECT_EQ(0u, OnGame([] { return GmCamGetRequest(6); })) << "released: steering ends";
}

TEST_F(GmTargeting, TargetRequestsSelectAndInteract) {
    Start(1);
    Character(40, kNpc, 3);
    Character(41, kWren, 1);
    Weapon(1);
    OpenView();

    // A click's request selects the hostile character and attacks it.
    Target(0x100000B0, 2, 40);
    EXPECT_EQ(40u, OnGame([] { return AvSelectGetTarget(); }));
    EXPECT_EQ(std::vector<u32>{0x2C}, Codes());
    // Select only: no order.
    Target(0x100000B0, 4, 41);
    EXPECT_EQ(41u, OnGame([] { return AvSelectGetTarget(); }));
    EXPECT_EQ(std::vector<u32>{}, Codes());
    // A command's request on a friendly character is refused as an interaction.
    Target(0x100000B1, 2, 7);
    EXPECT_EQ(41u, OnGame([] { return AvSelectGetTarget(); }));
    EXPECT_EQ(std::vector<u32>{}, Codes());
    // Selecting the own character tells the server the own player number.
    Target(0x100000B1, 4, kOwnPlayer);
    auto got = Orders();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(0x4Au, got[0].first);
    EXPECT_EQ(Le32(kOwnPlayer), got[0].second.substr(0, 4));
    // While interaction is suspended a request only selects.
    Suspend(1);
    Target(0x100000B0, 2, 40);
    EXPECT_EQ(40u, OnGame([] { return AvSelectGetTarget(); }));
    EXPECT_EQ(std::vector<u32>{}, Codes());
    Suspend(0);

    // Broken requests are the program's own faults.
    In([] {
        EXPECT_ED_ASSERT(GmInteract(40, 0, 4), "GmView", 2020);
        EXPECT_ED_ASSERT(GmInteract(40, 0, 1), "GmView", 2025);
    });
}

TEST_F(GmTargeting, TheFifthAttackInATownShowsTheHintOnce) {
    Start(0);
    Map(300, 7);
    In([] { MsCliGetCtx()->mapId = 300; });
    Character(40, kNpc, 3);
    Weapon(1);
    OpenView();
    Watch(0x100000DE, 5);
    for (int i = 0; i < 4; i++) Target(0x100000B0, 0, 40);
    EXPECT_TRUE(Seen(0x100000DE).empty());
    Target(0x100000B0, 0, 40);
    ASSERT_EQ(1u, Seen(0x100000DE).size());
    EXPECT_EQ((std::vector<u32>{0x10000000, 2243, 0, 15000, 18}), Seen(0x100000DE)[0].words);
    // The count starts again; it also decays with time.
    for (int i = 0; i < 4; i++) Target(0x100000B0, 0, 40);
    In([] { GmViewTick(10); });
    Target(0x100000B0, 0, 40);
    EXPECT_EQ(1u, Seen(0x100000DE).size());
}

TEST_F(GmTargeting, AGroupChangeOfAPlayerBeyondTheOverlayRangeIsDropped) {
    Start(0);
    ServerSend(0x59, {8, 0x1000005, Appearance(1, 0, 0, 0), 2, 0, 0, u"Far"});
    OpenView();
    TestLogCapture log;
    In([] { FrPostNotice(0x10000048, (void*)(uintptr_t)8, nullptr); });
    EXPECT_TRUE(log.Contains("beyond the overlay range"));
}
