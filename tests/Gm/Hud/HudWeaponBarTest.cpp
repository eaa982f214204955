// The weapon bar over the served inventory: its slots follow the set preferences, a switch is
// asked of the server and shown at once, a refusal or the server's answer settles it, the keys
// cycle through the enabled sets, and the layout fits the area offered.
#include "Fr/FrInt.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Item/ItemFixture.h"
#include "Ui/UiIcon.h"

#include <map>

using namespace ittest;

namespace {

class HudWeaponBar : public ItemFixture {
protected:
    void SetUp() override {
        ItemFixture::SetUp();
        GmHudInstall();
    }
    void TearDown() override {
        if (ctx_)
            In([] {
                for (u32 id = 13; id <= 16; id++) PrSetFlag(id, 1);
            });
        ItemFixture::TearDown();
    }
    // The bar with the sets whose preferences are on, the active set given by the server.
    void Open(std::initializer_list<u32> enabled, u32 active = 0) {
        StartWithInventory();
        if (active) ServerSend(0x14B, {kOwn, active});
        In([&] {
            for (u32 id = 13; id <= 16; id++) PrSetFlag(id, 0);
            for (u32 set : enabled) PrSetFlag(13 + set, 1);
        });
        bar_ = Make(0, 113, GmWeaponBarProc, nullptr, u"WeaponBar");
        ASSERT_NE(0u, bar_);
        seen_ = GameGot().size();
    }
    void Send(u32 request, u32 value) {
        In([&] { FrSendMsg(bar_, request, (void*)(uintptr_t)value, nullptr); });
    }
    std::pair<u32, u32> State() {
        u32 s[2] = {};
        In([&] { FrSendMsg(bar_, GM_HUD_QUERY_STATE, nullptr, s); });
        return {s[0], s[1]};
    }
    // The sets of the slots that exist and which one shows as active.
    std::string Slots() {
        std::string out;
        In([&] {
            for (u32 set = 0; set < 4; set++)
                if (HFrame slot = FrGetChild(bar_, 0x10000000 + set)) {
                    GmWeaponSlotState st{};
                    FrSendMsg(slot, GM_HUD_QUERY_STATE, nullptr, &st);
                    out += std::to_string(set) + (st.active ? "*" : "") + " ";
                }
        });
        return out;
    }
    HFrame bar_ = 0;
};

namespace {
// The icons the slots asked the shell for, by item.
std::map<u32, u32> g_iconsAsked;
}  // namespace

// A slot takes its item's icon anew when the icon cache rebuilt it; the other slot keeps its
// picture.
TEST_F(HudWeaponBar, ASlotTakesTheRebuiltIconOfItsItem) {
    Open({0, 1});
    g_iconsAsked.clear();
    In([] {
        gmtest::InstallShell(gmtest::CurrentShell(), [](GmShellCalls& c) {
            c.itemIcon = [](u32 source, u32 item, u32) -> HGrTexture {
                if (source == 0) g_iconsAsked[item]++;
                return nullptr;
            };
        });
    });
    MakeItem(60, 11, 1, 0);
    MakeItem(61, 11, 1, 0);
    ServerSend(0x14A, {kOwn, 0, 60, 0});
    ServerSend(0x14A, {kOwn, 1, 61, 0});
    In([] {
        FrLayoutPass();
        FrContentUpdate(0);
    });
    ASSERT_NE(0u, g_iconsAsked[60]);
    ASSERT_NE(0u, g_iconsAsked[61]);
    const std::map<u32, u32> before = g_iconsAsked;
    In([] {
        UiIconItemChanged(60);
        FrContentUpdate(0);
    });
    EXPECT_GT(g_iconsAsked[60], before.at(60)) << "the rebuilt icon is taken";
    EXPECT_EQ(before.at(61), g_iconsAsked[61]);
}

TEST_F(HudWeaponBar, SwitchShowsAtOnceAndARefusalTakesItBack) {
    Open({0, 1, 2, 3});
    Send(70, 1);
    EXPECT_EQ(std::vector<Request>({{0x38, {1}}}), Requests({0x38, 0x34}));
    EXPECT_EQ("0 1* 2 3 ", Slots()) << "shown before the server answers";
    EXPECT_EQ((std::pair<u32, u32>{0, 1}), State());
    Send(70, 2);
    EXPECT_TRUE(Requests({0x38}).empty()) << "no second switch while one is pending";
    ServerSend(0x13F, {3, 0});  // the server refuses (notice 0x100000E7)
    EXPECT_EQ("0* 1 2 3 ", Slots());
    EXPECT_EQ((std::pair<u32, u32>{0, 0xFFFFFFFF}), State());
    Send(70, 2);
    EXPECT_EQ(std::vector<Request>({{0x38, {2}}}), Requests({0x38}));
    ServerSend(0x14B, {kOwn, 2});  // the server switched
    EXPECT_EQ((std::pair<u32, u32>{2, 0xFFFFFFFF}), State());
    EXPECT_EQ("0 1 2* 3 ", Slots());
}

TEST_F(HudWeaponBar, KeysCycleThroughTheEnabledSets) {
    Open({1, 3}, 3);
    EXPECT_EQ("1 3 ", Slots());
    Send(71, 1);
    EXPECT_EQ(std::vector<Request>({{0x38, {1}}}), Requests({0x38})) << "up from set 3 wraps to set 1";
    ServerSend(0x14B, {kOwn, 1});
    Send(71, 0);
    EXPECT_EQ(std::vector<Request>({{0x38, {3}}}), Requests({0x38}));
    ServerSend(0x14B, {kOwn, 3});
    Send(70, 2);
    EXPECT_TRUE(Requests({0x38}).empty()) << "set 2 is off";
}

TEST_F(HudWeaponBar, TheCurrentSetDropsAHeldItemOnly) {
    Open({0, 1, 2, 3});
    MakeItem(60, 11, 1, 0);
    In([] {
        ChCliAgentObject* own = ChCliGetOwnAgentObject();
        own->weaponType = 6;
        own->equipped[0] = 60;
    });
    Send(70, 0);
    EXPECT_EQ(std::vector<Request>({{0x34, {}}}), Requests({0x38, 0x34}));
}

TEST_F(HudWeaponBar, BadSetsArePreferencesAndLayout) {
    Open({0, 1, 2, 3});
    {
        TestLogCapture log;
        Send(70, 5);
        In([] {
            u32 words[2] = {kOwn, 7};
            FrPostNotice(0x100000E6, words, nullptr);
        });
        EXPECT_TRUE(Requests({0x38}).empty());
        EXPECT_EQ(2u, log.Count("weapon set"));
    }
    In([] {
        PrSetFlag(15, 0);
        u32 record[3] = {15, 0, 0};
        FrPostNotice(PR_NOTICE_FLAG, record, nullptr);
    });
    EXPECT_EQ("0 1 3 ", Slots()) << "preference 15 off removes slot 2 at once";

    const struct {
        float w, h, mw, mh;
    } areas[] = {{400, 100, 325, 100}, {200, 200, 200, 200}, {100, 400, 100, 325}, {300, 0, 0, 0}};
    for (const auto& a : areas) {
        FrSize s{};
        In([&] {
            CtlMeasureMsg m{a.w, a.h, &s};
            FrMsgSend(FrResolve(bar_), FR_MSG_MEASURE, &m, nullptr);
        });
        EXPECT_NEAR(a.mw, s.w, 0.01f) << a.w << " x " << a.h;
        EXPECT_NEAR(a.mh, s.h, 0.01f) << a.w << " x " << a.h;
    }
    // Placed in a 400 x 100 area: cells of 100 overlapping by a quarter, set 0 at the left.
    In([&] {
        FrSetRectAnchored(bar_, FrPoint{10, 10}, FrSize{400, 100});
        FrLayoutPass();
    });
    In([&] {
        const FrRect& r = FrResolve(FrGetChild(bar_, 0x10000003))->rect.frame;
        const FrRect& b = FrResolve(bar_)->rect.frame;
        EXPECT_NEAR(225, r.x0 - b.x0, 0.01f);
        EXPECT_NEAR(100, r.x1 - r.x0, 0.01f);
    });
}

// A set whose preference comes on while the bar is shown gets its slot at once, standing where
// the bar's own arrangement puts it (the bar keeps its size, so nothing else arranges it again).
TEST_F(HudWeaponBar, ASlotMadeByAPreferenceStandsInItsPlace) {
    Open({0, 1, 3});
    In([&] {
        FrSetRectAnchored(bar_, FrPoint{10, 10}, FrSize{400, 100});
        FrLayoutPass();
        PrSetFlag(15, 1);
        u32 record[3] = {15, 0, 1};
        FrPostNotice(PR_NOTICE_FLAG, record, nullptr);
        FrLayoutPass();
    });
    ASSERT_EQ("0 1 2 3 ", Slots());
    In([&] {
        const FrRect shown = FrResolve(FrGetChild(bar_, 0x10000002))->rect.frame;
        FrInvalidateLayout(bar_);
        FrLayoutPass();
        const FrRect placed = FrResolve(FrGetChild(bar_, 0x10000002))->rect.frame;
        EXPECT_GT(placed.x1 - placed.x0, 0);
        EXPECT_EQ(placed.x0, shown.x0);
        EXPECT_EQ(placed.y0, shown.y0);
        EXPECT_EQ(placed.x1, shown.x1);
        EXPECT_EQ(placed.y1, shown.y1);
    });
}

}  // namespace
