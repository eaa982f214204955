// The avatar layer over the agent model: agents that the server's messages create get
// avatars that follow, turn, stand on the ground and fade; the manager's lists, rectangle
// queries and picking; hiding; name-tag and selection notices as a listening frame receives
// them; the automatic secondary target; triggers on the avatar clock; target cycling; and the
// table of alternate sequence families.
#include <math.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/Cps.h"
#include "Engine/Agent/AgTestUtil.h"
#include "Engine/Map/MapVis.h"
#include "Fr/Fr.h"
#include "Fr/FrInt.h"
#include "Gr/GrTrans.h"
#include "Support/TestAssert.h"

namespace avlayertest {
namespace {

using agtest::Create;

// What a listening frame heard: each notice with its record's first words.
struct Notice {
    u32 code;
    std::vector<u32> words;
    std::vector<uintptr_t> wide;  // the words of records that carry a text's address
};
// Records with a text's address hold pointer-wide words.
bool IsWide(u32 code) { return code == 0x10000019 || code == 0x1000001B || code == 0x1000000D || code == 0x1000000F; }
std::vector<Notice> g_notices;
const std::map<u32, u32> kNoticeWords = {{0x10000019, 11}, {0x1000001A, 1},  {0x1000001B, 11}, {0x10000020, 6},
                                         {0x10000022, 1},  {0x1000000F, 10}, {0x10000011, 10}, {0x1000006F, 5}};

u32 Listen(const FrMsgRecord* r, void* in, void*) {
    auto it = kNoticeWords.find(r->message);
    if (it != kNoticeWords.end() && in) {
        if (IsWide(r->message)) {
            const uintptr_t* w = (const uintptr_t*)in;
            g_notices.push_back({r->message, std::vector<u32>(w, w + it->second), std::vector<uintptr_t>(w, w + it->second)});
        } else {
            const u32* w = (const u32*)in;
            g_notices.push_back({r->message, std::vector<u32>(w, w + it->second), {}});
        }
    }
    return 0;
}

std::vector<Notice> TakeNotices(u32 code) {
    std::vector<Notice> out;
    for (const Notice& n : g_notices)
        if (n.code == code) out.push_back(n);
    g_notices.clear();
    return out;
}

// An avatar of a chosen kind with a collision cylinder, a priority and a name tag. The item
// code takes every avatar of the item kind for one of its own (a change of the player's agent
// refreshes them all): a test avatar that is neither a character nor a gadget takes a kind of
// its own.
const char kName[] = "name";
const u32 kOtherKind = 0x800;
struct TestAvatar : AvAgent {
    float priority = 0;
    TestAvatar(u32 id, u32 k, float radius = 20, float height = 100) : AvAgent(id, k) {
        bounds[1][0] = radius;
        bounds[1][1] = height;
    }
    u32 Draw(u32 culledNow, float, Array<HGrModel>*) override {
        flags |= AV_FLAG_DRAWN;
        culled = culledNow;
        return 0;
    }
    u32 culled = 0;
    u32 Matches(u32 filter, float* p) override {
        *p = priority;
        return filter & kind;
    }
    void GetTagInfo(AvTagInfo* title, AvTagInfo* subtitle) override {
        *title = {(uintptr_t)kName, 0, 0xFF112233, 0xFF445566, 9};
        if (subtitle) *subtitle = {};
    }
    void OnTrigger(CTrigger* t) override { fired.push_back(t->kind); }
    std::vector<u32> fired;
};

u32 g_allegiance[64];
u32 InstanceType() { return 1; }
u32 Allegiance(u32 agent) { return agent < 64 ? g_allegiance[agent] : 7; }
u32 Marker(u32 id, AvMarker* out) {
    if (id != 4) return 0;
    *out = {500, 600, 0, 77};
    return 1;
}

// Sets the manager's level of both visibility tables to all seen or all hidden.
void SetVisible(u32 kind, bool seen) {
    const u32* end = nullptr;
    u32* table = const_cast<u32*>(MapVisGetTable(kind, 2, &end));
    memset(table, seen ? 0xFF : 0, (size_t)(end - table) * 4);
}

class AvLayer : public agtest::Fixture {
protected:
    HFrame listener = 0;

    void SetUp() override {
        agtest::Fixture::SetUp();
        LoadMap(0, 0, 8192, 8192);
        // Every part of the map counts as seen unless a test says otherwise.
        MapVisMarkAllVisible();
        FrRootCreate();
        listener = FrCreate(FrGetRoot()->handle, 0, 0, Listen, 0, nullptr);
        for (const auto& kv : kNoticeWords) FrRegisterNotice(listener, kv.first);
        g_notices.clear();
        for (u32& a : g_allegiance) a = 7;
        AvServices s = {};
        s.getInstanceType = InstanceType;
        s.agentGetAllegiance = Allegiance;
        s.getMarker = Marker;
        AvSetServices(&s);
        AvApiInit();
        const Vec3 eye = {1000, 1000, -500}, target = {1100, 1000, -500};
        AvSetCamera(&eye, &target);
    }
    void TearDown() override {
        AvApiShutdown();
        AvSetServices(nullptr);
        if (FrHasRoot()) FrFrameDestroy(FrGetRoot());
        FrReleasePendingHandles();
        FrTableReset();
        g_notices.clear();
        agtest::Fixture::TearDown();
    }

    // An agent announced by the server at (x, y) facing (dx, dy), and its avatar.
    TestAvatar* Spawn(u32 id, float x, float y, u32 kind = AV_KIND_CHARACTER, float dx = 1, float dy = 0) {
        Create c;
        c.id = id;
        c.x = x;
        c.y = y;
        c.dx = dx;
        c.dy = dy;
        SendCreate(c);
        TestAvatar* av = new TestAvatar(id, kind);
        AvManagerAdd(av);
        return av;
    }
    static std::vector<u32> Collect(u32 filter) {
        Array<u32> out;
        AvCollectAgents(filter, &out);
        std::vector<u32> v(out.data, out.data + out.count);
        out.FreeStorage();
        return v;
    }
    static float Ground(float x, float y) {
        MapPoint p = {x, y, 0, nullptr};
        return MapGetAltitude(&p, 1.0f);
    }
    static void Draw() {
        Array<Handle> models;
        u32 first = 0, count = 0;
        AvApiDraw(&models, &first, 0.016f, &count);
        for (u32 i = 0; i < models.count; i++) HandleClose(models.data[i]);
        models.FreeStorage();
    }
};

TEST_F(AvLayer, AnAvatarFollowsItsAgentOntoTheGroundAndAZeroDirectionFacesAlongX) {
    TestAvatar* a = Spawn(1, 1000, 1000);
    TestAvatar* still = Spawn(2, 1500, 1500, AV_KIND_CHARACTER, 0, 0);
    EXPECT_EQ(1000.0f, a->position.x);
    EXPECT_EQ(1.0f, still->facing.x);
    EXPECT_EQ(0.0f, still->facing.y);
    EXPECT_EQ(0.0f, still->facingAngle);

    MapPoint goal = {1400, 1000, 0, nullptr};
    AgMoveTo(1, &goal, 1, 0, 7);
    AvApiUpdate(0.5f);
    MapPoint p;
    AgGetPosition(&p, 1);
    EXPECT_GT(p.x, 1000.0f) << "the agent walked";
    EXPECT_EQ(p.x, a->position.x);
    EXPECT_EQ(p.y, a->position.y);
    EXPECT_FLOAT_EQ(Ground(p.x, p.y) - 1.0f, a->position.z) << "one unit above the ground (up is -z)";
    Vec2 v;
    AgGetVelocity(&v, 1);
    EXPECT_FLOAT_EQ(v.x / 2, a->velocity.x) << "the velocity is smoothed with the last one";
    EXPECT_EQ(0u, a->flags & AV_FLAG_GROUND_MISSING);

    // Nothing happens for a frame of no time: the agent clock stays.
    AvApiUpdate(0);
    AgGetPosition(&p, 1);
    EXPECT_EQ(p.x, a->position.x);
}

TEST_F(AvLayer, TurningSnapsSmallTurnsAndTurnsAtLeastFiveRadiansASecond) {
    const float deg = 3.14159265f / 180;
    struct Case {
        float degrees, seconds, expected;  // facing angle after one update, radians
        u32 turnFlag;
    } cases[] = {
        {0.5f, 0.1f, 0.5f * deg, AV_FLAG_TURN_POS},  // below one degree: snaps
        {90, 0.1f, 1.0f, AV_FLAG_TURN_POS},          // max(5, pi/2 * 20/pi) = 10 rad/s
        {20, 0.1f, 20 * deg, AV_FLAG_TURN_POS},      // the 5 rad/s floor would overshoot
        {-90, 0.05f, -0.5f, AV_FLAG_TURN_NEG},
    };
    u32 id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        // The agent faces the new direction; its avatar still faces along x.
        TestAvatar* a =
            Spawn(id, 1000 + 100 * id, 1000, AV_KIND_CHARACTER, cosf(c.degrees * deg), sinf(c.degrees * deg));
        a->facing = {1, 0};
        a->facingAngle = 0;
        a->Update(c.seconds);
        EXPECT_NEAR(c.expected, a->facingAngle, 1e-4f);
        EXPECT_EQ(c.turnFlag, a->flags & (AV_FLAG_TURN_POS | AV_FLAG_TURN_NEG));
        id++;
    }
}

TEST_F(AvLayer, AvatarsFadeOutBetween4750And5000UnitsFromTheEye) {
    TestAvatar* a = Spawn(1, 1000, 1000);
    AvSetOpacity(1, 200);
    struct Case {
        float distance;
        u8 opacity;
    } cases[] = {{100, 200}, {4875, 100}, {5000.5f, 0}};
    for (const Case& c : cases) {
        Vec3 eye = {a->position.x - c.distance, a->position.y, a->position.z};
        Vec3 target = {a->position.x, a->position.y, a->position.z};
        AvSetCamera(&eye, &target);
        AvAgentUpdateFade(a);
        EXPECT_NEAR(c.opacity, a->opacity, 1) << c.distance;
    }
    // Invisible: neither hit nor hovered.
    Draw();
    EXPECT_EQ(0, a->opacity);
    Vec3 origin = {a->position.x - 600, a->position.y, a->position.z - 50}, dir = {1, 0, 0};
    EXPECT_EQ(nullptr, AvManagerPickRay(AV_KIND_CHARACTER, &origin, &dir));
    EXPECT_ED_ASSERT_IN(AvSetOpacity(9, 1), "AvApi");
}

TEST_F(AvLayer, TheManagerKeepsAvatarsByAgentAndShrinksPastTrailingGaps) {
    Spawn(3, 1000, 1000);
    TestAvatar* seven = Spawn(7, 1100, 1000);
    Spawn(5, 1200, 1000, AV_KIND_GADGET);
    Spawn(6, 1300, 1000, AV_KIND_ITEM);
    EXPECT_EQ(8u, AvManagerSlotCount());
    EXPECT_EQ((std::vector<u32>{3, 5, 6, 7}), Collect(1755));
    EXPECT_EQ((std::vector<u32>{3, 7}), Collect(AV_KIND_CHARACTER));
    EXPECT_EQ(AV_KIND_GADGET, AvGetKind(5));
    EXPECT_EQ(nullptr, AvManagerFindCharacter(5));
    EXPECT_EQ(1u, AvIsAgentValid(5));
    EXPECT_EQ(0u, AvIsAgentValid(4));
    AvManagerRemove(AvManagerFindAvatar(6));
    EXPECT_EQ(8u, AvManagerSlotCount());
    AvManagerRemove(seven);
    EXPECT_EQ(6u, AvManagerSlotCount()) << "slots 6 and 7 are both gone";
    EXPECT_EQ(nullptr, AvManagerFindAvatar(100));
}

TEST_F(AvLayer, RectangleQueriesTakeThePartitionCellsAndMoveTheFrameCounter) {
    Spawn(1, 1000, 1000);
    Spawn(2, 1010, 1000, AV_KIND_GADGET);
    Spawn(3, 3500, 3500);
    AvApiUpdate(0.016f);
    Draw();
    u32 counter = AvManagerFrameCounter();
    Array<u32> out;
    const float rect[4] = {900, 900, 1100, 1100};
    AvCollectAgentsInRect(rect, AV_KIND_CHARACTER, &out);
    ASSERT_EQ(1u, out.count);
    EXPECT_EQ(1u, out.data[0]);
    out.FreeStorage();
    EXPECT_EQ(counter + 1, AvManagerFrameCounter());
    // Until the next draw only the queried cells' avatars count as visible for picking.
    Vec3 origin = {1000, 3500, -50}, dir = {1, 0, 0};
    EXPECT_EQ(nullptr, AvManagerPickRay(AV_KIND_CHARACTER, &origin, &dir));
    Draw();
    AvAgent* picked = AvManagerPickRay(AV_KIND_CHARACTER, &origin, &dir);
    ASSERT_NE(nullptr, picked);
    EXPECT_EQ(3u, picked->agent);
}

TEST_F(AvLayer, PickingSkipsHitsInsideTheNearLimitAndPushesPrioritisedAvatarsBack) {
    TestAvatar* close = Spawn(1, 1400, 1000);
    TestAvatar* mid = Spawn(2, 1800, 1000);
    TestAvatar* far = Spawn(3, 1950, 1000);
    AvApiUpdate(0.016f);
    Draw();
    Vec3 origin = {1000, 1000, close->position.z - 50}, dir = {1, 0, 0};
    // No player avatar: hits at 500 units or nearer are not direct choices.
    EXPECT_EQ(mid, AvManagerPickRay(AV_KIND_CHARACTER, &origin, &dir));
    EXPECT_EQ(AV_FLAG_HOVERED, close->flags & AV_FLAG_HOVERED) << "still hovered";
    // A priority of 1.0 moves an avatar 200 units back: 780 + 200 lies behind 930.
    mid->priority = 1.0f;
    EXPECT_EQ(far, AvManagerPickRay(AV_KIND_CHARACTER, &origin, &dir));
    mid->priority = 0;
    // With a player avatar the limit is 0.9 times the distance to it.
    TestAvatar* player = Spawn(4, 1100, 1000, kOtherKind);
    AvSetPlayerAgent(4);
    EXPECT_EQ(4u, AvGetPlayerAgent());
    Draw();
    (void)player;
    EXPECT_EQ(close, AvManagerPickRay(AV_KIND_CHARACTER, &origin, &dir));
    // While hover marking is off nobody gains the hover flag, but picking works.
    AvSetPlayerAgent(0);
    TestAvatar* six = Spawn(6, 2500, 2500);
    Draw();
    AvManagerSetFlags(AV_MGR_NO_HOVER);
    Vec3 other = {2500, 1800, six->position.z - 50}, up = {0, 1, 0};
    EXPECT_EQ(six, AvManagerPickRay(AV_KIND_CHARACTER, &other, &up));
    EXPECT_EQ(0u, six->flags & AV_FLAG_HOVERED);
}

TEST_F(AvLayer, NameTagsAreShownUpdatedAndRemovedByNotice) {
    TestAvatar* a = Spawn(1, 1000, 1000);
    g_notices.clear();
    AvManagerSetNameFilter(AV_KIND_CHARACTER);
    std::vector<Notice> shown = TakeNotices(0x10000019);
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ((std::vector<u32>{1, 1, 1, (u32)(uintptr_t)kName, (u32)-6, 0xFF112233, 9, 0, 0, 0, 0}), shown[0].words);
    EXPECT_EQ((uintptr_t)kName, shown[0].wide[3]) << "the title's whole address";
    AvSelectSetHighlight(1);
    std::vector<Notice> changed = TakeNotices(0x1000001B);
    ASSERT_EQ(1u, changed.size());
    EXPECT_EQ((u32)-4, changed[0].words[4]) << "highlighted style";
    EXPECT_EQ(0x100u, changed[0].words[7]);
    // Proximity: shown only near the focus, in the proximity colour.
    AvManagerSetNameFilter(0);
    AvSelectSetHighlight(0);
    EXPECT_EQ(1u, TakeNotices(0x1000001A).size());
    Vec3 focus = a->position;
    AvManagerSetFocus(&focus);
    AvManagerSetProximityFilter(AV_KIND_CHARACTER);
    AvApiUpdate(0.016f);
    shown = TakeNotices(0x10000019);
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(0u, shown[0].words[1]) << "a proximity tag follows the title's show word";
    EXPECT_EQ(0xFF445566u, shown[0].words[5]);
    // Hiding removes it; removing the hidden avatar posts nothing more.
    AvHideAll();
    EXPECT_EQ(1u, TakeNotices(0x1000001A).size());
    AvManagerRemove(a);
    EXPECT_TRUE(TakeNotices(0x1000001A).empty());
    AvShowAll();
}

TEST_F(AvLayer, HidingNestsAndBringsTheTargetBack) {
    TestAvatar* a = Spawn(1, 1000, 1000);
    AvSelectSetTarget(1);
    EXPECT_EQ(-1, AvHideAll());
    EXPECT_EQ(-2, AvHideAll());
    EXPECT_EQ(0u, AvSelectGetTarget());
    TestAvatar* born = Spawn(2, 1100, 1000);
    EXPECT_EQ(AV_FLAG_HIDDEN, born->flags & AV_FLAG_HIDDEN) << "born hidden";
    AvShowAll();
    EXPECT_EQ(AV_FLAG_HIDDEN, a->flags & AV_FLAG_HIDDEN);
    AvSelectSetTarget(2);
    EXPECT_EQ(0u, AvSelectGetTarget()) << "no selection while hidden";
    AvShowAll();
    EXPECT_EQ(0u, a->flags & AV_FLAG_HIDDEN);
    EXPECT_EQ(0u, born->flags & AV_FLAG_HIDDEN);
    EXPECT_EQ(1u, AvSelectGetTarget()) << "the remembered target returns";
    EXPECT_EQ(AV_FLAG_TARGET, a->flags & AV_FLAG_TARGET);
    // An unmatched show raises the level; the next hide only brings it back to 0.
    AvShowAll();
    EXPECT_EQ(0, AvHideAll());
    EXPECT_EQ(0u, a->flags & AV_FLAG_HIDDEN);
    // Cinematic mode pairs one hiding level.
    AvEnterCinematic();
    EXPECT_EQ(1u, AvIsCinematic());
    EXPECT_EQ(AV_FLAG_HIDDEN, a->flags & AV_FLAG_HIDDEN);
    AvLeaveCinematic();
    EXPECT_EQ(0u, AvIsCinematic());
    EXPECT_EQ(0u, a->flags & AV_FLAG_HIDDEN);
}

TEST_F(AvLayer, TargetChangesPostOneNoticeAndEnemyTargetsHideTheSecondaryMark) {
    TestAvatar* ally = Spawn(1, 1000, 1000);
    TestAvatar* enemy = Spawn(2, 1100, 1000);
    TestAvatar* second = Spawn(3, 1200, 1000);
    g_allegiance[2] = 3;
    g_notices.clear();
    AvSelectSetTargets(0, 3);
    std::vector<Notice> n = TakeNotices(0x10000020);
    ASSERT_EQ(1u, n.size());
    EXPECT_EQ((std::vector<u32>{3, 1, 3, 1, 0, 0}), n[0].words);
    EXPECT_EQ(AV_FLAG_TARGET, second->flags & AV_FLAG_TARGET) << "the secondary is the effective target";
    AvSelectSetTargets(0, 3);
    EXPECT_TRUE(TakeNotices(0x10000020).empty()) << "unchanged: no notice";
    AvSelectSetTarget(2);
    n = TakeNotices(0x10000020);
    ASSERT_EQ(1u, n.size());
    EXPECT_EQ((std::vector<u32>{2, 1, 3, 0, 2, 1}), n[0].words);
    EXPECT_EQ(0u, second->flags & (AV_FLAG_SECONDARY | AV_FLAG_TARGET)) << "enemy target: no secondary mark";
    AvSelectSetTarget(1);
    EXPECT_EQ(AV_FLAG_SECONDARY, second->flags & AV_FLAG_SECONDARY);
    EXPECT_EQ(AV_FLAG_TARGET, ally->flags & AV_FLAG_TARGET);
    EXPECT_EQ(0u, enemy->flags & AV_FLAG_TARGET);
    EXPECT_ED_ASSERT_IN(AvSelectSetTarget(40), "AvSelect");

    // A removed character target comes back with its re-created avatar, keeping the secondary.
    AvManagerRemove(ally);
    EXPECT_EQ(0u, AvSelectGetTarget());
    EXPECT_EQ(3u, AvSelectGetSecondaryTarget());
    TestAvatar* again = new TestAvatar(1, AV_KIND_CHARACTER);
    AvManagerAdd(again);
    AvSelectOnAvatarCreated(1);
    EXPECT_EQ(1u, AvSelectGetTarget());
    EXPECT_EQ(3u, AvSelectGetSecondaryTarget());
}

TEST_F(AvLayer, TheAutomaticSecondaryKeepsItsPlaceAgainstSlightlyBetterScores) {
    const Vec3 focus = {2000, 2000, 0};
    AvManagerSetFocus(&focus);
    Vec3 eye = {1000, 2000, -500}, target = {2000, 2000, -500};
    AvSetCamera(&eye, &target);  // looking along +x: candidates beside the focus face away
    Spawn(1, 2000, 2084);        // near 0.5: score 0.65 x 0.8333
    AvSelectSetAutoScored(1);
    EXPECT_EQ(1u, AvSelectGetSecondaryTarget());
    Spawn(2, 2000, 1920);  // 4.4 % better: kept out by the 10 % margin right after a change
    AvSelectUpdate(0.001f);
    EXPECT_EQ(1u, AvSelectGetSecondaryTarget());
    Spawn(3, 2000, 2070);  // 15 % better: taken
    AvSelectUpdate(0.001f);
    EXPECT_EQ(1u, AvSelectGetSecondaryTarget()) << "the choice runs every second frame";
    AvSelectUpdate(0.001f);
    EXPECT_EQ(3u, AvSelectGetSecondaryTarget());

    // Nothing to score within 1250 units: the nearest choice within 200 decides.
    AvSelectSetAutoScored(0);
    for (u32 id : {1u, 2u, 3u}) AvManagerRemove(AvManagerFindAvatar(id));
    Spawn(4, 2150, 2000, kOtherKind);
    Spawn(5, 2190, 2000, kOtherKind);
    AvSelectSetAutoScored(1);
    AvSelectSetAutoNearest(1);
    EXPECT_EQ(4u, AvSelectGetSecondaryTarget());
}

TEST_F(AvLayer, TriggersFireInDueOrderIntoLivingAvatarsAndCallbacks) {
    TestAvatar* a = Spawn(1, 1000, 1000);
    Spawn(2, 1100, 1000);
    AvTriggerAddForAgent(5, 1, 0.5f, 0, 0);
    AvTriggerAddForAgent(2, 1, 0.2f, 0, 0);
    AvTriggerAddForAgent(9, 2, 0.1f, 0, 0);
    AvManagerRemove(AvManagerFindAvatar(2));
    AvTriggerAdvance(0);
    EXPECT_TRUE(a->fired.empty());
    AvTriggerAdvance(1.0f);
    EXPECT_EQ((std::vector<u32>{2, 5}), a->fired) << "in due order within one step";
    EXPECT_EQ(0u, AvTriggerCount()) << "the removed avatar's trigger is gone without a call";

    // Callbacks: one cancels itself, one schedules another with no delay.
    static std::vector<u32> calls;
    calls.clear();
    AvTriggerAddCallback(
        1,
        [](CTrigger* t) {
            calls.push_back(t->kind);
            AvTriggerCancel(t);
        },
        0.1f, 0, 0);
    AvTriggerAddCallback(
        2,
        [](CTrigger* t) {
            calls.push_back(t->kind);
            AvTriggerAddCallback(
                3, [](CTrigger* u) { calls.push_back(u->kind); }, 0, 0, 0);
        },
        0.2f, 0, 0);
    AvTriggerAdvance(0.25f);
    EXPECT_EQ((std::vector<u32>{1, 2, 3}), calls);
    EXPECT_EQ(0u, AvTriggerCount());
    EXPECT_NEAR(1.25, AvTriggerClock(), 1e-6);
    // Cancelled before it fires: never called.
    CTrigger* t = AvTriggerAddCallback(
        4, [](CTrigger* u) { calls.push_back(u->kind); }, 0.1f, 0, 0);
    AvTriggerCancel(t);
    AvTriggerAdvance(1);
    EXPECT_EQ(3u, calls.size());
}

TEST_F(AvLayer, TargetCyclingScoresAngleBandAndDistanceAndWalksEveryCandidate) {
    Spawn(1, 1000, 1000, kOtherKind);  // the player, facing +x
    AvSetPlayerAgent(1);
    TestAvatar* front = Spawn(2, 1100, 1000);
    TestAvatar* behind = Spawn(3, 900, 1000);
    TestAvatar* banded = Spawn(4, 1000, 1050);
    banded->priority = 1;                     // band 1: 750 + 50 + 5
    TestAvatar* edge = Spawn(5, 5500, 1000);  // scores exactly 4500
    EXPECT_EQ(2u, AvSelectTargetNearest(AV_KIND_CHARACTER));
    EXPECT_EQ(2u, AvSelectGetTarget());
    // Next: ascending score (front 100, behind 110, banded 805, edge 4500), then over again.
    std::vector<u32> order;
    for (int i = 0; i < 5; i++) order.push_back(AvSelectTargetNext(AV_KIND_CHARACTER));
    EXPECT_EQ((std::vector<u32>{3, 4, 5, 2, 3}), order);
    // Previous walks back.
    EXPECT_EQ(2u, AvSelectTargetPrevious(AV_KIND_CHARACTER));
    // A removed avatar leaves the cycle.
    AvManagerRemove(behind);
    EXPECT_EQ(4u, AvSelectTargetNext(AV_KIND_CHARACTER));
    // A different filter starts a new cycle, and so does coming back.
    EXPECT_EQ(0u, AvSelectTargetNext(AV_KIND_GADGET));
    EXPECT_EQ(2u, AvSelectTargetNext(AV_KIND_CHARACTER));
    // The edge candidate is never the nearest on its own.
    AvManagerRemove(front);
    AvManagerRemove(banded);
    EXPECT_EQ(0u, AvSelectTargetNearest(AV_KIND_CHARACTER));
    EXPECT_EQ(5u, AvSelectTargetNext(AV_KIND_CHARACTER));
    (void)edge;
    // Without a player avatar every step answers nothing.
    AvManagerRemove(AvManagerFindAvatar(1));
    EXPECT_EQ(0u, AvSelectTargetNext(AV_KIND_CHARACTER));
    EXPECT_EQ(nullptr, AvTargetNearest(AV_KIND_CHARACTER));
}

TEST(AvSeq, AlternatesFallbacksAndLetterIds) {
    struct Case {
        u32 family, alt1, alt2, fallback;
    } cases[] = {
        {0x337C96C1, 0x3712868A, 0xFFFFFFFF, 0x9F04883F},  // first row
        {0x365BE353, 0x365BEA51, 0x337428C9, 0x9F04883F},  // last row
        {0x33E47BF0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},  // a row without alternates
        {0x30000001, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},  // no row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        EXPECT_EQ(c.family, AvSeqGetAlternate(c.family, 0));
        EXPECT_EQ(c.alt1, AvSeqGetAlternate(c.family, 1));
        EXPECT_EQ(c.alt2, AvSeqGetAlternate(c.family, 2));
        EXPECT_EQ(c.fallback, AvSeqGetFallback(c.family));
    }
    EXPECT_ED_ASSERT_IN(AvSeqGetAlternate(0x337C96C1, 3), "AvSeq");
    EXPECT_EQ(0x30000000u + 23 * 5 + 7, AvSeqLetterId(0x30000005, 7));
    EXPECT_EQ(0x30000000u + 23 * 0xFFFFF + 11, AvSeqLetterId(0x300FFFFF, 11));
}

}  // namespace

namespace {

TEST_F(AvLayer, OnlyCellsNearTheEyeThatTheMapSeesAreDrawnAndPicked) {
    TestAvatar* a = Spawn(1, 1700, 1000);
    TestAvatar* beyond = Spawn(2, 1000 + 9 * 768, 1000);
    AvApiUpdate(0.016f);
    Vec3 origin = {1000, 1000, a->position.z - 50}, dir = {1, 0, 0};
    // {seen, seen down to the water, culled, stamp 1 is this frame's, stamp 2 is}
    const struct {
        bool seen, water;
        u32 culled, stamp1, stamp2;
    } cases[] = {{false, false, 1, 0, 0}, {false, true, 0, 0, 1}, {true, false, 0, 1, 0}, {true, true, 0, 1, 1}};
    for (const auto& c : cases) {
        SetVisible(0, c.seen);
        SetVisible(1, c.water);
        Draw();
        u32 counter = AvManagerFrameCounter();
        EXPECT_EQ(c.culled, a->culled) << c.seen << c.water;
        EXPECT_EQ(c.stamp1, a->stamp1 == counter) << c.seen << c.water;
        EXPECT_EQ(c.stamp2, a->stamp2 == counter) << c.seen << c.water;
        EXPECT_EQ(c.culled ? nullptr : a, AvManagerPickRay(AV_KIND_CHARACTER, &origin, &dir)) << c.seen << c.water;
        EXPECT_EQ(1u, beyond->culled) << "nine cells away lies beyond the view radius";
    }
}

TEST_F(AvLayer, HighlightAndTargetLayARingOnTheGroundOnlyWhileShown) {
    TestAvatar* a = Spawn(1, 1200, 1000);
    EXPECT_EQ(nullptr, a->groundMark);
    AvSelectSetHighlight(1);
    ASSERT_NE(nullptr, a->groundMark);
    AvSelectSetTarget(1);
    EXPECT_NE(nullptr, a->groundMark);
    AvSelectSetHighlight(0);
    EXPECT_NE(nullptr, a->groundMark) << "the target keeps its ring";
    AvSelectSetTarget(0);
    EXPECT_EQ(nullptr, a->groundMark);

    AvHideAll();
    AvAgentSetHighlight(a, 1);
    EXPECT_EQ(nullptr, a->groundMark) << "no ring while avatars are hidden";
    AvAgentSetHighlight(a, 0);
    AvShowAll();
    EXPECT_ED_ASSERT_IN(AvSelectCreateMark(3, 10), "AvSelect");
}

TEST_F(AvLayer, AnObservedMarkerTakesTheFocusAndItsNotice) {
    Spawn(1, 1200, 1000, kOtherKind);  // a test avatar is no character avatar
    AvSetPlayerAgent(1);
    g_notices.clear();
    AvSetObservedMarker(4);
    std::vector<Notice> n = TakeNotices(0x1000006F);
    ASSERT_EQ(1u, n.size());
    const float x = 500, y = 600;
    u32 xw, yw;
    memcpy(&xw, &x, 4);
    memcpy(&yw, &y, 4);
    EXPECT_EQ((std::vector<u32>{4, xw, yw, 0, 77}), n[0].words);
    EXPECT_EQ(4u, AvGetObservedMarker());
    EXPECT_EQ(0u, AvGetPlayerAgent());
    EXPECT_TRUE(AvIsObserving());
    Vec3 focus;
    AvManagerGetFocus(&focus);
    EXPECT_EQ(500.0f, focus.x);
    EXPECT_FLOAT_EQ(Ground(500, 600), focus.z);

    // A marker the character client does not hold is logged and changes nothing.
    AvSetObservedMarker(5);
    EXPECT_TRUE(TakeNotices(0x1000006F).empty());
    EXPECT_EQ(4u, AvGetObservedMarker());
    AvSetPlayerAgent(1);
    EXPECT_EQ(0u, AvGetObservedMarker());
}

}  // namespace

namespace {

TEST_F(AvLayer, BaseUtilitiesScaleMeasureCountAlertsAndPostSkillNotices) {
    TestAvatar* a = Spawn(1, 1200, 1000);
    AvManagerUpdate(0.016f);
    // Scaling carries the bounds along; 0 means 1.0.
    AvAgentSetScale(a, 2.0f, 1);
    EXPECT_FLOAT_EQ(40, a->bounds[1][0]);
    EXPECT_FLOAT_EQ(200, AvGetHeight(1));
    AvAgentSetScale(a, 0, 1);
    EXPECT_FLOAT_EQ(100, AvGetHeight(1));
    // Without a drawn model the attach point is the avatar's centre.
    Vec3 p;
    AvAgentGetAttachPoint(a, 0x1234, &p);
    EXPECT_FLOAT_EQ(a->position.z - 50, p.z);
    AvGetPosition(&p, 1);
    EXPECT_FLOAT_EQ(1200, p.x);
    Vec2 f;
    AvGetFacing(&f, 1);
    EXPECT_FLOAT_EQ(1, f.x);
    EXPECT_ED_ASSERT_IN(AvGetPosition(&p, 9), "AvApi");

    EXPECT_EQ(0u, AvManagerAlertCount(0));
    EXPECT_EQ(1u, AvManagerAlertCount(1));
    EXPECT_EQ(1u, AvManagerAlertCount(1));
    EXPECT_EQ(1u, AvManagerAlertCount(-1));
    EXPECT_EQ(0u, AvManagerAlertCount(-1));
    EXPECT_ED_ASSERT_IN(AvManagerAlertCount(-1), "AvManager");

    // {skill, show names, the sixth word}: a skill beyond the table is shown without a name.
    const struct {
        u32 skill, names, mode;
        bool named;
    } cases[] = {{5, 0, 1, true}, {5, 1, 2, true}, {100000, 0, 1, false}};
    for (const auto& c : cases) {
        AvSetShowSkillNames(c.names);
        g_notices.clear();
        AvAgentPostSkillNotice(a, c.skill, 21, 22, 23);
        std::vector<Notice> n = TakeNotices(0x1000000F);
        ASSERT_EQ(1u, n.size()) << c.skill;
        EXPECT_EQ(1u, n[0].words[0]);
        EXPECT_EQ(23u, n[0].words[1]);
        EXPECT_EQ(c.named, n[0].wide[2] != 0) << c.skill;
        EXPECT_EQ((std::vector<u32>{0, 7, 0, c.skill, c.mode, 22, 21}),
                  std::vector<u32>(n[0].words.begin() + 3, n[0].words.end()));
    }
    AvSetShowSkillNames(0);
    AvHideAll();
    AvAgentPostSkillNotice(a, 5, 1, 2, 3);
    EXPECT_TRUE(TakeNotices(0x1000000F).empty()) << "nothing while hidden";
    AvShowAll();
}

}  // namespace

// A floating number's record as the number's reader takes it: word 1 the kind, word 8 the
// source agent, word 9 the signed value (read as a 32-bit value or as the whole word); the
// skill notice fills the same words, with the skill in word 6.
TEST_F(AvLayer, NumbersAndSkillNoticesCarryKindSourceAndValueWhereTheNumberReadsThem) {
    TestAvatar* a = Spawn(1, 1200, 1000);
    AvManagerUpdate(0.016f);
    const struct {
        const char* what;
        u32 skill;  // 0: a plain number
        u32 kind, source;
        i32 value;
    } cases[] = {{"a loss", 0, 0, 7, -25}, {"a gain of kind 2", 0, 2, 0, 40}, {"a skill's hit", 5, 0, 7, -12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_notices.clear();
        if (c.skill)
            AvAgentPostSkillNotice(a, c.skill, (u32)c.value, c.source, c.kind);
        else
            AvAgentPostNumber(a, c.kind, c.source, (u32)c.value);
        std::vector<Notice> n = TakeNotices(0x1000000F);
        ASSERT_EQ(1u, n.size());
        EXPECT_EQ(1u, n[0].words[0]);
        EXPECT_EQ(c.kind, n[0].words[1]);
        EXPECT_EQ(c.skill, n[0].words[6]);
        EXPECT_EQ(c.source, n[0].words[8]);
        EXPECT_EQ(c.value, (i32)n[0].words[9]);
        EXPECT_EQ((intptr_t)c.value, (intptr_t)n[0].wide[9]);
    }
}

namespace {

// A character whose draw moves the camera and the projection and leaves them so.
struct StackMover : TestAvatar {
    using TestAvatar::TestAvatar;
    u32 Draw(u32, float, Array<HGrModel>*) override {
        const GrVec3 offset = {5, 6, 7};
        GrTransTranslate(GR_STACK_CAMERA, &offset);
        GrTransTranslate(GR_STACK_PROJECTION, &offset);
        return 0;
    }
};

}  // namespace

TEST_F(AvLayer, TheCharacterPhaseGivesBackTheCameraAndProjectionItsAvatarsChanged) {
    Create c;
    c.id = 3;
    c.x = 1200;
    c.y = 1000;
    SendCreate(c);
    AvManagerAdd(new StackMover(3, AV_KIND_CHARACTER));
    const GrMatrix camera = *GrTransGetTop(GR_STACK_CAMERA), projection = *GrTransGetTop(GR_STACK_PROJECTION);
    Draw();
    EXPECT_EQ(0, memcmp(&camera, GrTransGetTop(GR_STACK_CAMERA), sizeof camera));
    EXPECT_EQ(0, memcmp(&projection, GrTransGetTop(GR_STACK_PROJECTION), sizeof projection));
}

namespace {

// Item 21 is marked foreign by its data; item 20 is not. Neither has a model or shows the
// extra model beside it (flag 0x2000).
u32 ItemData(u32 item, CpsItemData* out) {
    if (item != 20 && item != 21) return 0;
    *out = {};
    out->flags = (item == 21 ? 0x8 : 0) | 0x2000;
    return 1;
}

}  // namespace

TEST_F(AvLayer, ItemsAreForeignWhenMarkedOrAssignedAwayFromTheFollowedPlayer) {
    CpsServices cps = {};
    cps.getItemData = ItemData;
    CpsSetServices(&cps);
    Spawn(1, 1100, 1000, AV_KIND_GADGET);  // the followed player (any avatar serves)
    AvSetPlayerAgent(1);
    for (u32 id : {10u, 11u}) {
        Create c;
        c.id = id;
        c.x = 1150;
        c.y = 1000;
        SendCreate(c);
    }
    AvCreateItem(10, 20);
    AvCreateItem(11, 21);
    auto foreign = [](u32 agent) { return (AvManagerFindItem(agent)->flags & AV_FLAG_FOREIGN_ITEM) != 0; };
    EXPECT_FALSE(foreign(10));
    EXPECT_TRUE(foreign(11));
    AvSetItemOwner(10, 2);
    EXPECT_TRUE(foreign(10));
    AvSetItemOwner(10, 1);
    EXPECT_FALSE(foreign(10));
    // Following a marker follows no player: the item assigned to agent 1 is someone else's.
    AvSetObservedMarker(4);
    EXPECT_TRUE(foreign(10));
    AvSetPlayerAgent(1);
    EXPECT_FALSE(foreign(10));
    EXPECT_TRUE(foreign(11));
    AvDestroyItem(11);
    EXPECT_EQ(nullptr, AvManagerFindAvatar(11));
    CpsSetServices(nullptr);
}

namespace {

// The recorded order of one frame: the update fires the triggers that fell due, in due order,
// before the avatars move, and the avatars draw only in the draw that follows; a frame of no
// time does nothing.
TEST_F(AvLayer, AFrameFiresDueTriggersThenMovesAvatarsAndDrawsLast) {
    static std::vector<std::string> events;
    events.clear();
    struct Recorder : TestAvatar {
        using TestAvatar::TestAvatar;
        void Update(float seconds) override {
            AvAgent::Update(seconds);
            events.push_back("update");
        }
        void OnTrigger(CTrigger* t) override { events.push_back("trigger " + std::to_string(t->kind)); }
        u32 Draw(u32 culledNow, float seconds, Array<HGrModel>* drawn) override {
            events.push_back("draw");
            return TestAvatar::Draw(culledNow, seconds, drawn);
        }
    };
    Create c;
    c.id = 1;
    c.x = 1000;
    c.y = 1000;
    SendCreate(c);
    // A gadget's kind: the frame's music step reads every character avatar as a character.
    AvManagerAdd(new Recorder(1, AV_KIND_GADGET));
    AvTriggerAddForAgent(7, 1, 0.2f, 0, 0);
    AvTriggerAddCallback(
        3, [](CTrigger* t) { events.push_back("callback " + std::to_string(t->kind)); }, 0.1f, 0, 0);
    AvTriggerAddForAgent(8, 1, 0.9f, 0, 0);  // not yet due
    AvApiUpdate(0);
    EXPECT_TRUE(events.empty()) << "a frame of no time";
    AvApiUpdate(0.5f);
    Draw();
    EXPECT_EQ((std::vector<std::string>{"callback 3", "trigger 7", "update", "draw"}), events);
    events.clear();
    AvApiUpdate(0.5f);
    EXPECT_EQ((std::vector<std::string>{"trigger 8", "update"}), events);
}

}  // namespace

}  // namespace avlayertest
