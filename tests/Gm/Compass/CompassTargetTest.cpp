// The agents' dots and the quest target on the compass, and the glow over a new target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Gm/Compass/CompassFixture.h"
#include "Gr/GrDyn.h"
#include "Support/TestLog.h"

using namespace cptest;

namespace {

class CompassTargets : public CompassView {
protected:
    CompassTarget* T() { return Parts().targets; }
    void Quest(u32 id, float x, float y) {
        In([=] {
            const MapPoint at{x, y, 0, nullptr};
            ChCliMsgOnQuestAdd(id, &at, 200, 0, u"Q", u"Quest", u"", 0);
        });
    }
    HFrame Effect() {
        return OnGame([&] { return FrGetChild(compass_, 0); });
    }
};

TEST_F(CompassTargets, DotsByCategoryInsideTheRimOnly) {
    Open();
    In([] { PrSetFlag(92, 1); });
    g_allegiance[kOwn] = 1;
    Character(70, kNpc, 4, 2000, 1000);  // an ally NPC
    Character(71, kNpc, 3, 2010, 1000);  // an enemy
    Character(72, kNpc, 3, 1000, 1500);  // another enemy
    Step(0.05f);
    // Seen from 4500 units west of the ally: it is on the rim, the first enemy just beyond.
    const float centre[2] = {-2500, 1000}, north[2] = {0, 1};
    CompassTarget* t = T();
    In([&] { t->Update(centre, north, north, 0); });
    // Allied NPCs before enemies; with the compass lock the own character is an arrow, no dot.
    EXPECT_EQ((std::vector<u32>{70, 72}), t->Drawn());
    const std::vector<float> points = t->DiscPoints();
    ASSERT_EQ(4u, points.size());
    EXPECT_NEAR(128 + 0.40625f * 256, points[0], 0.01f);  // on the rim, east
    EXPECT_NEAR(128, points[1], 0.01f);
    // Without the lock the own character is a dot as well: the living ally players come last.
    In([] { PrSetFlag(92, 0); });
    In([&] { t->Update(centre, north, north, 0); });
    const std::vector<u32> drawn = t->Drawn();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(kOwn, drawn.back());
}

// A dot takes four vertices, indexed in 16 bits: with more agents in reach than 16,384 a
// frame draws the first 16,384, every index naming a vertex it wrote, and says so once.
TEST_F(CompassTargets, MoreAgentsThanTheIndicesReachDrawTheFirstOnes) {
    Open();
    const u32 kDots = 16384, kMany = kDots + 40;
    In([&] {
        for (u32 i = 0; i < kMany; i++) {
            agtest::Create c;
            c.id = 1000 + i;
            c.type = kNpc;
            c.slot = AG_SLOT_CHARACTER;
            c.flags = AG_FLAG_NOT_OCCUPYING;  // a crowd that blocks no one: quick to place
            c.x = 900 + (float)(i % 128);
            c.y = 900 + (float)(i / 128);
            g_allegiance[c.id] = 3;
            agtest::SendServerMessage(reader_, 0x21, c.Fields());
        }
    });
    TestLogCapture log;
    Step(0.05f);
    CompassTarget* t = T();
    const float centre[2] = {1000, 1000}, north[2] = {0, 1};
    for (u32 frame = 0; frame < 2; frame++) {
        u32 drawn = 0, vertices = 0, indices = 0, highest = 0;
        In([&] {
            t->Update(centre, north, north, 0);
            drawn = (u32)t->Drawn().size();
            GrDynaset* set = GrCast<GrDynaset>(t->DotSet(), GR_KIND_DYNAMIC);
            vertices = set->vertexCount;
            indices = set->indices.count;
            for (u32 i = 0; i < set->indices.count; i++) highest = std::max<u32>(highest, set->indices.data[i]);
        });
        EXPECT_EQ(kDots, drawn) << frame;
        EXPECT_EQ(4 * kDots, vertices) << frame;
        EXPECT_EQ(6 * kDots, indices) << frame;
        EXPECT_EQ(4 * kDots - 1, highest) << frame;
    }
    EXPECT_EQ(1u, log.Count("more agents in reach than a frame draws"));
}

TEST_F(CompassTargets, TheActiveQuestsTargetIsAStarInsideAndAnArrowOnTheRimBeyond) {
    Open();
    In([] { PrSetFlag(92, 1); });
    struct Case {
        float distance;
        u32 arrow;
        u32 alpha;
    } cases[] = {
        {0, 0, 0},      {500, 0, (u32)floorf(500 * 0.40625f / 4500 * 2510.7693f)}, {1125, 0, 255}, {4500, 0, 255},
        {4700, 1, 255},
    };
    for (const Case& c : cases) {
        Quest(1, 1000, 1000 + c.distance);
        Step(0.01f);
        CompassTarget* t = T();
        EXPECT_EQ(1u, t->HasTarget());
        EXPECT_EQ(1u, t->QuestId());
        EXPECT_EQ(c.arrow, t->QuestArrow()) << c.distance;
        EXPECT_EQ(c.alpha, t->QuestColour() >> 24) << c.distance;
    }
}

TEST_F(CompassTargets, QuestNoticesOfAnotherQuestAreIgnoredAndRemovalClears) {
    Open();
    Quest(1, 1500, 1500);
    EXPECT_EQ(1u, T()->HasTarget());
    // A second quest that does not become the active one: its marker does not move the target.
    In([] {
        ChCliMsgOnQuestAddFlagged(2, 0, u"R", u"Other", u"", 0);
        const MapPoint at{3000, 3000, 0, nullptr};
        ChCliMsgOnQuestSetMarker(2, &at, 200);
    });
    EXPECT_EQ(1u, T()->QuestId());
    // An active quest without a place means no target.
    In([] {
        const MapPoint nowhere{INFINITY, INFINITY, 0, nullptr};
        ChCliMsgOnQuestSetActive(2, &nowhere, 877);
    });
    EXPECT_EQ(0u, T()->HasTarget());
    In([] {
        const MapPoint at{1600, 1600, 0, nullptr};
        ChCliMsgOnQuestSetActive(1, &at, 200);
    });
    EXPECT_EQ(1u, T()->HasTarget());
    In([] { ChCliMsgOnQuestRemove(2); });
    EXPECT_EQ(1u, T()->HasTarget()) << "not the shown quest";
    In([] { ChCliMsgOnQuestRemove(1); });
    EXPECT_EQ(0u, T()->HasTarget());
}

TEST_F(CompassTargets, ANewTargetPlaysItsSoundAndStartsTheGlowForOneSecond) {
    Open();
    g_sounds.clear();
    Quest(1, 1500, 1500);
    ASSERT_EQ(1u, g_sounds.size());
    EXPECT_EQ(IdName(122702), g_sounds[0]);
    HFrame glow = Effect();
    ASSERT_NE(0u, glow);
    Step(0);
    FrPoint pos{};
    FrSize size{};
    In([&] { FrGetGeometry(glow, &pos, &size, nullptr, nullptr); });
    EXPECT_FLOAT_EQ(65, size.w);
    EXPECT_FLOAT_EQ(65, size.h);
    float scale = 0, elapsed = 0;
    u32 alpha = 0;
    float grown = 0;
    for (int i = 0; i < 5; i++) Step(0.1f);
    In([&] { ASSERT_EQ(1u, CompassQuestEffectState(glow, &grown, &alpha, &elapsed)); });
    EXPECT_GT(grown, 0.5f);
    EXPECT_EQ((u32)(0.85f * 255), alpha);
    Step(0.25f);
    In([&] { ASSERT_EQ(1u, CompassQuestEffectState(glow, &scale, &alpha, &elapsed)); });
    EXPECT_LT(scale, grown) << "it shrinks after half a second";
    Step(0.25f);
    EXPECT_TRUE(OnGame([&] { return FrIsValid(glow) != 0; })) << "at one second it is still there";
    Step(0.01f);
    EXPECT_FALSE(OnGame([&] { return FrIsValid(glow) != 0; }));
    // A newer target replaces a running glow.
    Quest(3, 1800, 1800);
    HFrame first = Effect();
    Quest(4, 1900, 1900);
    EXPECT_FALSE(OnGame([&] { return FrIsValid(first) != 0; }));
    EXPECT_NE(0u, Effect());
}

TEST_F(CompassTargets, ThePhaseWrapsAfterSixteenSeconds) {
    Open();
    Quest(1, 1500, 1500);
    Step(0.5f);
    const float start = T()->Phase();
    for (int i = 0; i < 32; i++) {
        Step(0.5f);
        const float phase = T()->Phase();
        EXPECT_GE(phase, 0);
        EXPECT_LT(phase, 6.2831855f);
    }
    EXPECT_NEAR(start, T()->Phase(), 1e-3f);
}

}  // namespace
