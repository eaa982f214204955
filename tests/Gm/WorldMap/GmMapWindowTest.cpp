// The local map window: its projection (zoom, clamping, the conversions), panning and zooming
// by wheel and drags, following the player, drops on the map, the inset's callout, and the
// layers over the map (markers, observer dots, the mission picture's tiles, hero flags).
#include <gtest/gtest.h>

#include "Fr/FrInt.h"
#include "Gm/Gm.h"
#include "Gm/WorldMap/MapFixture.h"

namespace {

using namespace maptest;

class GmMapWindowTest : public LocalMapFixture {
protected:
    void Mouse(u32 message, u32 button, float x, float y, u32 held, u32 second = 0) {
        In([&] {
            FrMouseMsg m{button, second, x, y, 1, held, 0};
            FrMsgSend(FrResolve(window_), message, &m, nullptr);
        });
    }
    void Frame(float dt) {
        In([&] { FrMsgSend(FrResolve(window_), FR_NOTICE_DRAW_STEP, &dt, nullptr); });
    }
    float Zoom() {
        float z = 0;
        In([&] { z = W()->projection->GetZoom(); });
        return z;
    }
};

TEST_F(GmMapWindowTest, ZoomByWheelAndSecondButtonDragClampedFromOneToThreeAndAHalf) {
    Open();
    In([] { GmContextGet()->mapZoom = 1; });
    struct Step {
        u32 message, button, held;
        float y;
        float want;
    } steps[] = {
        {FR_MSG_WHEEL, 120, 0, 0, 1.5f},     // 1/240 per unit
        {FR_MSG_WHEEL, (u32)-1200, 0, 0, 1},  // below 1: 1
        {FR_MSG_MOUSE_DOWN, 1, 2, -1, 1},     // an empty spot: a drag begins
        {FR_MSG_MOUSE_MOVE, 0, 2, 1, 1.5f},   // up by the whole height: +0.5
        {FR_MSG_WHEEL, 600, 0, 0, 3.5f},      // 4 is held to 3.5
    };
    for (const Step& s : steps) {
        Mouse(s.message, s.button, 0, s.y, s.held);
        EXPECT_NEAR(s.want, Zoom(), 1e-5);
    }
    In([&] {
        W()->projection->SetZoom(0.2f);
        EXPECT_EQ(1, W()->projection->GetZoom());
        W()->projection->SetZoom(7);
        EXPECT_EQ(3.5f, W()->projection->GetZoom());
        EXPECT_EQ(3.5f, GmContextGet()->mapZoom) << "the zoom outlives the window";
    });
}

TEST_F(GmMapWindowTest, APressNoLayerTakesDragsTheMapWithTheDragCursor) {
    Open();
    In([&] { GmContextGet()->mapZoom = 2; });
    Vec2 before{0, 0};
    In([&] { before = W()->projection->centre.current; });
    Mouse(FR_MSG_MOUSE_DOWN, 0, 0.5f, 0, 1);
    In([&] {
        EXPECT_EQ(1u, W()->drag);
        const GmMapCursorSet c = GmMapTestLastCursor();
        EXPECT_EQ(window_, c.frame);
        EXPECT_EQ(89821u, c.file);
        EXPECT_EQ(6, c.hotX);
        EXPECT_EQ(6, c.hotY);
    });
    // Dragging right by a quarter of the frame (0.5 normalised) at zoom 2 moves the centre 25
    // map units left (the map follows the mouse), unless the clamp holds it.
    Mouse(FR_MSG_MOUSE_MOVE, 0, 1, 0, 1);
    In([&] {
        const Vec2 now = W()->projection->centre.current;
        const Vec2 want = W()->projection->ClampCentre(Vec2{before.x - 50, before.y});
        EXPECT_NEAR(want.x, now.x, 1e-3);
    });
    Mouse(FR_MSG_MOUSE_UP, 0, 1, 0, 0);
    In([&] { EXPECT_EQ(0u, W()->drag); });
}

TEST_F(GmMapWindowTest, ProjectionClampsConvertsAndCentresAPointMap) {
    Open();
    In([&] {
        GmMapProjection* p = W()->projection;
        GmContextGet()->mapZoom = 1;
        // The world row's rectangle clamps; the view of 400 x 200 map units stays inside it.
        p->SetCentre(Vec2{-50, 9300}, 1);
        EXPECT_EQ(200, p->centre.current.x);
        EXPECT_EQ(9216 - 100, p->centre.current.y);
        p->SetCentre(Vec2{1100, 1050}, 1);
        const Vec2 m = p->NormToMap(Vec2{1, 1});
        EXPECT_EQ(1300, m.x);
        EXPECT_EQ(950, m.y);
        // Map and world points convert there and back.
        const Vec2 w = p->MapToWorld(Vec2{1100, 1050});
        EXPECT_NEAR(0, w.x, 0.01);
        EXPECT_NEAR(0, w.y, 0.01);
        const Vec2 back = GmMapWorldToMap(p->mapRect, w);
        EXPECT_NEAR(1100, back.x, 0.01);
        EXPECT_NEAR(1050, back.y, 0.01);
        EXPECT_EQ(1u, p->IsInsideView(Vec2{1200, 1050}, 10));
        EXPECT_EQ(0u, p->IsInsideView(Vec2{1295, 1050}, 10));
    });
    In([&] { FrDestroy(window_); });
    window_ = 0;
    // A clamp rectangle narrower than the view keeps the view in its middle.
    World(0, {0, 0, 0, 0, 0, 512, 0, 0, 900, 0, 1250, 9216});
    Open();
    In([&] {
        GmMapProjection* p = W()->projection;
        GmContextGet()->mapZoom = 1;
        p->SetCentre(Vec2{5000, 1050}, 1);
        EXPECT_EQ(1075, p->centre.current.x);
        p->SetCentre(Vec2{-5000, 1050}, 1);
        EXPECT_EQ(1075, p->centre.current.x);
    });
    In([&] { FrDestroy(window_); });
    window_ = 0;
    // Neither rectangle: the anchor's point; every world point maps to it and the view
    // centres on it.
    Rects(5, {0, 0, 0, 0}, {0, 0, 0, 0});
    Open();
    In([&] {
        GmMapProjection* p = W()->projection;
        EXPECT_FALSE(GmMapRectIsValid(p->mapRect));
        const Vec2 m = GmMapWorldToMap(p->mapRect, Vec2{1234, -567});
        EXPECT_EQ(1100, m.x);
        EXPECT_EQ(1050, m.y);
        p->SetCentre(Vec2{5000, 1050}, 1);
        EXPECT_EQ(1100, p->centre.current.x);
    });
}

TEST_F(GmMapWindowTest, TheViewFollowsThePlayerOneSecondAfterADragAndSixWhileObserving) {
    for (bool observing : {false, true}) {
        SCOPED_TRACE(observing ? "observing (the whole map explored: its own rectangle)" : "playing");
        Instance(5, MSCLI_INSTANCE_BATTLE, observing ? MSCLI_INSTANCE_FLAG_OBSERVING : 0);
        Open();
        In([] { GmContextGet()->mapZoom = 3.5f; });  // a view of 114 x 57 map units
        Vec2 b{0, 0};
        In([&] {
            W()->projection->SetZoom(3.5f);
            const GmMapRect r = W()->projection->mapRect;
            b = Vec2{((float)r.x0 + r.x1) / 2, ((float)r.y0 + r.y1) / 2};
        });
        auto walk = [&](float dx) { In([&] { W()->projection->player = Vec2{b.x + dx, b.y}; }); };
        walk(0);
        Frame(0.1f);
        Mouse(FR_MSG_MOUSE_DOWN, 0, 0, 0, 1);
        walk(5);
        Frame(0.1f);
        float hold = 0;
        In([&] { hold = W()->hold; });
        EXPECT_EQ(observing ? 6.0f : 1.0f, hold);
        Mouse(FR_MSG_MOUSE_UP, 0, 0, 0, 0);
        Vec2 target{0, 0};
        In([&] { target = W()->projection->centre.target; });
        walk(10);
        Frame(0.5f);
        In([&] {
            EXPECT_EQ(target.x, W()->projection->centre.target.x) << "held";
            W()->hold = 0;
            W()->projection->centre.current = W()->projection->centre.target = b;
        });
        // Free of the hold: a playing view follows every step; an observing one only once the
        // point leaves the inner part (an eighth of the shorter extent, 7 units, from the edge).
        walk(20);
        Frame(0.01f);
        In([&] { EXPECT_EQ(observing ? b.x : b.x + 20, W()->projection->centre.target.x); });
        walk(52);
        Frame(0.01f);
        In([&] {
            const Vec2 want = W()->projection->ClampCentre(Vec2{b.x + 52, b.y});
            EXPECT_EQ(want.x, W()->projection->centre.target.x);
        });
        In([&] { FrDestroy(window_); });
        window_ = 0;
    }
}

TEST_F(GmMapWindowTest, DropsOnTheMapAnswerAndNotifyOnlyInsideIt) {
    Open();
    std::vector<std::pair<u32, Vec2>> got;
    static std::vector<std::pair<u32, Vec2>>* s_got;
    s_got = &got;
    In([&] {
        // A parent that records its notifications.
        const HFrame parent = FrCreate(root_, 0, 42,
                                       [](const FrMsgRecord* r, void* in, void* out) -> u32 {
                                           if (r->frame && r->message == FR_MSG_NOTIFY && ((const FrNotifyRecord*)in)->code == 6) {
                                               const FrNotifyRecord* n = (const FrNotifyRecord*)in;
                                               s_got->push_back({n->code, *(const Vec2*)n->in});
                                           }
                                           return FrDefProc(r, in, out);
                                       },
                                       0, nullptr);
        FrDestroy(window_);
        window_ = FrCreate(parent, 0, 1, GmMapWindowProc, 0, nullptr);
        FrSetRectAnchored(window_, FrPoint{0, 0}, FrSize{400, 200});
        FrLayoutPass();
        GmContextGet()->mapZoom = 1;
        W()->projection->SetCentre(Vec2{1100, 1050}, 1);
        struct Case {
            u32 kind;
            float x, y;
            i32 want;
        } cases[] = {{0, 0, 0, 1}, {0, 0.4f, 0.4f, 1}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}, {1, 0, 0, -5}};
        for (const Case& c : cases) {
            i32 answer = -5;
            FrDragMsg d{c.x, c.y, c.kind, nullptr, (uintptr_t)&answer, 0, 0};
            FrMsgSend(FrResolve(window_), 40, &d, nullptr);
            EXPECT_EQ(c.want, answer) << c.x << ", " << c.y;
        }
        // Off the map: the map rectangle ends 100 units right of the centre.
        W()->projection->centre.current = Vec2{1250, 1050};
        i32 answer = -5;
        FrDragMsg off{0.9f, 0, 0, nullptr, (uintptr_t)&answer, 0, 0};
        FrMsgSend(FrResolve(window_), 40, &off, nullptr);
        EXPECT_EQ(0, answer);
        FrMsgSend(FrResolve(window_), 38, &off, nullptr);
        W()->projection->centre.current = Vec2{1100, 1050};
        FrDragMsg on{0.4f, 0, 0, nullptr, 0, 0, 0};
        FrMsgSend(FrResolve(window_), 38, &on, nullptr);
    });
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(6u, got[0].first);
    EXPECT_NEAR(80 * 96, got[0].second.x, 0.5f);  // 80 map units right of the middle
}

TEST(GmMapCallout, NoWedgeInsideTheInnerRectangleTwoTrianglesDiagonally) {
    const float frame[4] = {0, 0, 100, 80};  // inner: 5, 4, 96, 83
    struct Case {
        Vec2 p;
        u32 indices;
        Vec2 near;
    } cases[] = {
        {{50, 40}, 0, {}},          // inside
        {{5, 83}, 0, {}},           // on the inner rectangle's corner
        {{50, 120}, 3, {96, 83}},   // above: one triangle
        {{-30, 40}, 3, {5, 83}},    // left: one triangle
        {{-30, -20}, 6, {5, 4}},    // left of and below: two
        {{150, 100}, 6, {96, 83}},  // right of and above
    };
    for (const Case& c : cases) {
        Vec2 v[4];
        u16 idx[6];
        EXPECT_EQ(c.indices, GmMapCalloutTriangles(c.p, frame, v, idx)) << c.p.x << ", " << c.p.y;
        if (!c.indices) continue;
        EXPECT_EQ(c.p.x, v[0].x);
        EXPECT_EQ(c.near.x, v[1].x);
        EXPECT_EQ(c.near.y, v[1].y);
    }
}

TEST(GmMapPictureTiles, A600By300PictureCutsIntoThreeByTwoTiles) {
    const u32 w = 600, h = 300, across = w / 4, down = h / 4;
    std::vector<u8> picture((size_t)across * down * 8);
    for (u32 by = 0; by < down; by++)
        for (u32 bx = 0; bx < across; bx++)
            for (u32 k = 0; k < 8; k++) picture[((size_t)by * across + bx) * 8 + k] = (u8)(1 + (bx + by) % 250);
    std::vector<u8> tile(64 * 64 * 8);
    EXPECT_EQ(3u, (w + 255) >> 8);
    EXPECT_EQ(2u, (h + 255) >> 8);
    GmMapCutPictureTile(picture.data(), w, h, 0, 2, tile.data());
    // The last column: 22 blocks of picture and 42 zero blocks per block row.
    for (u32 r = 0; r < 64; r++)
        for (u32 b = 0; b < 64; b++) {
            const u8 v = tile[((size_t)r * 64 + b) * 8];
            if (b < 22) EXPECT_EQ((u8)(1 + (128 + b + r) % 250), v) << r << " " << b;
            else EXPECT_EQ(0, v) << r << " " << b;
        }
    // The second row of tiles has 75 - 64 = 11 block rows of picture.
    GmMapCutPictureTile(picture.data(), w, h, 1, 0, tile.data());
    EXPECT_NE(0, tile[(size_t)10 * 64 * 8]);
    EXPECT_EQ(0, tile[(size_t)11 * 64 * 8]);
}

}  // namespace
