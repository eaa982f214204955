// The map markers on the compass: where they sit and how opaque they are by their distance, the
// explored cells that show them, and the atlases their icons share.
#include <gtest/gtest.h>

#include "Const/Const.h"
#include "Gm/Compass/CompassFixture.h"
#include "Support/TestLog.h"

using namespace cptest;

namespace {

class CompassMarkers : public CompassView {
protected:
    // The current map's row: its area on the world map in an instance, a picture and flags.
    void MapRow(u32 picture = 0, u32 flags = 0) {
        ConstMissionRec r{};
        r.values[3] = 2;
        r.values[4] = flags;
        const u32 area[4] = {0, 0, 42, 42};
        for (u32 i = 0; i < 4; i++) r.values[18 + i] = r.values[22 + i] = area[i];
        r.values[26] = picture;
        In([&] { ConstMissionTestSet(kMap, &r); });
    }
    // A marker with display flags at a world point (team 0, icon file 0x7C00).
    void Marker(u32 id, float x, float y, u32 flags) {
        In([=] {
            const MapPoint at{x, y, 0, nullptr};
            ChCliMsgOnMarkerAdd(id, &at, 0, flags, 0x7C00, u"Well");
        });
    }
    // An explored grid of 64 x 64 cells, none explored.
    void Unexplored() {
        In([] {
            const u32 size[2] = {64, 64};
            ChCliMsgOnDataBegin(size, 0);
        });
    }
    CompassMarker* M() { return Parts().markers; }
};

TEST_F(CompassMarkers, FarMarkersArePinnedToTheRimAndFadeNearTheCentre) {
    Open();
    In([] { PrSetFlag(92, 1); });  // north up: world +x is the disc's +x
    struct Case {
        u32 id;
        float distance;
        float x;  // disc x; the disc's middle is 128, its size 256
        u32 alpha;
    } cases[] = {
        {1, 0, 128, 0},
        {2, 1125, 128 + 0.1015625f * 256, 158},
        {3, 3000, 128 + 3000 * 0.40625f / 4500 * 256, 158},
        {4, 4500, 128 + 0.40625f * 256, 191},
        {5, 9000, 128 + 0.40625f * 256, 191},
    };
    for (const Case& c : cases) Marker(c.id, 1000 + c.distance, 1000, 3);
    Step(0.05f);
    CompassMarker* m = M();
    for (const Case& c : cases) {
        float at[2];
        u32 alpha = 0;
        In([&] { alpha = m->Drawn(c.id, at); });
        EXPECT_EQ(c.alpha, alpha) << c.distance;
        EXPECT_NEAR(c.x, at[0], 0.01f) << c.distance;
        EXPECT_NEAR(25.6f + 128, at[1], 0.01f) << c.distance;
    }
    // Between 0.328125 and the rim the alpha rises from 158 towards 191.
    Marker(6, 1000, 1000 + 4000, 3);
    Step(0.05f);
    float at[2];
    u32 alpha = 0;
    In([&] { alpha = m->Drawn(6, at); });
    const float r = 4000 * 0.40625f / 4500;
    EXPECT_EQ((u32)((r - 0.328125f) * 424.31992f + 158.1f), alpha);
    EXPECT_NEAR(25.6f + 128 + r * 256, at[1], 0.01f);
    // Picked within 3/64 of the disc's size of its point.
    u32 picked = 0;
    In([&] { picked = m->PickDisc(at[0] + 11, at[1], at); });
    EXPECT_EQ(6u, picked);
    In([&] { picked = m->PickDisc(at[0] + 13, at[1], at); });
    EXPECT_EQ(0u, picked);
}

TEST_F(CompassMarkers, MarkersThatDependOnExplorationShowOnceTheirCellIsExplored) {
    Start(1);
    MapRow();
    Unexplored();
    Marker(1, 1000, 1000, 2);   // map point (10.4, 32.3): cell (0, 1)
    Marker(2, 1000, 1000, 3);   // shown anywhere
    Marker(3, 1000, 1000, 0);   // never on the compass
    Marker(4, -5000, 1000, 2);  // west of the map: outside the grid
    Marker(5, 1000, 90000, 2);  // far north: a negative map row
    In([&] {
        FrSetScreenSize(1000, 800);
        compass_ = FrCreate(0, 0, 13, CompassProc, 0, u"Compass");
        FrSetRectAnchored(compass_, FrPoint{kLeft, kBottom}, FrSize{256, 281.6f});
        FrLayoutPass();
        FrContentUpdate(0);
    });
    CompassMarker* m = M();
    EXPECT_EQ(0u, m->Shown(1));
    EXPECT_EQ(0u, m->SlotOf(1)) << "its icon is in place already";
    EXPECT_EQ(1u, m->Shown(2));
    EXPECT_EQ(0u, m->Shown(3));
    EXPECT_EQ(~0u, m->SlotOf(3));
    EXPECT_EQ(0u, m->Shown(4));
    EXPECT_EQ(0u, m->Shown(5));
    // The server reports the player in cell (0, 1): its neighbours are explored as well.
    In([] {
        const u32 cell[2] = {0, 1};
        ChCliMsgOnDataProgress(cell);
    });
    EXPECT_EQ(1u, m->Shown(1));
    EXPECT_EQ(0u, m->Shown(3));
    EXPECT_EQ(0u, m->Shown(4));
}

TEST_F(CompassMarkers, TheWholeMapCountsAsExploredWhileObservingOrWithTheMapsPictureAndFlag) {
    Start(1);
    struct Case {
        u32 observing, instance, picture, flags, all;
    } cases[] = {
        {1, 0, 0, 0, 1}, {0, 1, 5, 0x40000, 1}, {0, 0, 5, 0x40000, 0}, {0, 1, 0, 0x40000, 0}, {0, 1, 5, 0, 0},
    };
    for (const Case& c : cases) {
        MapRow(c.picture, c.flags);
        u32 all = 0;
        In([&] {
            MsCliGetCtx()->instanceType = c.instance;
            if (c.observing) MsCliGetCtx()->instanceFlags |= MSCLI_INSTANCE_FLAG_OBSERVING;
            else MsCliGetCtx()->instanceFlags &= ~(u32)MSCLI_INSTANCE_FLAG_OBSERVING;
            all = CompassIsAllExplored();
        });
        EXPECT_EQ(c.all, all) << c.observing << c.instance << c.picture << c.flags;
    }
    In([] { MsCliGetCtx()->instanceFlags &= ~(u32)MSCLI_INSTANCE_FLAG_OBSERVING; });
}

TEST_F(CompassMarkers, TheSeventeenthIconOpensASecondAtlas) {
    Open();
    for (u32 id = 1; id <= 16; id++) Marker(id, 1000 + 10.0f * id, 1000, 3);
    EXPECT_EQ(1u, M()->AtlasCount());
    Marker(17, 1200, 1000, 3);
    EXPECT_EQ(2u, M()->AtlasCount());
    EXPECT_EQ(16u, M()->SlotOf(17));
    // A marker that changes keeps its slot.
    Marker(3, 1500, 1000, 3);
    EXPECT_EQ(2u, M()->SlotOf(3));
}

// The server's marker message 0x8D {id, point, plane, byte, first word, second word, name}:
// the byte is the team, the first word the display flags, the second the icon's file id (0x91
// changes it). An icon id that names no file leaves the marker where it is, without an icon.
TEST_F(CompassMarkers, AMarkerWhoseIconNamesNoFileStaysWithoutAnIcon) {
    Open();
    TestLogCapture log;
    ServerSend(0x8D, {1, agtest::P(4000, 1000), 0, 2, 3, 0, u"Nil"});
    ServerSend(0x8D, {2, agtest::P(1000, 4000), 0, 0, 3, 0xFFFFFFFFu, u"Far"});
    ServerSend(0x8D, {3, agtest::P(-2000, 1000), 0, 0, 3, 0x7C00, u"Well"});
    ServerSend(0x91, {3, FILE_ID_NAME_MAX_ID + 1});
    Step(0.05f);
    CompassMarker* m = M();
    for (u32 id = 1; id <= 3; id++) {
        float at[2];
        u32 alpha = 0;
        In([&] { alpha = m->Drawn(id, at); });
        EXPECT_EQ(1u, m->Shown(id)) << id;
        EXPECT_EQ(id - 1, m->SlotOf(id)) << id;
        EXPECT_EQ(158u, alpha) << id;
    }
    EXPECT_EQ(3u, log.Count("which is no file: it shows no icon")) << "0x8D twice, 0x91 once";
}

}  // namespace
