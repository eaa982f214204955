// The queries the windows read items through: names and descriptions from the caches or
// built on request, modifier values with their defaults, equipment and upgrades, bags and
// references, the PvP rows, and the answers of queries asked of things that are not there.
#include "Const/Const.h"
#include "ItCli/ItCliTestHarness.h"

using namespace ittest;

namespace itcliquerytest {
namespace {

u32 W(u32 id, u32 mid, u32 lo) { return id << 20 | mid << 8 | lo; }
u32 Long(u32 id, u32 value) { return id << 20 | value; }

class ItCliQueries : public ItemFixture {
protected:
    void SetUp() override {
        ItemFixture::SetUp();
        StartLocal();
        MakeInventory();
    }
    void TearDown() override {
        for (u32 r : pvp_) ConstItemPvpTestSetUpgrade(r, nullptr);
        ItemFixture::TearDown();
    }
    std::string S(const CodedString* s) { return Render(s); }
    std::vector<u32> pvp_;
};

}  // namespace

TEST_F(ItCliQueries, NamesFromTheCachesOrBuiltOnRequest) {
    MakeItem(20, 5, 0x40000000, {W(0x210, 0, 4)}, 2);
    std::string name, desc;
    In([&] {
        // The cached name (built coloured for a full tip) answers flags 3 without a quantity.
        name = S(ItCliItemGetName(20, 3, 0));
        EXPECT_EQ(Str(ItCliGetCtx()->items.data[20]->name), Str(ItCliItemGetName(20, 3, 0)));
    });
    EXPECT_EQ("2367(c1={2357(n1=2,c1={40020})})", name);
    In([&] { name = S(ItCliItemGetName(20, 3, 5)); });
    EXPECT_EQ("2367(c1={2357(n1=5,c1={40020})})", name);
    In([&] { name = S(ItCliItemGetName(20, 0, 5)); });
    EXPECT_EQ("40020", name);
    // Flag 4 on an item without a custom name changes nothing; flag 0x10 adds the extra line
    // of items flagged 0x40000000.
    const CodedString *n1 = nullptr, *d1 = nullptr, *n2 = nullptr, *d2 = nullptr;
    In([&] {
        ItCliItemGetNameAndDesc(20, 0x2, 0, 0, &n1, &d1);
        name = S(n1);
        desc = S(d1);
        ItCliItemGetNameAndDesc(20, 0x6, 0, 0, &n2, &d2);
        EXPECT_EQ(name, S(n2));
        EXPECT_EQ(desc, S(d2));
    });
    EXPECT_EQ("2357(n1=2,c1={40020})", name);
    EXPECT_EQ("2436(c1={2372},n1=4)", desc);
    In([&] { desc = S(ItCliItemGetDescription(20, 0x12, 0)); });
    EXPECT_EQ("2436(c1={2372},n1=4)+2+77462", desc);
    In([&] { desc = S(ItCliItemGetDescription(20, 0xFF, 0)); });
    EXPECT_EQ("2364(c1={2436(c1={2372},n1=4)})+2+77462", desc);
    // A custom name adds its line to the description.
    Item(0x13D, {20, u"Old"});
    In([&] {
        ItCliItemGetTexts(20, 0xFF, 0, &n1, &d1);
        desc = S(d1);
    });
    EXPECT_EQ("2364(c1={2436(c1={2372},n1=4)})+2+2503(t1='Old')+2+77462", desc);
    // An item not yet complete has no name to read.
    Item(0x162, {21, 0x1000, 5, 0, 0, 0, 0, 0, 0});
    In([] { EXPECT_ED_ASSERT_IN(ItCliItemGetName(21, 3, 0), "ItCliApi"); });
    In([] { EXPECT_ED_ASSERT_IN(ItCliGetItemData(99), "ItCliApi"); });
}

TEST_F(ItCliQueries, ModifierValuesAndTheirDefaults) {
    MakeItem(20, 2, 0x10000000,
             {W(0x24B, 3, 0), Long(0x24E, 0x123), W(0x250, 7, 0), Long(0x256, 9), W(0x25E, 7, 0), Long(0x266, 11),
              Long(0x287, 12), Long(0x288, 13), W(0x25B, 5, 0), Long(0x276, 400)});
    MakeItem(21, 2);
    u32 out = 99;
    EXPECT_EQ(3u, Q([] { return ItCliItemGetProfession(20); }));
    EXPECT_EQ(0x123u, Q([&] { return ItCliItemGetColor(20, &out); }));
    EXPECT_EQ(0x123u, out);
    EXPECT_EQ(7u, Q([] { return ItCliItemGetElement(20); }));
    EXPECT_EQ(9u, Q([] { return ItCliItemGetMod256(20); }));
    EXPECT_EQ(7u, Q([] { return ItCliItemGetUsage(20); }));
    EXPECT_EQ(11u, Q([] { return ItCliItemGetMod266(20); }));
    EXPECT_EQ(12u, Q([] { return ItCliItemGetContentRow(20); }));
    EXPECT_EQ(13u, Q([] { return ItCliItemGetContentValue(20); }));
    // A weapon has no upgrade target whatever its words say; a PvP row of 340 or more is none.
    EXPECT_EQ(46u, Q([] { return ItCliUpgradeGetTargetGroup(20); }));
    EXPECT_EQ(0u, Q([] { return ItCliItemGetPvpRow(20); }));
    EXPECT_EQ(14u, Q([] { return ItCliItemGetProfession(21); }));
    EXPECT_EQ(14u, Q([&] { return ItCliItemGetColor(21, &out); }));
    EXPECT_EQ(0u, out);
    EXPECT_EQ(41u, Q([] { return ItCliItemGetElement(21); }));
    EXPECT_EQ(10u, Q([] { return ItCliItemGetUsage(21); }));
    EXPECT_EQ(33u, Q([] { return ItCliItemGetContentRow(21); }));
    // A PvP row counts only when its row of the table is in use.
    MakeItem(22, 2, 0x10000000, {Long(0x276, 5)});
    EXPECT_EQ(0u, Q([] { return ItCliItemGetPvpRow(22); }));
    ConstPvpUpgradeRec row = {};
    row.values[0] = 1;
    ConstItemPvpTestSetUpgrade(5, &row);
    pvp_.push_back(5);
    EXPECT_EQ(5u, Q([] { return ItCliItemGetPvpRow(22); }));
    MakeItem(23, 2, 0, {Long(0x276, 5)});
    EXPECT_EQ(0u, Q([] { return ItCliItemGetPvpRow(23); }));
}

TEST_F(ItCliQueries, ReferencesByTheirFlag) {
    MakeItem(20, 5);
    Item(0x164, {20, 555, 1, Name(9), 0});
    Item(0x162, {21, 0x1000, 5, 0, 0, 0, 0, ITEM_FLAG_REFERENCE_B, 0});
    Item(0x164, {21, 666, 1, Name(9), 0});
    u32 v = 1;
    EXPECT_TRUE(Q([&] { return ItCliItemGetReference(20, &v); }));
    EXPECT_EQ(555u, v);
    EXPECT_FALSE(Q([&] { return ItCliItemGetFlaggedReference(20, &v); }));
    EXPECT_EQ(0u, v);
    EXPECT_TRUE(Q([&] { return ItCliItemGetFlaggedReference(21, &v); }));
    EXPECT_EQ(666u, v);
    EXPECT_FALSE(Q([&] { return ItCliItemGetReference(99, &v); }));
    // The carried bags are searched bag by bag, slot by slot, from behind the item given.
    Item(0x162, {22, 0x1000, 5, 0, 0, 0, 0, 0, 0});
    Item(0x164, {22, 555, 1, Name(9), 0});
    Item(0x141, {7, 22, 710, 3});
    Item(0x141, {7, 20, 711, 0});
    EXPECT_EQ(22u, Q([] { return ItCliFindItemByReference(555, 0); }));
    EXPECT_EQ(20u, Q([] { return ItCliFindItemByReference(555, 22); }));
    EXPECT_EQ(0u, Q([] { return ItCliFindItemByReference(555, 20); }));
}

TEST_F(ItCliQueries, EquipmentUpgradesAndBags) {
    Item(0x142, {7, ITCLI_BAG_SINGLE_6, 0, 706, 4, 0});
    MakeItem(20, 2);  // a sword
    MakeItem(21, 0);  // type 0: no equipping
    MakeItem(40, 3);  // a bag item
    EXPECT_TRUE(Q([] { return ItCliItemCanEquip(20); }));
    EXPECT_FALSE(Q([] { return ItCliItemCanEquip(21); }));
    Item(0x141, {7, 20, 706, 0});
    EXPECT_FALSE(Q([] { return ItCliItemCanEquip(20); }));
    Item(0x14E, {7, 20, 710, 0});
    EXPECT_TRUE(Q([] { return ItCliItemCanEquip(20); }));
    EXPECT_EQ(1u, Q([] { return ItCliItemGetEquipSlotMask(20); }));
    EXPECT_EQ(9u, Q([] { return ItCliItemGetEquippedSlot(20); }));
    // A bag item lying in a bag, not in use: no bag of its own.
    Item(0x141, {7, 40, 710, 1});
    u32 place = 0, used = 5;
    In([&] { ItCliItemGetBagInfo(40, &place, &used); });
    EXPECT_EQ(ITCLI_PLACE_NONE, place);
    EXPECT_EQ(0u, used);
    EXPECT_EQ(0u, Q([] { return ItCliGetBagId(-1); }));
    EXPECT_EQ(0u, Q([] { return ItCliGetBagItem(4); }));
    EXPECT_EQ(0u, Q([] { return ItCliGetBagSlotCount(4); }));
    Array<u32> ids;
    EXPECT_EQ(4u, Q([&] { return ItCliInvGetBagItems(0, &ids); }));
    EXPECT_EQ((std::vector<u32>{20, 40, 0, 0}), std::vector<u32>(ids.data, ids.data + ids.count));
    EXPECT_EQ(0u, Q([&] { return ItCliInvGetBagItems(4, &ids); }));
    // Carried items, then the equipment, at most as many as asked.
    MakeItem(22, 16);
    Item(0x141, {7, 22, 701, 4});
    u32 list[8] = {}, count = 0;
    In([&] { ItCliListCarriedItems(ItCliInvId{7}, 8, list, &count); });
    EXPECT_EQ((std::vector<u32>{20, 40, 22}), std::vector<u32>(list, list + count));
    In([&] { ItCliListCarriedItems(ItCliInvId{7}, 2, list, &count); });
    EXPECT_EQ(2u, count);
    // An upgrade fits when its class, its type groups and its flags allow.
    Item(0x162, {30, 0x1000, 8, 0, 0, 0, 0, 0x10000, 0});
    Item(0x164, {30, 0, 1, Name(9), 1, W(0x25B, 38, 0)});
    EXPECT_TRUE(Q([] { return ItCliItemCanApplyUpgrade(20, 30); }));
    EXPECT_EQ(38u, Q([] { return ItCliUpgradeGetTargetGroup(30); }));
    Item(0x15E, {30, 3});
    EXPECT_FALSE(Q([] { return ItCliItemCanApplyUpgrade(20, 30); }));
    Item(0x15E, {20, 3});
    EXPECT_TRUE(Q([] { return ItCliItemCanApplyUpgrade(20, 30); }));
    EXPECT_FALSE(Q([] { return ItCliItemCanApplyUpgrade(22, 30); }));
    EXPECT_TRUE(Q([] { return ItCliIsValidWeaponSet(4); }));
    EXPECT_FALSE(Q([] { return ItCliIsValidWeaponSet(5); }));
    EXPECT_EQ(0u, Q([] { return ItCliItemGetOwnerAgent(99).value; }));
    EXPECT_EQ(7u, Q([] { return ItCliItemGetOwnerAgent(22).value; }));
}

TEST_F(ItCliQueries, PvpRowsGiveTextsAndRequirements) {
    const u32 words[3] = {W(1, 4, 2), W(0x210, 0, 6), W(0x279, 9, 11)};
    ConstPvpUpgradeRec row = {};
    row.values[0] = 1;
    row.values[1] = 61000;
    row.values[2] = 2;
    row.values[6] = 0x1 | 0x20;
    row.values[7] = 2;
    row.modifiers = words;
    ConstItemPvpTestSetUpgrade(7, &row);
    pvp_.push_back(7);
    u32 attribute = 0, level = 0;
    // Only the first two words: the id-1 word sets the outputs, no requirement word.
    EXPECT_FALSE(Q([&] { return ItCliPvpItemGetRequirement(7, &attribute, &level); }));
    EXPECT_EQ(4u, attribute);
    EXPECT_EQ(2u, level);
    row.values[7] = 3;
    ConstItemPvpTestSetUpgrade(7, &row);
    EXPECT_TRUE(Q([&] { return ItCliPvpItemGetRequirement(7, &attribute, &level); }));
    EXPECT_EQ(9u, attribute);
    EXPECT_EQ(11u, level);
    EXPECT_FALSE(Q([&] { return ItCliPvpItemGetRequirement(8, &attribute, &level); }));
    EXPECT_EQ(51u, attribute);
    EXPECT_EQ(0u, level);
    const CodedString *name = nullptr, *desc = nullptr;
    std::string n, d;
    In([&] {
        ItCliPvpItemGetTexts(7, 0x82, &name, &desc);
        n = S(name);
        d = S(desc);
    });
    // Item flag 0x1 is cleared, so no value line.
    EXPECT_EQ("61000", n);
    EXPECT_EQ("2436(c1={2372},n1=6)+2472(c1={2473(c1={" + std::to_string(ConstAttribGetNameId(4)) + "},n1=2)})", d);
    // An upgrade row with the window's own words: named as an upgrade of type 8.
    const u32 upgradeWords[1] = {W(0x25B, 2, 0)};
    In([&] {
        ItCliPvpUpgradeGetTexts(3, 0x40, 1, upgradeWords, &name, &desc);
        d = S(desc);
    });
    EXPECT_EQ("2454+2+37404(c1={37285})", d);
    EXPECT_EQ("2498(n1=5)", Q([] { return Render(ItCliFormatMoney(5, 0)); }));
    EXPECT_EQ(37285u, ItemTypeGetNameId(2));
}

}  // namespace itcliquerytest
