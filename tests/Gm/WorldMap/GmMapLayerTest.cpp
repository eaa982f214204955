// The local map's layers over the map: player markers packed into icon atlases and their
// clicks, hero flags beside markers; and the location popup's parts.
#include <gtest/gtest.h>

#include "Engine/Controls/Ctl.h"
#include "Fr/FrInt.h"
#include "Gm/Gm.h"
#include "Gm/GmTestShell.h"
#include "Gm/WorldMap/MapFixture.h"
#include "Gr/GrGeoset.h"
#include "Support/TestLog.h"

namespace {

using namespace maptest;

class GmMapLayers : public LocalMapFixture {
protected:
    // A marker at a world point as the server's 0x8D gives it: its byte the team, its first
    // word the flags (bit 0 always visible), its second word the icon's file id.
    void Marker(u32 id, float x, float y, u32 flags = 1, u32 team = 0, u32 icon = 0) {
        In([&] {
            MapPoint p{x, y, 0, nullptr};
            ChCliMsgOnMarkerAdd(id, &p, team, flags, icon ? icon : 900000 + id, u"M");
        });
    }
    template <class L>
    L* Layer() {
        for (GmMapLayer* l : GmMapWindowOf(window_)->layers)
            if (L* t = dynamic_cast<L*>(l)) return t;
        return nullptr;
    }
};

TEST_F(GmMapLayers, MarkersPackSixteenToAnAtlasAndKeepTheirCells) {
    for (u32 id = 1; id <= 17; id++) Marker(id, 0, 0);
    Open();
    In([&] {
        GmMapLayerPlayerMarkers* m = Layer<GmMapLayerPlayerMarkers>();
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(2u, m->atlases.size());
        EXPECT_EQ(16u, m->slots[17].cell) << "the 17th opens atlas 1 at cell (0, 0)";
        EXPECT_EQ(1u, m->slots[17].cell >> 4);
        EXPECT_EQ(0u, m->slots[17].cell & 15);
        // A marker that goes keeps its cell and shows transparent; back, it reuses the cell.
        ChCliMsgOnMarkerRemove(3);
        FrMsgSend(FrResolve(window_), 0x1000008e, (void*)(uintptr_t)3, nullptr);
        EXPECT_EQ(0u, m->slots[3].visible);
        EXPECT_EQ(2u, m->slots[3].cell);
    });
    Marker(3, 10, 10);
    In([&] {
        GmMapLayerPlayerMarkers* m = Layer<GmMapLayerPlayerMarkers>();
        FrMsgSend(FrResolve(window_), 0x1000008e, (void*)(uintptr_t)3, nullptr);
        EXPECT_EQ(2u, m->slots[3].cell);
        EXPECT_EQ(1u, m->slots[3].visible);
        EXPECT_EQ(17u, m->nextCell);
    });
}

TEST_F(GmMapLayers, AtZoomTwoIconsAreSixteenUnitsWideAndClickedWithinSixAndAHalf) {
    Marker(1, 0, 0);  // map point (1100, 1050), the middle of the map
    Open();
    In([&] {
        GmContextGet()->mapZoom = 2;
        GmMapWindow* w = GmMapWindowOf(window_);
        w->projection->SetCentre(Vec2{1100, 1050}, 1);
        GmMapLayerPlayerMarkers* m = Layer<GmMapLayerPlayerMarkers>();
        m->OnZoom();
        m->Update(0);
        GrGeoset* g = (GrGeoset*)HandleGetObject(m->atlases[0]->geometry, GR_KEY_GEOMETRY);
        ASSERT_NE(nullptr, g);
        const GmMapVertexC* v = (const GmMapVertexC*)g->vertexData->bytes.data;
        EXPECT_NEAR(16, v[1].x - v[0].x, 1e-4);
        EXPECT_NEAR(16, v[0].y - v[2].y, 1e-4);
        // The view is 200 map units across: a tenth of a normalised unit is 10 units.
        EXPECT_EQ(1u, m->HitTest(Vec2{0.064f, 0}));
        EXPECT_EQ(0u, m->HitTest(Vec2{0.066f, 0}));
    });
}

TEST_F(GmMapLayers, AFlagNearAVisibleMarkerUsesTheLowerRow) {
    Marker(1, 1000, 0);
    Marker(2, -3000, 0, 0);  // not always visible, no explored grid: visible too
    Explore(32, 16, {});     // now nothing is explored: marker 2 hides
    Open();
    In([&] {
        GmMapLayerHeroFlags flags(GmMapWindowOf(window_)->projection);
        flags.SetFlag(1, Vec2{1300, 0});  // 300 units from marker 1
        EXPECT_EQ(1u, flags.flags[1].alternate);
        flags.SetFlag(1, Vec2{1400, 0});  // 400 units: too far
        EXPECT_EQ(0u, flags.flags[1].alternate);
        flags.SetFlag(2, Vec2{-3100, 0});  // beside the hidden marker
        EXPECT_EQ(0u, flags.flags[2].alternate);
        // A flag notice of an agent that is no active hero, with none active: flag 1.
        struct {
            u32 agent;
            float x, y;
            u32 plane, last;
        } n{77, 500, 600, 0, 0};
        flags.OnNotice(0x1000009d, &n);
        EXPECT_EQ(500, flags.flags[1].position.x);
        const float party[4] = {INFINITY, INFINITY, 0, 0};
        flags.OnNotice(0x1000009e, (void*)party);
        EXPECT_FALSE(GmMapPointIsSet(flags.flags[0].position));
    });
}

TEST_F(GmMapLayers, AMarkersByteIsItsTeamAndItsFirstWordItsFlags) {
    Explore(32, 16, {});  // nothing explored: only the markers flagged to show anywhere show
    struct Case {
        u32 id, team, flags, visible;
    } cases[] = {
        {1, 2, 3, 1},  // team 2; shown anywhere, and on the compass
        {2, 1, 2, 0},  // team 1; on the compass once its cell is explored
        {3, 0, 1, 1},
        {4, 3, 0, 0},
    };
    for (const Case& c : cases) Marker(c.id, 1000.0f * c.id, 0, c.flags, c.team);
    Open();
    auto visible = [&](u32 id) {
        u32 v = 9;
        In([&] { v = Layer<GmMapLayerPlayerMarkers>()->slots[id].visible; });
        return v;
    };
    for (const Case& c : cases) EXPECT_EQ(c.visible, visible(c.id)) << c.id;
    // 0x90 changes the byte: the team, not whether the marker shows.
    In([&] {
        ChCliMsgOnMarkerSetByte(1, 1);
        ChCliMsgOnMarkerSetByte(2, 3);
        for (uintptr_t id : {1, 2}) FrMsgSend(FrResolve(window_), 0x1000008e, (void*)id, nullptr);
    });
    EXPECT_EQ(1u, visible(1));
    EXPECT_EQ(0u, visible(2));
    // A hero flag beside the hidden marker 4 (its team byte 3) keeps the upper row.
    In([&] {
        GmMapLayerHeroFlags flags(W()->projection);
        flags.SetFlag(1, Vec2{4000, 100});
        EXPECT_EQ(0u, flags.flags[1].alternate);
        flags.SetFlag(1, Vec2{3000, 100});
        EXPECT_EQ(1u, flags.flags[1].alternate) << "beside marker 3";
    });
}

// An icon id that names no file (0, or past the last id a name can carry) leaves the marker
// its cell, drawn without an icon.
TEST_F(GmMapLayers, AMarkerWhoseIconNamesNoFileKeepsItsCell) {
    Marker(1, 0, 0, 1, 2, 0xFFFFFFFF);
    Open();
    Marker(2, 100, 0, 1, 0, FILE_ID_NAME_MAX_ID + 1);
    In([&] {
        ChCliMsgOnMarkerSetValue(1, 0);
        GmMapLayerPlayerMarkers* m = Layer<GmMapLayerPlayerMarkers>();
        FrMsgSend(FrResolve(window_), 0x1000008e, (void*)(uintptr_t)2, nullptr);
        FrMsgSend(FrResolve(window_), 0x1000008e, (void*)(uintptr_t)1, nullptr);
        m->Update(0);
        EXPECT_EQ(0u, m->slots[1].cell);
        EXPECT_EQ(1u, m->slots[2].cell);
        EXPECT_EQ(1u, m->slots[2].visible);
        GrGeoset* g = (GrGeoset*)HandleGetObject(m->atlases[0]->geometry, GR_KEY_GEOMETRY);
        ASSERT_NE(nullptr, g);
        EXPECT_EQ(8u, g->vertexData->bytes.count / sizeof(GmMapVertexC)) << "two quads";
    });
}

// ---- the popup ----

HFrame g_district;
GmMapDistrict g_districtGot;
u32 DistrictProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == FR_MSG_CREATE) g_district = r->frame;
    if (r->frame && r->message == 70) g_districtGot = *(const GmMapDistrict*)in;
    return FrDefProc(r, in, out);
}
void Defaults(u32 map, i32* region, i32* language) {
    *region = (i32)map % 7;
    *language = 3;
}

class GmMapPopup : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        In([] {
            gmtest::InstallShell(gmtest::NoShell(), [](GmShellCalls& c) {
                c.district = DistrictProc;
                c.travelDistrict = Defaults;
            });
        });
        g_district = 0;
    }
    void TearDown() override {
        In([] { GmShellInstall(nullptr); });
        MapFixture::TearDown();
    }
    HFrame Popup(u32 map) {
        HFrame f = 0;
        In([&] {
            GmMapInfoDesc d{map, 100, 100};
            f = FrCreate(root_, 0, 5, GmMapInfoProc, (uintptr_t)&d, nullptr);
        });
        return f;
    }
    std::u16string Description(HFrame popup) {
        std::u16string s;
        In([&] {
            Array<wchar> text;
            CtlTextMlGetSourceText(CtlViewGetContent(FrGetChild(popup, 8)), &text);
            s.assign(text.data, text.data + text.count);
            while (!s.empty() && s.back() == 0) s.pop_back();
        });
        return s;
    }
};

TEST_F(GmMapPopup, GuildHallsHaveNoDistrictAndContestedMapsSayTheirOwner) {
    Put(400, 0, 4, 0, 1, 1);  // a guild hall
    Put(401, 0, 1, 0, 1, 1);
    Row(401).values[10] = 3;  // contested, no owner known
    Row(401).descId = 5000;
    Commit(401);
    Put(402, 0, 1, 0x8000000, 1, 1);
    Row(402).values[15] = 401;
    Commit(402);
    const HFrame hall = Popup(400);
    In([&] { EXPECT_EQ(0u, FrGetChild(hall, 3)); });
    const HFrame contested = Popup(401);
    std::u16string want;
    In([&] {
        EXPECT_NE(0u, FrGetChild(contested, 3));
        EXPECT_FALSE(FrIsShown(FrGetChild(contested, 7))) << "no tabard without an owner";
        TextArray t;
        TextSetId(&t, 693);
        TextAppendId(&t, 7);
        TextAppendId(&t, 5000);
        want.assign(t.data, t.data + StrLenW(t.data));
    });
    EXPECT_EQ(want, Description(contested));
    // A map that travels to its parent offers the parent's districts.
    Popup(402);
    EXPECT_EQ(401u, g_districtGot.map);
    EXPECT_EQ(402 % 7, g_districtGot.region);
    EXPECT_EQ(3u, g_districtGot.language);
    EXPECT_EQ(0, g_districtGot.district);
}

// The ports a port lists follow the campaigns and unlocks the server gives the player: with no
// other campaign's port (none there, or only one on the port's own world) the popup describes
// the port itself.
TEST_F(GmMapPopup, APortWithoutAnotherCampaignsPortDescribesItself) {
    Put(410, 0, 1, 0x10000, 1, 1);  // the port on world 0
    Put(411, 0, 1, 0, 1, 1);        // campaign 1's entry port, on the same world
    In([] {
        ConstChapterRec rec{};
        rec.values[0] = 411;
        ConstMissionTestSetChapter(1, &rec);
        ConstChapterRec none{};
        none.values[0] = GM_MAP_NONE;
        ConstMissionTestSetChapter(0, &none);
        MsCliGetCtx()->masks[MSCLI_MASK_EXTRA] = 0;
    });
    Unlock({411});
    TestLogCapture log;
    for (u32 campaigns : {0x2u, 0u}) {
        In([&] { MsCliGetCtx()->masks[MSCLI_MASK_ACCOUNT] = campaigns; });
        const HFrame port = Popup(410);
        In([&] {
            ASSERT_TRUE(FrIsValid(port));
            u32 record[4];
            FrSendMsg(port, 70, nullptr, record);
            EXPECT_EQ(410u, record[2]) << campaigns;
            FrDestroy(port);
        });
    }
    EXPECT_EQ(2u, log.Count("port 410 lists no port of another campaign"));
}

TEST_F(GmMapPopup, APortDescribesItsSelectedPort) {
    Put(410, 0, 1, 0x10000, 1, 1);  // the port on world 0
    Put(411, 1, 1, 0, 1, 1);        // entry ports of campaigns 1 and 2
    Put(412, 2, 1, 0, 1, 1);
    Row(411).nameId = 6001;
    Commit(411);
    In([] {
        for (u32 c : {1u, 2u}) {
            ConstChapterRec rec{};
            rec.values[0] = 410 + c;
            ConstMissionTestSetChapter(c, &rec);
        }
        ConstChapterRec none{};
        none.values[0] = GM_MAP_NONE;
        ConstMissionTestSetChapter(0, &none);
        MsCliGetCtx()->masks[MSCLI_MASK_ACCOUNT] = 0x6;
        MsCliGetCtx()->masks[MSCLI_MASK_EXTRA] = 0;
    });
    Unlock({411, 412});
    const HFrame port = Popup(410);
    In([&] {
        u32 record[4];
        FrSendMsg(port, 70, nullptr, record);
        EXPECT_EQ(412u, record[2]) << "the first listed port (campaign 2, the newest) is described";
        EXPECT_EQ(412 % 7, (i32)record[3]);
        EXPECT_NE(0u, FrGetChild(port, 5));
    });
}

}  // namespace
