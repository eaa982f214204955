// The inventory window: the open bag and its preference, the all-bags view's rules, the bag
// strip's drops and the trash; and the equipment pane's slots.
#include <gtest/gtest.h>

#include "ChCli/ChCli.h"
#include "Gm/Gm.h"
#include "Gm/Inv/InvFixture.h"
#include "Support/TestLog.h"
#include "Text/Text.h"

namespace invtest {
namespace invwindowtest {
namespace {

enum : u32 {
    kWeapon = 100,
    kPlain = 101,
    kStack = 102,
    kWorn = 103,
};

u32 g_aggregate = 0;
std::vector<u32> g_codes;
u32 WindowParentProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_NOTIFY && in) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->code == 8 && n->out) *(u32*)n->out = g_aggregate;
        else if (n->code >= 6) g_codes.push_back(n->code);
        return 1;
    }
    return FrDefProc(r, in, out);
}

class InvWindows : public InvFixture {
protected:
    void SetUp() override {
        InvFixture::SetUp();
        g_aggregate = 0;
        g_codes.clear();
        StartBags();
        Item(kWeapon, 2);
        Place(kWeapon, kBag0, 0);
        Item(kPlain, 11);
        Place(kPlain, kBag0, 1);
        Item(kStack, 11, 4);
        Place(kStack, kBag0, 2);
        Item(kWorn, 2);
        Place(kWorn, kEquipBag, 0);
        Sync();
        In([] { PrSetNumber(9, 0); });
    }
    HFrame Window() {
        HFrame parent = Make(0, 800, WindowParentProc, nullptr);
        HFrame w = 0;
        In([&] {
            w = FrCreate(parent, 0x20, 35, InvWindowProc, 0, u"Inventory");
            FrSetRectAnchored(w, FrPoint{0, 0}, FrSize{300, 700});
            FrLayoutPass();
        });
        return w;
    }
    u32 OpenBag(HFrame w) {
        for (u32 b = 0; b <= 4; b++)
            if (HFrame f = Child(w, b); f && OnGame([f] { return FrIsShown(f) != 0; })) return b;
        return INV_BAG_NONE;
    }
    HFrame Strip(HFrame w) { return Child(w, 6); }
    void Send(HFrame f, u32 message, u32 value) {
        In([&] { FrSendMsg(f, message, (void*)(uintptr_t)value, nullptr); });
    }
};

TEST_F(InvWindows, OpenBagFollowsThePreferenceAndTheAllBagsView) {
    In([] { PrSetNumber(9, 2); });
    HFrame w = Window();
    EXPECT_EQ(1u, OpenBag(w)) << "preference 9 holds the open bag + 1";
    EXPECT_EQ(13u, Look(Child(Strip(w), 1)).kind) << "the open bag's strip slot is highlighted";
    EXPECT_EQ(10u, Look(Child(Strip(w), 0)).kind);
    Send(w, 72, 1);  // showing the open bag keeps it
    EXPECT_EQ(1u, OpenBag(w));
    Send(w, 73, 1);  // toggling it closes it
    EXPECT_EQ(INV_BAG_NONE, OpenBag(w));
    Send(w, 73, 3);  // a bag that does not exist is never shown
    EXPECT_EQ(INV_BAG_NONE, OpenBag(w));
    Send(w, 72, 0);
    EXPECT_EQ(0u, OpenBag(w));
    EXPECT_EQ(1u, OnGame([] { return PrGetNumber(9); }));
    // A click on a strip slot shows its bag and closes the all-bags view first.
    Notify(Child(Strip(w), 1), 7);
    EXPECT_EQ(1u, OpenBag(w));
    EXPECT_EQ((std::vector<u32>{6, 6, 7, 6}), g_codes) << "each bag opened, and 7 before the click's";
    // With the all-bags view open the window shows only bag 4 and ignores 72 / 73.
    AddBag4();
    g_aggregate = 1;
    Send(w, 70, 0);
    EXPECT_EQ(4u, OpenBag(w));
    Send(w, 72, 0);
    Send(w, 73, 0);
    EXPECT_EQ(4u, OpenBag(w));
    g_aggregate = 0;
    Send(w, 71, 0);
    EXPECT_EQ(1u, OpenBag(w)) << "the remembered bag comes back";
    g_aggregate = 1;
    In([&] { FrDestroy(w); });
    HFrame again = Window();
    EXPECT_EQ(4u, OpenBag(again));
}

// The game view places the inventory by its dialog form: the window keeps its place and width
// there but takes the height its panes and open bag need, also when the bag opens or grows
// after the window was laid out, so no row of the bag hangs below the window.
// The title names the agent shown by the character client's name of it, a coded string. Names
// the server gives the own character that are no coded strings (its name override, its own
// display name) are dropped where they arrive: the window opens titled by the character's name.
TEST_F(InvWindows, TheTitleNamesTheOwnCharacterOnlyByACodedName) {
    TestLogCapture log;
    ServerSend(0x9C, {kOwn, u"Brann"});
    ServerSend(0xB0, {u"Masked"});
    Sync();
    const std::u16string own = OnGame([] { return std::u16string(ChCliPlayerGetName(kOwnPlayer)); });
    HFrame w = Window();
    ASSERT_NE(0u, OnGame([w] { return FrIsValid(w); }));
    EXPECT_EQ(2u, log.Count("is no coded string"));
    OnGame([&] {
        EXPECT_EQ(own, std::u16string(ChCliAgentGetName(kOwn)));
        EXPECT_TRUE(TextIsValidCoded(ChCliAgentGetName(kOwn)));
        return 0;
    });
    // A coded name the server gives names the character from then on.
    const std::u16string pell = u"\x0108\x0107Pell\x0001";
    ServerSend(0x9C, {kOwn, pell});
    Sync();
    HFrame again = Window();
    ASSERT_NE(0u, OnGame([again] { return FrIsValid(again); }));
    EXPECT_EQ(pell, OnGame([] { return std::u16string(ChCliAgentGetName(kOwn)); }));
}

TEST_F(InvWindows, WindowGrowsToHoldItsOpenBag) {
    HFrame view = Make(0, 800, WindowParentProc, nullptr);
    HFrame w = 0;
    In([&] {
        FrSetRectAnchored(view, FrPoint{0, 0}, FrSize{1024, 768});
        w = FrCreate(view, 0x20, 35, InvWindowProc, 0, u"Inventory");
        GmViewApplyDialogLayout(view);
        FrLayoutPass();
    });
    ASSERT_TRUE(w);
    auto rect = [&](HFrame f) {
        FrRect r{};
        In([&] {
            FrLayoutPass();
            FrGetFrameRect(&r, f);
        });
        return r;
    };
    const FrRect closed = rect(w);
    EXPECT_FLOAT_EQ(288, closed.x1 - closed.x0);  // the view's width for it, clear of the skill bar
    // Bag 0: 12 positions (three rows), then 25 (five rows): the window grows downwards each time.
    Send(w, 72, 0);
    ASSERT_EQ(0u, OpenBag(w));
    float height = closed.y1 - closed.y0;
    for (u32 positions : {12u, 25u}) {
        if (positions != 12) {
            ServerSend(0x14C, {kOwn, kBag0, positions});
            Sync();
        }
        const FrRect win = rect(w), bag = rect(Child(w, 0)), strip = rect(Strip(w));
        SCOPED_TRACE(positions);
        EXPECT_FLOAT_EQ(positions == 12 ? 156 : 256, bag.y1 - bag.y0);
        EXPECT_GE(bag.y0, win.y0) << "the bag's last row lies inside the window";
        EXPECT_LT(bag.y1, strip.y0) << "the bag lies below the strip";
        EXPECT_FLOAT_EQ(closed.y1, win.y1) << "the window's top stays where the form puts it";
        EXPECT_FLOAT_EQ(closed.x0, win.x0);
        EXPECT_GT(win.y1 - win.y0, height);
        height = win.y1 - win.y0;
    }
    Send(w, 73, 0);  // closing the bag gives the room back
    const FrRect again = rect(w);
    EXPECT_FLOAT_EQ(closed.y0, again.y0);
    EXPECT_FLOAT_EQ(closed.y1, again.y1);
}

TEST_F(InvWindows, StorageGoldIsTakenOnlyWhileSomeCanBeWithdrawn) {
    HFrame w = Window();
    EXPECT_EQ(0, Drag(w, 40, 4, 0)) << "nothing stored";
    ServerSend(0x144, {kOwn, 50});
    Sync();
    EXPECT_EQ(5, Drag(w, 40, 4, 0));
    ServerSend(0x143, {kOwn, 100000});
    Sync();
    EXPECT_EQ(0, Drag(w, 40, 4, 0)) << "the character carries all it may";
}

TEST_F(InvWindows, BagKeysOpenBagsThatExist) {
    HFrame w = Window();
    In([&] {
        u32 key[3] = {179, 0, 0};
        FrMsgSend(FrResolve(w), FR_MSG_KEY_DOWN, key, nullptr);
    });
    EXPECT_EQ(1u, OpenBag(w));
    EXPECT_EQ(7u, g_codes.at(0)) << "the all-bags view closes first";
    g_codes.clear();
    In([&] {
        u32 key[3] = {181, 0, 0};
        FrMsgSend(FrResolve(w), FR_MSG_KEY_DOWN, key, nullptr);
    });
    EXPECT_EQ(1u, OpenBag(w));
    EXPECT_TRUE(g_codes.empty());
}

TEST_F(InvWindows, DropsOnTheStripMoveItemsAndBags) {
    Record();
    HFrame w = Window();
    HFrame strip = Strip(w);
    EXPECT_EQ(3, DropOn(Child(strip, 1), 5, kStack, 4));
    EXPECT_EQ(3, DropOn(Child(strip, 1), 5, kPlain, 4));
    EXPECT_EQ((std::vector<std::vector<u32>>{{kStack, 1, 255, 1}, {kPlain, 1, 255, 0}}), Posted(0x1000019D));
    // An equipped item is taken off into the bag.
    EXPECT_EQ(3, DropOn(Child(strip, 1), 5, kWorn));
    EXPECT_EQ(1u, Requests({0x55}).size());
    // A bag in use that holds items goes to an empty strip slot; an empty one into a bag.
    EXPECT_EQ(3, DropOn(Child(strip, 3), 6, kBagItem0));
    EXPECT_EQ((std::vector<Request>{{0x7A, {0, 3}}}), Requests({0x7A}));
    EXPECT_EQ(3, DropOn(Child(strip, 0), 6, kBagItem1));
    EXPECT_EQ((std::vector<Request>{{0x83, {kBagItem1, kBag0, 0}}}), Requests({0x83}))
        << "the first free position goes out as 0";
    // A loose bag item on an empty strip slot becomes that bag; asked first when deferred.
    Item(kLooseBag, 3);
    Place(kLooseBag, kBag0, 5);
    Sync();
    EXPECT_EQ(3, DropOn(Child(strip, 2), 6, kLooseBag));
    EXPECT_EQ((std::vector<Request>{{0x71, {kLooseBag, 3}}}), Requests({0x71}));
    g_deferAll = true;
    EXPECT_EQ(3, DropOn(Child(strip, 2), 6, kLooseBag));
    EXPECT_TRUE(Requests({0x71}).empty());
    HFrame confirm = Child(strip, 6);
    ASSERT_NE(0u, confirm);
    EXPECT_TRUE(Valid(Child(strip, 0))) << "the confirmation leaves the first bag slot alone";
    Notify(Child(confirm, 0), 6);
    EXPECT_EQ((std::vector<Request>{{0x71, {kLooseBag, 3}}}), Requests({0x71}));
}

TEST_F(InvWindows, TrashTakesItemsAndEmptyBagsAndDestroysOnConfirmation) {
    HFrame w = Window();
    HFrame trash = Child(Strip(w), 5);
    ASSERT_NE(0u, trash);
    Item(kLooseBag, 3);
    Place(kLooseBag, kBag1, 0);
    Sync();
    EXPECT_EQ(4, Drag(trash, 40, 5, kPlain));
    EXPECT_EQ(4, Drag(trash, 40, 6, kLooseBag)) << "a bag item not in use";
    EXPECT_EQ(0, Drag(trash, 40, 6, kBagItem1)) << "a bag holding items";
    EXPECT_EQ(0, Drag(trash, 40, 6, kBagItem0)) << "the bag holding items, and bag 0 besides";
    ServerSend(0x150, {kOwn, kLooseBag});
    Sync();
    EXPECT_EQ(4, Drag(trash, 40, 6, kBagItem1)) << "an empty bag other than bag 0";
    EXPECT_EQ(0, Drag(trash, 40, 3, 0));

    EXPECT_EQ(4, DropOn(trash, 5, kPlain));
    HFrame box = Child(trash, 0);
    ASSERT_NE(0u, box);
    EXPECT_TRUE(Requests({0x6F}).empty()) << "nothing goes before the answer";
    Notify(Child(box, 2), 6);  // cancel
    EXPECT_TRUE(Requests({0x6F}).empty());
    EXPECT_EQ(4, DropOn(trash, 5, kPlain));
    Notify(Child(Child(trash, 0), 5), 6);  // the destroy button
    EXPECT_EQ((std::vector<Request>{{0x6F, {kPlain}}}), Requests({0x6F}));
}

TEST_F(InvWindows, EquipmentPaneShowsTheAgentsEquipment) {
    Record();
    HFrame w = Window();
    HFrame pane = Child(w, 7);
    ASSERT_NE(0u, pane);
    const InvSlotLook hand = Look(Child(pane, 3));
    EXPECT_EQ(kWorn, hand.item);
    EXPECT_EQ(16u, hand.kind);
    EXPECT_EQ(0x80u, hand.options & 0x80) << "the weapon slots";
    EXPECT_EQ(1u, hand.mask);
    static const u32 kEmpty[9] = {6, 7, 1, 3, 0, 5, 2, 14, 9};
    for (u32 s = 1; s < 9; s++) {
        EXPECT_EQ(kEmpty[s], Look(Child(pane, 3 + s)).kind) << s;
        EXPECT_EQ(1u << s, Look(Child(pane, 3 + s)).mask) << s;
    }
    EXPECT_EQ(17u, Look(Child(pane, 15)).kind) << "the cape slot without a guild of level 20";
    // Dropping another equippable item on the hand asks to equip it on the shown agent;
    // the item the slot already shows asks nothing.
    EXPECT_EQ(6, DropOn(Child(pane, 3), 5, kWeapon));
    EXPECT_EQ(6, DropOn(Child(pane, 3), 5, kWorn));
    EXPECT_EQ((std::vector<std::vector<u32>>{{kWeapon, kOwn}}), Posted(0x1000019C));
    // The pane names its agent to a double click in a bag.
    u32 agent = 0;
    In([&] { FrPostNotice(0x1000019B, nullptr, &agent); });
    EXPECT_EQ(kOwn, agent);
    // Unequipping refreshes the slot.
    ServerSend(0x150, {kOwn, kWorn});
    Sync();
    EXPECT_EQ(0u, Look(Child(pane, 3)).item);
    EXPECT_EQ(6u, Look(Child(pane, 3)).kind);
}

TEST(InvVisibility, StatesOfTheModeBits) {
    struct Row {
        u32 part, mode, state;
    };
    const Row rows[] = {
        {0, 3, 0},  {0, 1, 2},  {0, 2, 5}, {0, 0, 6},   {1, 12, 0}, {1, 4, 2},   {1, 8, 4}, {1, 0, 3},    {2, 48, 1},
        {2, 16, 2}, {2, 32, 4}, {2, 0, 3}, {3, 192, 1}, {3, 64, 2}, {3, 128, 4}, {3, 0, 3}, {0, 0xFC, 6}, {1, 0xF3, 3},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.state, InvVisibilityState(r.part, r.mode)) << r.part << " " << r.mode;
        EXPECT_EQ(r.mode & (3u << (2 * r.part)), InvVisibilityBits(r.part, r.state)) << r.part << " " << r.mode;
    }
    EXPECT_EQ(7u, InvVisibilityState(4, 0));
}

}  // namespace
}  // namespace invwindowtest
}  // namespace invtest
