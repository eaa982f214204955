// PvP item creation: which modifiers fit a piece, how the lists sort, what the create button
// sends or asks, and the lists' filter on the frames.
#include <gtest/gtest.h>

#include "ChCli/ChCliInt.h"
#include "ChCli/ChCliMsg.h"
#include "Const/Const.h"
#include "Gm/GmTestShell.h"
#include "Gm/Inv/InvFixture.h"
#include "MsCli/MsCli.h"

namespace invtest {
namespace {

TEST(PvpItemRules, ModifiersFitTheirItemTypes) {
    struct Row {
        u32 type;
        std::vector<u32> fits;
    };
    const Row rows[] = {
        {2, {37, 38, 40, 2}},   {35, {37, 38, 40, 35}}, {4, {0, 4}}, {19, {0, 19}}, {12, {39, 40, 12}}, {39, {39, 40}},
        {22, {37, 40, 41, 22}}, {26, {37, 40, 41, 26}}, {3, {3}},
    };
    for (const Row& r : rows)
        for (u32 c = 0; c <= 46; c++) {
            const bool expected = std::find(r.fits.begin(), r.fits.end(), c) != r.fits.end();
            EXPECT_EQ(expected, PvpModifierFitsType(r.type, c)) << "type " << r.type << " modifier " << c;
        }
    for (u32 c = 0; c <= 46; c++) EXPECT_TRUE(PvpModifierFitsType(46, c)) << "any type takes every modifier";
}

TEST(PvpItemRules, PagesSlotsAndDefaultTypes) {
    EXPECT_TRUE(PvpItemPageMatches(0, 26));
    EXPECT_TRUE(PvpItemPageMatches(1, 36));
    EXPECT_TRUE(PvpItemPageMatches(2, 39));
    EXPECT_FALSE(PvpItemPageMatches(0, 2));
    EXPECT_FALSE(PvpItemPageMatches(3, 0)) << "no type 0 on a page of one type";
    EXPECT_FALSE(PvpItemPageMatches(8, 16));
    const u32 slots[8] = {0, 0, 1, 4, 2, 6, 3, 5};
    for (u32 c = 0; c < 8; c++) EXPECT_EQ(slots[c], PvpEquipSlotOfPage(c)) << c;
    const u32 types[9] = {46, 46, 7, 19, 16, 4, 13, 46, 46};
    for (u32 s = 0; s < 9; s++) EXPECT_EQ(types[s], PvpTypeOfSlot(s)) << s;
}

TEST(PvpItemRules, ListsSortTheWornRowFirstThenUsableRows) {
    auto sorted = [](u32 mode, std::vector<PvpSortKey> keys) {
        std::sort(keys.begin(), keys.end(),
                  [mode](const PvpSortKey& a, const PvpSortKey& b) { return PvpItemListBefore(mode, a, b); });
        std::vector<u32> ids;
        for (const PvpSortKey& k : keys) ids.push_back(k.id);
        return ids;
    };
    // Pieces: the worn row, then met requirements, then by id.
    EXPECT_EQ((std::vector<u32>{0, 3, 9, 2, 7}), sorted(0, {{7, 1, 7}, {9, 0, 9}, {0, 1, 0}, {2, 1, 2}, {3, 0, 3}}));
    // Modifiers: unlocked first, then by their sort word.
    EXPECT_EQ((std::vector<u32>{8, 5, 4, 1}), sorted(1, {{1, 1, 2}, {4, 1, 1}, {5, 0, 30}, {8, 0, 10}}));
}

TEST(PvpItemRules, TheCreateButtonEquipsAsksOrTells) {
    struct Row {
        bool equipping;
        u32 category;
        bool worn;
        u32 flags;
        bool base, forced;
        PvpCreatePlan plan;
    };
    const Row rows[] = {
        {false, 0, true, 0, true, false, {PVP_CREATE_NOW, 9, 255}},  // the box cleared
        {true, 0, false, 0, true, false, {PVP_CREATE_NOW, 0, 0}},
        {true, 3, true, 0, true, false, {PVP_CREATE_ASK, 4, 0}},  // a found item is replaced only when asked
        {true, 3, true, 0, true, true, {PVP_CREATE_NOW, 4, 0}},
        {true, 2, true, 0x10000000, true, false, {PVP_CREATE_NOW, 1, 0}},
        {true, 2, true, 0x10000010, true, false, {PVP_CREATE_INFORM, 1, 0}},
        {true, 2, true, 0x10000010, false, false, {PVP_CREATE_NOW, 1, 0}},
    };
    for (const Row& r : rows) {
        const PvpCreatePlan p = PvpItemCreatePlan(r.equipping, r.category, r.worn, r.flags, r.base, r.forced);
        EXPECT_EQ(r.plan.step, p.step) << r.category << " " << r.flags;
        EXPECT_EQ(r.plan.slot, p.slot) << r.category << " " << r.flags;
        EXPECT_EQ(r.plan.equip, p.equip) << r.category << " " << r.flags;
    }
}

class PvpLists : public InvFixture {
protected:
    void SetUp() override {
        InvFixture::SetUp();
        StartBags();
        // Modifiers 1-3 of kind 0x10000 for any profession of the core campaign: 1 fits type 2
        // only, 2 and 3 fit weapons; 3 sorts first. Modifier 4 needs a campaign the account
        // lacks; modifier 5 is hidden; modifier 6 is of kind 0x100000.
        ASSERT_EQ(0u, OnGame([] { return MsCliGetPvpCampaignMask() & 0x10; }));
        SetModifier(1, 2, 5);
        SetModifier(2, 37, 9);
        SetModifier(3, 40, 4);
        SetModifier(4, 40, 1, 4);
        SetModifier(5, 40, 2, 0, 0x10000, 1);
        SetModifier(6, 40, 3, 0, 0x100000);
        // Modifiers 7 and 8 of kind 0x4000000 fit type 16 only; 8 sorts first.
        SetModifier(7, 16, 2, 0, 0x4000000);
        SetModifier(8, 16, 1, 0, 0x4000000);
        // Piece 1: a type-16 piece (slot 4, category 3) for any profession. Its words:
        // valid, -, type, -, profession, campaign, mask, -.
        const ConstPvpUpgradeRec piece = {{1, 0, 16, 0, 11, 0, 0xFFFFFFFF, 0}, nullptr};
        ConstItemPvpTestSetUpgrade(1, &piece);
    }
    void TearDown() override {
        for (u32 i = 1; i <= 8; i++) ConstItemPvpTestSetItem(i, nullptr);
        ConstItemPvpTestSetUpgrade(1, nullptr);
        InvFixture::TearDown();
    }
    // A modifier's words: valid, -, campaign, type, mask, flags, profession, sort.
    void SetModifier(u32 id, u32 type, u32 sort, u32 campaign = 0, u32 mask = 0x10000, u32 flags = 0) {
        const ConstPvpItemRec r = {{1, 0, campaign, type, mask, flags, 11, sort, 0, 0}};
        ConstItemPvpTestSetItem(id, &r);
    }
    HFrame List(u32 agent, u32 mask, u32 mode) {
        param_[0] = agent, param_[1] = mask, param_[2] = mode;
        return Make(0, 50, PvpItemListProc, param_);
    }
    void Filter(HFrame list, PvpListFilter f) {
        In([&] { FrSendMsg(list, 73, &f, nullptr); });
    }
    std::vector<u32> Rows(HFrame list) {
        std::vector<u32> ids;
        In([&] {
            HFrame rows = CtlViewGetContent(FrGetChild(list, 1));
            for (HFrame c = FrGetRelative(rows, FR_REL_FIRST_CREATED, 0); c;
                 c = FrGetRelative(rows, FR_REL_NEXT_CREATED, c))
                if (FrIsShown(c)) ids.push_back(FrGetChildId(c) - 1);
        });
        return ids;
    }
    i32 Selected(HFrame list) {
        i32 id = -2;
        In([&] { FrSendMsg(list, 70, nullptr, &id); });
        return id;
    }
    // A page of a category for the player, with its lists filled from the PvP data.
    HFrame Page(u32 category, u32 id = 60) {
        param_[0] = kOwn, param_[1] = category;
        HFrame page = Make(0, id, PvpItemPageProc, param_);
        In([&] { FrSendMsg(page, 70, nullptr, nullptr); });
        return page;
    }
    void SetProfession(u32 primary) {
        In([primary] {
            auto& all = ChCliGetCtx()->professions;
            std::erase_if(all, [](const ChCliProfession& p) { return p.agent == kOwn; });
            all.insert(std::lower_bound(all.begin(), all.end(), kOwn,
                                        [](const ChCliProfession& p, u32 agent) { return p.agent < agent; }),
                       ChCliProfession{kOwn, primary, 0, 0, 0});
        });
    }
    // The player's PvP data: records of seven words {slot, piece, count, modifiers..., -}.
    void PvpData(std::vector<u32> records) {
        In([] { ItCliRequestEquipTemplate(GmItemAgentToInventory(kOwn)); });
        Values words = {kOwn, (u32)records.size() / 7};
        for (u32 w : records) words.push_back(w);
        ServerSend(0x160, words);
    }
    u32 param_[3] = {};
};

// A page takes the first record of its slot: the base list selects its piece and each
// modifier list the preset modifier of its kind.
TEST_F(PvpLists, APageTakesItsRecordFromThePvpData) {
    SetProfession(1);
    PvpData({4, 1, 1, 7, 0, 0, 0});
    HFrame page = Page(3);
    EXPECT_EQ((std::vector<u32>{0, 1}), Rows(Child(page, 4)));
    EXPECT_EQ(1, Selected(Child(page, 4)));
    EXPECT_EQ((std::vector<u32>{8, 7}), Rows(Child(page, 3)));
    EXPECT_EQ(7, Selected(Child(page, 3))) << "the preset of the list's kind";
    EXPECT_EQ(-1, Selected(Child(page, 5)));
}

TEST_F(PvpLists, ModifiersFitTheTypeAndAnEqualFilterKeepsTheSelection) {
    HFrame list = List(kOwn, 0x10000, 1);
    Filter(list, {kOwn, 0, 2, 1, 0});
    EXPECT_EQ((std::vector<u32>{3, 1, 2}), Rows(list))
        << "sorted by their sort words (all locked); no hidden modifier, none of another kind or campaign";
    HFrame other = List(kOwn, 0x100000, 1);
    Filter(other, {kOwn, 0, 2, 1, 0});
    EXPECT_EQ((std::vector<u32>{6}), Rows(other));
    Filter(list, {kOwn, 0, 12, 1, 0});
    EXPECT_EQ((std::vector<u32>{3}), Rows(list)) << "type 12 takes 40 and 12 only";
    In([&] { FrSendMsg(list, 72, (void*)(uintptr_t)3, nullptr); });
    EXPECT_EQ(3, Selected(list));
    Filter(list, {kOwn, 0, 12, 1, 0});
    EXPECT_EQ(3, Selected(list)) << "the same filter does not rebuild";
    Filter(list, {kOwn, 0, 4, 1, 0});
    EXPECT_EQ((std::vector<u32>{0}), Rows(list)) << "nothing fits: one empty row";
    EXPECT_EQ(-1, Selected(list));
    // A profession or slot beyond the tables is dropped with a line; the list stays.
    for (PvpListFilter bad : {PvpListFilter{kOwn, 0, 2, 11, 0}, PvpListFilter{kOwn, 0, 2, 1, 9}}) {
        TestLogCapture log;
        Filter(list, bad);
        EXPECT_TRUE(log.Contains("dropped"));
        EXPECT_EQ((std::vector<u32>{0}), Rows(list));
    }
}

TEST_F(PvpLists, AHerosArmourPagesOfferNothing) {
    HFrame mine = List(kOwn, 0xFFFFFFFF, 0);
    Filter(mine, {kOwn, 3, 46, 1, 4});
    EXPECT_EQ((std::vector<u32>{0, 1}), Rows(mine)) << "the worn row, then the piece";
    HFrame hero = List(kOwn + 1, 0xFFFFFFFF, 0);
    Filter(hero, {kOwn + 1, 3, 46, 1, 4});
    EXPECT_TRUE(Rows(hero).empty());
    u32 empty = 0;
    In([&] { FrSendMsg(hero, 71, nullptr, &empty); });
    EXPECT_EQ(1u, empty);
}

// PvP data and professions are server data: a record beyond the slots and a profession beyond
// the professions are dropped with a line (11 is an agent whose profession is not known).
TEST_F(PvpLists, APageDropsBadRecordsAndProfessionsWithALine) {
    SetProfession(1);
    PvpData({9, 1, 1, 7, 0, 0, 0, 4, 1, 1, 8, 0, 0, 0});
    {
        TestLogCapture log;
        HFrame page = Page(3);
        EXPECT_TRUE(log.Contains("slot 9"));
        EXPECT_EQ(8, Selected(Child(page, 3))) << "the next record of the slot";
    }
    struct Row {
        u32 profession;
        bool logged;
    };
    u32 id = 61;
    for (Row r : {Row{11, false}, Row{12, true}, Row{0xFFFFFFFF, true}}) {
        SetProfession(r.profession);
        TestLogCapture log;
        HFrame page = Page(3, id++);
        EXPECT_EQ(r.logged, log.Contains("profession")) << r.profession;
        EXPECT_TRUE(Rows(Child(page, 4)).empty()) << r.profession << ": no list for an unknown profession";
        EXPECT_EQ(-1, Selected(Child(page, 3))) << r.profession;
    }
}

// Each page's dye row is the colour picker with the eight dyes in one row; a dye chosen on the
// shown page is taken by the others.
TEST_F(PvpLists, TheDyeRowIsAPickerTheOtherPagesFollow) {
    SetProfession(1);
    In([] { ChCliGetCtx()->players[kOwnPlayer].type.flags |= 0x800; });
    HFrame w = Make(0x20, 51, PvpItemCreateProc, nullptr);
    HFrame pages = Child(w, 3);
    ASSERT_NE(0u, pages);
    auto page = [&](u32 category) {
        HFrame p = 0;
        In([&] { FrSendMsg(pages, 74, (void*)(uintptr_t)category, &p); });
        return p;
    };
    auto dye = [&](u32 category) {
        HFrame p = page(category);
        PvpCreateChoice c{};
        In([&] { FrSendMsg(p, 71, nullptr, &c); });
        return c.dye;
    };
    HFrame row = Child(page(3), 0);
    ASSERT_NE(0u, row);
    std::vector<float> tops;
    In([&] {
        FrSetRectAnchored(row, FrPoint{0, 0}, FrSize{160, 24});
        FrLayoutPass();
        for (u32 i = 0; i < 9; i++)
            if (HFrame swatch = FrGetChild(row, i)) {
                FrPoint at{};
                FrGetGeometry(swatch, &at, nullptr, nullptr, nullptr);
                tops.push_back(at.y);
            }
    });
    EXPECT_EQ(std::vector<float>(8, tops.empty() ? 0.0f : tops[0]), tops) << "eight swatches in one row";
    EXPECT_EQ(9u, dye(3)) << "the first dye";
    In([&] { FrSendMsg(row, 71, (void*)(uintptr_t)4, nullptr); });
    EXPECT_EQ(5u, dye(3));
    EXPECT_EQ(5u, dye(4)) << "another page takes the dye";
    EXPECT_EQ(5u, dye(0));
    // A colour that is none of the dyes leaves a page's choice as it was.
    In([&] { FrSendMsg(page(4), 73, (void*)(uintptr_t)1, nullptr); });
    EXPECT_EQ(5u, dye(4));
    In([] { ChCliGetCtx()->players[kOwnPlayer].type.flags &= ~0x800u; });
}

// The window of a character made for PvP play: the create button sends the request, equipping
// in the page's slot only with the check box set, and asks before replacing a found item.
TEST_F(PvpLists, TheCreateButtonSendsOrAsksFirst) {
    SetProfession(1);
    In([] { ChCliGetCtx()->players[kOwnPlayer].type.flags |= 0x800; });
    HFrame w = Make(0x20, 51, PvpItemCreateProc, nullptr);
    ASSERT_NE(0u, Child(w, 3)) << "the pages";
    EXPECT_FALSE(Enabled(Child(w, 1))) << "no PvP data yet";
    In([] { FrPostNotice(0x100000F9, nullptr, nullptr); });
    EXPECT_FALSE(Enabled(Child(w, 1))) << "the account's PvP list without the agent's data";
    // The agent's data names piece 1 for slot 4.
    PvpData({4, 1, 0, 0, 0, 0, 0});
    EXPECT_TRUE(Enabled(Child(w, 1)));
    Requests({0x8C});
    // No weapon worn: the page of category 3 (slot 4) is chosen, with the piece and the first
    // dye. Unchecked: slot 9, flag 255.
    HFrame box = Child(w, 2);
    EXPECT_TRUE(OnGame([&] { return FrIsShown(box) != 0; })) << "the check box, for the player with a piece";
    In([&] { CtlSendMsg71Param(Child(w, 2), 0); });
    Press(Child(w, 1));
    EXPECT_EQ((std::vector<Request>{{0x8C, {kOwn, 1, 0, 9, 9, 255}}}), Requests({0x8C}));
    EXPECT_FALSE(Enabled(Child(w, 1))) << "until the agent's data comes again";
    // Checked with an item of its own in slot 4: the question comes first, then the answer
    // creates at once.
    Item(330, 16);
    Place(330, kEquipBag, 4);
    PvpData({4, 1, 0, 0, 0, 0, 0});
    EXPECT_TRUE(Enabled(Child(w, 1)));
    In([&] { CtlSendMsg71Param(Child(w, 2), 1); });
    Press(Child(w, 1));
    EXPECT_TRUE(Requests({0x8C}).empty());
    HFrame ask = Child(w, 7);
    ASSERT_NE(0u, ask);
    Notify(ask, 11);
    EXPECT_EQ((std::vector<Request>{{0x8C, {kOwn, 1, 0, 9, 4, 0}}}), Requests({0x8C}));
    In([] { ChCliGetCtx()->players[kOwnPlayer].type.flags &= ~0x800u; });
}

// The roster the window chooses its character in: whom it names, set by the test.
inline u32 g_rosterChoice = 0;
u32 ChoiceRosterProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == 70 && out) {
        *(u32*)out = g_rosterChoice;
        return 1;
    }
    return FrDefProc(r, in, out);
}

// A hero chosen in the roster is asked for by the inventory its activation names; a hero whose
// inventory has not come gets no request and no create button, whatever another character's
// data enables.
TEST_F(PvpLists, AHerosDataIsAskedForByItsInventory) {
    constexpr u32 kHero = 81, kHeroInventory = 181, kLate = 82, kLateInventory = 182;
    SetProfession(1);
    In([] { ChCliGetCtx()->players[kOwnPlayer].type.flags |= 0x800; });
    In([] {
        const u32 none[5] = {};
        for (u32 hero : {1u, 2u}) ChCliMsgOnHeroDataAdd(hero, 10, 0, 0, 0, 0, 0, 0, 0, none, none, u"Hero");
    });
    ServerSend(0x72, {1, kHero, kHeroInventory, 0});
    ServerSend(0x72, {2, kLate, kLateInventory, 0});
    ServerSend(0x147, {kHeroInventory, 1});
    ServerSend(0x142, {kHeroInventory, ITCLI_BAG_EQUIPMENT, 0, 6200, 9, 0});
    gmtest::InstallShell(gmtest::CurrentShell(), [](GmShellCalls& c) { c.posseRoster = ChoiceRosterProc; });
    g_rosterChoice = kLate;
    HFrame w = Make(0x20, 51, PvpItemCreateProc, nullptr);
    ASSERT_NE(0u, Child(w, 0)) << "the roster";
    In([] { FrPostNotice(0x100000F9, nullptr, nullptr); });
    EXPECT_TRUE(Requests({0x8B}).empty()) << "nothing to ask for the late hero";
    PvpData({4, 1, 0, 0, 0, 0, 0});  // the player's data
    EXPECT_FALSE(Enabled(Child(w, 1))) << "the player's data creates nothing for the late hero";
    Requests({0x8B});

    g_rosterChoice = kHero;
    Notify(Child(w, 0), 6);
    EXPECT_EQ((std::vector<Request>{{0x8B, {kHeroInventory}}}), Requests({0x8B}));
    EXPECT_FALSE(Enabled(Child(w, 1)));
    ServerSend(0x160, {kHeroInventory, 1, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(Enabled(Child(w, 1))) << "the hero's own data";

    g_rosterChoice = kLate;
    Notify(Child(w, 0), 6);
    EXPECT_TRUE(Requests({0x8B}).empty());
    EXPECT_FALSE(Enabled(Child(w, 1)));
    g_rosterChoice = 0;
    In([] { ChCliGetCtx()->players[kOwnPlayer].type.flags &= ~0x800u; });
}

}  // namespace
}  // namespace invtest
