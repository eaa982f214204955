// Targeting through the game view's own messages: clicks on the ground walk (what the loopback
// game server receives), clicks with other buttons held steer, the other buttons hold the
// camera, the targeting requests select and interact, and the server values that would form
// an overlay child beyond its range are dropped.
#include <math.h>

#include "Gm/GmAgentsFixture.h"
#include "Gm/GmCamRig.h"
#include "Gm/GmCoreAction.h"
#include "Gm/GmTarget.h"
#include "ChCli/ChCliAgent.h"
#include "ChCli/ChCliMsg.h"
#include "Text/ConstKey.h"
#include "Pr/Pr.h"
#include "Evt/Evt.h"
#include "Evt/EvtInternal.h"
#include "Fr/FrInt.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

using namespace gmtest;

namespace {

const u32 kWren = 0x30000007;

// The party markers the view made, by frame: the record each was created with.
std::map<HFrame, AtPartyDesc> g_markers;
u32 MarkerProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == FR_MSG_CREATE) g_markers[r->frame] = *(const AtPartyDesc*)*(const uintptr_t*)in;
    if (r->frame && r->message == FR_MSG_DESTROY) g_markers.erase(r->frame);
    return FrDefProc(r, in, out);
}

class GmTargeting : public GmAgents {
protected:
    void TearDown() override {
        if (view_) In([this] { FrDestroy(view_); });
        if (started_) In([] { GmViewSetMarkerProc(nullptr); });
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
        In([=, this] {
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

TEST_F(GmTargeting, WithAFreshPreferenceStoreTheForwardKeysWalkThroughTheKeyMap) {
    Start(0);
    // The store loaded from nothing hands its default key map to the framework, as at start-up.
    In([] {
        PrTestReset();
        PrServices services = {};
        services.keyMapSet = FrKeyMapSet;
        PrSetServices(&services);
        PrLoad();
    });
    OpenView();
    // W and Up walk forward, S and Down walk back: each press moves the character and its
    // release stops it.
    const struct {
        u32 key;
        const char* name;
    } keys[] = {{87, "W"}, {31, "Up"}, {83, "S"}, {28, "Down"}};
    Vec2 moved[4] = {};
    for (u32 i = 0; i < 4; i++) {
        In([&] { FrKeyDown(keys[i].key, 0, 0); });
        In([] { GmWalkStep(0.016f); });
        EXPECT_NE(0u, OnGame([] { return ChCliGetOwnAgentObject()->moveToken; })) << keys[i].name << " moves";
        In([&] { AgGetVelocity(&moved[i], kOwn); });
        In([&] { FrKeyUp(keys[i].key, 0, 0); });
        In([] { GmWalkStep(0.016f); });
        EXPECT_EQ(0u, OnGame([] { return ChCliGetOwnAgentObject()->moveToken; })) << keys[i].name << " released";
    }
    auto dot = [](Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; };
    EXPECT_GT(dot(moved[0], moved[1]), 0) << "W and Up walk the same way";
    EXPECT_GT(dot(moved[2], moved[3]), 0) << "S and Down walk the same way";
    EXPECT_LT(dot(moved[0], moved[2]), 0) << "S walks back";
    In([] { PrSetServices(nullptr); });
}

// The template keys open the load and save windows of the player's character: the notices
// carry its agent.
TEST_F(GmTargeting, TheTemplateKeysNameThePlayersCharacter) {
    Start(0);
    OpenView();
    Watch(0x100001B5, 2);
    Watch(0x100001B7, 2);
    In([this] {
        for (u32 command : {210u, 213u}) {
            const u32 key[3] = {command, 0, 0};
            GmViewOnKeyDown(view_, key);
            GmViewOnKeyUp(view_, key);
        }
    });
    ASSERT_NE(nullptr, Last(0x100001B5));
    EXPECT_EQ(0u, Last(0x100001B5)->Word(0));
    EXPECT_EQ(kOwn, Last(0x100001B5)->Word(1));
    ASSERT_NE(nullptr, Last(0x100001B7));
    EXPECT_EQ(0u, Last(0x100001B7)->Word(0));
    EXPECT_EQ(kOwn, Last(0x100001B7)->Word(1));
}

TEST_F(GmTargeting, ThePlayersAgentAnnouncedAfterTheViewOpenedIsFollowedAndWalks) {
    Start(0);
    // The view opens before the server says which agent is the player's.
    In([] { AvSetPlayerAgent(0); });
    OpenView();
    In([] { GmWalkSetPlayer(0); });
    EXPECT_EQ(0u, OnGame([] { return GmCamGetAgent(); }));
    AgentMessage(0x23, {kOwn, 1});
    Sync();
    EXPECT_EQ(kOwn, OnGame([] { return GmCamGetAgent(); })) << "the camera follows the player's agent";
    In([] {
        for (int i = 0; i < 3; i++) GmViewUpdateCamera(0.05f);
        Vec3 eye, target;
        float fov;
        GmViewGetCamera(&eye, &target, &fov);
        MapPoint at;
        AgGetPosition(&at, kOwn);
        EXPECT_NEAR(at.x, target.x, 100) << "the camera looks at the character";
        EXPECT_NEAR(at.y, target.y, 100);
        EXPECT_EQ(1u, GmWalkCommandDown(173));
        GmWalkStep(0.016f);
    });
    EXPECT_NE(0u, OnGame([] { return ChCliGetOwnAgentObject()->moveToken; })) << "forward walks the player";
    In([] {
        GmWalkCommandUp(173);
        GmWalkStep(0.016f);
    });
}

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
    // Turning the click-walk preference off stops it at once.
    // (The program hands the preferences' change notices to the frames.)
    auto setPref = [this](u32 value) {
        In([value] {
            PrSetFlag(23, value);
            u32 record[3] = {23, 0, value};
            FrPostNotice(0x1000013E, record, nullptr);
        });
    };
    setPref(0);
    Click(0.1f, -0.5f);
    EXPECT_EQ(std::vector<u32>{}, Codes()) << "click-walk preference off";
    setPref(1);
    Click(-0.1f, -0.5f);
    EXPECT_EQ(std::vector<u32>{0x44}, Codes()) << "and on again";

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

    // The wheel zooms by whole notches of 120, rounded toward zero; not in a cinematic.
    auto distance = [this] { return OnGame([] { return GmCamGetRig()->distanceTarget; }); };
    const float before = distance();
    Mouse(EVT_WHEEL, (u32)-119, 0);
    EXPECT_EQ(before, distance());
    Mouse(EVT_WHEEL, (u32)-240, 0);
    const float zoomed = distance();
    EXPECT_NEAR(187.5f, fabsf(zoomed - before), 0.01f);
    In([] { GmViewSetTargetFlags(GM_VIEW_CINEMATIC, 0); });
    Mouse(EVT_WHEEL, 240, 0);
    EXPECT_EQ(zoomed, distance());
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
    Watch(0x100000DE, 8);
    for (int i = 0; i < 4; i++) Target(0x100000B0, 0, 40);
    EXPECT_TRUE(Seen(0x100000DE).empty());
    Target(0x100000B0, 0, 40);
    ASSERT_EQ(1u, Seen(0x100000DE).size());
    // {flags, a coded text, no picture, 15000 ms, kind 18}, the text a pointer.
    const std::vector<u32> w = Seen(0x100000DE)[0].words;
    ASSERT_EQ(8u, w.size());
    EXPECT_EQ((std::vector<u32>{0x10000000, 0, 15000, 18}), (std::vector<u32>{w[0], w[4], w[5], w[6]}));
    EXPECT_NE(0u, w[2] | w[3]);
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

namespace {

// The key bound to game command 148 (queue) held down or released, as the event layer saw it.
void HoldQueueKey(u32 down) {
    u32 map[117];
    FrKeyMapGet(117, map);
    map[50] = 148;
    FrKeyMapSet(117, map);
    const u32 e[3] = {50, 0, 0};
    EvtTrackInput(down ? EVT_KEY_DOWN : EVT_KEY_UP, sizeof e, e);
}

}  // namespace

TEST_F(GmTargeting, WithoutAnActionTheHeldQueueKeyReportsTheAgent) {
    Start(1);
    Character(40, kNpc, 3);
    Character(41, kWren, 1);
    Weapon(1);
    OpenView();
    // Clicking the own character does nothing, unless the queue key is held: then the server
    // hears of it.
    Target(0x100000B1, 2 | 0, kOwnPlayer);
    Codes();  // the selection's own message
    In([] { GmInteract(kOwn, 0, 0); });
    EXPECT_EQ(std::vector<u32>{}, Codes());
    In([] { HoldQueueKey(1); });
    In([] { GmInteract(kOwn, 0, 0); });
    auto got = Orders();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(0x28u, got[0].first);
    EXPECT_EQ(10, got[0].second[0]) << "kind 10 for a living agent";
    // With the queue key held an attack is queued.
    In([] { GmInteract(40, 0, 0); });
    got = Orders();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(0x2Cu, got[0].first);
    EXPECT_EQ(1, got[0].second[4]) << "queued";
    // While the own character is dead a dead agent is reported with kind 0.
    SetDead(kOwn, 1);
    SetDead(41, 1);
    In([] { GmInteract(41, 0, 0); });
    got = Orders();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(0x28u, got[0].first);
    EXPECT_EQ(0, got[0].second[0]);
    // A forced interaction never falls back.
    In([] { GmInteract(41, 0, 2); });
    EXPECT_EQ(std::vector<u32>{}, Codes());
    In([] { HoldQueueKey(0); });
}

TEST_F(GmTargeting, ThePartyIsTargetedBySlotAndInTurn) {
    Start(1);
    Character(40, kNpc, 4);
    OpenView();
    Deliver(0x1D4, {9});
    Deliver(0x1CD, {9, kOwnPlayer, 0});
    Deliver(0x1C1, {9, 40, u"Hench", 0, 0});
    Deliver(0x1C1, {9, 70, u"Gone", 0, 0});  // a henchman without an avatar is passed over
    Deliver(0x1D5, {9});
    Deliver(0x1B4, {9, 1});
    auto target = [this] { return OnGame([] { return AvSelectGetTarget(); }); };
    In([] { GmTargetPartySlot(1); });
    EXPECT_EQ(40u, target());
    std::vector<u32> forward, back;
    for (int i = 0; i < 3; i++) {
        In([] { GmTargetPartyCycle(1); });
        forward.push_back(target());
    }
    for (int i = 0; i < 3; i++) {
        In([] { GmTargetPartyCycle(0); });
        back.push_back(target());
    }
    EXPECT_EQ((std::vector<u32>{kOwn, 40, kOwn}), forward);
    EXPECT_EQ((std::vector<u32>{40, kOwn, 40}), back);
}

// The keys bound to the party-cycle commands (202 next, 203 previous) walk the members the party
// lists: each player with its heroes, then the henchmen. A hero whose owner is not one of the
// party's players is listed under none, whichever of the server's messages came first (the
// owner's leave before the hero's removal, or the hero before its owner's join): the keys pass
// it over, say so in the log, and walk on.
TEST_F(GmTargeting, ThePartyCycleKeysWalkTheListedMembersWhateverOrderTheHeroMessagesCome) {
    Start(1);
    const u32 kHench = 40, kMate = 41, kHero = 42, kMatePlayer = 7;
    Character(kHench, kNpc, 4);
    Character(kMate, kWren, 4);
    Character(kHero, kNpc, 4);
    OpenView();
    const u32 kNextKey = 66, kPreviousKey = 90;  // B and Z
    In([] {
        u32 map[117];
        FrKeyMapGet(117, map);
        map[kNextKey] = 202;
        map[kPreviousKey] = 203;
        FrKeyMapSet(117, map);
    });
    Deliver(0x1D4, {9});
    Deliver(0x1CD, {9, kOwnPlayer, 0});
    Deliver(0x1C1, {9, kHench, u"Hench", 0, 0});
    Deliver(0x1D5, {9});
    Deliver(0x1B4, {9, 1});
    auto walk = [this](u32 key, int presses) {
        std::vector<u32> targets;
        In([] { AvSelectSetTarget(kOwn); });
        for (int i = 0; i < presses; i++) {
            In([key] {
                FrKeyDown(key, 0, 0);
                FrKeyUp(key, 0, 0);
            });
            targets.push_back(OnGame([] { return AvSelectGetTarget(); }));
        }
        return targets;
    };
    const std::vector<u32> mateListed = {kMate, kHero, kHench, kOwn};
    const std::vector<u32> mateAbsent = {kHench, kOwn, kHench, kOwn};
    const struct {
        const char* what;
        std::vector<std::pair<u32, Values>> messages;
        bool passedOver;
        std::vector<u32> forward, back;
    } steps[] = {
        {"the mate joins with a hero",
         {{0x1CD, {9, kMatePlayer, 0}}, {0x1C4, {9, kMatePlayer, kHero, 1, 0}}},
         false,
         mateListed,
         {kHench, kHero, kMate, kOwn}},
        {"the mate leaves before its hero's removal", {{0x1D2, {9, kMatePlayer}}}, true, mateAbsent, mateAbsent},
        {"the hero's removal comes", {{0x1C5, {9, kMatePlayer, kHero}}}, false, mateAbsent, mateAbsent},
        {"the hero comes before its owner's join", {{0x1C4, {9, kMatePlayer, kHero, 1, 0}}}, true, mateAbsent,
         mateAbsent},
        {"its owner joins", {{0x1CD, {9, kMatePlayer, 0}}}, false, mateListed, {kHench, kHero, kMate, kOwn}},
    };
    for (const auto& step : steps) {
        for (const auto& [code, fields] : step.messages) Deliver(code, fields);
        TestLogCapture log;
        EXPECT_EQ(step.forward, walk(kNextKey, 4)) << step.what;
        EXPECT_EQ(step.back, walk(kPreviousKey, 4)) << step.what;
        EXPECT_EQ(step.passedOver, log.Contains("party cycle passes over 1 hero")) << step.what;
    }
}

// The called-target key takes the agent the party's players called, the newest call first;
// when that call is withdrawn the one before it is taken again, and with none nothing is.
TEST_F(GmTargeting, TheCalledTargetKeyTakesTheNewestCallOfTheParty) {
    Start(1);
    Character(40, kNpc, 3);
    Character(41, kNpc, 3);
    OpenView();
    Deliver(0x1D4, {9});
    Deliver(0x1CD, {9, kOwnPlayer, 0});
    Deliver(0x1CD, {9, 7, 0});
    Deliver(0x1D5, {9});
    Deliver(0x1B4, {9, 1});
    auto press = [this] {
        In([this] {
            const u32 key[3] = {159, 0, 0};
            GmViewOnKeyDown(view_, key);
        });
        return OnGame([] { return AvSelectGetTarget(); });
    };
    EXPECT_EQ(0u, press()) << "nothing called yet";
    ServerSend(0x35, {7, 40});
    EXPECT_EQ(40u, press());
    ServerSend(0x35, {kOwnPlayer, 41});
    In([] { AvSelectSetTarget(0); });
    EXPECT_EQ(41u, press());
    ServerSend(0x35, {kOwnPlayer, 0});
    EXPECT_EQ(40u, press()) << "the earlier call is the newest again";
    ServerSend(0x35, {7, 0});
    In([] { AvSelectSetTarget(0); });
    EXPECT_EQ(0u, press());
}

TEST_F(GmTargeting, TheTradeButtonShowsForOtherFriendlyPlayersOnly) {
    Start(0);
    Character(40, kNpc, 3);
    Character(41, kWren, 1);
    Character(42, kNpc, 1);
    OpenView();
    // The view's own button, hidden until a player to trade with is the target.
    const HFrame trade = OnGame([this] { return FrGetChild(view_, 112); });
    ASSERT_NE(0u, trade);
    EXPECT_FALSE(OnGame([&] { return FrIsShown(trade); }));
    const struct {
        u32 agent, shown;
    } rows[] = {{41, 1}, {40, 0}, {41, 1}, {42, 0}, {kOwn, 0}};
    for (const auto& r : rows) {
        Target(0x100000B0, 4, r.agent);
        EXPECT_EQ(r.shown, OnGame([&] { return FrIsShown(trade); })) << r.agent;
    }
}

// The trade window closing gives the trade button back, when the target is still another
// friendly player.
TEST_F(GmTargeting, TheClosingTradeWindowShowsTheButtonForAFriendlyPlayer) {
    Start(0);
    Character(40, kNpc, 3);
    Character(41, kWren, 1);
    OpenView();
    In([] { GmWindowSetProc(53, FrDefProc); });
    const HFrame trade = OnGame([this] { return FrGetChild(view_, 112); });
    ASSERT_NE(0u, trade);
    for (const auto& r : {std::pair<u32, u32>{41, 1}, {40, 0}}) {
        Target(0x100000B0, 4, r.first);
        In([this] {
            GmWindowOpen(view_, 53, 1, 0);
            GmViewSetChildHide(view_, 112, 0, 1);  // as a trade under way hides it
            GmWindowOpen(view_, 53, 0, 0);
        });
        EXPECT_EQ(r.second, OnGame([&] { return FrIsShown(trade); })) << r.first;
    }
    In([] { GmWindowSetProc(53, nullptr); });
}

TEST_F(GmTargeting, NameHighlightsAndTownMarkers) {
    Start(0);
    Character(40, kNpc, 3);
    Character(41, kWren, 1);
    OpenView();
    auto named = [this](u32 agent) {
        return OnGame([agent] { return AvManagerFindAvatar(agent)->flags & AV_FLAG_NAME_FILTER; });
    };
    // The key of command 137 held shows the names of the first group.
    const u32 key[3] = {137, 0, 0};
    In([&] { GmViewOnKeyDown(view_, key); });
    EXPECT_NE(0u, named(40)) << "in a town the first group is the NPCs of flagged types";
    EXPECT_EQ(0u, named(41)) << "other players are the second group";
    In([&] { GmViewOnKeyUp(view_, key); });
    EXPECT_EQ(0u, named(40));
    // The key of command 148 held shows the names of the second group: the other players.
    const u32 players[3] = {148, 0, 0};
    In([&] { GmViewOnKeyDown(view_, players); });
    EXPECT_NE(0u, named(41));
    EXPECT_EQ(0u, named(40));
    In([&] { GmViewOnKeyUp(view_, players); });
    EXPECT_EQ(0u, named(41));

    // Wren leads a group of one, then of two: the marker over Wren follows.
    In([] { GmViewSetMarkerProc(MarkerProc); });
    auto marker = [this] {
        AtPartyDesc info{};
        In([&] {
            if (HFrame m = FrGetChild(view_, 0x4000000 + 41)) info = g_markers[m];
        });
        return info;
    };
    ServerSend(0xB2, {7, 7});
    EXPECT_EQ(7u, marker().player);
    EXPECT_EQ(0xFFFFFFFFu, marker().colour);
    ServerSend(0xB2, {8, 7});
    In([this] { GmViewRefreshTownMarker(view_, 7); });
    EXPECT_EQ(2u, marker().groupSize);
    EXPECT_EQ(0xFFFFFF00u, marker().colour);
    // Joining another group removes it.
    ServerSend(0xB2, {7, 8});
    EXPECT_EQ(0u, marker().player);
}

TEST_F(GmTargeting, AnAnalogDirectionWalksRelativeToTheCamera) {
    Start(1);
    OpenView();
    auto request3 = [this] { return OnGame([] { return GmCamGetRequest(3); }); };
    // The continuous input record: {.., move x, move y, rotate x, rotate y}.
    auto analog = [this](float x, float y) {
        In([=, this] {
            float record[5] = {0, x, y, 0, 0};
            GmViewTargetMessage(view_, 16, record);
            GmWalkStep(0.016f);
        });
    };
    analog(0, 1);
    EXPECT_EQ(1u, request3());
    EXPECT_NE(0u, OnGame([] { return ChCliGetOwnAgentObject()->moveToken; })) << "walking";
    analog(0, 0);
    EXPECT_EQ(0u, request3());
    EXPECT_EQ(0u, OnGame([] { return ChCliGetOwnAgentObject()->moveToken; })) << "stopped";
}

TEST_F(GmTargeting, TheInteractCommandsActOnTheEffectiveTarget) {
    Start(1);
    Character(40, kNpc, 3);
    Character(41, kWren, 1);
    Weapon(1);
    OpenView();
    auto press = [this](u32 code, u32 modifiers = 0) {
        In([=, this] {
            const u32 key[3] = {code, 0, modifiers};
            GmViewOnKeyDown(view_, key);
            GmViewOnKeyUp(view_, key);
        });
    };
    Target(0x100000B0, 4, 40);
    Codes();
    press(128);  // interact: the default action, an attack
    EXPECT_EQ(std::vector<u32>{0x2C}, Codes());
    press(204);  // with the call flag an attack becomes an approach
    EXPECT_EQ(std::vector<u32>{0x39}, Codes());
}

TEST_F(GmTargeting, TheClockKeepsToItsCornerAndLeavesTheWorldItsClicks) {
    // No form of the view is loaded and nothing is remembered of the clock's place.
    Start(1);
    OpenView();
    In([this] {
        HFrame clock = FrGetChild(view_, 15);
        ASSERT_NE(0u, clock);
        EXPECT_TRUE(FrIsShown(clock));
        FrRect r;
        FrGetFrameRect(&r, clock);
        EXPECT_GE(r.x0, 850);
        EXPECT_LE(r.x1, 1000);
        EXPECT_GE(r.y0, 0);
        EXPECT_LE(r.y1, 40);
    });
    Click();
    EXPECT_EQ(std::vector<u32>{0x44}, Codes()) << "the click reaches the world";
}

TEST_F(GmTargeting, HeroesThatCameAlongAreRemindedOfWhatTheyLack) {
    Start(1);
    // Hero 16 at agent 62: no skills, an inventory without a weapon (162, as its activation
    // names it); only the skill key is bound. The map has its own rule.
    CreateAgent(62, 0x30000000 | 9, AG_SLOT_CHARACTER);
    ServerSend(0x147, {162, 1});
    Map(kMap, 2, 0x40000);
    In([] {
        const u32 none[5] = {};
        ChCliMsgOnHeroDataAdd(16, 1, 0, 0, 0, 0, 0, 0, 0, none, none, nullptr);
        ChCliMsgOnHeroActivate(16, 62, 162, 0);
        u32 map[117];
        for (u32 i = 0; i < 117; i++) map[i] = 298;
        map[70] = 143;
        FrKeyMapSet(117, map);
    });
    Watch(COMMCLI_NOTICE_TEXT);
    auto lines = [this] {
        std::vector<std::pair<u32, std::u16string>> got;
        for (const SeenNotice& n : Seen(COMMCLI_NOTICE_TEXT)) got.push_back({n.Word(0), n.text});
        return got;
    };
    g_seen.clear();
    OpenView();
    std::vector<std::pair<u32, std::u16string>> want;
    In([&] {
        const wchar* name = ChCliAgentGetName(62);
        want = {{11, Str(TextFormat(1643, 10u, name, 11u, TextFormat(56560, 10u, ConstKeyGetName(70), 0u), 0u))},
                {11, Str(TextFormat(1643, 10u, name, 11u, TextFormat(56561, 1u, 139u, 0u), 0u))},
                {10, Str(TextFormat(82876, 10u, TextFromId(82779), 0u))}};
    });
    EXPECT_EQ(want, lines()) << "the empty skill bar, the missing weapon, the map's rule";

    // In an outpost of a map without the rule nothing is said.
    In([this] {
        FrDestroy(view_);
        MsCliGetCtx()->instanceType = 0;
    });
    view_ = 0;
    Map(kMap, 2, 0);
    g_seen.clear();
    OpenView();
    EXPECT_EQ((std::vector<std::pair<u32, std::u16string>>{}), lines());
}

// The automatic secondary target is the pending one: the preferences turn its choice on and
// off, and the commands that act on a target take it when nothing is selected.
TEST_F(GmTargeting, ThePendingTargetIsTakenByTheCommandsThatActOnIt) {
    Start(1);
    Weapon(1);
    OpenView();
    auto frames = [this] {
        In([] {
            for (int i = 0; i < 3; i++) {
                GmViewTick(0.02f);
                GmViewUpdateCamera(0.02f);
            }
        });
    };
    auto press = [this](u32 code) {
        In([=, this] {
            const u32 key[3] = {code, 0, 0};
            GmViewOnKeyDown(view_, key);
            GmViewOnKeyUp(view_, key);
        });
    };
    auto setPref = [this](u32 id, u32 value) {
        In([=] {
            PrSetFlag(id, value);
            u32 record[2] = {id, value};
            FrPostNotice(0x1000013E, record, nullptr);
        });
    };
    auto target = [this] { return OnGame([] { return AvSelectGetTarget(); }); };
    auto pending = [this] { return OnGame([] { return AvSelectGetSecondaryTarget(); }); };
    // The camera looks along dir. Enemy 40 stands 300 units off at 45° to it: facing it enough
    // to score. Enemy 42 stands 200 units behind: the nearer one, but out of view.
    Vec3 own{};
    Vec2 dir{};
    In([&] {
        AvGetPosition(&own, kOwn);
        AvGetViewDir2D(&dir);
    });
    const float c = 0.70710678f;
    const Vec2 side{(dir.x - dir.y) * c, (dir.x + dir.y) * c};
    Character(40, kNpc, 3, own.x + 300 * side.x, own.y + 300 * side.y);
    Character(42, kNpc, 3, own.x - 200 * dir.x, own.y - 200 * dir.y);
    frames();
    Orders();
    ASSERT_EQ(40u, pending()) << "the view turned the automatic choice on from its preferences";
    EXPECT_EQ(0u, target());

    // The preference switches the choice off, which clears the pending target, and on again.
    setPref(57, 0);
    EXPECT_EQ(0u, pending());
    setPref(57, 1);
    EXPECT_EQ(40u, pending());

    // Cycling without a fitting selected target selects the pending one, not the nearest.
    press(300);
    EXPECT_EQ(40u, target());
    press(227);
    EXPECT_EQ(0u, target());

    // Focus without a selected target selects the pending one and turns the camera to it.
    press(301);
    EXPECT_EQ(40u, target());
    In([] {
        for (int i = 0; i < 40; i++) GmViewUpdateCamera(0.1f);
    });
    Vec3 view{};
    In([&] { GmCamGetViewVector(&view, 0); });
    const float length = sqrtf(view.x * view.x + view.y * view.y);
    ASSERT_GT(length, 0);
    EXPECT_GT((view.x * side.x + view.y * side.y) / length, 0.99f) << "the camera faces the pending target";
    press(227);

    // Interacting with the pending target attacks it and selects it.
    EXPECT_EQ(40u, pending());
    press(128);
    auto got = Orders();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(0x2Cu, got[0].first);
    EXPECT_EQ(Le32(40), got[0].second.substr(0, 4));
    EXPECT_EQ(40u, target());
}
