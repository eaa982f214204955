// The element bag (the storage's materials): its entries from the item-type table, moves to
// an item's own element, the highlight of a drag, and the storage's material pane.
#include <gtest/gtest.h>

#include "Const/Const.h"
#include "Gm/Inv/InvFixture.h"

namespace invtest {
namespace {

constexpr u32 kMaterials = 6105, kElementMod = 0x250;

std::pair<float, float> Pair(FrSize s) { return {s.w, s.h}; }

class InvElement : public InvFixture {
protected:
    // Elements 0-6 have entries 0-6 (children 1-7); the others none. Bag 5 holds ten positions.
    void SetUp() override {
        InvFixture::SetUp();
        for (u32 e = 0; e < 41; e++) {
            const ConstItemTypeRec rec = {0, {e < 7 ? 0u : 2u, e}};
            ConstItemTestSetType(e, &rec);
        }
        StartBags();
        ServerSend(0x142, {kOwn, 5, 5, kMaterials, 10, 0});
        Item(400, 11, 250, 0, {Mod(kElementMod, 3)});
        Item(401, 11, 1);                            // no element
        Item(402, 11, 5, 0, {Mod(kElementMod, 8)});  // an element without an entry
        Item(403, 11, 2, 0, {Mod(kElementMod, 5)});
        Place(400, kMaterials, 3);
        Place(403, kBag0, 0);
        Sync();
        ASSERT_EQ(10u, OnGame([] { return ItCliGetBagSlotCount(5); }));
    }
    void TearDown() override {
        InvFixture::TearDown();
        for (u32 e = 0; e < 41; e++) ConstItemTestSetType(e, nullptr);
    }
    HFrame Bag(u32 style = 0) {
        const uintptr_t bag = 5;
        HFrame parent = Make(0, 801, ListenerProc, nullptr);
        HFrame b = 0;
        In([&] { b = FrCreate(parent, style, 3, InvElementBagProc, bag, nullptr); });
        return b;
    }
    FrSize Measure(HFrame f) {
        FrSize size{};
        In([&] {
            CtlMeasureMsg m{300, 300, &size};
            FrMsgSend(FrResolve(f), FR_MSG_MEASURE, &m, nullptr);
        });
        return size;
    }
};

TEST_F(InvElement, EntriesFollowTheTypeTableAndMeasureInRowsOfThree) {
    EXPECT_EQ((std::pair<float, float>{208, 4}), Pair(InvElementBagMeasure(0)));
    EXPECT_EQ((std::pair<float, float>{208, 24}), Pair(InvElementBagMeasure(3)));
    EXPECT_EQ((std::pair<float, float>{208, 64}), Pair(InvElementBagMeasure(7)));
    HFrame b = Bag();
    for (u32 id = 1; id <= 7; id++) EXPECT_EQ(id - 1, Look(Child(b, id)).candidate) << "entry " << id;
    EXPECT_EQ(0u, Child(b, 8)) << "positions 7-9 have elements without an entry";
    EXPECT_EQ((std::pair<float, float>{208, 64}), Pair(Measure(b)));
    EXPECT_EQ(400u, Look(Child(b, 4)).item) << "position 3 holds element 3";
    // An item arriving and leaving changes its entry only; another bag's notice does nothing.
    Place(401, kMaterials, 5);
    ServerSend(0x150, {kOwn, 400});
    Sync();
    EXPECT_EQ(401u, Look(Child(b, 6)).item);
    EXPECT_EQ(0u, Look(Child(b, 4)).item);
    Place(402, kBag0, 1);
    Sync();
    EXPECT_EQ(401u, Look(Child(b, 6)).item);
}

TEST_F(InvElement, ADragLightsItsElementsEntryAndMovesThere) {
    Record();
    HFrame b = Bag();
    struct Row {
        u32 kind, item;
        i32 accepted;
        u32 lit;  // the entry lit afterwards, 0 none
    };
    const Row rows[] = {
        {INV_DRAG_ITEM, 401, 0, 0},                              // no element: refused
        {INV_DRAG_ITEM, 402, 0, 0},                              // an element without an entry
        {INV_DRAG_BAG, 403, 0, 0},                               // not an item drag
        {INV_DRAG_ITEM, 403, 3, 6}, {INV_DRAG_ITEM, 400, 3, 4},  // another element moves the light
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.accepted, Drag(b, 40, r.kind, r.item)) << r.item;
        for (u32 id = 1; id <= 7; id++) EXPECT_EQ(id == r.lit ? 1u : 0u, Look(Child(b, id)).highlight) << r.item;
    }
    In([&] { FrMsgSend(FrResolve(b), 39, nullptr, nullptr); });
    EXPECT_EQ(0u, Look(Child(b, 4)).highlight) << "leaving clears the light";
    // A drop goes to the element's position, split only with the key and a stack.
    Drag(b, 40, INV_DRAG_ITEM, 403);
    Drag(b, 38, INV_DRAG_ITEM, 403, 3, 4);
    EXPECT_EQ(0u, Look(Child(b, 6)).highlight);
    Drag(b, 38, INV_DRAG_ITEM, 400, 3, 0);
    Sync();
    EXPECT_EQ((std::vector<std::vector<u32>>{{403, 5, 5, 1}, {400, 5, 3, 0}}), Posted(0x1000019D));
    // Request 70 takes the same road; an item without an element goes nowhere.
    In([&] {
        u32 words[2] = {401, 0};
        FrSendMsg(b, 70, words, nullptr);
    });
    Sync();
    EXPECT_TRUE(Posted(0x1000019D).empty());
}

// Bag notices rebuild the entries for the element bag's own bag only: compacting (E1) and
// resizing (E4) bag 5 add the entry a new element has, those of another bag nothing.
TEST_F(InvElement, BagNoticesRebuildItsOwnBagOnly) {
    HFrame b = Bag();
    ASSERT_EQ(0u, Child(b, 8));
    auto entryFor = [](u32 element, u32 entry) {
        const ConstItemTypeRec rec = {0, {0, entry}};
        ConstItemTestSetType(element, &rec);
    };
    entryFor(7, 7);
    for (u32 bag : {1u, 5u}) {
        In([bag] {
            u32 words[2] = {kOwn, bag};
            FrPostNotice(0x100000E1, words, nullptr);
        });
        EXPECT_EQ(bag == 5, Child(b, 8) != 0) << "compacted bag " << bag;
    }
    entryFor(10, 8);
    ServerSend(0x14C, {kOwn, kBag0, 15});
    Sync();
    EXPECT_EQ(0u, Child(b, 9)) << "another bag resized";
    ServerSend(0x14C, {kOwn, kMaterials, 12});
    Sync();
    EXPECT_NE(0u, Child(b, 9)) << "its bag resized: position 10 has an entry";
}

// An entry lifts its item as the bag slots do: from 3 units on, with its icon on the cursor.
TEST_F(InvElement, AnEntryLiftsItsItemIntoADrag) {
    HFrame b = Bag();
    HFrame entry = Child(b, 4);
    Mouse(entry, FR_MSG_MOUSE_DOWN, 10, 10);
    Mouse(entry, FR_MSG_MOUSE_MOVE, 10, 11);
    EXPECT_EQ(0u, Look(entry).state & INV_SLOT_LIFTED) << "under 3 units";
    Mouse(entry, FR_MSG_MOUSE_MOVE, 10, 13);
    EXPECT_NE(0u, Look(entry).state & INV_SLOT_LIFTED);
    EXPECT_TRUE(OnGame([] { return FrCursorDetachFrame() != 0; })) << "the icon on the cursor";
    In([] { FrDragCancel(); });
    EXPECT_EQ(0u, Look(entry).state & INV_SLOT_LIFTED);
}

TEST_F(InvElement, TheStorageShowsTheMaterialPaneAsTabFourteen) {
    ServerSend(0x142, {kOwn, 4, 7, 6107, 20, 0});
    Sync();
    In([] { PrSetNumber(20, 14); });
    const StorageOpenRecord record{0, 1, 0};
    HFrame w = Make(0x20, 36, InvAccountProc, &record);
    HFrame pages = Child(w, 0);
    ASSERT_NE(0u, pages);
    HFrame content = 0;
    i32 selected = -1;
    In([&] {
        FrSendMsg(pages, 74, (void*)(uintptr_t)14, &content);
        FrSendMsg(pages, 73, nullptr, &selected);
    });
    ASSERT_NE(0u, content);
    EXPECT_EQ(3u, Look(Child(content, 4)).candidate) << "the element bag of bag 5";
    EXPECT_EQ(400u, Look(Child(content, 4)).item);
    EXPECT_EQ(14, selected) << "preference 20 selects the material pane";
    EXPECT_EQ(0, Drag(content, 40, INV_DRAG_ITEM, 401)) << "no element";
    In([] { PrSetNumber(20, 0); });
}

}  // namespace
}  // namespace invtest
