// The vendor inventory panel and its bag selector: the groups and what they list, the headers,
// the selection that stays on a shown item, the bags' preferences and the bag notices.
#include <gtest/gtest.h>

#include "Gm/Vn/VnFixture.h"

namespace vntest {
namespace vnpaneltest {
namespace {

// Checks the vendor's inventory panel by standing in for the page that owns it: PageProc is the
// parent's procedure and records in g_told what the panel reports, and HideOne is the filter the
// panel asks about each item. Both are plain functions without access to the fixture, so they
// share globals that SetUp clears before each test. The tests then change items, bags, buttons or
// the filter and compare the reported selection with the entries, headers and stored preferences.
// Items are ordered by group and then by slot, which decides where the selection goes when its
// item disappears.
struct Told {
    u32 code, value;
    bool operator==(const Told& o) const { return code == o.code && value == o.value; }
};
inline std::ostream& operator<<(std::ostream& os, const Told& t) {
    return os << "{" << t.code << ", " << t.value << "}";
}
inline std::vector<Told> g_told;
// The page's part: code 8 carries a pointer to the item (value 0: none), 6 and 7 the item.
inline u32 PageProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_NOTIFY && in) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->code >= 6 && n->frame != r->frame) {
            g_told.push_back({n->code, n->code == 8 ? (n->in ? *(const u32*)n->in : 0u) : (u32)(uintptr_t)n->in});
            return 1;
        }
    }
    return FrDefProc(r, in, out);
}

inline u32 g_hidden = 0;
// A result other than 0 hides the item. With g_hidden at 0 no item of these tests matches, so
// nothing is filtered.
inline u32 HideOne(u32 item, u32) { return item == g_hidden; }

enum : u32 { kA = 920, kB = 921, kC = 922, kD = 923, kBagThing = 924, kWorn = 925 };

class VnPanel : public VnFixture {
protected:
    void SetUp() override {
        VnFixture::SetUp();
        g_told.clear();
        g_hidden = 0;
        StartWithInventory();
        // The bag choices are stored preferences that some of these tests change, so each test
        // sets all five bags to shown before it creates a panel.
        In([] {
            for (u32 bag = 0; bag < 5; bag++) PrSetFlag(VnBagPrefId(bag), 1);
        });
    }
    HFrame Panel(u32 selectStyle = VN_BAGS_EQUIPPED_SHOWN) {
        HFrame page = Make(0, 810, PageProc, nullptr);
        // The panel is given the address of this parameter, so it lives in the fixture and not on
        // the stack of this function.
        param_ = VnPlayerInventoryParam{selectStyle, HideOne, 0, nullptr};
        HFrame p = 0;
        In([&] {
            p = FrCreate(page, 0, 3, VnPlayerInventoryProc, (uintptr_t)&param_, nullptr);
            FrSetRectAnchored(p, FrPoint{0, 0}, FrSize{300, 400});
            FrUpdateLayout(p);
        });
        return p;
    }
    u32 Selected() { return told8(); }
    // Searches from the end for the latest selection report. 0 means that the panel reported no
    // selection, while 0xFFFFFFFF means that it has not reported one at all.
    u32 told8() {
        for (size_t i = g_told.size(); i-- > 0;)
            if (g_told[i].code == 8) return g_told[i].value;
        return 0xFFFFFFFF;
    }
    HFrame EntryOf(HFrame panel, u32 item) {
        HFrame e = 0;
        In([&] { FrSendMsg(panel, 70, (void*)(uintptr_t)item, &e); });
        return e;
    }
    // The equipped items' header is child 0 of the list, and each bag's header is one above its
    // number, so bag 0 is child 1 and bag 1 is child 2.
    HFrame Header(HFrame panel, u32 group) {
        return OnGame([&] { return FrGetChild(VnListOf(panel, 2), group == VN_GROUP_EQUIPPED ? 0 : group + 1); });
    }
    HFrame Button(HFrame panel, u32 group) { return Child(Child(panel, 0), group); }
    void Take(u32 item) { ServerSend(0x150, {kOwn, item}); }
    VnPlayerInventoryParam param_{};
};

// The panel reports nothing while it is empty. The first item must give exactly two reports, code
// 8 before code 7, both naming it; the comparison covers order and number.
TEST_F(VnPanel, AnEmptyInventoryListsNothingUntilAnItemArrivesWhichIsSelected) {
    HFrame panel = Panel();
    Sync();
    EXPECT_TRUE(g_told.empty());
    Ware(kA, 11, 3, 5, 0, kBag0, 2);
    Sync();
    EXPECT_EQ((std::vector<Told>{{8, kA}, {7, kA}}), g_told);
    EXPECT_NE(0u, EntryOf(panel, kA));
    // Bag items themselves never show.
    Ware(kBagThing, 6, 1, 5, 0, kBag1, 0);
    Sync();
    EXPECT_EQ(0u, EntryOf(panel, kBagThing));
}

// D arrives last but lies in bag 0, ahead of C in bag 1. That makes C the last shown item, so
// removing it has nothing after it and must step back to D.
TEST_F(VnPanel, RemovingTheSelectionSelectsTheNextShownItemElseTheOneBefore) {
    Ware(kA, 11, 1, 5, 0, kBag0, 0);
    Ware(kB, 11, 1, 5, 0, kBag0, 1);
    Ware(kC, 11, 1, 5, 0, kBag1, 0);
    Sync();
    HFrame panel = Panel();
    EXPECT_EQ(kA, Selected());
    Take(kA);
    Sync();
    EXPECT_EQ(kB, Selected()) << "the next one in the same group";
    Take(kB);
    Sync();
    EXPECT_EQ(kC, Selected()) << "then the first of a later group";
    Ware(kD, 11, 1, 5, 0, kBag0, 3);
    Sync();
    EXPECT_EQ(kC, Selected()) << "a new item leaves a selection alone";
    Take(kC);
    Sync();
    EXPECT_EQ(kD, Selected()) << "the last one: the one before it, in an earlier group";
    Take(kD);
    Sync();
    EXPECT_EQ(0u, Selected()) << "nothing left: none";
    (void)panel;
}

// A press toggles the bag, moves the selection away from its items and stores the choice. Flags
// 61, 62 and 63 belong to bags 0, 1 and 2; the third is read to show that a press writes no other
// bag's flag.
TEST_F(VnPanel, HidingAGroupMovesTheSelectionAndTheBagsChoiceIsKept) {
    Ware(kA, 11, 1, 5, 0, kBag0, 0);
    Ware(kC, 11, 1, 5, 0, kBag1, 0);
    Sync();
    HFrame panel = Panel();
    EXPECT_EQ(kA, Selected());
    Press(Button(panel, 0));  // the player unchecks bag 0
    EXPECT_EQ(kC, Selected());
    EXPECT_EQ(0u, OnGame([] { return PrGetFlag(61); })) << "bag 0's preference";
    Press(Button(panel, 1));
    EXPECT_EQ(0u, Selected()) << "no shown group holds an item";
    EXPECT_EQ(0u, OnGame([] { return PrGetFlag(62); }));
    EXPECT_EQ(1u, OnGame([] { return PrGetFlag(63); })) << "the other bags' choices stay";
    // The equipped items' button is never stored.
    u32 before[5];
    for (u32 bag = 0; bag < 5; bag++) before[bag] = OnGame([&] { return PrGetFlag(VnBagPrefId(bag)); });
    Press(Button(panel, VN_GROUP_EQUIPPED));
    for (u32 bag = 0; bag < 5; bag++) EXPECT_EQ(before[bag], OnGame([&] { return PrGetFlag(VnBagPrefId(bag)); }));
    // A new panel starts with bag 0 hidden.
    HFrame again = Panel();
    EXPECT_EQ(0u, Msg(Child(again, 0), 70, 0));
    EXPECT_EQ(0u, Msg(Child(again, 0), 70, 1));
}

// Bag 2 is unchecked although SetUp stored it as shown: a preference alone does not bring up a bag
// the player lacks. The first word of each notice is the agent, and one that is not kOwn must
// change nothing.
TEST_F(VnPanel, BagsWithoutABagAreDisabledAndBagNoticesCountOnlyForThePlayer) {
    HFrame panel = Panel();
    HFrame bag2 = Button(panel, 2);
    EXPECT_FALSE(Enabled(bag2));
    EXPECT_EQ(0u, Msg(bag2, 72)) << "unchecked";
    EXPECT_FALSE(OnGame([&] { return FrHasTip(bag2) != 0; }));
    EXPECT_TRUE(Enabled(Button(panel, 0)));
    // Another agent's bag notices are not the player's.
    Post(0x100000E3, {kOwn + 1, 0});
    EXPECT_TRUE(Enabled(Button(panel, 0)));
    g_told.clear();
    Post(0x100000E3, {kOwn, 0});
    EXPECT_FALSE(Enabled(Button(panel, 0)));
    EXPECT_EQ(0u, Msg(Child(panel, 0), 70, 0)) << "a removed bag is hidden";
    Post(0x100000E0, {kOwn, 2, 0});
    EXPECT_TRUE(Enabled(bag2));
    EXPECT_EQ(1u, Msg(Child(panel, 0), 70, 2)) << "an added bag is shown";
}

TEST_F(VnPanel, TheFilterHidesItemsAndAnEmptyGroupsHeaderSaysSo) {
    // Bags 0 and 1 provided by bag items, whose names head the groups.
    Ware(930, 3, 1, 5, 0, 0);
    Ware(931, 3, 1, 5, 0, 0);
    ServerSend(0x142, {kOwn, ITCLI_BAG_CARRIED, 0, kBag0, 4, 930});
    ServerSend(0x142, {kOwn, ITCLI_BAG_CARRIED, 1, kBag1, 4, 931});
    Ware(kA, 11, 1, 5, 0, kBag0, 0);
    Ware(kB, 11, 1, 5, 0, kBag1, 0);
    Sync();
    // The filter is set before the panel is created, so B is hidden from the start and its group
    // has no item to show, which is what changes the header.
    g_hidden = kB;
    HFrame panel = Panel();
    EXPECT_EQ(0u, Msg(panel, 71, kB)) << "listed but hidden";
    EXPECT_EQ(1u, Msg(panel, 71, kA));
    const std::string header = Text(Header(panel, 1));
    EXPECT_EQ(0u, header.rfind("1041{10:", 0)) << header;
    EXPECT_EQ(std::string::npos, Text(Header(panel, 0)).find("1041")) << Text(Header(panel, 0));
    // An item changed so that the filter takes it: shown again, the header names the bag.
    g_hidden = kA;
    Post(0x10000103, {kB});
    Post(0x10000103, {kA});
    EXPECT_EQ(1u, Msg(panel, 71, kB));
    EXPECT_EQ(0u, Msg(panel, 71, kA));
    EXPECT_EQ(kB, Selected()) << "the selection left the hidden item";
    EXPECT_EQ(std::string::npos, Text(Header(panel, 1)).find("1041"));
}

}  // namespace
}  // namespace vnpaneltest
}  // namespace vntest
