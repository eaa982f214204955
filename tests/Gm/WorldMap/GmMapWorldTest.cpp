// The world map frame: its states as sequences of presses, moves, timers and ticks; the zoom
// transitions; the tags it keeps; the information popup's place; travel; and the popup.
#include <gtest/gtest.h>

#include "Engine/Controls/Ctl.h"
#include "Fr/FrInt.h"
#include "Gm/Gm.h"
#include "Gm/GmTestShell.h"
#include "Gm/WorldMap/MapFixture.h"

namespace gmmapworldtest {
namespace {

using namespace maptest;

u32 TypeAsCategory(u32 map) { return map < GM_MAP_NONE ? ConstMissionGet(map)->values[3] : 0; }
void ThatDistrict(u32, i32* region, i32* language) {
    *region = 2;
    *language = 4;
}

class GmMapWorldTest : public MapFixture {
protected:
    // World 0 (8192 x 9216 map units, a large world) with maps 5 (the town the player is in),
    // 6 and 7; world 1 (2048 x 1536, small) with map 9.
    void SetUp() override {
        MapFixture::SetUp();
        World(0, {0, 0, 0, 0, 0, 512, 0, 0, 0, 0, 8192, 9216});
        World(1, {0, 0, 0, 0, 0, 512, 0, 0, 0, 0, 2048, 1536});
        Put(5, 0, 1, 0x10000, 2000, 3000);
        Rects(5, {1950, 2950, 2050, 3050}, {0, 0, 0, 0});
        Put(6, 0, 1, 0x10000, 6000, 2000);
        Put(7, 0, 1, 0x8000000, 4000, 4000);
        Row(7).values[15] = 6;
        Commit(7);
        Put(8, 0, 1, 0x10000 | 0x20, 3000, 3000);  // hidden
        Put(9, 1, 1, 0x10000, 500, 500);
        Put(10, 0, 1, 0x10000, 5000, 5000);
        Row(10).values[4] |= 0x10000;
        Commit(10);
        static const u32 kWorld0[] = {5, 6, 7, 8, 10};
        static const u32 kWorld1[] = {9};
        In([] {
            ConstMissionTestSetChapterList(0, 5, kWorld0);
            ConstMissionTestSetChapterList(1, 1, kWorld1);
            gmtest::InstallShell(gmtest::NoShell(), [](GmShellCalls& c) {
                c.mapCategory = TypeAsCategory;
                c.travelDistrict = ThatDistrict;
            });
        });
        Instance(5, MSCLI_INSTANCE_TOWN);
        WorldRect(-4800, -4800, 4800, 4800);
        Watch(GM_MAP_NOTICE_TRAVEL, 4);
        Watch(0x10000176, 4);
    }
    void TearDown() override {
        In([this] {
            if (map_ && FrIsValid(map_)) FrDestroy(map_);
            GmShellInstall(nullptr);
        });
        MapFixture::TearDown();
    }
    void Open(u32 world) {
        In([&] {
            // The view's child fills the screen (style 0x80).
            FrSetScreenSize(1024, 768);
            map_ = FrCreate(root_, 160, 133, GmMapWorldProc, world, nullptr);
            FrLayoutPass();
        });
        ASSERT_NE(0u, map_);
    }
    GmMapWorldProbe Probe() {
        GmMapWorldProbe p{};
        In([&] { p = GmMapWorldTestProbe(map_); });
        return p;
    }
    void Mouse(u32 message, u32 button, float px, float py, u32 held) {
        In([&] {
            FrMouseMsg m{button, 0, px / 512 - 1, py / 384 - 1, 1, held, 0};
            FrMsgSend(FrResolve(map_), message, &m, nullptr);
        });
    }
    void Tick(float dt) {
        In([&] {
            float t[2] = {dt, dt};
            FrMsgSend(FrResolve(map_), FR_NOTICE_TICK, t, nullptr);
        });
    }
    void Timer(u32 id) {
        In([&] {
            FrTimerMsg t{id, 0};
            FrMsgSend(FrResolve(map_), FR_MSG_TIMER, &t, nullptr);
        });
    }
    HFrame Tag(u32 map) {
        HFrame f = 0;
        In([&] { f = FrGetChild(map_, map + 8); });
        return f;
    }
    HFrame map_ = 0;
};

TEST_F(GmMapWorldTest, StatesAsEventSequences) {
    // A large world with the player not placed opens zoomed out (3).
    Open(0);
    EXPECT_EQ(3u, Probe().state);
    EXPECT_EQ(0, Probe().camera->zoom);
    // A press zooms in (4), 0.4 s later it is in (2).
    Mouse(FR_MSG_MOUSE_DOWN, 0, 512, 384, 1);
    EXPECT_EQ(4u, Probe().state);
    Tick(0.1f);
    EXPECT_NEAR(3 * 0.0625f - 2 * 0.015625f, Probe().camera->zoom, 1e-5) << "3x^2 - 2x^3 a quarter in";
    Tick(0.1f);
    EXPECT_NEAR(0.5f, Probe().camera->zoom, 1e-5);
    Tick(0.2f);
    EXPECT_EQ(2u, Probe().state);
    EXPECT_EQ(1, Probe().camera->zoom);
    // A 0.2 s press without moving 3 pixels zooms out (5), then out (3).
    Mouse(FR_MSG_MOUSE_DOWN, 0, 300, 300, 1);
    Mouse(FR_MSG_MOUSE_MOVE, 0, 302, 301, 1);
    Timer(1);
    EXPECT_EQ(5u, Probe().state);
    Tick(0.2f);
    EXPECT_NEAR(0.5f, Probe().camera->zoom, 1e-5);
    Tick(0.21f);
    EXPECT_EQ(3u, Probe().state);
    // In again; a press that moves 3 pixels drags (0) and its release ends it (2).
    Mouse(FR_MSG_MOUSE_DOWN, 0, 512, 384, 1);
    Tick(0.5f);
    ASSERT_EQ(2u, Probe().state);
    Mouse(FR_MSG_MOUSE_DOWN, 0, 300, 300, 1);
    Mouse(FR_MSG_MOUSE_MOVE, 0, 304, 300, 1);
    EXPECT_EQ(0u, Probe().state);
    In([&] { EXPECT_EQ(89821u, GmMapTestLastCursor().file); });
    Timer(1);
    EXPECT_EQ(0u, Probe().state) << "the long press was called off";
    Mouse(FR_MSG_MOUSE_UP, 0, 304, 300, 0);
    EXPECT_EQ(2u, Probe().state);
    // The third button also starts a drag.
    Mouse(FR_MSG_MOUSE_DOWN, 2, 300, 300, 4);
    EXPECT_EQ(0u, Probe().state);
}

// The zoom eases by 3t^2 - 2t^3, which in floats passes 1 for some t just below 1: one slow
// frame that ends the zoom-in there (or a very short first frame of a zoom-out) keeps the zoom
// and the fade within 0 to 1.
TEST_F(GmMapWorldTest, TheZoomsEaseStaysWithinItsRangeAtAnyFrameTime) {
    Open(0);
    ASSERT_EQ(3u, Probe().state);
    for (float dt : {0.399999857f, 0.399999827f, 0.399999738f, 0.399999678f}) {
        Mouse(FR_MSG_MOUSE_DOWN, 0, 512, 384, 1);
        ASSERT_EQ(4u, Probe().state);
        Tick(dt);
        EXPECT_LT(Probe().progress, 1) << dt;
        EXPECT_LE(Probe().camera->zoom, 1) << dt;
        EXPECT_LE(Probe().view->fade, 1) << dt;
        Tick(0.1f);
        ASSERT_EQ(2u, Probe().state) << dt;
        Mouse(FR_MSG_MOUSE_UP, 0, 512, 384, 0);
        Mouse(FR_MSG_MOUSE_DOWN, 0, 512, 384, 1);
        Timer(1);
        ASSERT_EQ(5u, Probe().state) << dt;
        Tick(5.96046519e-08f);
        EXPECT_LE(Probe().camera->zoom, 1) << dt;
        EXPECT_LE(Probe().view->fade, 1) << dt;
        Tick(0.5f);
        ASSERT_EQ(3u, Probe().state) << dt;
        Mouse(FR_MSG_MOUSE_UP, 0, 512, 384, 0);
    }
}

TEST_F(GmMapWorldTest, ASmallWorldOpensZoomedInAndNeverZooms) {
    Instance(9, MSCLI_INSTANCE_TOWN);
    Open(1);
    EXPECT_EQ(2u, Probe().state);
    EXPECT_EQ(0u, Probe().large);
    Mouse(FR_MSG_MOUSE_DOWN, 0, 300, 300, 1);
    Timer(1);
    EXPECT_EQ(2u, Probe().state);
}

TEST_F(GmMapWorldTest, TagsOfTheShownLocationsNearTheView) {
    Open(0);
    // Zoomed out: every wanted location; 8 is hidden; 10 and 5 are entry-only (flag 0x10000)
    // but map 7 travels to its parent and needs neither.
    EXPECT_EQ(0u, Tag(8));
    EXPECT_NE(0u, Tag(7));
    EXPECT_EQ(0u, Tag(5)) << "flag 0x10000 without entry maps";
    const u32 entries[2] = {5, 0};
    In([&] {
        ConstChapterRec rec{};
        rec.values[0] = entries[0];
        ConstMissionTestSetChapter(1, &rec);
        MsCliGetCtx()->masks[MSCLI_MASK_ACCOUNT] = 0x2;
        MsCliGetCtx()->masks[MSCLI_MASK_EXTRA] = 0;
    });
    Unlock({5});
    In([&] { FrMsgSend(FrResolve(map_), 0x100000c8, nullptr, nullptr); });
    EXPECT_NE(0u, Tag(5)) << "with entry maps they show";
    // The tags sit centred on their points.
    In([&] {
        FrLayoutPass();
        FrRect r;
        FrGetFrameRect(&r, FrGetChild(map_, 6 + 8));
        const float* v = GmMapWorldTestProbe(map_).camera->ViewRect();
        const float px = (6000 - v[0]) / (v[2] - v[0]) * 1024;
        EXPECT_NEAR(px, (r.x0 + r.x1) / 2, 1);
    });
}

TEST_F(GmMapWorldTest, ThePopupOpensTowardTheMiddleAndTravelPostsTheShellsRecord) {
    Instance(9, MSCLI_INSTANCE_TOWN);
    Put(11, 1, 1, 0, 1500, 400);  // right of the middle of the small world
    Put(12, 1, 1, 0x8000000, 1000, 1000);
    Row(12).values[15] = 11;
    Commit(12);
    Put(13, 1, 1, 0, 300, 300);  // locked: no tag, never travelled to
    static const u32 kWorld1[] = {9, 11, 12, 13};
    In([] { ConstMissionTestSetChapterList(1, 4, kWorld1); });
    Unlock({11});
    Open(1);
    ASSERT_NE(0u, Tag(11));
    EXPECT_EQ(0u, Tag(13));
    // Pressing the tag of map 11 opens its popup 28 pixels left of the tag.
    In([&] {
        const HFrame tag11 = FrGetChild(map_, 11 + 8);
        FrNotifyRecord n{tag11, 11 + 8, 6, nullptr, nullptr};
        FrMsgSend(FrResolve(map_), FR_MSG_NOTIFY, &n, nullptr);
        const HFrame info = FrGetChild(map_, 5);
        ASSERT_NE(0u, info);
        FrLayoutPass();
        FrRect tag, popup;
        FrGetFrameRect(&tag, tag11);
        FrGetFrameRect(&popup, info);
        EXPECT_NEAR((tag.x0 + tag.x1) / 2 - 28, popup.x1, 1);
        u32 record[4] = {};
        FrSendMsg(info, 70, nullptr, record);
        EXPECT_EQ(4u, record[0]) << "the district's language";
        EXPECT_EQ(0u, record[1]);
        EXPECT_EQ(11u, record[2]);
        EXPECT_EQ(2u, record[3]);
        // Travel from the popup.
        FrNotifyRecord travel{info, 5, 6, nullptr, nullptr};
        FrMsgSend(FrResolve(map_), FR_MSG_NOTIFY, &travel, nullptr);
        EXPECT_EQ(0u, FrGetChild(map_, 5)) << "the popup goes";
    });
    ASSERT_TRUE(PumpUntil([&] { return Last(GM_MAP_NOTICE_TRAVEL) != nullptr; }));
    EXPECT_EQ((std::vector<u32>{11, 2, 0, 4}), Last(GM_MAP_NOTICE_TRAVEL)->words) << "map, region, district, language";
    // A press with the flag travels at once; map 12 travels to its parent; 13 not at all.
    g_seen.clear();
    In([&] {
        FrNotifyRecord a{FrGetChild(map_, 12 + 8), 12 + 8, 7, nullptr, nullptr};
        FrMsgSend(FrResolve(map_), FR_MSG_NOTIFY, &a, nullptr);
    });
    ASSERT_TRUE(PumpUntil([&] { return Last(GM_MAP_NOTICE_TRAVEL) != nullptr; }));
    EXPECT_EQ(11u, Last(GM_MAP_NOTICE_TRAVEL)->Word(0));
}

TEST_F(GmMapWorldTest, EntryOnlyMapsAreNeverTravelledToAndTravelClosesTheMapHalfASecondLater) {
    Instance(9, MSCLI_INSTANCE_TOWN);
    Put(14, 1, 1, 0x10000, 300, 300);  // an entry map: shown, never travelled to
    Put(15, 1, 1, 0, 600, 300);
    static const u32 kWorld1[] = {9, 14, 15};
    In([] { ConstMissionTestSetChapterList(1, 3, kWorld1); });
    Unlock({15});
    Open(1);
    // The closing reaches the view as code 6 of its child, which the close button sends.
    static u32 s_closed;
    s_closed = 0;
    In([&] {
        const HFrame view = FrCreate(root_, 0, 60,
                                     [](const FrMsgRecord* r, void* in, void* out) -> u32 {
                                         if (r->frame && r->message == FR_MSG_NOTIFY &&
                                             ((const FrNotifyRecord*)in)->code == 6)
                                             s_closed++;
                                         return FrDefProc(r, in, out);
                                     },
                                     0, nullptr);
        FrDestroy(map_);
        map_ = FrCreate(view, 0, 133, GmMapWorldProc, 1, nullptr);
        FrSetRectAnchored(map_, FrPoint{0, 0}, FrSize{1024, 768});
        FrLayoutPass();
        for (u32 m : {14u, 15u}) {
            FrNotifyRecord n{FrGetChild(map_, m + 8), m + 8, 7, nullptr, nullptr};
            if (n.frame) FrMsgSend(FrResolve(map_), FR_MSG_NOTIFY, &n, nullptr);
        }
        FrTimersAdvance(0.4f);
        EXPECT_EQ(0u, s_closed);
        FrTimerMsg t{0, 0};
        FrMsgSend(FrResolve(map_), FR_MSG_TIMER, &t, nullptr);
    });
    ASSERT_TRUE(PumpUntil([&] { return Last(GM_MAP_NOTICE_TRAVEL) != nullptr; }));
    EXPECT_EQ(15u, Last(GM_MAP_NOTICE_TRAVEL)->Word(0));
    In([&] { EXPECT_EQ(1u, s_closed) << "the close button's press"; });
}

TEST_F(GmMapWorldTest, QuestMarkersFromTheServerWithoutANumberOrAMapAreNoPoints) {
    Instance(9, MSCLI_INSTANCE_TOWN);
    Open(1);
    In([&] {
        GmMapView* v = GmMapWorldTestProbe(map_).view;
        struct Case {
            float x, y;
            u32 map;
            bool second;
        } cases[] = {{NAN, 5, GM_MAP_NONE, false}, {100, 200, GM_MAP_NONE, true}, {100, 200, 5000, true},
                     {INFINITY, INFINITY, 9, false}};
        for (const Case& c : cases) {
            u32 n[7] = {7, Bits(c.x), Bits(c.y), 0, 0, c.map, 0};
            FrMsgSend(FrResolve(map_), 0x1000014d, n, nullptr);
            EXPECT_EQ(c.second, GmMapPointIsSet(v->markers[1].point)) << c.x << " map " << c.map;
            EXPECT_FALSE(GmMapPointIsSet(v->markers[0].point));
            EXPECT_FALSE(std::isnan(v->markers[1].point.x));
        }
    });
}

}  // namespace

}  // namespace gmmapworldtest
