// The local map while observing: every agent a dot of its avatar's colour, darker or from the
// other half of the dot picture by its category; a click on a dot selects its agent (mode 3
// with the press's double flag, else 6) and keeps the view where it is once.
#include <gtest/gtest.h>

#include <algorithm>

#include "Av/AvChar.h"
#include "Fr/FrInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/WorldMap/GmMapInt.h"
#include "Gr/GrDyn.h"
#include "Support/TestLog.h"

namespace {

using namespace gmtest;

const u32 kGuard = 50, kFoe = 51;  // NPCs of allegiance 3 and 5

class GmMapObserver : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        Start(1);
        In([] {
            // The map: 200 x 100 map units over a world rectangle of 19200 x 9600 world units.
            const float rect[4] = {-9600, -4800, 9600, 4800};
            GmMapTestSetWorldRect(rect);
            MsCliGetCtx()->instanceFlags |= MSCLI_INSTANCE_FLAG_OBSERVING;
        });
        Character(kGuard, kNpc, 3, 1920, -960);
        Character(kFoe, kNpc, 5, 1920, -480);
        Watch(0x100000b0, 2);
        In([this] {
            window_ = FrCreate(root_, 0, 41, GmMapWindowProc, 0, nullptr);
            FrSetRectAnchored(window_, FrPoint{0, 0}, FrSize{400, 200});
            FrLayoutPass();
        });
    }
    void TearDown() override {
        In([this] {
            if (window_ && FrIsValid(window_)) FrDestroy(window_);
            GmMapTestSetWorldRect(nullptr);
            FrCursorReset();  // the drag cursor's image
        });
        GmAgents::TearDown();
    }
    GmMapLayerObserverAgents* Dots() {
        for (GmMapLayer* l : GmMapWindowOf(window_)->layers)
            if (auto* d = dynamic_cast<GmMapLayerObserverAgents*>(l)) return d;
        return nullptr;
    }
    HFrame window_ = 0;
};

TEST_F(GmMapObserver, DotsTakeTheAvatarsColourHalvedForTheDarkerCategories) {
    In([this] {
        GmMapLayerObserverAgents* dots = Dots();
        ASSERT_NE(nullptr, dots) << "observing adds the agents' layer";
        dots->Update(0);
        // Players come in the second category (darker) and the sixth, the foe (allegiance 5)
        // in the fourth (the dot picture's right half), the guard (allegiance 3) in the fifth.
        std::string listed;
        for (u32 i = 0; i < dots->agents.count; i++) listed += std::to_string(dots->agents.data[i]) + " ";
        ASSERT_EQ(4u, dots->agents.count) << listed;
        const u32 expected[4] = {kOwn, kFoe, kGuard, kOwn};
        for (u32 i = 0; i < 4; i++) EXPECT_EQ(expected[i], dots->agents.data[i]) << i;
        u32 own = 0, foe = 0, guard = 0;
        AvGetCharColor(&own, kOwn, 0);
        AvGetCharColor(&foe, kFoe, 0);
        AvGetCharColor(&guard, kGuard, 0);
        ASSERT_EQ(16u, dots->written.count);
        const GmMapVertexC* v = dots->written.data;
        const u32 darker = (own & 0xFF000000) | ((own >> 1) & 0x7F7F7F);
        const struct {
            u32 colour;
            float u0;
        } quads[4] = {{darker, 0}, {foe, 0.5f}, {guard, 0}, {own, 0}};
        for (u32 q = 0; q < 4; q++)
            for (u32 k = 0; k < 4; k++) {
                EXPECT_EQ(quads[q].colour, v[4 * q + k].colour) << q << " " << k;
                EXPECT_FLOAT_EQ(quads[q].u0 + (k & 1 ? 0.5f : 0), v[4 * q + k].u) << q << " " << k;
            }
        EXPECT_NE(own, darker) << "a colour the halving changes";
        // The guard's dot, 7 pixels each way (the map drawn from its picture opens at zoom
        // 2.5), centred on its map point.
        EXPECT_FLOAT_EQ(2.5f, dots->projection->GetZoom());
        const float s = 7 / 2.5f;
        const Vec2 m = GmMapWorldToMap(dots->projection->mapRect, Vec2{1920, -960});
        EXPECT_FLOAT_EQ(m.x - s, v[8].x);
        EXPECT_FLOAT_EQ(-m.y + s, v[8].y);
        EXPECT_FLOAT_EQ(m.x + s, v[11].x);
        EXPECT_FLOAT_EQ(-m.y - s, v[11].y);
    });
}

// A dot takes four vertices, indexed in 16 bits: with more agents than 16,384 a frame draws
// the first 16,384, every index naming a vertex it wrote, and says so once.
TEST_F(GmMapObserver, MoreAgentsThanTheIndicesReachDrawTheFirstOnes) {
    const u32 kDots = 16384, kMany = kDots + 40;
    In([&] {
        for (u32 i = 0; i < kMany; i++) {
            agtest::Create c;
            c.id = 1000 + i;
            c.type = kNpc;
            c.slot = AG_SLOT_CHARACTER;
            c.flags = AG_FLAG_NOT_OCCUPYING;  // a crowd that blocks no one: quick to place
            c.x = 100 + (float)(i % 128) * 8;
            c.y = 100 + (float)(i / 128) * 8;
            g_allegiance[c.id] = 3;
            agtest::SendServerMessage(reader_, 0x21, c.Fields());
        }
    });
    TestLogCapture log;
    for (u32 frame = 0; frame < 2; frame++)
        In([&] {
            GmMapLayerObserverAgents* dots = Dots();
            ASSERT_NE(nullptr, dots);
            dots->Update(0);
            EXPECT_EQ(kDots, dots->agents.count) << frame;
            EXPECT_EQ(4 * kDots, dots->written.count) << frame;
            GrDynaset* set = GrCast<GrDynaset>(dots->dots, GR_KIND_DYNAMIC);
            EXPECT_EQ(4 * kDots, set->vertexCount) << frame;
            ASSERT_EQ(6 * kDots, set->indices.count) << frame;
            u32 highest = 0;
            for (u32 i = 0; i < set->indices.count; i++) highest = std::max<u32>(highest, set->indices.data[i]);
            EXPECT_EQ(4 * kDots - 1, highest) << frame;
        });
    EXPECT_EQ(1u, log.Count("more observed agents than a frame draws"));
}

TEST_F(GmMapObserver, AClickSelectsTheAgentAndKeepsTheViewForOneRecentring) {
    Vec2 guard{0, 0}, player{0, 0};
    In([&] {
        GmMapWindow* w = GmMapWindowOf(window_);
        // At zoom 3.5 the view (114 x 57 map units) moves inside the map: it looks at the guard.
        w->projection->SetZoom(3.5f);
        guard = GmMapWorldToMap(w->projection->mapRect, Vec2{1920, -960});
        player = w->projection->ClampCentre(w->projection->GetPlayerMapPos());
        w->projection->SetCentre(guard, 1);
        Dots()->Update(0);
    });
    for (u32 doublePress : {1u, 0u}) {
        In([&] {
            FrMouseMsg press{0, doublePress, 0, 0, 1, 1, 0};
            FrMsgSend(FrResolve(window_), FR_MSG_MOUSE_DOWN, &press, nullptr);
        });
        ASSERT_TRUE(PumpUntil([&] { return Seen(0x100000b0).size() == (doublePress ? 1u : 2u); }));
        EXPECT_EQ((std::vector<u32>{doublePress ? 3u : 6u, kGuard}), Last(0x100000b0)->words);
    }
    In([&] {
        GmMapWindow* w = GmMapWindowOf(window_);
        EXPECT_EQ(0u, w->drag) << "the dot took the press";
        FrMsgSend(FrResolve(window_), 0x10000022, nullptr, nullptr);
        EXPECT_EQ(guard.x, w->projection->centre.target.x) << "the first re-centring after a click is skipped";
        FrMsgSend(FrResolve(window_), 0x10000022, nullptr, nullptr);
        EXPECT_FLOAT_EQ(player.x, w->projection->centre.target.x);
        EXPECT_FLOAT_EQ(player.y, w->projection->centre.target.y);
        EXPECT_NE(guard.x, player.x);
        // A press away from every dot is the map's own: it drags.
        FrMouseMsg away{0, 0, 0.9f, 0.9f, 1, 1, 0};
        FrMsgSend(FrResolve(window_), FR_MSG_MOUSE_DOWN, &away, nullptr);
        EXPECT_EQ(1u, w->drag);
    });
    EXPECT_EQ(2u, Seen(0x100000b0).size());
}

// The marker the view follows (the server's 0xAE names it), which the server then removes
// (0x8F): the next frames draw no ring; a marker back under that number has it again.
u32 ChCliMarkerForAvatars(u32 id, AvMarker* out) {
    ChCliMarker m{};
    if (!ChCliGetMarker(id, &m)) return 0;
    *out = AvMarker{m.x, m.y, m.plane, m.last};
    return 1;
}

TEST_F(GmMapObserver, AnObservedMarkerTheServerRemovesLeavesNoRing) {
    In([] {
        AvServices s = {};
        s.agentGetAllegiance = AgentAllegiance;
        s.getInstanceType = InstanceType;
        s.getMarker = ChCliMarkerForAvatars;
        AvSetServices(&s);
    });
    auto frame = [&] {
        u32 ring = 9;
        In([&] {
            const float dt = 0.05f;
            FrMsgSend(FrResolve(window_), FR_NOTICE_DRAW_STEP, (void*)&dt, nullptr);
            for (GmMapLayer* l : GmMapWindowOf(window_)->layers)
                if (auto* m = dynamic_cast<GmMapLayerPlayerMarkers*>(l)) ring = m->ringShown;
        });
        return ring;
    };
    ServerSend(0x8D, {4, agtest::P(1920, -960), 0, 0, 3, 0x7C00, u"Post"});
    ServerSend(0xAE, {4, 0});
    In([] { ASSERT_EQ(4u, AvGetObservedMarker()); });
    EXPECT_EQ(1u, frame());
    TestLogCapture log;
    ServerSend(0x8F, {4});
    EXPECT_EQ(1u, log.Count("removes marker 4, which the view follows"));
    In([] { EXPECT_EQ(4u, AvGetObservedMarker()) << "the view still follows the number"; });
    EXPECT_EQ(0u, frame());
    EXPECT_EQ(0u, frame());
    ServerSend(0x8D, {4, agtest::P(1900, -900), 0, 0, 3, 0x7C00, u"Post"});
    EXPECT_EQ(1u, frame());
}

}  // namespace
