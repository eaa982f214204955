// The map unit's conversions, the map rectangles and tag points the map table gives, the
// location rules (which locations show, allow travel and carry labels), the entry maps of
// the campaigns, the sides, and the world map's camera.
#include <gtest/gtest.h>

#include "Gm/WorldMap/MapFixture.h"

namespace {

using namespace maptest;

TEST(GmMapCoordinates, WorldToMapAndBack) {
    const float world[4] = {-4800, -960, 4800, 9600};  // min x, min y, max x, max y
    struct Case {
        GmMapRect rect;
        Vec2 in, want;
    } cases[] = {
        {{100, 200, 300, 400}, {-4800, 9600}, {100, 200}},  // the world's top-left corner
        {{100, 200, 300, 400}, {0, 0}, {150, 300}},
        {{100, 200, 300, 400}, {96, 9504}, {151, 201}},
        {{100, 200, 100, 400}, {96, 9504}, {100, 200}},  // an invalid rectangle is its first point
        {{7, 9, 3, 2}, {-1000, 2000}, {7, 9}},
    };
    for (const Case& c : cases) {
        const Vec2 m = GmMapWorldToMapIn(c.rect, world, c.in);
        EXPECT_NEAR(c.want.x, m.x, 0.01f);
        EXPECT_NEAR(c.want.y, m.y, 0.01f);
        if (!GmMapRectIsValid(c.rect)) continue;
        const Vec2 back = GmMapMapToWorldIn(c.rect, world, m);
        EXPECT_NEAR(c.in.x, back.x, 0.5f);
        EXPECT_NEAR(c.in.y, back.y, 0.5f);
    }
}

TEST(GmMapSmoothing, TheSpringSettlesWithoutOvershootAndStandsStillAtZero) {
    GmMapSmoothPoint s;
    s.current = Vec2{10, -4};
    s.target = Vec2{0, 0};
    s.velocity = Vec2{1, 2};
    s.Step(0);
    EXPECT_EQ(10, s.current.x);
    EXPECT_EQ(1, s.velocity.x);
    EXPECT_EQ(2, s.velocity.y);
    s.velocity = Vec2{0, 0};
    float last = s.current.x;
    for (int i = 0; i < 180; i++) {
        s.Step(1.0f / 30);
        EXPECT_LE(s.current.x, last);
        EXPECT_GE(s.current.x, 0);
        last = s.current.x;
    }
    EXPECT_LT(fabsf(s.current.x), 0.01f);
}

class GmMapRules : public MapFixture {};

TEST_F(GmMapRules, MissionRectangleByInstanceTypeAndTagPoint) {
    Put(10, 0, 1, 0x10000, 1000, 500);
    Rects(10, {100, 100, 200, 150}, {0, 0, 0, 0});
    Put(11, 0, 1, 0x10000);
    Rects(11, {0, 0, 0, 0}, {300, 301, 400, 402});
    Put(12, 0, 1, 0x10000);
    Rects(12, {10, 10, 20, 20}, {30, 30, 41, 40});
    Put(13, 1, 1, 0x10000, 5, 5);  // another world
    Put(14, 0, 1, 0x10000);         // neither anchor nor rectangle
    Instance(10, MSCLI_INSTANCE_TOWN);
    In([] {
        const GmMapRect world{0, 0, 8192, 9216};
        struct Case {
            u32 map;
            GmMapRect town, battle;
        } rects[] = {{10, {100, 100, 200, 150}, {100, 100, 200, 150}},
                     {11, {300, 301, 400, 402}, {300, 301, 400, 402}},
                     {12, {10, 10, 20, 20}, {30, 30, 41, 40}},
                     {877, {0, 0, 0, 0}, {0, 0, 0, 0}}};
        for (const auto& c : rects) {
            MsCliGetCtx()->instanceType = MSCLI_INSTANCE_TOWN;
            GmMapRect r = GmMapGetMissionRect(c.map);
            EXPECT_EQ(c.town.x0, r.x0) << c.map;
            EXPECT_EQ(c.town.y1, r.y1) << c.map;
            MsCliGetCtx()->instanceType = MSCLI_INSTANCE_BATTLE;
            r = GmMapGetMissionRect(c.map);
            EXPECT_EQ(c.battle.x0, r.x0) << c.map;
            EXPECT_EQ(c.battle.x1, r.x1) << c.map;
        }
        MsCliGetCtx()->instanceType = MSCLI_INSTANCE_BATTLE;
        // The anchor (1000, 500) tags at (1000, 465); without an anchor the integer centre.
        Vec2 p = GmMapGetMissionTagPoint(10, world);
        EXPECT_EQ(1000, p.x);
        EXPECT_EQ(465, p.y);
        p = GmMapGetMissionTagPoint(12, world);
        EXPECT_EQ(35, p.x);  // (30 + 41) / 2 truncated
        EXPECT_EQ(35, p.y);
        for (u32 none : {13u, 14u, 877u, 900u}) EXPECT_FALSE(GmMapPointIsSet(GmMapGetMissionTagPoint(none, world))) << none;
        EXPECT_FALSE(GmMapPointIsSet(GmMapGetMissionTagPoint(10, GmMapRect{5, 5, 5, 9})));
    });
}

TEST_F(GmMapRules, LocationStateByMapTypeLocksAnchorsAndTheQuest) {
    struct Case {
        u32 type, flags, anchored, unlocked;
        u32 want;
    } cases[] = {
        {2, 0, 0, 1, 4},          // shown only, no anchor needed
        {14, 0x10000, 1, 1, 0},   // nothing
        {17, 0x10000, 1, 1, 2},   // label only
        {18, 0x10000, 0, 1, 0},   // label, but the anchor is missing
        {1, 0x10000, 1, 0, 7},    // an entry map needs no unlock
        {1, 0, 1, 0, 0},          // locked
        {1, 0, 1, 1, 7},          // unlocked
        {1, 0x20 | 0x10000, 1, 1, 0},  // hidden
        {1, 0, 0, 1, 0},          // no anchor
    };
    u32 map = 20;
    std::vector<u32> unlocked;
    for (const Case& c : cases) {
        Put(map, 0, c.type, c.flags, c.anchored ? 40 : 0, c.anchored ? 50 : 0);
        if (c.unlocked) unlocked.push_back(map);
        map++;
    }
    std::vector<std::vector<u32>> sets(5);
    sets[4] = unlocked;
    Progress(sets);
    In([&] {
        for (u32 i = 0; i < sizeof cases / sizeof cases[0]; i++)
            EXPECT_EQ(cases[i].want, GmMapGetLocationState(20 + i)) << "case " << i;
        EXPECT_EQ(0u, GmMapGetLocationState(877));
    });
    // A locked map of type 2 shows once it is the quest's map; a hidden one of another type
    // too, without travel or label.
    Put(40, 0, 2, 0);
    Put(41, 0, 1, 0x20, 1, 1);
    In([] { EXPECT_EQ(0u, GmMapGetLocationState(40) & 4); });
    Quest(7, 40, 10, 10);
    In([] { EXPECT_EQ(4u, GmMapGetLocationState(40)); });
    Quest(8, 41, 10, 10);
    In([] { EXPECT_EQ(4u, GmMapGetLocationState(41)); });
    // A map that travels to its parent answers for the parent.
    Put(42, 0, 1, 0x8000000);
    Row(42).values[15] = 20 + 6;
    Commit(42);
    In([] { EXPECT_EQ(7u, GmMapGetLocationState(42)); });
}

TEST_F(GmMapRules, EntryMapsFromTheNewestCampaignDown) {
    const u32 entries[6] = {100, 101, 102, 103, 104, 105};
    for (u32 c = 0; c < 6; c++) {
        Put(entries[c], c == 0 ? 0 : 1, 1, 0x10000, 1, 1);
        In([&] {
            ConstChapterRec rec{};
            rec.values[0] = entries[c];
            ConstMissionTestSetChapter(c, &rec);
        });
    }
    Unlock({101, 103, 104, 105});
    auto mask = [](u32 m) {
        MsCliGetCtx()->masks[MSCLI_MASK_ACCOUNT] = m;
        MsCliGetCtx()->masks[MSCLI_MASK_EXTRA] = 0;
    };
    In([&] { mask(0x3F); });  // campaigns 1-5 (bit 0 ignored)
    Array<u32> out;
    In([&] { GmMapGetEntryMaps(0, &out); });
    std::vector<u32> got(out.data, out.data + out.count);
    EXPECT_EQ((std::vector<u32>{105, 104, 103, 101, 100}), got) << "locked 102 is left out, row 0 ends the list";
    In([&] {
        mask(0x4);  // only campaign 2, which is locked
        GmMapGetEntryMaps(0, &out);
    });
    EXPECT_EQ(0u, out.count) << "nothing appended: no row 0 either";
    In([] { MsCliGetCtx()->instanceFlags = MSCLI_INSTANCE_FLAG_OBSERVING; });
    In([&] {
        mask(0x3F);
        GmMapGetEntryMaps(0, &out);
    });
    EXPECT_EQ(0u, out.count) << "observers have none";
    In([&] { EXPECT_ED_ASSERT_IN(GmMapGetEntryMaps(9, &out), "GmMapHelpers"); });
}

TEST_F(GmMapRules, SidesOfWorldTwoAndTheirStyles) {
    Put(50, 2, 1, 0);
    Row(50).values[11] = 1;
    Commit(50);
    Put(51, 2, 1, 0);
    Row(51).values[10] = 5;  // contested below a count of 5
    Commit(51);
    Put(52, 2, 1, 0);
    Put(53, 0, 1, 0);
    Row(53).values[11] = 0;
    Commit(53);
    In([] {
        EXPECT_EQ(1u, GmMapGetMapSide(50));
        EXPECT_EQ(1u, GmMapGetMapSide(51)) << "the guild client's count 0 is below the threshold";
        EXPECT_EQ(4u, GmMapGetMapSide(52));
        EXPECT_EQ(4u, GmMapGetMapSide(53)) << "only world 2 has sides";
        EXPECT_EQ(4u, GmMapGetMapSide(877));
        EXPECT_EQ(1u, GmMapSideStyle(0));
        EXPECT_EQ(2u, GmMapSideStyle(1));
        EXPECT_EQ(5u, GmMapSideStyle(4));
        EXPECT_EQ(5u, GmMapSideStyle(2));
        EXPECT_EQ(1u, GmMapDotsWanted(1, 0));
        EXPECT_EQ(0u, GmMapDotsWanted(1, 0x40000));
        EXPECT_EQ(0u, GmMapDotsWanted(0, 0));
    });
}

TEST(GmMapWorldCamera, ZoomRunsFromTheFittedWorldToOnePixelPerUnit) {
    GmMapWorldCamera cam;
    cam.SetClampRect(GmMapRect{0, 0, 8192, 9216});
    cam.SetExtent(1024, 768);
    cam.SetTarget(Vec2{1000, 1000}, 1);
    // Clamped so that the full-zoom view stays on the world.
    EXPECT_EQ(1000, cam.centre.current.x);
    EXPECT_EQ(1000, cam.centre.current.y);
    cam.SetTarget(Vec2{100, 9000}, 1);
    EXPECT_EQ(512, cam.centre.current.x);
    EXPECT_EQ(9216 - 384, cam.centre.current.y);
    cam.SetZoom(0);
    const float* r = cam.ViewRect();
    // Wider than tall: fitted by the height, centred on the world.
    EXPECT_NEAR(0, r[1], 0.01);
    EXPECT_NEAR(9216, r[3], 0.01);
    EXPECT_NEAR(4096 - 9216 * 1024 / 768.0f / 2, r[0], 0.1);
    const float fitted[4] = {r[0], r[1], r[2], r[3]};
    cam.SetZoom(1);
    r = cam.ViewRect();
    const float close[4] = {r[0], r[1], r[2], r[3]};
    EXPECT_NEAR(512 - 512, close[0], 0.01);
    EXPECT_NEAR(1024, close[2] - close[0], 0.01);
    EXPECT_EQ(1, cam.UnitsPerPixel());
    cam.SetZoom(0.5f);
    r = cam.ViewRect();
    for (int i = 0; i < 4; i++) EXPECT_NEAR((fitted[i] + close[i]) / 2, r[i], 0.05f) << i;
    // A step that moves the centre invalidates the rectangle.
    cam.SetTarget(Vec2{2000, 2000}, 0);
    EXPECT_EQ(0u, cam.Step(0.05f));
    EXPECT_GT(cam.centre.current.x, 512);
    EXPECT_LT(cam.centre.current.x, 2000);
}

}  // namespace
