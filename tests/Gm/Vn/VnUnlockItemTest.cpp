// The item unlock page: the category buttons and their requests, the groups of a list, the
// costs and the unlocked look, a replaced item, the records the server should not have sent.
#include <gtest/gtest.h>

#include "Gm/Vn/VnUnlockFixture.h"
#include "Support/TestLog.h"

namespace vntest {
namespace vnunlockitemtest {
namespace {

// Drives the item unlock page, kind 15, with described items and lists of their ids, and checks
// the grouping, the cost text, the button and the requests that result. An item has to be
// described through Unlockable before List names it, because the page takes its type, category,
// cost and profession from that description and drops ids it cannot use. The page holds a list of
// groups, and each group holds its own list of entries, so the helpers descend from Groups to
// GroupList to an entry. Points and account features then decide whether the selected item can be
// bought.
enum : u32 { kUnlock = 1, kResult = 3, kDetail = 4, kList = 5, kCost = 7 };

class VnUnlockItem : public VnUnlock {
protected:
    std::u16string Name(u32 item) {
        std::u16string name;
        In([&] {
            // The characters are copied while on the game's side, so the caller gets a string of
            // its own.
            const CodedString* t = TextFromId(40000 + item);
            name.assign(t, t + StrLenW(t));
        });
        return name;
    }
    // An unlock item (type 8) of a category with its cost and profession (11 none).
    void Unlockable(u32 item, u32 category, u32 cost, u32 profession = 11, u32 type = 8) {
        // The first message creates the item with its type; the second adds the name and three
        // modifier words, which is what the 3u before them counts.
        ServerSend(0x162, {item, 0x1000, type, 0, 0, 0, 0, 0, 1});
        // Each modifier has its identifier from bit 20 up. Category and profession sit 8 bits up,
        // the cost at bit 0: category 27 gives 0x25B01B00 and cost 500 gives 0x266001F4. A cost
        // must stay below 1 << 20 or it runs into the identifier. The temporary name lives until
        // the whole call ends, so its c_str() stays valid throughout.
        ServerSend(0x164, {item, 0, 1, Name(item).c_str(), 3u, 603u << 20 | category << 8, 614u << 20 | cost,
                           587u << 20 | profession << 8, 0u});
    }
    // An item's name as the item client builds it with name flags.
    std::string Built(u32 item, u32 flags) {
        std::string out;
        In([&] {
            const CodedString *name = nullptr, *desc = nullptr;
            ItCliItemGetNameAndDesc(item, flags, 0, 0, &name, &desc);
            out = name ? Describe(name) : "";
        });
        return out;
    }
    void List(std::initializer_list<u32> items) {
        // The ids go first and the second message then names the page they are for, 15.
        ServerSend(0xE1, {0u, V::Bytes(Words(items))});
        ServerSend(0x85, {15u});
    }
    HFrame Groups(HFrame page) {
        return OnGame([&] { return VnListOf(page, kList); });
    }
    // In a group, child 0 is the header, where there is one, and child 1 the list of its items.
    HFrame GroupList(HFrame page, u32 key) { return Child(Child(Groups(page), key), 1); }
    // The ids of a list's items in their order.
    std::vector<u32> Order(HFrame list) {
        std::vector<u32> out;
        In([&] {
            u32 id = 0;
            HFrame at = 0;
            // Mode 2 finds the first item and mode 0 the one after the given id; the walk ends
            // when no frame comes back.
            CtlFrameListFindItem(list, 2, 0, &at, &id);
            while (at) {
                out.push_back(id);
                CtlFrameListFindItem(list, 0, id, &at, &id);
            }
        });
        return out;
    }
    void Select(HFrame list, u32 id) {
        In([&] { FrSendMsg(list, 88, (void*)(uintptr_t)id, nullptr); });
    }
};

TEST_F(VnUnlockItem, TheCategoryButtonsAskForTheirListsAndNameTheirItemTypes) {
    HFrame page = Open(15);
    const u32 categories[12] = {0, 27, 2, 15, 5, 26, 32, 35, 36, 12, 22, 40};
    // The twelve buttons are children 9 to 20; message 81 reads a button's category and 72 its
    // checked state.
    for (u32 i = 0; i < 12; i++) {
        EXPECT_EQ(categories[i], Msg(Child(page, 9 + i), 81)) << "button " << 9 + i;
        EXPECT_EQ(i == 0, Msg(Child(page, 9 + i), 72) != 0) << "category 0 is checked: button " << 9 + i;
    }
    EXPECT_TRUE(Asked().empty());
    Notify(Child(page, 10), 7);
    Notify(Child(page, 20), 7);
    // The page kind is in the top byte and the category in the low bits: children 10 and 20 carry
    // 27 (0x1B) and 40 (0x28).
    EXPECT_EQ((std::vector<u32>{0x0F00001B, 0x0F000028}), Asked());
    // {category, first name, second name, first icon cell}
    const u32 rows[][4] = {{0, 8629, 53717, 0},         {27, 8628, 8640, 2},         {12, 39659, 39661, 20},
                           {22, VN_NO_TEXT, 39660, 22}, {40, 39906, VN_NO_TEXT, 18}, {36, 39536, 39540, 16}};
    for (const auto& row : rows) {
        u32 first = 0, second = 0;
        VnUnlockCategoryNames(row[0], &first, &second);
        EXPECT_EQ(row[1], first) << row[0];
        EXPECT_EQ(row[2], second) << row[0];
        EXPECT_EQ(row[3], VnUnlockCategoryCell(row[0])) << row[0];
    }
}

TEST_F(VnUnlockItem, CategoryZeroGroupsByProfessionAndOtherCategoriesShowOneGroup) {
    HFrame page = Open(15);
    // Sent ahead of the list, because the own profession decides which groups start open.
    ServerSend(0xB8, {kOwn, 1, 0, 0});  // the own character's professions
    Unlockable(700, 0, 1000, 3);
    Unlockable(701, 0, 1000, 1);  // the own profession
    Unlockable(702, 0, 1000, 11);
    Unlockable(703, 0, 1000, 0);
    List({700, 701, 702, 703});
    // Four items make three groups: profession 11 (none) and profession 0 share key 0.
    EXPECT_EQ((std::vector<u32>{3, 1, 0}), Order(Groups(page)));
    for (u32 key : {3u, 1u, 0u}) EXPECT_NE(0u, Child(Child(Groups(page), key), 0)) << "a header: group " << key;
    EXPECT_FALSE(Shown(GroupList(page, 3))) << "another profession starts collapsed";
    EXPECT_TRUE(Shown(GroupList(page, 1))) << "the own profession";
    EXPECT_TRUE(Shown(GroupList(page, 0))) << "no profession";
    EXPECT_EQ((std::vector<u32>{702, 703}), Order(GroupList(page, 0)));

    Unlockable(710, 27, 500);
    Unlockable(711, 27, 500, 3);
    // The new list replaces the old groups, and item 711 lands in group 0 despite its profession
    // 3, since only category 0 splits by profession.
    List({710, 711});
    EXPECT_EQ(std::vector<u32>{0}, Order(Groups(page)));
    EXPECT_EQ(0u, Child(Child(Groups(page), 0), 0)) << "no header";
    EXPECT_TRUE(Shown(GroupList(page, 0)));
    EXPECT_EQ((std::vector<u32>{710, 711}), Order(GroupList(page, 0)));
}

TEST_F(VnUnlockItem, CostsDecideTheButtonAndAnUnlockedItemShowsItsTag) {
    Points(400);
    HFrame page = Open(15);
    // A cost of 0 marks an item as already unlocked.
    Unlockable(720, 27, 0);
    Unlockable(721, 27, 500);
    Unlockable(722, 0, 700, 1);
    List({720, 721});
    HFrame list = GroupList(page, 0), unlock = Child(page, kUnlock), cost = Child(page, kCost);
    EXPECT_TRUE(Shown(Child(Child(list, 720), 4))) << "the tag of an unlocked item";
    EXPECT_FALSE(Shown(Child(Child(list, 721), 4)));
    // An unlocked item's name goes without the colour (name flag 1) that the others keep.
    ASSERT_NE(Built(720, 0x4C), Built(720, 0x4D));
    // The two builds were just shown to differ, so these comparisons can tell a coloured name from
    // a plain one.
    EXPECT_EQ(Built(720, 0x4C), Text(Child(Child(list, 720), VN_ITEM_NAME)));
    EXPECT_EQ(Built(721, 0x4D), Text(Child(Child(list, 721), VN_ITEM_NAME)));
    Select(list, 720);
    EXPECT_EQ(720u, Msg(Child(page, kDetail), 74));
    EXPECT_EQ(Built(720, 0x4C), Text(Child(Child(page, kDetail), VN_ITEM_NAME))) << "the detail entry's name too";
    EXPECT_TRUE(Shown(Child(page, kDetail)));
    EXPECT_FALSE(Shown(cost));
    EXPECT_FALSE(Enabled(unlock));
    Select(list, 721);
    Resize(440, 240);
    EXPECT_FALSE(Shown(Child(page, kDetail))) << "no room for the detail entry";
    Resize(440, 700);
    EXPECT_TRUE(Shown(Child(page, kDetail))) << "room again";
    EXPECT_TRUE(Shown(cost));
    EXPECT_EQ(0u, Text(Child(cost, 0)).rfind("1075{1:500}", 0)) << Text(Child(cost, 0));
    EXPECT_FALSE(Enabled(unlock)) << "400 points for 500";
    EXPECT_EQ(0xFFFC423Bu, Colour(Child(cost, 0)));
    Points(600);
    ASSERT_TRUE(Enabled(unlock));
    Press(unlock);
    // Buying goes out as its own request, 0x53, and not as the 0x41 word that asks for a
    // category's list.
    const std::vector<Request> sent = Requests({0x53});
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(15u, sent[0].fields[0]);
    EXPECT_EQ(0u, sent[0].fields[1]) << "no gold";
    EXPECT_FALSE(Enabled(unlock));
    Post(VN_NOTICE_RESULT, {15, 3});
    EXPECT_NE(0u, Child(page, kResult)) << "the refusal's box";
    EXPECT_TRUE(Enabled(unlock));
    // A second purchase, this time accepted. The sound list then holds exactly one entry, so the
    // refusal before it played nothing.
    Press(unlock);
    ServerSend(0xCD, {15});
    EXPECT_EQ(std::vector<std::u16string>{IdName(VN_SOUND_BUY)}, g_sounds);
    // Item 721 is still selected at 500 and the balance still reads 600, as no new stats or
    // description came with the answer.
    EXPECT_TRUE(Enabled(unlock));

    // Category 0 items cost kind 0: feature 5 (kind 0) makes them free.
    Points(0);
    List({722});
    Select(GroupList(page, 1), 722);
    EXPECT_FALSE(Enabled(unlock));
    // The balance stays 0 against a cost of 700, so the feature alone enables the button; the cost
    // text changes from 1075 to 1074.
    Feature(5, 1);
    EXPECT_TRUE(Enabled(unlock));
    EXPECT_EQ(0u, Text(Child(cost, 0)).rfind("1074{1:1,10:", 0)) << Text(Child(cost, 0));
}

TEST_F(VnUnlockItem, AReplacedItemKeepsItsPlaceAndTheSelection) {
    Points(5000);
    HFrame page = Open(15);
    // Costs follow the ids, 830 to 833, so the cost text shows which item it was read from. Item
    // 733 is described but not listed yet.
    for (u32 item : {730u, 731u, 732u, 733u}) Unlockable(item, 27, 100 + item);
    List({730, 731, 732});
    HFrame list = GroupList(page, 0);
    Select(list, 731);
    // The message holds the old id and then the new one; 733 must take the middle place and not go
    // to the end.
    ServerSend(0xCF, {731, 733});
    EXPECT_EQ((std::vector<u32>{730, 733, 732}), Order(list));
    u32 selected = 0;
    In([&] { CtlFrameListGetSelection(list, &selected); });
    EXPECT_EQ(733u, selected);
    EXPECT_EQ(733u, Msg(Child(page, kDetail), 74));
    EXPECT_EQ(0u, Text(Child(Child(page, kCost), 0)).rfind("1075{1:833}", 0)) << "its cost read again";
    ServerSend(0xCF, {730, 0});
    EXPECT_EQ((std::vector<u32>{733, 732}), Order(list)) << "replaced by nothing";
}

TEST_F(VnUnlockItem, RecordsOfOtherTypesOrCategoriesAreLeftOutAndADoublePressNeedsTheButton) {
    Points(1);  // (the stats message announces no change from 0)
    ServerSend(0xB8, {kOwn, 1, 0, 0});
    HFrame page = Open(15);
    Unlockable(740, 0, 1000, 1, 11);  // not an unlock item
    Unlockable(742, 7, 1000);         // a category no button offers
    Unlockable(743, 0, 1000, 12);     // a profession beyond the table
    Unlockable(744, 0, 1000, 1);
    // Drops are logged while the list is processed, so the capture starts before it.
    TestLogCapture log;
    List({740, 741, 742, 743, 744});  // 741: never described
    EXPECT_TRUE(log.Contains("VnUnlockItem: item 740 is no unlockable item; dropped"));
    EXPECT_TRUE(log.Contains("VnUnlockItem: item 741 is no unlockable item; dropped"));
    EXPECT_TRUE(log.Contains("VnUnlockItem: item 742 of category 7 no button offers; dropped"));
    EXPECT_TRUE(log.Contains("VnUnlockItem: item 743 of profession 12 dropped"));
    // The dropped records leave no empty group behind; item 743 would otherwise have made one for
    // profession 12.
    EXPECT_EQ(std::vector<u32>{1}, Order(Groups(page)));
    EXPECT_EQ(std::vector<u32>{744}, Order(GroupList(page, 1)));
    HFrame entry = Child(GroupList(page, 1), 744);
    Select(GroupList(page, 1), 744);
    EXPECT_FALSE(Enabled(Child(page, kUnlock)));
    DoublePress(entry);
    EXPECT_TRUE(Requests({0x50, 0x53}).empty()) << "a disabled button is not pressed";
    // Exactly the cost is enough: 1000 points for 1000.
    Points(1000);
    ASSERT_TRUE(Enabled(Child(page, kUnlock)));
    DoublePress(entry);
    EXPECT_EQ(1u, Requests({0x53}).size());
}

}  // namespace
}  // namespace vnunlockitemtest
}  // namespace vntest
