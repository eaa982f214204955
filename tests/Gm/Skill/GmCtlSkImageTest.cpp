// The skill icon on the frame tree: its requests make and remove its overlay children in their
// drawing order, the overlays give way to each other, the picture's cache reference follows
// the skill, the frame shape follows the skill's kind, and the requirement marks follow the
// target and the weapon in hand.
#include "ChCli/ChCliMsg.h"
#include "Fr/FrInt.h"
#include "Gm/GmTestShell.h"
#include "Gm/Skill/GmSkFixture.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrModel.h"
#include "Ui/Ui.h"

using namespace sktest;

// Its program compiles this file with others: its names stay in a namespace of its own.
namespace skimagetest {
namespace {

enum : u32 { SK = 410 };

class GmSkImage : public SkFixture {
protected:
    void SetUp() override {
        SkFixture::SetUp();
        GmShellInstall(nullptr);
    }
    void TearDown() override {
        if (ctx_ && icon_) In([this] { FrDestroy(icon_); });
        SkFixture::TearDown();
    }
    void Make(u32 style = 0) {
        In([&] {
            gmtest::RegisterDisplayWindows();
            icon_ = FrCreate(0, style, 1, GmCtlSkImageProc, 0, nullptr);
            FrSetRectAnchored(icon_, FrPoint{10, 10}, FrSize{64, 64});
        });
        ASSERT_NE(0u, icon_);
    }
    void Send(u32 request, uintptr_t value) {
        In([&] { FrSendMsg(icon_, request, (void*)value, nullptr); });
    }
    void SendPtr(u32 request, const void* in) {
        In([&] { FrSendMsg(icon_, request, (void*)in, nullptr); });
    }
    HFrame Child(u32 id) {
        HFrame c = 0;
        In([&] { c = FrGetChild(icon_, id); });
        return c;
    }
    // Which overlay children exist and are shown, as "id" or "id-" (hidden).
    std::string Overlays() {
        std::string out;
        In([&] {
            for (u32 id : {1u, 4u, 9u, 11u, 12u, 13u})
                if (HFrame c = FrGetChild(icon_, id))
                    out += (out.empty() ? "" : " ") + std::to_string(id) + (FrIsShown(c) ? "" : "-");
        });
        return out;
    }
    HFrame icon_ = 0;
};

TEST_F(GmSkImage, RequestsMakeAndRemoveTheirChildrenInTheirDrawingOrder) {
    StartLocal();
    Make();
    const u32 pair[2] = {1, 4};
    const float time[2] = {2.0f, 8.0f};
    const struct {
        u32 request;
        const void* on;
        u32 child;
        i32 z;
    } cases[] = {
        {75, (void*)1, 0, 8},  {73, pair, 1, 3},       {77, time, 3, 2},      {78, (void*)1, 4, 11},
        {79, (void*)1, 5, 12}, {80, (void*)49, 6, 10}, {81, (void*)1, 8, 13}, {82, (void*)1, 9, 6},
        {83, (void*)1, 10, 9}, {84, time, 12, 4},      {85, (void*)1, 14, 5},
    };
    for (const auto& c : cases) {
        SendPtr(c.request, c.on);
        HFrame child = Child(c.child);
        ASSERT_NE(0u, child) << "request " << c.request;
        In([&] {
            EXPECT_EQ(c.z, FrResolve(child)->rel.z) << "child " << c.child;
            EXPECT_EQ(0u, FrResolve(child)->mouse.options) << "child " << c.child << " takes no mouse input";
        });
    }
    // The off values remove them again.
    const u32 full[2] = {4, 4};
    const float over[2] = {0, 8.0f};
    const struct {
        u32 request;
        const void* off;
        u32 child;
    } offs[] = {{75, nullptr, 0},  {73, full, 1},       {77, over, 3},     {78, nullptr, 4},
                {79, nullptr, 5},  {80, (void*)117, 6}, {81, nullptr, 8},  {82, nullptr, 9},
                {83, nullptr, 10}, {84, over, 12},      {85, nullptr, 14}, {73, nullptr, 1}};
    for (const auto& c : offs) {
        SendPtr(c.request, c.off);
        EXPECT_EQ(0u, Child(c.child)) << "request " << c.request;
    }
    // Each capture request plays a new flash (child 2, over everything).
    Send(70, 0);
    ASSERT_NE(0u, Child(2));
    In([&] { EXPECT_EQ(14, FrResolve(Child(2))->rel.z); });
    In([&] {
        EXPECT_ED_ASSERT_IN(FrSendMsg(icon_, 80, (void*)118, nullptr), "GmCtlSkImage");
        EXPECT_ED_ASSERT_IN(FrSendMsg(icon_, 74, nullptr, nullptr), "GmCtlSkImage");
    });
}

// A key given to an icon already placed gets its label where the icon's arrangement puts it at
// once, not at the icon's other corner.
TEST_F(GmSkImage, AKeyLabelMadeOnAPlacedIconStandsInItsCorner) {
    StartLocal();
    Make();
    In([] { FrLayoutPass(); });
    Send(80, 49);
    const HFrame label = Child(6);
    ASSERT_NE(0u, label);
    In([&] {
        FrLayoutPass();
        const FrRect shown = FrResolve(label)->rect.frame;
        FrInvalidateLayout(icon_);
        FrLayoutPass();
        const FrRect placed = FrResolve(label)->rect.frame;
        EXPECT_EQ(placed.x0, shown.x0);
        EXPECT_EQ(placed.y0, shown.y0);
        EXPECT_EQ(placed.x1, shown.x1);
        EXPECT_EQ(placed.y1, shown.y1);
    });
}

TEST_F(GmSkImage, OverlaysGiveWayAndTheReadyGlowShowsOnlyAlone) {
    StartLocal();
    Make();
    const u32 pair[2] = {1, 4};
    const float recharge[2] = {5.0f, 8.0f};
    Send(86, 1);
    EXPECT_EQ("11", Overlays()) << "ready and nothing else: the glow";
    SendPtr(73, pair);
    SendPtr(84, recharge);
    Send(82, 1);
    Send(78, 1);
    EXPECT_EQ("1- 4 9- 12-", Overlays()) << "the veil hides the clock, the active mark and the fill";
    Send(78, 0);
    EXPECT_EQ("1 9- 12", Overlays()) << "the clock hides the active mark; the fill shows with the clock";
    SendPtr(84, nullptr);
    EXPECT_EQ("1- 9", Overlays()) << "the active mark hides the fill";
    Send(82, 0);
    EXPECT_EQ("1", Overlays());
    SendPtr(73, nullptr);
    EXPECT_EQ("11", Overlays());
    Send(86, 0);
    EXPECT_EQ("", Overlays());
}

TEST_F(GmSkImage, ARechargeClockThatRunsOutIsRemoved) {
    StartLocal();
    Make();
    const float recharge[2] = {0.5f, 2.0f};
    SendPtr(84, recharge);
    ASSERT_NE(0u, Child(12));
    In([] {
        float tick = 0.3f;
        FrNoticeBroadcast(FR_NOTICE_TICK, &tick, nullptr);
    });
    EXPECT_NE(0u, Child(12));
    In([] {
        float tick = 0.3f;
        FrNoticeBroadcast(FR_NOTICE_TICK, &tick, nullptr);
    });
    EXPECT_EQ(0u, Child(12)) << "the clock told the icon it ran out";
}

TEST_F(GmSkImage, ThePicturesCacheReferenceFollowsTheSkill) {
    StartLocal();
    Skill(SK, [](ConstSkillRec& r) { r.iconFileId = 150001; });
    Skill(SK + 1, [](ConstSkillRec& r) { r.iconFileId = 150002; });
    Make();
    auto refs = [this](u32 file) {
        i32 n = -2;
        In([&] { n = GmCtlSkImageCache()->References(file); });
        return n;
    };
    Send(87, SK);
    EXPECT_EQ(1, refs(150001));
    Send(87, SK);
    EXPECT_EQ(1, refs(150001)) << "the same skill again changes nothing";
    Send(87, SK + 1);
    EXPECT_EQ(0, refs(150001));
    EXPECT_EQ(1, refs(150002));
    Send(87, 0);
    EXPECT_EQ(0, refs(150002)) << "no skill: the default picture";
    Send(87, SK);
    {
        TestLogCapture log;
        Send(87, 3422);
        EXPECT_EQ(0, refs(150001)) << "a skill beyond the table shows as none";
        EXPECT_TRUE(log.Contains("unknown skill 3422"));
    }
    Send(87, SK);
    In([this] {
        FrDestroy(icon_);
        icon_ = 0;
    });
    EXPECT_EQ(0, refs(150001)) << "a destroyed icon lets its picture go";
}

TEST_F(GmSkImage, TheFrameShapeFollowsTheSkillsKind) {
    StartLocal();
    const struct {
        u32 skill, flags, type, profession, style, shape;
    } cases[] = {
        {0, 0, 0, 0, 0x1000, 8},    {SK, 0, 4, 0, 0, 8},      {SK, 4, 4, 0, 0, 9},      {SK, 0, 4, 0, 0x1000, 4},
        {SK, 4, 4, 0, 0x1000, 5},   {SK, 0, 6, 3, 0x1000, 2}, {SK, 4, 6, 3, 0x1000, 3}, {SK, 0, 6, 10, 0x1000, 10},
        {SK, 4, 6, 10, 0x1000, 11}, {SK, 0, 8, 0, 0x1000, 0}, {SK, 4, 8, 0, 0x1000, 1}, {SK, 0, 5, 0, 0x1000, 6},
        {SK, 4, 12, 0, 0x1000, 7},
    };
    for (const auto& c : cases) {
        Skill(SK, [&](ConstSkillRec& r) { r.flags = c.flags, r.type = (u8)c.type, r.profession = (u8)c.profession; });
        u32 shape = 99;
        In([&] { shape = GmCtlSkImageShape(c.skill, c.style); });
        EXPECT_EQ(c.shape, shape) << "type " << c.type << " flags " << c.flags << " style " << c.style;
    }
    const u32 cells[12] = {4, 5, 6, 7, 8, 9, 2, 3, 0, 1, 10, 11};
    for (u32 s = 0; s < 12; s++) EXPECT_EQ(cells[s], GmCtlSkImageAtlasCell(s)) << s;
}

// The model the icon draws (its drag picture is a copy): one quad whose second coordinate set
// addresses the atlas cell half a texel inside its edges; the first crops the picture.
TEST_F(GmSkImage, TheDrawnQuadFramesThePictureWithItsAtlasCell) {
    StartLocal();
    Make();
    GmSkDragImage image{};
    In([&] { FrSendMsg(icon_, 71, nullptr, &image); });
    ASSERT_NE(nullptr, image.model);
    EXPECT_EQ(1.0f, image.w);
    EXPECT_EQ(1.0f, image.h);
    In([&] {
        CIGrModel* m = IGrModelFromHandle(image.model);
        ASSERT_NE(nullptr, m);
        ASSERT_EQ(1u, m->parts.count);
        u32 count = 0;
        const void* vertices = nullptr;
        GrFvf format = 0;
        GrGeoGetVertices(m->parts.data[0].vertexDataId, &count, &vertices, &format);
        ASSERT_EQ(4u, count);
        EXPECT_EQ(769u, (u32)format);
        const float(*v)[7] = (const float(*)[7])vertices;
        // No skill: shape 8, atlas cell 0 at the top left.
        EXPECT_FLOAT_EQ(0.001953125f, v[0][5]);
        EXPECT_FLOAT_EQ(0.216796875f, v[0][6]);
        EXPECT_FLOAT_EQ(0.216796875f, v[3][5]);
        EXPECT_FLOAT_EQ(0.001953125f, v[3][6]);
        EXPECT_FLOAT_EQ(1.0f / 16, v[0][3]);
        EXPECT_FLOAT_EQ(15.0f / 16, v[0][4]);
    });
    In([&] { HandleClose(image.model); });
    EXPECT_EQ(8u, [&] {
        u32 s = 0;
        In([&] { s = GmCtlSkImageDrawnShape(icon_); });
        return s;
    }());
}

TEST_F(GmSkImage, KeyValuesPickTheirLabelCells) {
    const struct {
        u32 key, cell;
    } cases[] = {{49, 0},
                 {57, 8},
                 {48, 9},
                 {95, 9},
                 {96, 0},
                 {104, 8},
                 {32, 10},
                 {43, 21},
                 {44, GM_SK_KEY_NONE},
                 {58, GM_SK_KEY_NONE},
                 {117, GM_SK_KEY_NONE},
                 {0, GM_SK_KEY_NONE}};
    for (const auto& c : cases) EXPECT_EQ(c.cell, GmCtlSkImageKeyCell(c.key)) << c.key;
}

// ---- the requirement marks, with the own character and a target ----

class GmSkNeeds : public GmSkImage {
protected:
    std::vector<u32> Needs() {
        std::vector<u32> out;
        In([&] {
            u32 s[4];
            if (GmCtlSkImageNeedsState(FrGetChild(icon_, 13), s)) out.assign(s, s + 4);
        });
        return out;
    }
};

TEST_F(GmSkNeeds, MarksShowTheKindAndAnUnmetWeaponOnlyOnALiveIcon) {
    Start(1);
    Weapon(1);  // the main hand holds item 20 of type 2: weapon bit 0x01
    Skill(SK, [](ConstSkillRec& r) { r.type = 6, r.weaponReq = 0x02; });
    Make(0x2000);
    Send(72, kOwn);
    Send(87, SK);
    EXPECT_EQ((std::vector<u32>{3, 6, 1, 1}), Needs()) << "type 6: kind 3; weapon bit 1 only: state 1, unmet";
    Skill(SK, [](ConstSkillRec& r) { r.type = 6, r.weaponReq = 0x03; });
    Send(87, 0);
    Send(87, SK);
    EXPECT_EQ((std::vector<u32>{3, 6, 9, 0}), Needs()) << "a met weapon hides its mark";
    Skill(SK, [](ConstSkillRec& r) { r.type = 5, r.special = 0, r.weaponReq = 0x03; });
    Send(87, 0);
    Send(87, SK);
    EXPECT_TRUE(Needs().empty()) << "nothing to show: no marks child";
    In([this] {
        FrDestroy(icon_);
        icon_ = 0;
    });

    // Without the live style the weapon is never marked, though the kind is.
    Skill(SK, [](ConstSkillRec& r) { r.special = 2, r.weaponReq = 0x02; });
    Make(0);
    Send(72, kOwn);
    Send(87, SK);
    EXPECT_EQ((std::vector<u32>{2, 6, 9, 0}), Needs());
}

// A hero's icon reads the weapon in the hero's own inventory, the one its activation names,
// and follows that inventory's equipment; the player's weapon does not count for it.
TEST_F(GmSkNeeds, AHerosIconReadsTheWeaponOfTheHerosOwnInventory) {
    constexpr u32 kHero = 75, kHeroInventory = 175, kHeroBag = 101, kHeroWeapon = 21;
    Start(1);
    Weapon(1);
    In([] {
        const u32 none[5] = {};
        ChCliMsgOnHeroDataAdd(1, 10, 0, 0, 0, 0, 0, 0, 0, none, none, u"Hero");
    });
    ServerSend(0x72, {1, kHero, kHeroInventory, 0});
    ServerSend(0x147, {kHeroInventory, 1});
    ServerSend(0x142, {kHeroInventory, ITCLI_BAG_EQUIPMENT, 0, kHeroBag, 9, 0});
    Skill(SK, [](ConstSkillRec& r) { r.type = 6, r.weaponReq = 0x02; });
    Make(0x2000);
    Send(72, kHero);
    Send(87, SK);
    EXPECT_EQ((std::vector<u32>{3, 6, 9, 0}), Needs()) << "empty hands: no weapon to find wanting";
    ServerSend(0x162, {kHeroWeapon, 0x1000, 2, 0, 0, 0, 0, 0, 0});
    ServerSend(0x141, {kHeroInventory, kHeroWeapon, kHeroBag, 0});
    EXPECT_EQ((std::vector<u32>{3, 6, 1, 1}), Needs()) << "the hero's weapon (bit 0x01) is not the skill's";
}

}  // namespace
}  // namespace skimagetest
