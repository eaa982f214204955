// Inventories, bags and equipment through the item messages: the notices the equipment doll,
// the weapon bar and the bag windows hear, in their order, for two-handed weapons, the held
// item, weapon sets, storage moves and bag swaps; and the records that stay sound when the
// server replaces, shrinks or drops what holds them.
#include "ItCli/ItCliTestHarness.h"
#include "Support/TestLog.h"

using namespace ittest;

namespace {

const u32 EB = ITCLI_NOTICE_ITEM_PLACED, EC = ITCLI_NOTICE_ITEM_EQUIPPED, ED = ITCLI_NOTICE_SET_MASK,
          EE = ITCLI_NOTICE_ITEM_TAKEN, EF = ITCLI_NOTICE_ITEM_UNEQUIPPED, E8 = ITCLI_NOTICE_WEAPON_SET;

// Agent 7's bags (MakeInventory): equipment 701, carried 710 (place 0) and 711 (place 1).
const u32 EQUIP = 701, BAG0 = 710, BAG1 = 711;

class ItCliInventories : public ItemFixture {
protected:
    void SetUp() override {
        ItemFixture::SetUp();
        StartLocal();
        MakeInventory();
    }
    // An item placed in a bag slot of agent 7.
    void Place(u32 item, u32 bag, u32 slot) { Item(0x141, {7, item, bag, slot}); }
    u32 Query(std::function<u32()> f) {
        u32 v = 0;
        In([&] { v = f(); });
        return v;
    }
};

}  // namespace

TEST_F(ItCliInventories, TwoHandedWeaponHidesTheOffHandAndJoinsTheActiveSet) {
    MakeItem(20, 2, ITEM_FLAG_TWO_HANDED);
    MakeItem(21, 12);
    Place(21, EQUIP, 1);
    g_seen.clear();
    Place(20, EQUIP, 0);
    EXPECT_EQ((std::vector<N>{{EC, {7, 20, 0, 1}}, {EC, {7, 21, 1, 0}}, {ED, {7, 20, 1}}, {E8, {7, 0}}}),
              ItemNotices());
    u32 visible = 9;
    EXPECT_EQ(21u, Query([&] { return ItCliGetEquippedItem(ItCliInvId{7}, 1, &visible); }));
    EXPECT_EQ(0u, visible);
    // The weapon set reports the two-handed weapon alone.
    ItCliWeaponPair set = {};
    In([&] { ItCliGetWeaponSet(0, &set); });
    EXPECT_EQ(20u, set.weapon);
    EXPECT_EQ(0u, set.offHand);

    g_seen.clear();
    Item(0x150, {7, 20});
    EXPECT_EQ(
        (std::vector<N>{
            {EF, {7, 20, 0}}, {EC, {7, 21, 1, 1}}, {EE, {7, 20, ITCLI_PLACE_NONE, 0}}, {ED, {7, 20, 0}}, {E8, {7, 0}}}),
        ItemNotices());
    EXPECT_EQ(0u, Query([] { return ItCliItemGetWeaponSets(20); }));
}

TEST_F(ItCliInventories, HeldItemHidesTheWeaponSlotsAndShowsInSlotZero) {
    MakeItem(20, 2);
    MakeItem(21, 12);
    MakeItem(30, 6);
    Place(20, EQUIP, 0);
    Place(21, EQUIP, 1);
    g_seen.clear();
    Item(0x154, {7, 30});
    EXPECT_EQ((std::vector<N>{{EC, {7, 20, 0, 0}}, {EC, {7, 30, 0, 1}}, {EC, {7, 21, 1, 0}}}), ItemNotices());
    g_seen.clear();
    Item(0x154, {7, 0});
    EXPECT_EQ((std::vector<N>{{EC, {7, 20, 0, 1}}, {EC, {7, 21, 1, 1}}}), ItemNotices());
    // An id not in use holds nothing either.
    g_seen.clear();
    Item(0x154, {7, 999});
    EXPECT_EQ((std::vector<N>{{EC, {7, 20, 0, 1}}, {EC, {7, 21, 1, 1}}}), ItemNotices());
}

TEST_F(ItCliInventories, StorageMoveDropsTheItemFromItsWeaponSets) {
    Item(0x142, {7, ITCLI_BAG_STORAGE, 7, 708, 10, 0});
    MakeItem(20, 2);
    Place(20, BAG0, 2);
    Item(0x14A, {7, 0, 20, 0});
    Item(0x14A, {7, 2, 20, 0});
    EXPECT_EQ(5u, Query([] { return ItCliItemGetWeaponSets(20); }));
    g_seen.clear();
    Item(0x14E, {7, 20, 708, 0});
    EXPECT_EQ(
        (std::vector<N>{
            {EE, {7, 20, 0, 2}}, {EB, {7, 20, 7, 0}}, {ED, {7, 20, 4}}, {E8, {7, 0}}, {ED, {7, 20, 0}}, {E8, {7, 2}}}),
        ItemNotices());
    EXPECT_EQ(0u, Query([] { return ItCliItemGetWeaponSets(20); }));
    EXPECT_EQ(1u, Query([] { return ItCliGetStorageBagCount(); }));
}

TEST_F(ItCliInventories, ForeignInventoryReportsSlotsButKeepsNoWeaponSets) {
    MakeInventory(9, 1);
    MakeItem(20, 2);
    g_seen.clear();
    Item(0x141, {9, 20, 901, 0});
    Item(0x14A, {9, 1, 20, 0});
    Item(0x14B, {9, 2});
    EXPECT_EQ((std::vector<N>{{EC, {9, 20, 0, 1}}}), ItemNotices());
    // The player's inventory is still agent 7's.
    EXPECT_EQ(7u, Query([] { return ItCliGetInventoryAgent().value; }));
}

TEST_F(ItCliInventories, CarriedBagsSwapCompactResizeAndDetach) {
    MakeItem(20, 5);
    MakeItem(21, 5);
    Place(20, BAG1, 3);
    Place(21, BAG1, 1);
    // Place 3 has no bag: bag 711 moves there and place 1 empties.
    g_seen.clear();
    Item(0x14F, {7, 1, 3});
    EXPECT_EQ((std::vector<N>{{ITCLI_NOTICE_BAGS_SWAPPED, {7, 1, 3}}}), ItemNotices());
    EXPECT_EQ(0u, Query([] { return ItCliGetBagId(1); }));
    EXPECT_EQ(BAG1, Query([] { return ItCliGetBagId(3); }));
    EXPECT_EQ(3u, Query([] { return ItCliItemGetBagIndex(20); }));
    // The same place twice: nothing.
    g_seen.clear();
    Item(0x14F, {7, 2, 2});
    EXPECT_TRUE(ItemNotices().empty());
    // Compacting keeps the order and moves the slots down.
    Item(0x146, {7, BAG1});
    EXPECT_EQ((std::vector<N>{{ITCLI_NOTICE_BAG_COMPACTED, {7, 3}}}), ItemNotices());
    EXPECT_EQ(0u, Query([] { return ItCliItemGetSlot(21); }));
    EXPECT_EQ(1u, Query([] { return ItCliItemGetSlot(20); }));
    // Detaching reports each item taken out, then the bag.
    g_seen.clear();
    Item(0x151, {7, BAG1});
    EXPECT_EQ((std::vector<N>{{EE, {7, 21, 3, 0}}, {EE, {7, 20, 3, 1}}, {ITCLI_NOTICE_BAG_DETACHED, {7, 3}}}),
              ItemNotices());
    EXPECT_FALSE(Query([] { return (u32)ItCliItemIsPlaced(20); }));
    EXPECT_EQ(0u, Query([] { return ItCliGetBagId(3); }));
}

TEST_F(ItCliInventories, AttachingABagThatHoldsItemsReportsTheBagFirst) {
    MakeItem(20, 5);
    MakeItem(21, 5);
    Place(20, BAG1, 2);
    Place(21, BAG1, 0);
    Item(0x151, {7, BAG1});
    g_seen.clear();
    In([] {
        ItCliCtx* c = ItCliGetCtx();
        ItCliInvAttachBag(ItCliInvFind(c, 7), ItCliBagFind(&c->bags, BAG1));
    });
    EXPECT_EQ((std::vector<N>{{ITCLI_NOTICE_BAG_ATTACHED, {7, 1, 0}}, {EB, {7, 21, 1, 0}}, {EB, {7, 20, 1, 2}}}),
              ItemNotices());
    EXPECT_TRUE(Query([] { return (u32)ItCliItemIsPlaced(20); }));
}

TEST_F(ItCliInventories, BagItemsGoIntoUseAndBack) {
    MakeItem(40, 3);
    Place(40, BAG0, 0);
    g_seen.clear();
    // Bag item 40 goes into use at place 2 as bag 712 of 5 slots.
    Item(0x149, {7, 2, 712, 5, 40});
    EXPECT_EQ((std::vector<N>{{EE, {7, 40, 0, 0}}, {ITCLI_NOTICE_BAG_ATTACHED, {7, 2, 40}}}), ItemNotices());
    u32 place = 0, used = 9;
    In([&] { ItCliItemGetBagInfo(40, &place, &used); });
    EXPECT_EQ(2u, place);
    EXPECT_EQ(0u, used);
    EXPECT_EQ(40u, Query([] { return ItCliGetBagItem(2); }));
    EXPECT_EQ(7u, Query([] { return ItCliItemGetOwnerAgent(40).value; }));
    // And back out of use into slot 3 of bag 710.
    MakeItem(41, 5);
    Place(41, 712, 4);
    g_seen.clear();
    Item(0x157, {7, 40, BAG0, 3});
    EXPECT_EQ((std::vector<N>{{EE, {7, 41, 2, 4}}, {ITCLI_NOTICE_BAG_DETACHED, {7, 2}}, {EB, {7, 40, 0, 3}}}),
              ItemNotices());
    In([&] { ItCliItemGetBagInfo(40, &place, &used); });
    EXPECT_EQ(ITCLI_PLACE_NONE, place);
    EXPECT_EQ(0u, Query([] { return ItCliGetBagItem(2); }));
}

TEST_F(ItCliInventories, GoldAndStorageGold) {
    g_seen.clear();
    Item(0x143, {7, 1000});
    Item(0x152, {7, 250});
    Item(0x144, {7, 40});
    Item(0x153, {7, 15});
    EXPECT_EQ((std::vector<N>{{ITCLI_NOTICE_GOLD, {7, 1000}},
                              {ITCLI_NOTICE_GOLD, {7, 750}},
                              {ITCLI_NOTICE_STORAGE_GOLD, {7, 40}},
                              {ITCLI_NOTICE_STORAGE_GOLD, {7, 25}}}),
              ItemNotices());
    EXPECT_EQ(750u, Query([] { return ItCliGetGoldCharacter(); }));
    EXPECT_EQ(25u, Query([] { return ItCliGetGoldStorage(); }));
}

TEST_F(ItCliInventories, ActiveSetAndSwappedItems) {
    MakeItem(20, 2);
    MakeItem(21, 5);
    Place(20, EQUIP, 0);
    Place(21, BAG0, 1);
    g_seen.clear();
    Item(0x14B, {7, 2});
    Item(0x14B, {7, 2});  // unchanged: nothing
    EXPECT_EQ((std::vector<N>{{ITCLI_NOTICE_ACTIVE_SET, {7, 2}}}), ItemNotices());
    EXPECT_EQ(2u, Query([] { return ItCliGetActiveWeaponSet(); }));
    // Swapping the weapon and a carried item: both out, then each into the other's slot.
    g_seen.clear();
    Item(0x155, {7, 20, 21});
    EXPECT_EQ((std::vector<u32>{EF, EE, E8, EE, EB, EC, ED, E8}), [&] {
        std::vector<u32> codes;
        for (const N& n : ItemNotices()) codes.push_back(n.code);
        return codes;
    }());
    EXPECT_EQ(0u, Query([] { return ItCliItemGetBagIndex(20); }));
    EXPECT_EQ(0u, Query([] { return ItCliItemGetEquippedSlot(21); }));
}

TEST_F(ItCliInventories, EquipmentTemplateAfterItsRequest) {
    TestLogCapture log;
    // Without a request the block does not exist and the message is ignored.
    Item(0x160, {7, 1, 2, 17, 1, 5, 0, 0, 9});
    EXPECT_FALSE(Query([] { return (u32)ItCliHasEquipTemplate(ItCliInvId{7}); }));
    // The request makes the block (its message, without a game connection here, is logged).
    In([] { ItCliRequestEquipTemplate(ItCliInvId{7}); });
    EXPECT_FALSE(Query([] { return (u32)ItCliHasEquipTemplate(ItCliInvId{7}); }));
    g_seen.clear();
    // Two entries; the second names two upgrades.
    Item(0x160, {7, 2, 2, 17, 1, 5, 0, 0, 9, 4, 30, 2, 100, 200, 0, 3});
    EXPECT_EQ((std::vector<N>{{ITCLI_NOTICE_TEMPLATE, {7}}}), ItemNotices());
    u32 block[50] = {};
    EXPECT_TRUE(Query([&] { return (u32)ItCliGetEquipTemplate(ItCliInvId{7}, block); }));
    std::vector<u32> want = {2, 2, 17, 1, 5, 0, 0, 9, 4, 30, 2, 100, 200, 0, 3};
    EXPECT_EQ(want, std::vector<u32>(block, block + want.size()));
}

TEST_F(ItCliInventories, RecordsStaySoundWhenTheirHoldersGo) {
    TestLogCapture log;
    MakeItem(20, 5);
    MakeItem(21, 5);
    MakeItem(22, 2);
    Place(20, BAG0, 0);
    Place(21, BAG0, 3);
    Item(0x14A, {7, 1, 22, 0});
    Item(0x154, {7, 22});
    // A replaced record is taken out of its slot, its weapon set and the held item first.
    Item(0x163, {20, 0x1000, 5, 0, 0, 0, 0, 0, 0});
    Item(0x163, {22, 0x1000, 2, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(1u, Query([] { return ItCliGetBagUsedCount(0); }));
    EXPECT_FALSE(Query([] { return (u32)ItCliItemIsPlaced(20); }));
    ItCliWeaponPair set = {};
    In([&] { ItCliGetWeaponSet(1, &set); });
    EXPECT_EQ(0u, set.weapon);
    Place(20, BAG0, 0);
    EXPECT_EQ(2u, Query([] { return ItCliGetBagUsedCount(0); }));
    // A bag resized below an item's slot lets the item go.
    Item(0x14C, {7, BAG0, 2});
    EXPECT_FALSE(Query([] { return (u32)ItCliItemIsPlaced(21); }));
    EXPECT_EQ(ITCLI_PLACE_NONE, Query([] { return ItCliItemGetBagIndex(21); }));
    EXPECT_EQ(1u, Query([] { return ItCliGetBagUsedCount(0); }));
    Place(21, BAG1, 0);
    EXPECT_EQ(1u, Query([] { return ItCliItemGetBagIndex(21); }));
    // A bag made again under its id while it sits in the row: the old one leaves it first.
    g_seen.clear();
    Item(0x142, {7, ITCLI_BAG_CARRIED, 1, BAG1, 6, 0});
    EXPECT_EQ((std::vector<N>{
                  {EE, {7, 21, 1, 0}}, {ITCLI_NOTICE_BAG_DETACHED, {7, 1}}, {ITCLI_NOTICE_BAG_ATTACHED, {7, 1, 0}}}),
              ItemNotices());
    EXPECT_EQ(6u, Query([] { return ItCliGetBagSlotCount(1); }));
    // Removing the inventory releases its equipment bag with its row, and a destroyed
    // item leaves no bag behind.
    Place(22, EQUIP, 0);
    Item(0x161, {0, 20});
    Item(0x145, {7});
    EXPECT_FALSE(Query([] { return (u32)ItCliHasPlayerInventory(); }));
    EXPECT_FALSE(Query([] { return (u32)ItCliItemIsPlaced(22); }));
    // With no inventory no gold is known: a window that asks (the guild's invitation, a
    // merchant) reads none.
    EXPECT_EQ(0u, Query([] { return ItCliGetGoldCharacter(); }));
    EXPECT_EQ(0u, Query([] { return ItCliGetGoldStorage(); }));
    log.Clear();
    Item(0x141, {7, 22, EQUIP, 0});
    EXPECT_TRUE(log.Contains("0x141 dropped")) << "no inventory, item or bag";
}

// The server removes an inventory whose items its windows show: each item leaves its place
// with the notices of a take-out (the equipment's and the weapon set's too), each carried bag
// leaves the row, and the items stay in use. Afterwards every query over the inventory, and
// every request that needs it, answers as for an inventory without bags.
TEST_F(ItCliInventories, ARemovedInventoryTellsEachItemLeavingThenAnswersAsEmpty) {
    TestLogCapture log;
    MakeItem(20, 5, 0, {}, 1);
    MakeItem(21, 2);
    MakeItem(22, 5);
    Item(0x142, {7, ITCLI_BAG_STORAGE, 8, 780, 2, 0});
    Place(20, BAG0, 1);
    Place(21, EQUIP, 0);
    Place(22, 780, 1);
    In([] { ItCliRequestEquipTemplate(ItCliInvId{7}); });
    Item(0x160, {7, 1, 2, 17, 1, 5, 0, 0, 9});
    g_seen.clear();
    Item(0x145, {7});
    EXPECT_EQ((std::vector<N>{{EE, {7, 20, 0, 1}},
                              {EE, {7, 22, 8, 1}},
                              {EF, {7, 21, 0}},
                              {EE, {7, 21, ITCLI_PLACE_NONE, 0}},
                              {ED, {7, 21, 0}},
                              {E8, {7, 0}},
                              {ITCLI_NOTICE_BAG_DETACHED, {7, 0}},
                              {ITCLI_NOTICE_BAG_DETACHED, {7, 1}}}),
              ItemNotices());
    for (u32 item : {20u, 21u, 22u}) {
        EXPECT_TRUE(Query([&] { return (u32)ItCliItemExists(item); })) << item;
        EXPECT_FALSE(Query([&] { return (u32)ItCliItemIsPlaced(item); })) << item;
        EXPECT_EQ(ITCLI_PLACE_NONE, Query([&] { return ItCliItemGetBagIndex(item); })) << item;
    }
    // The queries of a window that still shows it.
    EXPECT_FALSE(Query([] { return (u32)ItCliHasPlayerInventory(); }));
    EXPECT_EQ(0u, Query([] { return ItCliGetInventoryAgent().value; }));
    for (u32 place : {0u, 1u, 8u}) {
        EXPECT_EQ(0u, Query([&] { return ItCliGetBagId((i32)place); })) << place;
        EXPECT_EQ(0u, Query([&] { return ItCliGetBagSlotCount(place); })) << place;
        EXPECT_EQ(0u, Query([&] { return ItCliGetBagUsedCount(place); })) << place;
        EXPECT_EQ(0u, Query([&] { return ItCliGetBagItem(place); })) << place;
        EXPECT_EQ(0u, Query([&] {
                      Array<u32> ids;
                      ids.Construct();
                      const u32 n = ItCliInvGetBagItems(place, &ids);
                      ids.FreeStorage();
                      return n;
                  }))
            << place;
    }
    EXPECT_EQ(0u, Query([] { return ItCliGetStorageBagCount(); }));
    EXPECT_EQ(0u, Query([] { return ItCliFindItemByReference(0, 0); }));
    u32 visible = 9;
    EXPECT_EQ(0u, Query([&] { return ItCliGetEquippedItem(ItCliInvId{7}, 0, &visible); }));
    EXPECT_EQ(0u, visible);
    ItCliWeaponPair set = {99, 99};
    In([&] { ItCliGetWeaponSet(0, &set); });
    EXPECT_EQ(0u, set.weapon + set.offHand);
    u32 ids[4] = {}, count = 9;
    In([&] { ItCliListCarriedItems(ItCliInvId{7}, 4, ids, &count); });
    EXPECT_EQ(0u, count);
    u32 block[50] = {1};
    EXPECT_FALSE(Query([&] { return (u32)ItCliGetEquipTemplate(ItCliInvId{7}, block); }));
    EXPECT_EQ(0u, block[0]);
    // The requests that need it send nothing and say why (no game connection here: a request
    // that went out would be logged as unsent too, so the log names the reason).
    log.Clear();
    bool moved = true;
    In([&] {
        moved = ItCliMoveItem(20, 0, 0) || ItCliMoveItemPart(20, 1, 0, 0) || ItCliSendBagSix(6) ||
                ItCliSwapBags(0, 1);
        ItCliItemActionTo(20, 1, -1, 0);
        ItCliMoveBagItem(20, 0, 0);
        ItCliRequestEquipTemplate(ItCliInvId{7});
        ItCliViewItemRequest(ItCliInvId{7}, 20);
        ItCliApplyItemForAgent(20, ItCliInvId{7}, 22);
        const u32 none[1] = {0};
        ItCliPvpItemCreate(ItCliInvId{7}, 1, 0, none, 0, 0, 0);
    });
    EXPECT_FALSE(moved);
    EXPECT_EQ(5u, log.Count("no player inventory is held"));
    EXPECT_EQ(4u, log.Count("inventory 7 is not held"));
    EXPECT_EQ(1u, log.Count("item 20 is no bag item"));
}
