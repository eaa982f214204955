// Pings and strokes on the compass: how many pings live and how long, agent pings, the strokes
// the player draws with the mouse as the server receives them, others' strokes and their ageing.
#include <gtest/gtest.h>

#include <algorithm>

#include "Gm/Compass/CompassFixture.h"
#include "Gr/GrDyn.h"
#include "PyCli/PyCli.h"
#include "Support/TestLog.h"

using namespace cptest;

namespace {

struct Stroke {
    u32 id;
    std::vector<u32> points;
};

class CompassCanvasTest : public CompassView {
protected:
    CompassCanvas* C() { return Parts().canvas; }
    // The stroke requests (0x31) the server received since the last call.
    std::vector<Stroke> Strokes() {
        std::vector<Stroke> out;
        for (auto& o : Orders()) {
            if (o.first != 0x31) continue;
            Stroke s{U32(o.second, 0), {}};
            const u32 count = (u8)o.second[4] | (u32)(u8)o.second[5] << 8;
            for (u32 i = 0; i < count; i++) s.points.push_back(U32(o.second, 6 + 4 * i));
            out.push_back(s);
        }
        return out;
    }
    void Press(float x, float y) {
        MoveTo(x, y);
        Mouse(EVT_BUTTON_DOWN, 0, x, y, 1);
    }
    void Drag(float x, float y, u32 ms) {
        In([=] { g_now += ms; });
        Mouse(EVT_MOUSE_MOVE, 5, x, y, 1);
    }
    void Release(float x, float y) { Mouse(EVT_BUTTON_UP, 0, x, y, 0); }
    void RemotePoints(u32 sender, u32 stroke, std::vector<std::pair<i32, i32>> points) {
        In([&] {
            i32 pairs[32][2];
            for (size_t i = 0; i < points.size() && i < 32; i++)
                pairs[i][0] = points[i].first, pairs[i][1] = points[i].second;
            C()->RemotePoints(sender, stroke, (u32)points.size(), pairs);
        });
    }
};

TEST_F(CompassCanvasTest, AtMostEightPingsLiveForThreeSeconds) {
    Open(0);
    for (u32 i = 0; i < 9; i++)
        In([i] {
            const i32 at[2] = {(i32)(10 + i), 10};
            ChCliMsgOnNotice9C(at, 0xFF00FF00u);
        });
    CompassCanvas* c = C();
    ASSERT_EQ(8u, c->PingCount());
    EXPECT_FLOAT_EQ(960, c->Ping(0)->x) << "map units times 96";
    EXPECT_EQ(0xFF00FF00u, c->Ping(0)->colour);
    EXPECT_NE(nullptr, c->Ping(0)->sound) << "shown: the ping sounds";
    Step(2.9f);
    EXPECT_EQ(8u, c->PingCount());
    Step(0.2f);
    EXPECT_EQ(0u, c->PingCount());
    // Hidden, the compass pings silently.
    In([&] { FrShow(compass_, 0); });
    In([] {
        const i32 at[2] = {10, 10};
        ChCliMsgOnNotice9C(at, 0xFF00FF00u);
    });
    ASSERT_EQ(1u, c->PingCount());
    EXPECT_EQ(nullptr, c->Ping(0)->sound);
}

TEST_F(CompassCanvasTest, APartyMembersMarkedAgentIsPingedUntilItGoes) {
    Open(0);
    Character(72, kNpc, 3, 1500, 1200);
    In([] {
        PyCliPresentNotice n{7, 72, 0};
        FrPostNotice(0x10000112, &n, nullptr);
        PyCliPresentNotice none{7, 0, 0};
        FrPostNotice(0x10000112, &none, nullptr);
    });
    CompassCanvas* c = C();
    ASSERT_EQ(1u, c->PingCount());
    EXPECT_EQ(72u, c->Ping(0)->agent);
    EXPECT_EQ(0xFFFF0000u, c->Ping(0)->colour);
    Step(0.5f);
    EXPECT_FLOAT_EQ(1500, c->Ping(0)->x);
    AgentMessage(0x22, {72});
    Step(0.1f);
    EXPECT_EQ(0u, c->PingCount());
}

TEST_F(CompassCanvasTest, AClickPingsAndSendsOnePointInMapUnits) {
    Open(0);
    In([] { PrSetFlag(92, 1); });  // north up: the disc's +y is world +y
    Step(0);
    Strokes();
    // The disc point of world (-960, 1920), seen from the player at (1000, 1000).
    const float k = 256.0f / 11076.923f;
    const float x = 128 + (-960 - 1000) * k, y = 25.6f + 128 + (1920 - 1000) * k;
    Click(x, y);
    CompassCanvas* c = C();
    ASSERT_EQ(1u, c->PingCount());
    EXPECT_NEAR(-960, c->Ping(0)->x, 1);
    EXPECT_NEAR(1920, c->Ping(0)->y, 1);
    EXPECT_EQ(0xFFFF0000u, c->Ping(0)->colour);
    EXPECT_EQ(0u, c->StrokeCount()) << "a click leaves no stroke";
    Step(0.3f);
    const std::vector<Stroke> sent = Strokes();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(7u, sent[0].id);
    EXPECT_EQ((std::vector<u32>{0x0014FFF6u}), sent[0].points);
}

TEST_F(CompassCanvasTest, StrokeIdsComeFromTheFreeListThenCountOn) {
    Open(0);
    Step(0);
    Strokes();
    for (u32 n = 0; n < 9; n++) {
        Press(100, 150);
        Drag(110, 150, 30);
        Release(110, 150);
        Step(0.3f);
    }
    std::vector<u32> ids;
    for (const Stroke& s : Strokes()) ids.push_back(s.id);
    EXPECT_EQ((std::vector<u32>{7, 6, 5, 4, 3, 2, 1, 0, 8}), ids);
    // The strokes fade away after five seconds, and their ids come back in the order freed.
    Step(5);
    EXPECT_EQ(0u, C()->StrokeCount());
    Press(100, 150);
    EXPECT_EQ(7u, C()->CurrentStroke());
}

TEST_F(CompassCanvasTest, PointsWithin25MsMergeAndSendsCarryAtMost16Points) {
    Open(0);
    Step(0);
    Strokes();
    Press(100, 150);
    CompassCanvas* c = C();
    const u32 id = c->CurrentStroke();
    EXPECT_EQ(2u, c->FindStroke(0, id)->points.size());
    Drag(105, 150, 10);  // within 25 ms: the last point moves
    EXPECT_EQ(2u, c->FindStroke(0, id)->points.size());
    EXPECT_EQ(0u, c->Outgoing());
    Drag(110, 150, 20);  // 30 ms after the press: a point of its own, the first one queued too
    EXPECT_EQ(3u, c->FindStroke(0, id)->points.size());
    EXPECT_EQ(2u, c->Outgoing());
    for (u32 i = 0; i < 19; i++) Drag(112 + (float)i, 150, 30);
    Release(131, 150);
    EXPECT_EQ(22u, c->Outgoing());
    Step(0.3f);
    const std::vector<Stroke> sent = Strokes();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(16u, sent[0].points.size());
    EXPECT_EQ(6u, sent[1].points.size());
    EXPECT_EQ(id, sent[1].id);
    EXPECT_EQ(0u, c->Outgoing());
    EXPECT_EQ(8u * 22 - 6, c->StrokeVertexCount()) << "the ribbon of its 22 points";
}

TEST_F(CompassCanvasTest, OthersStrokesAppear25MsApartAndAgeOutAfterFiveSeconds) {
    Open(0);
    CompassCanvas* c = C();
    // One point of an unknown stroke is a ping.
    RemotePoints(9, 3, {{10, 10}});
    EXPECT_EQ(1u, c->PingCount());
    EXPECT_EQ(nullptr, c->FindStroke(9, 3));
    const u32 now = g_now;
    RemotePoints(9, 4, {{10, 10}, {11, 10}, {12, 10}});
    const CompassStroke* s = c->FindStroke(9, 4);
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(3u, s->points.size());
    EXPECT_EQ(now + 25, s->points[0].time);
    EXPECT_EQ(now + 75, s->points[2].time);
    EXPECT_FLOAT_EQ(960, s->points[0].x);
    // More than 16 points are refused.
    TestLogCapture log;
    RemotePoints(9, 5, std::vector<std::pair<i32, i32>>(17, {1, 1}));
    EXPECT_EQ(nullptr, c->FindStroke(9, 5));
    EXPECT_EQ(1u, log.Count("17 points"));
    // A point exactly five seconds old is kept; older ones go, and the stroke with them.
    Step(5);
    ASSERT_NE(nullptr, c->FindStroke(9, 4));
    EXPECT_EQ(3u, c->FindStroke(9, 4)->points.size());
    Step(0.001f);
    EXPECT_EQ(nullptr, c->FindStroke(9, 4));
}

// The strokes' vertices are indexed in 16 bits. 600 party members' strokes of 16 points
// within the five seconds they last would take 73,200 vertices: a frame draws the strokes that
// fit, every index naming a vertex it wrote, and says so once.
TEST_F(CompassCanvasTest, AFloodOfOthersStrokesDrawsWhatItsIndicesReach) {
    Open(0);
    CompassCanvas* c = C();
    TestLogCapture log;
    In([] {
        i32 pairs[16][2];
        for (u32 i = 0; i < 16; i++) pairs[i][0] = 10 + (i32)i, pairs[i][1] = 10 + (i32)(i % 3);
        for (u32 sender = 1; sender <= 600; sender++) ChCliMsgOnNotice9B(sender, 1, 16, pairs);
    });
    EXPECT_EQ(600u, c->StrokeCount());
    for (u32 frame = 0; frame < 3; frame++) {
        Step(0.5f);
        u32 vertices = 0, indices = 0, highest = 0;
        In([&] {
            GrDynaset* set = GrCast<GrDynaset>(c->StrokeSet(), GR_KIND_DYNAMIC);
            vertices = set->vertexCount;
            indices = set->indices.count;
            for (u32 i = 0; i < set->indices.count; i++) highest = std::max<u32>(highest, set->indices.data[i]);
        });
        // 537 whole strokes of 122 vertices, and the first three points of the next.
        EXPECT_EQ(537u * 122 + 18, vertices) << frame;
        EXPECT_EQ(vertices, c->StrokeVertexCount());
        EXPECT_EQ(24u * (537 * 15 + 2), indices) << frame;
        EXPECT_LT(highest, vertices) << frame;
    }
    EXPECT_EQ(1u, log.Count("more stroke points than a frame draws"));
    // Faded, the strokes go; what is left draws whole.
    Step(5);
    EXPECT_EQ(0u, c->StrokeCount());
    RemotePoints(9, 4, {{10, 10}, {11, 10}, {12, 10}});
    Step(0.1f);
    EXPECT_EQ(8u * 3 - 6, c->StrokeVertexCount());
}

// Owner 0 is the player's own strokes' and 0xFFFFFFFF the route's: a remote stroke under
// either is refused, and the stroke the player draws keeps its points.
TEST_F(CompassCanvasTest, OthersStrokesUnderThePlayersOrTheRoutesOwnerAreRefused) {
    Open(0);
    CompassCanvas* c = C();
    Press(100, 150);
    const u32 id = c->CurrentStroke();
    ASSERT_NE(nullptr, c->FindStroke(0, id));
    TestLogCapture log;
    for (u32 sender : {0u, 0xFFFFFFFFu})
        In([&] {
            const i32 pairs[3][2] = {{1, 1}, {2, 2}, {3, 3}};
            ChCliMsgOnNotice9B(sender, sender ? 0xFFFFFFFFu : id, 3, pairs);
        });
    EXPECT_EQ(2u, c->FindStroke(0, id)->points.size());
    EXPECT_EQ(nullptr, c->FindStroke(0xFFFFFFFF, 0xFFFFFFFF));
    EXPECT_EQ(2u, log.Count("no party member has that number"));
    Release(100, 150);
}

}  // namespace
