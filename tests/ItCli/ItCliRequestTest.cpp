// The item requests on a loopback game connection: the model is set up by the game server's
// own messages, each request's bytes are read back by the server's decoder, and requests
// whose checks fail send nothing at all.
#include "ItCli/ItCliTestHarness.h"
#include "Support/TestLog.h"

using namespace ittest;

namespace {

std::string Le16(u32 v) { return std::string(1, (char)v) + std::string(1, (char)(v >> 8)); }
std::string U32s(std::vector<u32> v) {
    std::string out;
    for (u32 x : v) out += Le32(x);
    return out;
}

class ItCliRequests : public ItemFixture {
protected:
    void SetUp() override {
        ItemFixture::SetUp();
        StartGame();
        // Agent 7: equipment 701, carried bags 710 (place 0, 4 slots) and 711 (place 1, 2
        // slots), bag item 40 in use at place 2 (bag 712), and the items 20-22.
        ServerSend(0x147, {7, 0});
        ServerSend(0x142, {7, ITCLI_BAG_EQUIPMENT, 0, 701, 9, 0});
        ServerSend(0x142, {7, ITCLI_BAG_CARRIED, 0, 710, 4, 0});
        ServerSend(0x142, {7, ITCLI_BAG_CARRIED, 1, 711, 2, 0});
        for (u32 item : {20, 21, 22}) Make(item, 5, 5);
        Make(40, 3, 1);
        Make(41, 3, 1);
        ServerSend(0x149, {7, 2, 712, 3, 40});
        ServerSend(0x141, {7, 20, 710, 1});
        ServerSend(0x141, {7, 41, 711, 0});
        ASSERT_EQ(5u, Q([] { return (u32)ItCliItemGetQuantity(20); }));
        ASSERT_EQ(40u, Q([] { return ItCliGetBagItem(2); }));
    }
    void Make(u32 item, u32 type, u32 quantity) {
        ServerSend(0x165, {item, 0x1000, type, 0, 0, 0, 0, 0, 0, 0, quantity, Name(40000 + item), 0});
    }
    // What the server got since the set-up, in order.
    std::vector<Message> Got() {
        Sync();
        return GameGot();
    }
};

}  // namespace

TEST_F(ItCliRequests, EachRequestByItsBytes) {
    bool sent[8] = {};
    In([&] {
        ItCliItemAction(20);
        ItCliItemActionWith(20, 21, 3);
        ItCliItemActionTo(20, 17, 1, 2);
        ItCliItemActionTo(20, 4, -1, 9);
        ItCliDestroyItem(22);
        const u32 targets[2] = {21, 22};
        ItCliUseItemOn(20, 2, targets);
        ItCliUseBagItem(41, -1);
        ItCliUseBagItem(41, 3);
        ItCliApplyItemTo(20, 21);
        ItCliUseSkillTome(20, 77);
        ItCliUseItem(21);
        sent[0] = ItCliMoveItem(20, 1, 1);
        sent[1] = ItCliMoveItemPart(20, 5, -1, 3);
        sent[2] = ItCliSwapBags(0, 4);
        ItCliApplyItemForAgent(20, ItCliInvId{7}, 21);
        ItCliSalvageCancel();
        ItCliSalvageConfirmAlt();
        ItCliSalvageConfirm();
        ItCliSalvageChoose(2);
        ItCliSetGold(999, 1001);
        ItCliMoveBagItem(40, 0, 255);
        ItCliMoveBagItem(40, -1, 1);
        ItCliActivateItem(20);
        ItCliViewItemAnswer(3, 20);
        ItCliViewItemRequest(ItCliInvId{7}, 20);
        ItCliDialogCloseRequest();
        ItCliDialogAccept();
        ItCliSetEquipColor(8, 13);
        ItCliRequestEquipTemplate(ItCliInvId{7});
        const u32 upgrades[2] = {389, 5};
        ItCliPvpItemCreate(ItCliInvId{7}, 339, 2, upgrades, 1, 9, 200);
    });
    EXPECT_TRUE(sent[0] && sent[1] && sent[2]);
    std::vector<std::pair<u32, Values>> want = {
        {0x6B, {20}},
        {0x6C, {20, 21, 3}},
        {0x6D, {20, 17, 711, 2}},
        {0x6D, {20, 4, 0, 9}},
        {0x6F, {22}},
        {0x70, {20, V::Bytes(U32s({21, 22}))}},
        {0x71, {41, 0}},
        {0x71, {41, 4}},
        {0x72, {20, 21}},
        {0x73, {20, 77}},
        {0x76, {21}},
        {0x78, {20, 711, 1}},
        {0x7B, {20, 5, 710, 3}},
        {0x7A, {0, 4}},
        {0x7D, {7, 20, 21}},
        {0x7E, {}},
        {0x7F, {}},
        {0x80, {}},
        {0x81, {2}},
        {0x82, {999, 1001}},
        {0x83, {40, 710, 0}},
        {0x83, {40, 0, 2}},
        {0x84, {20}},
        {0x85, {3, 20}},
        {0x86, {7, 20}},
        {0x87, {}},
        {0x88, {}},
        {0x8A, {8, 13}},
        {0x8B, {7}},
        {0x8C, {7, 339, V::Bytes(Le16(389) + Le16(5)), 1, 9, 200}},
    };
    std::vector<Message> got = Got();
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(want[i].first, got[i].id) << i;
        EXPECT_EQ(want[i].second, got[i].v) << std::hex << want[i].first;
    }
    // The wire form of three of them, byte by byte.
    EXPECT_EQ("\x70\x80" + Le32(20) + Le16(2) + U32s({21, 22}), got[5].bytes);
    EXPECT_EQ("\x71\x80" + Le32(41) + std::string(1, '\0'), got[6].bytes);
    EXPECT_EQ("\x8C\x80" + Le16(7) + Le16(339) + Le16(2) + Le16(389) + Le16(5) + std::string("\x01\x09\xC8", 3),
              got.back().bytes);
}

TEST_F(ItCliRequests, FailedChecksSendNothing) {
    bool result[9] = {true, true, true, true, true, true, true, true, true};
    In([&] {
        // Onto its own slot.
        result[0] = ItCliMoveItem(20, 0, 1);
        result[1] = ItCliMoveItemPart(20, 1, 0, 1);
        // More than the stack holds.
        result[2] = ItCliMoveItemPart(20, 6, 1, 0);
        // No bag at the place.
        result[3] = ItCliMoveItem(20, 5, 0);
        result[4] = ItCliSendBagSix(5);
        result[5] = ItCliSendBagSix(6);
        result[6] = ItCliSwapBags(3, 0);
        result[7] = ItCliSwapBags(-1, 0);
        // A row place without a bag: the action goes nowhere.
        ItCliItemActionTo(20, 1, 3, 0);
    });
    // Every carried bag full: no first free one.
    ServerSend(0x141, {7, 21, 710, 0});
    ServerSend(0x141, {7, 22, 710, 2});
    Make(23, 5, 1);
    Make(24, 5, 1);
    Make(25, 5, 1);
    ServerSend(0x141, {7, 23, 710, 3});
    ServerSend(0x141, {7, 24, 711, 1});
    ServerSend(0x141, {7, 25, 712, 0});
    Make(26, 5, 1);
    Make(27, 5, 1);
    ServerSend(0x141, {7, 26, 712, 1});
    ServerSend(0x141, {7, 27, 712, 2});
    EXPECT_EQ(ITCLI_PLACE_NONE, Q([] {
                  ItCliCtx* c = ItCliGetCtx();
                  return ItCliInvFirstFreeBag(c->player);
              }));
    In([&] { result[8] = ItCliMoveItem(40, -1, 0); });
    for (bool r : result) EXPECT_FALSE(r);
    EXPECT_TRUE(Got().empty());
    // What the server's messages decide (an item released, an inventory removed, a bag item
    // put into use or taken out of it) may have changed since a window showed it: nothing is
    // sent, and the log says why.
    {
        TestLogCapture log;
        In([] {
            const u32 gone[2] = {20, 99};
            ItCliItemAction(99);
            ItCliItemActionWith(20, 99, 0);
            ItCliItemActionTo(99, 0, -1, 0);
            ItCliDestroyItem(99);
            ItCliUseItemOn(20, 2, gone);
            ItCliApplyItemTo(99, 20);
            ItCliUseSkillTome(99, 1);
            ItCliUseItem(99);
            ItCliActivateItem(0);
            ItCliViewItemAnswer(1, 99);
            ItCliViewItemRequest(ItCliInvId{8}, 20);
            ItCliApplyItemForAgent(20, ItCliInvId{0}, 21);
            ItCliRequestEquipTemplate(ItCliInvId{8});
            ItCliUseBagItem(40, 0);     // in use as a bag already
            ItCliMoveBagItem(41, 0, 0);  // not in use as a bag
            ItCliUseBagItem(20, 0);     // no bag item
        });
        EXPECT_TRUE(Got().empty());
        EXPECT_EQ(9u, log.Count("item 99 is not held"));
        EXPECT_EQ(1u, log.Count("item 0 is not held"));
        EXPECT_EQ(2u, log.Count("inventory 8 is not held"));
        EXPECT_EQ(1u, log.Count("inventory 0 is not held"));
        EXPECT_TRUE(log.Contains("item 40 is a bag item in use; the bag item's use not sent"));
        EXPECT_TRUE(log.Contains("item 41 is a bag item not in use; the bag item's move not sent"));
        EXPECT_TRUE(log.Contains("item 20 is no bag item"));
    }
    // Checks of what a window makes itself are broken invariants.
    In([] {
        const u32 none[1] = {0};
        EXPECT_ED_ASSERT_IN(ItCliUseItemOn(20, 0, none), "ItCliApi");
        EXPECT_ED_ASSERT_IN(ItCliSetEquipColor(9, 0), "ItCliApi");
        const u32 rows[4] = {1, 2, 3, 4};
        EXPECT_ED_ASSERT_IN(ItCliPvpItemCreate(ItCliInvId{7}, 0, 4, rows, 0, 0, 0), "ItCliApi");
        EXPECT_ED_ASSERT_IN(ItCliPvpItemCreate(ItCliInvId{7}, 340, 0, rows, 0, 0, 0), "ItCliApi");
    });
    EXPECT_TRUE(Got().empty());
}

TEST_F(ItCliRequests, ServerMessagesThroughTheConnection) {
    // The decoder hands every field as the handlers read it: a moved item, a template with
    // its repeat groups, the salvage prompt with its counted elements.
    ServerSend(0x14E, {7, 20, 711, 1});
    EXPECT_EQ(1u, Q([] { return ItCliItemGetBagIndex(20); }));
    EXPECT_EQ(1u, Q([] { return (u32)ItCliItemGetSlot(20); }));
    In([] { ItCliRequestEquipTemplate(ItCliInvId{7}); });
    ServerSend(0x160, {7, 1, 3, 12, 2, 7, 8, 0, 4});
    u32 block[50] = {};
    EXPECT_TRUE(Q([&] { return ItCliGetEquipTemplate(ItCliInvId{7}, block); }));
    EXPECT_EQ((std::vector<u32>{1, 3, 12, 2, 7, 8, 0, 4}), std::vector<u32>(block, block + 8));
    g_seen.clear();
    ServerSend(0x167, {2, 20, V::Bytes(U32s({5, 6, 7}))});
    EXPECT_EQ((std::vector<N>{{ITCLI_NOTICE_SALVAGE, {2, 20, 5, 6, 7}}}), ItemNotices());
    // A message the model cannot take keeps the connection.
    ServerSend(0x141, {7, 99, 710, 0});
    In([] { ItCliItemAction(20); });
    std::vector<Message> got = Got();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(0x6Bu, got.back().id);
}
