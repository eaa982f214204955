// The world map's location tags: the layers of a location's icon by its world, category,
// progress and the party's mode; the tag's label, icon and tooltip by the location state; the
// compact style; the pulse; presses.
#include <gtest/gtest.h>

#include "Engine/Controls/Ctl.h"
#include "Fr/FrInt.h"
#include "Gm/GmTestShell.h"
#include "Gm/WorldMap/MapFixture.h"
#include "GuCli/GuCliInt.h"
#include "PyCli/PyCliInt.h"
#include "Support/TestAssert.h"

namespace {

using namespace maptest;

u32 TypeAsCategory(u32 map) { return map < GM_MAP_NONE ? ConstMissionGet(map)->values[3] : 0; }

class GmMapTags : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        In([] { gmtest::InstallShell(gmtest::NoShell(), [](GmShellCalls& c) { c.mapCategory = TypeAsCategory; }); });
    }
    void TearDown() override {
        In([] { GmShellInstall(nullptr); });
        MapFixture::TearDown();
    }
    std::vector<GmMapIconLayer> Layers(u32 map, u32 compact = 0, u32 hover = 0) {
        std::vector<GmMapIconLayer> out;
        In([&] { GmMapIconLayers(map, compact, hover, &out); });
        return out;
    }
    void HardMode(bool on) {
        In([on] {
            PyCliCtx* c = PyCliGetCtx();
            c->flags = on ? c->flags | PYCLI_FLAG_HARD_MODE : c->flags & ~PYCLI_FLAG_HARD_MODE;
        });
    }
    // Progress of a map: normal A, B and hard A, B.
    void Played(u32 map, u32 a, u32 b, u32 ha = 0, u32 hb = 0) {
        std::vector<std::vector<u32>> sets(5);
        if (a) sets[0].push_back(map);
        if (b) sets[1].push_back(map);
        if (ha) sets[2].push_back(map);
        if (hb) sets[3].push_back(map);
        Progress(sets);
    }
};

std::vector<u32> Sheets(const std::vector<GmMapIconLayer>& layers) {
    std::vector<u32> out;
    for (const GmMapIconLayer& l : layers) out.push_back(l.kind == 3 ? l.sheet : 1000 + l.kind);
    return out;
}

TEST_F(GmMapTags, IconLayersFollowProgressAndHardMode) {
    Put(200, 5, 5, 0, 10, 10);  // a mission of world 5, category 5
    struct Case {
        u32 a, b, ha, hb;
        bool hard;
        std::vector<u32> sheets;
        u32 pulsing;  // index of the pulsing layer + 1, 0 for none
    } cases[] = {
        {0, 0, 0, 0, false, {39, 24}, 2},
        {0, 1, 0, 0, false, {39, 40}, 0},
        {1, 0, 0, 0, false, {39, 40, 41}, 0},
        {1, 1, 0, 0, false, {39, 40, 41, 42}, 0},
        {0, 0, 0, 0, true, {51, 50}, 1},
        {0, 0, 1, 0, true, {52, 53, 50}, 0},
        {0, 0, 1, 1, true, {52, 53, 54, 55}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << c.b << c.ha << c.hb << c.hard);
        Played(200, c.a, c.b, c.ha, c.hb);
        HardMode(c.hard);
        const std::vector<GmMapIconLayer> l = Layers(200);
        EXPECT_EQ(c.sheets, Sheets(l));
        for (size_t i = 0; i < l.size(); i++) EXPECT_EQ(i + 1 == c.pulsing ? 1u : 0u, l[i].pulse) << i;
    }
}

TEST_F(GmMapTags, IconLayerRulesByWorldCategoryAndStyle) {
    Put(100, 0, 5, 0, 1, 1);  // world 0: a mission not yet won pulses
    Put(101, 0, 5, 0, 1, 1);
    Put(102, 1, 3, 0, 1, 1);   // a category without a rule
    Put(103, 2, 7, 0, 1, 1);   // a frontier map of world 2 without a side
    Put(104, 2, 7, 0, 1, 1);
    Row(104).values[11] = 0;
    Commit(104);
    Put(105, 0, 1, 0x10000, 1, 1);  // a port
    Put(374, 0, 5, 0x8000000, 1, 1);
    Put(106, 7, 5, 0, 1, 1);   // a world beyond the rules
    Put(107, 0, 2, 0, 1, 1);   // category 2: only in hard mode
    // The compact style: the small sheet's cells by category, the map id picking the cell.
    EXPECT_EQ((std::vector<GmMapIconLayer>{{3, 1, 0, 0}, {3, 2, 0, 1}}), Layers(100, 1)) << "the pulse's cell too";
    EXPECT_EQ((std::vector<GmMapIconLayer>{{3, 1, 1, 0}, {3, 2, 1, 1}}), Layers(101, 1));
    EXPECT_EQ((std::vector<GmMapIconLayer>{}), Layers(102, 1));
    // The magenta square, brighter under the mouse.
    EXPECT_EQ((std::vector<GmMapIconLayer>{{2, 0, 0, 0}}), Layers(102));
    EXPECT_EQ((std::vector<GmMapIconLayer>{{2, 0, 1, 0}}), Layers(102, 0, 1));
    EXPECT_EQ((std::vector<GmMapIconLayer>{{3, 15, 1, 0}}), Layers(103, 0, 1));
    EXPECT_EQ((std::vector<GmMapIconLayer>{{3, 15, 0, 0}, {0, 58, 0, 0}, {1, 58, 0, 0}}), Layers(104));
    EXPECT_EQ((std::vector<GmMapIconLayer>{{3, 3, 0, 0}}), Layers(105));
    EXPECT_EQ((std::vector<GmMapIconLayer>{{3, 4, 0, 0}}), Layers(105, 1));
    EXPECT_EQ((std::vector<GmMapIconLayer>{{3, 25, 0, 0}, {3, 26, 0, 0}}), Layers(374));
    EXPECT_EQ((std::vector<GmMapIconLayer>{{3, 27, 0, 0}, {3, 28, 0, 0}}), Layers(374, 1));
    EXPECT_EQ((std::vector<GmMapIconLayer>{{2, 0, 0, 0}}), Layers(106));
    EXPECT_EQ((std::vector<GmMapIconLayer>{}), Layers(107));
    HardMode(true);
    ValueBits({107});
    EXPECT_EQ((std::vector<GmMapIconLayer>{{3, 49, 0, 0}}), Layers(107)) << "the hard-mode mark is set";
    // The describing of each kind: a cell of its sheet, and the 64-unit square.
    In([] {
        GmMapLayerImage image;
        GmMapDescribeLayer(102, GmMapIconLayer{2, 0, 1, 0}, &image);
        EXPECT_EQ(64, image.size[0]);
        EXPECT_EQ(32, image.origin[1]);
        ASSERT_NE(nullptr, image.material);
        HandleClose(image.material);
        GmMapDescribeLayer(100, GmMapIconLayer{3, 1, 15, 0}, &image);
        EXPECT_EQ(32, image.size[0]);
        EXPECT_EQ(16, image.origin[0]);
        EXPECT_EQ(2, image.origin[1]);
        HandleCloseSafe(image.material);
        EXPECT_ED_ASSERT_IN(GmMapDescribeLayer(100, GmMapIconLayer{3, 1, 16, 0}, &image), "GmMapCtlLocationTag.cpp");
        EXPECT_ED_ASSERT_IN(GmMapDescribeLayer(100, GmMapIconLayer{3, 58, 0, 0}, &image), "GmMapCtlLocationTag.cpp");
        EXPECT_ED_ASSERT_IN(GmMapDescribeLayer(100, GmMapIconLayer{4, 0, 0, 0}, &image), "GmMapCtlLocationTag.cpp");
    });
}

// A contested map's holder (the guild server's location list) names its picture by the index
// of a map image; an image the tables leave without a file (this build's have none) leaves the
// tag's holder layer empty.
TEST_F(GmMapTags, AHoldersPictureThatNamesNoFileLeavesItsLayerEmpty) {
    Put(104, 2, 7, 0, 1, 1);  // a map of world 2 on side 0
    Row(104).values[11] = 0;
    Commit(104);
    Unlock({104});
    In([this] {
        const u32 cape[GUCLI_CAPE_FIELDS] = {};
        ASSERT_TRUE(GuCliLocationAdd(GuCliGetCtx(), 104, 3, u"Holder", u"HLD", 0, 9, cape));
        GuCliLocationComplete(GuCliGetCtx(), 0, 0);
        const HFrame tag = FrCreate(root_, 256, 104 + 8, GmMapCtlLocationTagProc, 104, nullptr);
        EXPECT_NE(0u, FrGetChild(tag, 0)) << "the icon with its layers";
        GmMapLayerImage image;
        GmMapDescribeLayer(104, GmMapIconLayer{1, 58, 1, 0}, &image);
        EXPECT_EQ(nullptr, image.material);
        EXPECT_EQ(24, image.size[0]);
        FrDestroy(tag);
        GuCliLocationFree(&GuCliGetCtx()->locations);
    });
}

// A parent that records its children's notifications.
std::vector<std::pair<u32, u32>> g_notes;
u32 RecordProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == FR_MSG_NOTIFY) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->code >= 6) g_notes.push_back({n->childId, n->code});
    }
    return FrDefProc(r, in, out);
}

TEST_F(GmMapTags, LabelIconAndTooltipByTheLocationState) {
    Put(300, 0, 1, 0x10000, 5, 5);   // travel, label, shown
    Put(301, 0, 17, 0x10000, 5, 5);  // label only: an icon with the name as its tip
    Put(302, 0, 2, 0x10000, 0, 0);   // shown only: the name, no icon
    In([this] {
        const HFrame parent = FrCreate(root_, 0, 50, RecordProc, 0, nullptr);
        for (u32 m : {300u, 301u, 302u}) FrCreate(parent, 256, m + 8, GmMapCtlLocationTagProc, m, nullptr);
        auto tag = [&](u32 m) { return FrGetChild(parent, m + 8); };
        EXPECT_NE(0u, FrGetChild(tag(300), 0));
        EXPECT_NE(0u, FrGetChild(tag(300), 1));
        EXPECT_EQ(0u, FrHasTip(FrGetChild(tag(300), 0)));
        EXPECT_EQ(8u, FrGetTextStyle(FrGetChild(tag(300), 1)));
        EXPECT_NE(0u, FrGetChild(tag(301), 0));
        EXPECT_EQ(0u, FrGetChild(tag(301), 1));
        EXPECT_EQ(0u, FrGetChild(tag(302), 0));
        EXPECT_NE(0u, FrGetChild(tag(302), 1));
        EXPECT_EQ(7u, FrGetTextStyle(FrGetChild(tag(302), 1)));
        // Request 70 answers the map; the compact style hides the label and passes on.
        u32 map = 0;
        FrSendMsg(tag(300), 70, nullptr, &map);
        EXPECT_EQ(300u, map);
        FrSendMsg(tag(300), 71, (void*)(uintptr_t)1, nullptr);
        EXPECT_FALSE(FrIsShown(FrGetChild(tag(300), 1)));
        FrSendMsg(tag(300), 71, (void*)(uintptr_t)0, nullptr);
        EXPECT_TRUE(FrIsShown(FrGetChild(tag(300), 1)));
        EXPECT_ED_ASSERT_IN(FrSendMsg(tag(300), 71, (void*)(uintptr_t)2, nullptr), "GmMapCtlLocationTag.cpp");
        // A press with the first button reports 6, 7 with the flag; other buttons nothing.
        g_notes.clear();
        const HFrame icon = FrGetChild(tag(300), 0);
        for (u32 button : {0u, 1u}) {
            FrMouseMsg m{button, 0, 0, 0, 1, 1u << button, 0};
            FrMsgSend(FrResolve(icon), FR_MSG_MOUSE_DOWN, &m, nullptr);
        }
        FrMouseMsg flagged{0, 1, 0, 0, 1, 1, 0};
        FrMsgSend(FrResolve(icon), FR_MSG_MOUSE_DOWN, &flagged, nullptr);
        EXPECT_EQ((std::vector<std::pair<u32, u32>>{{308, 6}, {308, 7}}), g_notes);
        FrDestroy(parent);
    });
}

// A town (category 1) draws cell 0 of its sheet, and cell 1 while the pointer is over it: the
// same layer child shows the other cell, in either style.
TEST_F(GmMapTags, ThePointerOverAnIconSwapsItsCellsInPlace) {
    Put(305, 0, 1, 0x10000, 5, 5);
    In([this] {
        EdAssertCatcher catcher;
        for (u32 style : {0u, 1u}) {
            const HFrame icon = FrCreate(root_, 0, 60, GmMapLocationIconProc, 305, nullptr);
            FrSendMsg(icon, 71, (void*)(uintptr_t)style, nullptr);
            const HFrame layer = FrGetChild(icon, 0x1000000);
            ASSERT_NE(0u, layer);
            for (bool over : {true, false}) {
                try {
                    FrSetStateFlags(FrResolve(icon), over ? FR_STATE_MOUSE_OVER : 0, over ? 0 : FR_STATE_MOUSE_OVER, 0);
                    FrMsgSend(FrResolve(icon), FR_MSG_MOUSE_OVER, (void*)(uintptr_t)over, nullptr);
                } catch (const EdAssertion& a) {
                    ADD_FAILURE() << "style " << style << (over ? ", over: " : ", off: ") << a.expression;
                }
                EXPECT_EQ(layer, FrGetChild(icon, 0x1000000)) << "style " << style;
                EXPECT_EQ(0u, FrGetChild(icon, 0x1000001)) << "style " << style;
            }
            FrDestroy(icon);
        }
    });
}

TEST_F(GmMapTags, TheCompactStyleAnswersOnlyPortsAndSpecialMaps) {
    Put(310, 0, 1, 0x10000, 5, 5);
    Put(311, 0, 1, 0, 5, 5);
    Put(312, 0, 2, 0x10000, 5, 5);
    Unlock({311});
    In([this] {
        auto hit = [&](u32 map, u32 style) {
            const HFrame icon = FrCreate(root_, 0, 60, GmMapLocationIconProc, map, nullptr);
            FrSendMsg(icon, 71, (void*)(uintptr_t)style, nullptr);
            u32 result = 1;
            struct {
                float x, y, w, h;
                u32* result;
            } msg{1, 1, 10, 10, &result};
            FrMsgSend(FrResolve(icon), FR_MSG_HIT_CLIENT, &msg, nullptr);
            FrDestroy(icon);
            return result;
        };
        EXPECT_EQ(1u, hit(310, 1));
        EXPECT_EQ(0u, hit(311, 1));
        EXPECT_EQ(1u, hit(311, 0));
        EXPECT_EQ(0u, hit(312, 0)) << "category 2 never answers";
    });
}

TEST_F(GmMapTags, APulsingLocationFadesUpInAFifthAndDownInOnePointThreeUntilDone) {
    Put(320, 5, 5, 0, 5, 5);
    Unlock({320});
    HFrame icon = 0;
    In([&] { icon = FrCreate(root_, 0, 60, GmMapLocationIconProc, 320, nullptr); });
    auto pulseChild = [&] { return FrGetChild(icon, 0x1000000 + 1); };
    In([&] {
        ASSERT_NE(0u, pulseChild());
        EXPECT_NEAR(0.2f, FrGetOpacity(pulseChild()), 1e-5);
        EXPECT_NEAR(1.0f, FrGetOpacity(FrGetChild(icon, 0x1000000)), 1e-5);
        FrTimerMsg up{0, 0};
        FrMsgSend(FrResolve(icon), FR_MSG_TIMER, &up, nullptr);
        FrContentUpdate(0.05f);
        FrContentUpdate(0.05f);
        EXPECT_NEAR(0.35f, FrGetOpacity(pulseChild()), 0.02f) << "halfway up in 0.1 of 0.2 s";
        FrContentUpdate(0.05f);
        FrContentUpdate(0.05f);
        EXPECT_NEAR(0.5f, FrGetOpacity(pulseChild()), 1e-5);
        FrTimerMsg down{1, 0};
        FrMsgSend(FrResolve(icon), FR_MSG_TIMER, &down, nullptr);
        for (int i = 0; i < 13; i++) FrContentUpdate(0.05f);
        EXPECT_NEAR(0.35f, FrGetOpacity(pulseChild()), 0.02f) << "halfway down in 0.65 of 1.3 s";
    });
    // Done: the pulse layer goes and the rest stays opaque.
    Played(320, 1, 1);
    In([&] {
        FrMsgSend(FrResolve(icon), 0x10000117, nullptr, nullptr);
        EXPECT_EQ(4u, [&] {
            u32 n = 0;
            while (FrGetChild(icon, 0x1000000 + n)) n++;
            return n;
        }()) << "the base and three pips";
        for (u32 i = 0; i < 4; i++) EXPECT_NEAR(1.0f, FrGetOpacity(FrGetChild(icon, 0x1000000 + i)), 1e-5);
        FrDestroy(icon);
    });
}

}  // namespace
