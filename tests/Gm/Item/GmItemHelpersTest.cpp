// The item helpers, the split dialogs and the gold edit over the served inventory: what the
// server receives when an item is equipped or moved, what the dialogs show as the player types
// and spins, what they answer, and the gold limits the edit follows.
#include "Fr/FrTestUtil.h"
#include "Gm/Item/ItemFixture.h"

using namespace ittest;

namespace {

class GmItemHelpers : public ItemFixture {};

// Bits 0 and 1 of the mask are the weapon slots and bits 2 to 8 (0x1FC) the armour slots. The two
// answers are independent: 0x1FF gives 1 for both, an empty mask 0 for both.
TEST_F(GmItemHelpers, MasksTellWeaponAndArmourSlots) {
    const struct {
        u32 mask, weapon, armour;
    } cases[] = {{0x3, 1, 0}, {0x1FC, 0, 1}, {0, 0, 0}, {0x2, 1, 0}, {0x100, 0, 1}, {0x1FF, 1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.weapon, GmItemMaskHasWeaponSlot(c.mask)) << std::hex << c.mask;
        EXPECT_EQ(c.armour, GmItemMaskHasArmorSlot(c.mask)) << std::hex << c.mask;
    }
}

// The two lookups are inverse for the player, and both answer 0 for a number they do not know
// instead of asserting, so a caller has to check for 0 before using the result.
TEST_F(GmItemHelpers, InventoriesBelongToThePlayerOnly) {
    StartWithInventory();
    In([] {
        const ItCliInvId inventory = ItCliGetInventoryAgent();
        EXPECT_EQ(inventory.value, GmItemAgentToInventory(kOwn).value);
        EXPECT_EQ(kOwn, GmItemInventoryToAgent(inventory));
        EXPECT_EQ(0u, GmItemAgentToInventory(41).value) << "neither the player nor an active hero";
        EXPECT_EQ(0u, GmItemInventoryToAgent(ItCliInvId{12345}));
    });
}

TEST_F(GmItemHelpers, EquipAndMoveSendTheirRequests) {
    StartWithInventory();
    MakeItem(21, 2, 1);
    MakeItem(22, 11, 10, kBag0, 1);
    In([] { GmItemEquip(21, kOwn); });
    EXPECT_EQ(std::vector<Request>({{0x36, {21}}}), Requests({0x36, 0x37}));
    // The sound comes with the request itself; the test sends no server answer in between.
    ASSERT_EQ(1u, g_sounds.size());
    EXPECT_EQ(IdName(GM_ITEM_SOUND_EQUIP), g_sounds[0]);

    u32 sent[2] = {};
    In([&] {
        // Ten is the full quantity of item 22, so the move goes out as 0x78, which carries no
        // count. Four of ten needs 0x7B, whose second word is the count. The bag arguments are
        // indices (1), while the requests name the bag's own number (kBag1).
        sent[0] = GmItemMoveToBag(22, 10, 1, 2);  // the whole stack
        sent[1] = GmItemMoveToBag(22, 4, 1, 3);   // part of it
    });
    EXPECT_EQ(1u, sent[0]);
    EXPECT_EQ(1u, sent[1]);
    EXPECT_EQ(std::vector<Request>({{0x78, {22, kBag1, 2}}, {0x7B, {22, 4, kBag1, 3}}}), Requests({0x78, 0x7B}));

    // An equipped item is taken off into the bag slot by its owner.
    ServerSend(0x14E, {kOwn, 21, kEquipBag, 0});
    // The same helper now has to notice that item 21 lies in the equipment bag. It sends 0x55
    // instead of a move, and that request does not name the item: its words are 0, matching the
    // equipment slot the item was put in, then the target bag and slot.
    In([&] { sent[0] = GmItemMoveToBag(21, 1, 0, 3); });
    EXPECT_EQ(1u, sent[0]);
    EXPECT_EQ(std::vector<Request>({{0x55, {0, kBag0, 3}}}), Requests({0x55, 0x56, 0x78}));
    EXPECT_EQ(IdName(GM_ITEM_SOUND_UNEQUIP), g_sounds.back());

    // The player's bags gone with the inventory (or not come yet): nothing is taken off into
    // one, and no request names a bag that is not there.
    ServerSend(0x145, {kOwn});
    In([&] { sent[0] = GmItemUnequipToBag(kOwn, 1, 0, 3); });
    EXPECT_EQ(0u, sent[0]);
    EXPECT_TRUE(Requests({0x55, 0x56}).empty());
}

// ---- the item split dialog ----

class GmItemSplitDialog : public ItemFixture {
protected:
    // Opens the dialog as child 106 of a listening parent. The answer is a record of two words,
    // item and amount, hence g_heardWords = 2. A failed ASSERT here leaves only this helper, and
    // the calling test goes on with the handles it has.
    void Open(u32 item) {
        g_heard.clear();
        g_heardWords = 2;
        parent_ = Make(0, 1, ListenerProc, nullptr);
        const GmItemSplitParam p = {item, nullptr, nullptr};
        In([&] { dialog_ = FrCreate(parent_, 0x30, 106, GmItemSplitProc, (uintptr_t)&p, nullptr); });
        ASSERT_NE(0u, dialog_);
        edit_ = Child(dialog_, 1), spin_ = Child(dialog_, 2), ok_ = Child(dialog_, 3), max_ = Child(dialog_, 4);
    }
    // The pair is the chosen amount and the most that may be chosen, which is the item's current
    // quantity.
    std::pair<u32, u32> State() {
        u32 s[2] = {};
        In([&] { FrSendMsg(dialog_, GM_ITEM_QUERY_STATE, nullptr, s); });
        return {s[0], s[1]};
    }
    HFrame parent_ = 0, dialog_ = 0, edit_ = 0, spin_ = 0, ok_ = 0, max_ = 0;
};

TEST_F(GmItemSplitDialog, TypingAndSpinningStayWithinTheStack) {
    StartWithInventory();
    MakeItem(30, 11, 5);
    Open(30);
    EXPECT_EQ(u"1", EditText(edit_));
    EXPECT_TRUE(Enabled(ok_));
    Type(edit_, u"9");
    EXPECT_EQ(u"1", EditText(edit_)) << "above the stack: the previous amount comes back";
    // Zero is not refused like 9 was: the field goes empty and OK is disabled, so the player can
    // clear it and type another number.
    Type(edit_, u"0");
    EXPECT_EQ(u"", EditText(edit_));
    EXPECT_FALSE(Enabled(ok_));
    Type(edit_, u"3");
    EXPECT_EQ((std::pair<u32, u32>{3, 5}), State());
    EXPECT_TRUE(Enabled(ok_));
    // Spinning: code 7 up, 6 down, never to 0 nor past the stack.
    for (u32 i = 0; i < 4; i++) Notify(spin_, 7);
    // Four steps up from 3 would make 7, but the stack of 5 stops them.
    EXPECT_EQ(u"5", EditText(edit_));
    // Six steps down from 5 would pass zero; spinning stops at 1, so unlike typing it cannot empty
    // the field.
    for (u32 i = 0; i < 6; i++) Notify(spin_, 6);
    EXPECT_EQ(u"1", EditText(edit_));
}

TEST_F(GmItemSplitDialog, TypedNumbersAreDecimal) {
    // Parsing stops at the first character that is no decimal digit, so "0x10" gives 0 and "12ab"
    // gives 12, and a leading zero does not mean octal. A number too big for 32 bits becomes
    // 0xFFFFFFFF; wrapping would turn 99999999999 into 1215752191.
    const struct {
        const char16_t* text;
        u32 value;
    } cases[] = {{u"010", 10}, {u"0x10", 0}, {u"12ab", 12}, {u"", 0}, {u"abc", 0}, {u"99999999999", 0xFFFFFFFF}};
    for (const auto& c : cases) EXPECT_EQ(c.value, GmItemSplitParse(c.text)) << (const char*)nullptr;
    StartWithInventory();
    MakeItem(31, 11, 20);
    Open(31);
    Type(edit_, u"010");
    // The field is rewritten from the parsed number, which drops the leading zero.
    EXPECT_EQ(u"10", EditText(edit_));
    EXPECT_EQ(10u, State().first);
}

TEST_F(GmItemSplitDialog, FollowsTheStackAndAnswersOnce) {
    StartWithInventory();
    MakeItem(32, 11, 5);
    Open(32);
    Press(max_);
    EXPECT_EQ(u"5", EditText(edit_));
    // With 5 chosen, the quantity falling to 3 must lower both the limit and the amount, or OK
    // would answer more than the stack holds.
    SetQuantity(32, 3);
    EXPECT_EQ((std::pair<u32, u32>{3, 3}), State()) << "the stack shrank under the dialog";
    EXPECT_EQ(u"3", EditText(edit_));
    Press(ok_);
    ASSERT_EQ(1u, g_heard.size());
    EXPECT_EQ(106u, g_heard[0].child);
    EXPECT_EQ(6u, g_heard[0].code);
    EXPECT_EQ((std::vector<u32>{32, 3}), g_heard[0].words);
    EXPECT_FALSE(Valid(dialog_));
}

// The parent gets no notice at all here, so code that opens the dialog cannot count on hearing an
// answer.
TEST_F(GmItemSplitDialog, ClosesSilentlyWhenTheItemLeaves) {
    StartWithInventory();
    MakeItem(33, 11, 5);
    Open(33);
    ServerSend(0x14E, {kOwn, 33, kBag1, 2});  // moved elsewhere: it left its slot
    EXPECT_FALSE(Valid(dialog_));
    EXPECT_TRUE(g_heard.empty());
}

// ---- the gold edit and the gold split dialog ----

class GmGold : public ItemFixture {
protected:
    // The amounts are added to what is already there, and a zero sends nothing. Successive calls
    // in one test therefore build on each other.
    void Gold(u32 carried, u32 stored) {
        if (carried) ServerSend(0x143, {kOwn, carried});
        if (stored) ServerSend(0x144, {kOwn, stored});
    }
    // The edit's notices carry a plain number, not a record, so g_heardWords is 0 and the tests
    // read the number as words[0].
    HFrame Edit(u32 style) {
        g_heard.clear();
        g_heardWords = 0;
        parent_ = Make(0, 1, ListenerProc, nullptr);
        HFrame e = 0;
        In([&] { e = FrCreate(parent_, style, 1, GmGoldEditProc, 0, u"GoldEdit"); });
        return e;
    }
    // Request 71 answers the current amount and 72 the maximum.
    u32 Ask(HFrame f, u32 request) {
        u32 v = 0;
        In([&] { FrSendMsg(f, request, nullptr, &v); });
        return v;
    }
    // Request 73 sets the amount, 75 the maximum and 76 the minimum.
    void Tell(HFrame f, u32 request, u32 value) {
        In([&] { FrSendMsg(f, request, (void*)(uintptr_t)value, nullptr); });
    }
    HFrame parent_ = 0;
};

// Each limit is the smaller of what the source holds and the room at the target. Carrying 99500 of
// at most 100000 leaves 500 to withdraw, though 300000 are stored; the deposit is bound by the
// 99500 carried, as the storage has room for 700000.
TEST_F(GmGold, LimitsOfDepositAndWithdraw) {
    StartWithInventory();
    Gold(99500, 300000);
    In([] {
        EXPECT_EQ(500u, GmGoldMaxWithdraw());
        EXPECT_EQ(99500u, GmGoldMaxDeposit());
    });
    Gold(0, 700000);
    In([] {
        EXPECT_EQ(0u, GmGoldMaxDeposit()) << "the storage is full";
        EXPECT_EQ(500u, GmGoldMaxWithdraw());
    });
    Gold(500, 0);
    EXPECT_EQ(0u, OnGame([] { return GmGoldMaxWithdraw(); })) << "the character carries the most it may";
}

TEST_F(GmGold, DepositEditTellsWhenItsMaximumFallsBelowItsMinimum) {
    StartWithInventory();
    Gold(2000, 999000);
    HFrame edit = Edit(GM_GOLD_EDIT_DEPOSIT);
    // The player carries 2000, but the storage has room for only 1,000,000 - 999,000 = 1000.
    EXPECT_EQ(1000u, Ask(edit, 72));
    Tell(edit, 76, 1);
    g_heard.clear();
    Gold(0, 1000);  // the storage reaches 1,000,000
    EXPECT_EQ(0u, Ask(edit, 72));
    ASSERT_FALSE(g_heard.empty());
    // Two notices end the change, in this order: code 7 with the new maximum, 0, then code 8
    // because that is below the minimum of 1.
    EXPECT_EQ(8u, g_heard.back().code);
    EXPECT_EQ(7u, g_heard[g_heard.size() - 2].code);
    EXPECT_EQ(0u, g_heard[g_heard.size() - 2].words[0]);
}

TEST_F(GmGold, TypingAndSpinningKeepTheAmountInItsLimits) {
    StartWithInventory();
    HFrame edit = Edit(0);
    Tell(edit, 75, 5000);
    Tell(edit, 73, 345);
    HFrame gold = Child(edit, 0), plat = Child(edit, 1), spinPlat = Child(edit, 5);
    EXPECT_EQ(u"345", EditText(gold));
    EXPECT_EQ(u"0", EditText(plat));
    Type(plat, u"2");
    // The platinum field counts thousands and leaves the gold field's part alone: 2 * 1000 + 345.
    EXPECT_EQ(2345u, Ask(edit, 71));
    EXPECT_EQ(6u, g_heard.back().code);
    EXPECT_EQ(2345u, g_heard.back().words[0]);
    // This would make 9345. A typed amount over the maximum is refused whole, while spinning past
    // it, at the end of this test, clamps.
    Type(plat, u"9");
    EXPECT_EQ(2345u, Ask(edit, 71)) << "over the maximum";
    EXPECT_EQ(u"2", EditText(plat)) << "the old amount is written back";
    Tell(edit, 73, 500);
    // Counted after the amount is set, so that only a notice from the spin can change it.
    const size_t heard = g_heard.size();
    Notify(spinPlat, 6);
    EXPECT_EQ(500u, Ask(edit, 71)) << "platinum down from 500 gold does nothing";
    EXPECT_EQ(heard, g_heard.size());
    Notify(spinPlat, 7);
    EXPECT_EQ(1500u, Ask(edit, 71));
    Tell(edit, 73, 4800);
    // 4800 + 1000 would be 5800.
    Notify(spinPlat, 7);
    EXPECT_EQ(5000u, Ask(edit, 71)) << "clamped to the maximum";
}

// The frames a mouse press reached.
std::vector<HFrame> g_pressed;
u32 PressWatchProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_MOUSE_DOWN) g_pressed.push_back(r->frame);
    return FrDefProc(r, in, out);
}

// The edit's coins are pictures of the coin list (gold cell 1, platinum cell 0): the pointer
// over one keeps it for the coin's tip, and a press goes through to what lies under it.
TEST_F(GmGold, TheEditsCoinsArePicturesThatOnlyTakeTheHover) {
    StartWithInventory();
    HFrame edit = Edit(0);
    In([&] {
        // The edit needs a size and a layout pass first, since the mouse events below are aimed at
        // the centre of each coin.
        FrSetRectAnchored(edit, FrPoint{10, 10}, FrSize{200, 20});
        FrLayoutPass();
    });
    for (const auto& [id, cell] : {std::pair{2u, 1u}, {3u, 0u}}) {
        HFrame coin = Child(edit, id), hovered = 0;
        ASSERT_NE(0u, coin) << id;
        // Neither expected cell is 9, so a call that fills in nothing fails the check below.
        u32 shown = 9;
        HFrameImageList list = nullptr;
        g_pressed.clear();
        In([&] {
            CtlImageListGet(coin, &list, &shown);
            // The list handle is closed here; afterwards the pointer is only compared with null.
            HandleCloseSafe(list);
            // The watcher sits on the coin itself, so an empty g_pressed shows that the coin never
            // received the press.
            FrPushProc(coin, PressWatchProc, 0);
            frtest::FrMouseAtCentre(coin, EVT_MOUSE_MOVE, 5, 0);
            hovered = FrGetHoverFrame();
            frtest::FrMouseAtCentre(coin, EVT_BUTTON_DOWN, 0, 1);
            frtest::FrMouseAtCentre(coin, EVT_BUTTON_UP, 0, 0);
        });
        EXPECT_NE(nullptr, list) << id << ": a picture of the coin list";
        EXPECT_EQ(cell, shown) << id;
        EXPECT_EQ(coin, hovered) << id;
        EXPECT_TRUE(g_pressed.empty()) << id << ": the press went through";
    }
}

TEST_F(GmGold, SplitDialogAnswersTheAmount) {
    StartWithInventory();
    Gold(3000, 0);
    g_heard.clear();
    g_heardWords = 0;
    HFrame parent = Make(0, 1, ListenerProc, nullptr);
    const GmGoldSplitParam p = {nullptr, nullptr};
    HFrame dialog = 0;
    In([&] { dialog = FrCreate(parent, 0x30, 105, GmGoldSplitProc, (uintptr_t)&p, nullptr); });
    ASSERT_NE(0u, dialog);
    HFrame edit = Child(dialog, 1), max = Child(dialog, 2), ok = Child(dialog, 3);
    // The amount starts at 0, which OK does not accept; Max then fills in all 3000 carried.
    EXPECT_FALSE(Enabled(ok));
    Press(max);
    EXPECT_TRUE(Enabled(ok));
    Press(ok);
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(105u, g_heard.back().child);
    EXPECT_EQ(3000u, g_heard.back().words[0]);
    EXPECT_FALSE(Valid(dialog));
    (void)edit;
}

}  // namespace
