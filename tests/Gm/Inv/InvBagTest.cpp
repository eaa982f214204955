// The bag control: its grid, the item client's notices it follows, and what a double click or
// a drop on one of its positions asks for.
#include <gtest/gtest.h>

#include "Gm/Inv/InvFixture.h"

namespace invtest {
namespace {

enum : u32 {
    kWeapon = 100,
    kPlain = 101,
    kUsable = 102,
    kDye = 103,
    kBrokenKit = 104,
    kUseKit = 105,
    kStack = 106,
};

TEST(InvGrid, ColumnsRowsAndCells) {
    EXPECT_EQ(5u, InvBagColumns(0, 400));
    EXPECT_EQ(7u, InvBagColumns(0x2000, 300)) << "one column per 41 units";
    EXPECT_EQ(5u, InvBagColumns(0x2000, 100)) << "at least five";
    const FrSize twelve = InvBagMeasure(0, 12, 5, 0);
    EXPECT_EQ(211, twelve.w);
    EXPECT_EQ(156, twelve.h) << "three rows";
    // Stacked after a bag of 8 positions: two positions continue its row, two full rows follow.
    const u32 b = InvBagFirstColumn(0x4000, 8, 5);
    EXPECT_EQ(3u, b);
    EXPECT_EQ(0u, InvBagFirstColumn(0x2000, 8, 5));
    EXPECT_EQ(100, InvBagMeasure(0x4000, 12, 5, b).h);
    EXPECT_EQ(1, InvBagMeasure(0x4000, 2, 5, b).h) << "no full row";
    const FrPoint first = InvBagCell(0x4000, 0, 5, b, 100);
    EXPECT_EQ(3 * 41 + 4, first.x);
    EXPECT_EQ(100, first.y) << "the partial row continues the previous bag's row";
    const FrPoint third = InvBagCell(0x4000, 2, 5, b, 100);
    EXPECT_EQ(4, third.x);
    EXPECT_EQ(50, third.y);
    const FrPoint plain = InvBagCell(0, 6, 5, 0, 156);
    EXPECT_EQ(41 + 4, plain.x);
    EXPECT_EQ(156 - 4 - 48 - 50, plain.y);
}

class InvBags : public InvFixture {
protected:
    void SetUp() override {
        InvFixture::SetUp();
        StartBags();
        Item(kWeapon, 2);
        Place(kWeapon, kBag0, 0);
        Item(kPlain, 11);
        Place(kPlain, kBag0, 1);
        Item(kUsable, 9, 1, 0x1000000);
        Place(kUsable, kBag0, 2);
        Item(kDye, 10, 1, 0x1000000);
        Place(kDye, kBag0, 3);
        Item(kBrokenKit, 29, 1, 0x1000000);
        Place(kBrokenKit, kBag0, 4);
        Item(kUseKit, 29, 1, 0x1000000, {Mod(0x25E, 7)});
        Place(kUseKit, kBag0, 5);
        Item(kStack, 11, 3);
        Place(kStack, kBag0, 6);
        Item(kLooseBag, 3);
        Place(kLooseBag, kBag0, 7);
        Sync();
    }
    HFrame Bag(u32 bag) {
        HFrame parent = Make(0, 800, ListenerProc, nullptr);
        HFrame b = 0;
        In([&] {
            b = FrCreate(parent, 0, bag, InvBagProc, bag, nullptr);
            FrSetRectAnchored(b, FrPoint{0, 0}, FrSize{211, 156});
            FrLayoutPass();
        });
        return b;
    }
    u32 Shown(HFrame bag, u32 p) { return Look(Child(bag, p + 2)).item; }
    void DoubleClick(HFrame bag, u32 p) { Mouse(Child(bag, p + 2), FR_MSG_MOUSE_DOWN, 5, 5, 1); }
};

TEST_F(InvBags, FollowsTheItemClientsNotices) {
    HFrame bag = Bag(0);
    ASSERT_NE(0u, Child(bag, 13)) << "one slot per position";
    EXPECT_EQ(0u, Child(bag, 14));
    EXPECT_EQ(kWeapon, Shown(bag, 0));
    EXPECT_EQ(0xA05u, Look(Child(bag, 2)).options);
    Item(110, 11);
    Place(110, kBag0, 11);
    Sync();
    EXPECT_EQ(110u, Shown(bag, 11));
    ServerSend(0x150, {kOwn, kPlain});
    Sync();
    EXPECT_EQ(0u, Shown(bag, 1));
    // A position the bag does not have is the item client's to refuse; the grid stays.
    TestLogCapture log;
    Item(111, 11);
    Place(111, kBag0, 40);
    Sync();
    EXPECT_TRUE(log.Contains("0x141 dropped"));
    // A notice of another inventory's bag, or of a position beyond the bag's, changes nothing.
    In([] {
        u32 other[4] = {kOwn + 1, kPlain, 0, 9};
        FrPostNotice(0x100000EB, other, nullptr);
        u32 beyond[4] = {ItCliGetInventoryAgent().value, kPlain, 0, 40};
        FrPostNotice(0x100000EB, beyond, nullptr);
    });
    EXPECT_EQ(0u, Shown(bag, 9));
    EXPECT_TRUE(log.Contains("position 40 of bag 0 (of 12) dropped"));
    // Items offered in a trade are dimmed.
    In([] {
        u32 item = kWeapon;
        FrPostNotice(0x10000101, &item, nullptr);
    });
    EXPECT_EQ(1u, Look(Child(bag, 2)).dimmed);
    // Resizing rebuilds the slots and tells the parent.
    g_heard.clear();
    ServerSend(0x14C, {kOwn, kBag0, 15});
    Sync();
    EXPECT_NE(0u, Child(bag, 16));
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(7u, g_heard.back().code);
    // Swapping or removing its bag closes the control.
    ServerSend(0x14F, {kOwn, 0, 1});
    Sync();
    EXPECT_FALSE(Valid(bag));
    HFrame other = Bag(0);  // now bag 0 is what bag 1 was
    ServerSend(0x151, {kOwn, kBag1});
    Sync();
    EXPECT_FALSE(Valid(other));
}

TEST_F(InvBags, DoubleClickEquipsUsesAndEquipsBags) {
    Record();
    HFrame bag = Bag(0);
    DoubleClick(bag, 0);
    EXPECT_EQ((std::vector<std::vector<u32>>{{kWeapon, kOwn}}), Posted(0x1000019C));
    g_equipAgent = 77;  // a listener names the hero whose equipment is shown
    DoubleClick(bag, 0);
    EXPECT_EQ((std::vector<std::vector<u32>>{{kWeapon, 77}}), Posted(0x1000019C));

    DoubleClick(bag, 2);
    EXPECT_EQ((std::vector<Request>{{0x84, {kUsable}}}), Requests({0x84}));
    DoubleClick(bag, 7);
    EXPECT_EQ((std::vector<Request>{{0x71, {kLooseBag, 0}}}), Requests({0x71})) << "any free bag";
    DoubleClick(bag, 1);  // nothing to do with a plain item
    EXPECT_TRUE(Requests({0x71, 0x84, 0x72}).empty());
}

TEST_F(InvBags, UsingAnItemStartsItsHeldDrag) {
    HFrame bag = Bag(0);
    // Items flagged usable are used by their type: a dye becomes a held drag of kind 12.
    DoubleClick(bag, 3);
    EXPECT_NE(0u, Look(Child(bag, 5)).options & INV_SLOT_LIFTED);
    EXPECT_EQ(IdName(91633), g_sounds.back());
    In([] { FrDragCancel(); });
    // A kit without a kit kind is server data the bag cannot use: logged, nothing sent.
    TestLogCapture log;
    DoubleClick(bag, 4);
    EXPECT_TRUE(log.Contains("without a kit kind"));
    EXPECT_EQ(0u, Look(Child(bag, 6)).options & INV_SLOT_LIFTED);
    DoubleClick(bag, 5);
    EXPECT_EQ((std::vector<Request>{{0x84, {kUseKit}}}), Requests({0x84})) << "kit kind 7 is used at once";
}

TEST_F(InvBags, DropsOnPositionsAskTheGameViewToMove) {
    Record();
    HFrame bag = Bag(1);
    EXPECT_EQ(3, DropOn(Child(bag, 4), 5, kStack, 4));
    EXPECT_EQ(3, DropOn(Child(bag, 5), 5, kPlain, 4));
    EXPECT_EQ((std::vector<std::vector<u32>>{{kStack, 1, 2, 1}, {kPlain, 1, 3, 0}}), Posted(0x1000019D))
        << "split only for a stack of two or more";
    In([&] {
        u32 words[2] = {kPlain, 0};
        FrSendMsg(bag, 70, words, nullptr);
    });
    EXPECT_EQ((std::vector<std::vector<u32>>{{kPlain, 1, 255, 0}}), Posted(0x1000019D));
}

}  // namespace
}  // namespace invtest
