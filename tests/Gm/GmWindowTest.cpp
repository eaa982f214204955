// The in-game window table: windows opened, closed, toggled and reopened through the game
// view, their remembered open flags and placements, titles with key names, and the child
// notifications the view answers for them.
#include "Gm/GmViewFixture.h"
#include "Support/TestAssert.h"
#include "Ui/Controls/UiCtl.h"

using namespace gmtest;

namespace {

enum : u32 { INVENTORY = 17, AGGREGATE = 19, ANNOUNCE = 7, TRADE = 53, VENDOR = 54 };

class GmWindowTable : public ViewFixture {};

TEST_F(GmWindowTable, ToggleOpensWithTheDecorationAndTwiceLeavesItClosed) {
    MakeView();
    In([this] { GmWindowToggle(view_, 8); });
    HFrame w = Window(8);
    ASSERT_NE(0u, w);
    EXPECT_EQ(1u, Remembered(8));
    In([&] { EXPECT_TRUE(FrHasProc(w, UiCtlDlgProc)); });
    In([this] { GmWindowToggle(view_, 8); });
    EXPECT_EQ(0u, Window(8));
    EXPECT_EQ(0u, Remembered(8));
}

TEST_F(GmWindowTable, OpeningAnOpenWindowKeepsItUnlessAParameterAsksForAFreshOne) {
    MakeView();
    HFrame first = 0, again = 0, fresh = 0;
    In([&] {
        first = GmWindowOpen(view_, ANNOUNCE, 1, 0);
        again = GmWindowOpen(view_, ANNOUNCE, 1, 0);
        fresh = GmWindowOpen(view_, ANNOUNCE, 1, 77);
    });
    ASSERT_NE(0u, first);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, fresh);
    EXPECT_EQ(fresh, Window(ANNOUNCE));
    EXPECT_EQ(77u, g_created[ANNOUNCE + 18]);
}

TEST_F(GmWindowTable, AWindowOpenedWhileItsChildIsHiddenStartsHiddenAndShowsWhenTheReasonGoes) {
    MakeView();
    In([this] { GmViewSetChildHide(view_, INVENTORY + 18, 1, 1); });
    In([this] { GmWindowOpen(view_, INVENTORY, 1, 0); });
    HFrame w = Window(INVENTORY);
    ASSERT_NE(0u, w);
    In([&] { EXPECT_FALSE(FrIsShown(w)); });
    In([this] { GmViewSetChildHide(view_, INVENTORY + 18, 1, 0); });
    In([&] { EXPECT_TRUE(FrIsShown(w)); });
}

TEST_F(GmWindowTable, ARowWithoutAProcedureOpensNothing) {
    MakeView();
    HFrame w = 1;
    In([&] {
        GmWindowSetProc(12, nullptr);
        w = GmWindowOpen(view_, 12, 1, 0);
        w = GmWindowOpen(view_, 12, 1, 0);
    });
    EXPECT_EQ(0u, w);
    EXPECT_EQ(0u, Window(12));
}

// Which remembered windows come back with a new view: rows with persistence bit 0 whose
// entry is available, rows without an entry only with bit 1.
TEST_F(GmWindowTable, ANewViewReopensTheRememberedWindowsItsStartMenuAllows) {
    const u32 rows[] = {0, 6, 8, 10, 13, 14, 16, 17, 19, 23, 26, 28, 29, 39, 41, 9, 11};
    In([&] {
        for (u32 row : rows) PrSetWindowFlag(GmWindowGetRow(row)->windowSlot, 1);
    });
    // An explorable instance of map group 5: the inventory, attributes and the aggregate
    // inventory entries are disabled there; party search and the observer selection need an
    // outpost, the score chart a match map or a match's scores.
    Place(2, MSCLI_INSTANCE_BATTLE, 5);
    MakeView();
    const struct {
        u32 row;
        bool open;
    } expect[] = {{0, false},  {6, false},  {8, false},  {10, true}, {13, true},  {14, true},
                  {16, true},  {17, false}, {19, false}, {23, true}, {26, false}, {28, true},
                  {29, false}, {39, true},  {41, false}, {9, false}, {11, false}};
    for (const auto& e : expect) EXPECT_EQ(e.open, Window(e.row) != 0) << "row " << e.row;
}

TEST_F(GmWindowTable, WindowsClosedWithTheViewKeepTheirFlagAndComeBack) {
    MakeView();
    In([this] { GmWindowOpen(view_, 39, 1, 0); });
    In([this] { FrDestroy(view_); });
    EXPECT_EQ(1u, Remembered(39));
    MakeView();
    EXPECT_NE(0u, Window(39));
}

TEST_F(GmWindowTable, MovedWindowsAreRememberedInTheirSlotsAndTheSharedSlotPlacesBoth) {
    MakeView();
    Watch(PR_NOTICE_WINDOW, 1);
    HFrame vendor = 0, party = 0, load = 0;
    const FrPlacement moved{0x2 | 0x4, 120, 80, 420, 380};
    In([&] {
        vendor = GmWindowOpen(view_, VENDOR, 1, 0);
        FrSetPlacement(vendor, &moved);
        FrPostNotice(0x10000083, &vendor, nullptr);
        party = FrCreate(view_, 0x20, 89, WinProc, 0, nullptr);
        FrSetPlacement(party, &moved);
        FrPostNotice(0x10000083, &party, nullptr);
        load = GmWindowOpen(view_, 48, 1, 0);
        FrSetPlacement(load, &moved);
        FrPostNotice(0x10000083, &load, nullptr);
    });
    PrWindowRecord rec92, rec72, rec85;
    In([&] {
        PrGetWindow(92, &rec92);
        PrGetWindow(72, &rec72);
        PrGetWindow(85, &rec85);
    });
    for (const PrWindowRecord* r : {&rec92, &rec72, &rec85}) {
        EXPECT_FLOAT_EQ(120, r->x1);
        EXPECT_FLOAT_EQ(80, r->y1);
    }
    // The skill load dialog shares slot 85: it opens where the equipment one was left.
    HFrame skill = 0;
    FrPlacement got{};
    In([&] {
        GmWindowOpen(view_, 48, 0, 0);
        skill = GmWindowOpen(view_, 49, 1, 0);
        FrGetPlacement(skill, &got);
    });
    EXPECT_FLOAT_EQ(120, got.x1);
    EXPECT_FLOAT_EQ(80, got.y1);
}

TEST_F(GmWindowTable, AClosedWindowClearsItsFlagAndCloseAllSparesTheTradeWindow) {
    MakeView();
    HFrame chat = Child(12);
    ASSERT_NE(0u, chat);
    In([this] {
        GmWindowOpen(view_, INVENTORY, 1, 0);
        GmWindowOpen(view_, 39, 1, 0);
        GmWindowOpen(view_, TRADE, 1, 0);
    });
    In([this] { FrDestroyRequest(FrGetChild(view_, 39 + 18)); });
    EXPECT_EQ(0u, Window(39));
    EXPECT_EQ(0u, Remembered(39));
    In([this] { GmWindowCloseAll(view_); });
    EXPECT_EQ(0u, Window(INVENTORY));
    EXPECT_EQ(0u, Remembered(INVENTORY));
    EXPECT_NE(0u, Window(TRADE));
    EXPECT_EQ(std::vector<u32>{70}, g_got[12]);
}

TEST_F(GmWindowTable, ARefusingWindowStaysOpenThroughCloseAll) {
    MakeView();
    In([this] { GmWindowOpen(view_, 13, 1, 0); });
    g_refuseClose = true;
    In([this] { GmWindowCloseAll(view_); });
    EXPECT_NE(0u, Window(13));
    EXPECT_EQ(1u, Remembered(13));
}

TEST_F(GmWindowTable, ChildNotificationsOfTableWindows) {
    MakeView();
    HFrame compass = Child(13), party = Child(89), button = 0;
    In([&] { button = FrGetChild(view_, 112); });  // the view's own trade button
    ASSERT_TRUE(compass && party && button);
    HFrame inv = 0, agg = 0, map = 0, mission = 0, trade = 0;
    In([&] {
        inv = GmWindowOpen(view_, INVENTORY, 1, 0);
        agg = GmWindowOpen(view_, AGGREGATE, 1, 0);
    });
    u32 out = 9;
    In([&] { FrNotifyParent(inv, 8, nullptr, &out); });
    EXPECT_EQ(1u, out);
    In([&] { FrNotifyParent(inv, 7, nullptr, nullptr); });
    EXPECT_EQ(0u, Window(AGGREGATE));
    In([&] { FrNotifyParent(inv, 8, nullptr, &out); });
    EXPECT_EQ(0u, out);
    In([&] { FrNotifyParent(inv, 9, nullptr, nullptr); });
    EXPECT_NE(0u, Window(21));
    u32 words[2] = {5, 6};
    In([&] {
        map = GmWindowOpen(view_, 23, 1, 0);
        FrNotifyParent(map, 6, words, nullptr);
        mission = GmWindowOpen(view_, 42, 1, 0);
        FrMsgNotify(FrResolve(mission), FR_NOTIFY_DESTROYED, nullptr, nullptr);
        FrNotifyParent(mission, 6, words, nullptr);
    });
    EXPECT_EQ(std::vector<u32>{71}, g_got[13]);
    EXPECT_EQ((uintptr_t)words, g_ins[13][0]);
    // The party window takes the closing as request 73 with no flag (its enter button is free
    // again) and the choice as request 72, its request to enter a map.
    EXPECT_EQ((std::vector<u32>{73, 72}), g_got[89]);
    ASSERT_EQ(2u, g_ins[89].size());
    EXPECT_EQ(0u, g_ins[89][0]);
    In([&] {
        GmWindowOpen(view_, INVENTORY, 0, 0);
        trade = GmWindowOpen(view_, TRADE, 1, 0);
        FrNotifyParent(trade, 7, nullptr, nullptr);
    });
    EXPECT_NE(0u, Window(INVENTORY));
    In([&] {
        EXPECT_EQ(1u, GmViewGetChildHide(112));
        EXPECT_FALSE(FrIsShown(button));
    });
}

TEST_F(GmWindowTable, StartMenuEntriesOpenTheirWindowsOnlyWhenAvailable) {
    MakeView();
    In([this] {
        GmStartMenuOpen(view_, 15);
        GmStartMenuOpen(view_, 14);  // party search: no party
        GmStartMenuOpen(view_, 10);  // observer selection: in a town
        GmStartMenuOpen(view_, 16);  // the score chart: no score yet
    });
    EXPECT_NE(0u, Window(39));
    EXPECT_EQ(0u, Window(29));
    EXPECT_NE(0u, Window(26));
    EXPECT_EQ(0u, Window(41));
    Place(2, MSCLI_INSTANCE_BATTLE);
    In([this] {
        GmWindowOpen(view_, 26, 0, 0);
        GmStartMenuOpen(view_, 10);  // not in an explorable area
    });
    EXPECT_EQ(0u, Window(26));
    Watch(0x1000016B);
    In([this] { GmStartMenuOpen(view_, 3); });
    EXPECT_NE(nullptr, Last(0x1000016B));
}

TEST_F(GmWindowTable, ARowOutsideTheTableIsAnAssertion) {
    MakeView();
    In([this] { EXPECT_ED_ASSERT(GmWindowOpen(view_, 57, 1, 0), "GmView", 1930); });
}

}  // namespace
