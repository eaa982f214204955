// The item slot: its accept values for every drag kind over its contents and options, the
// press, click and drag gestures, and the item-on-item requests it sends itself.
#include <gtest/gtest.h>

#include "Gm/Inv/InvFixture.h"

namespace invtest {
namespace invslottest {
namespace {

// Ids of the items that SetUp places. The tests use the same id as a drag's payload and as a
// slot's content, so an item can be dragged over itself. They stay clear of the bag item ids 70,
// 71, 74 and 75.
enum : u32 {
    kWeapon = 100,
    kPlain = 101,
    kWorn = 102,
    kUpgrade = 103,
    kSalvageKit = 104,
    kTarget = 105,
    kPvpTarget = 106,
    kUsable = 107,
    kKit = 108,
    kStack = 109,
};

// Places one item for each property that decides a drag's answer: equippable or not, worn, type,
// flags, kit kind, bag in use or loose. A changed type, flag or position here changes the expected
// values of several tests at once.
class InvSlots : public InvFixture {
protected:
    void SetUp() override {
        InvFixture::SetUp();
        // The bags must exist before the Place calls below, which name them by id.
        StartBags();
        AddBag4();
        Item(kWeapon, 2);
        Place(kWeapon, kBag0, 0);
        Item(kPlain, 11);
        Place(kPlain, kBag0, 1);
        Item(kWorn, 2);
        Place(kWorn, kEquipBag, 0);
        Item(kUpgrade, 8);
        Place(kUpgrade, kBag0, 2);
        // Mod packs the id from bit 20 and the value from bit 8, so this word is 0x25E00300. The
        // value 3 is what the table's "kit of kind 3" row rests on; kKit below carries the same
        // modifier with 1.
        Item(kSalvageKit, 29, 1, 0, {Mod(0x25E, 3)});
        Place(kSalvageKit, kBag0, 3);
        Item(kTarget, 11, 1, 0x10000);
        Place(kTarget, kBag0, 4);
        // Differs from kTarget in the flag 0x10000000 alone, so the salvage answer 0 instead of 12
        // can only come from that flag.
        Item(kPvpTarget, 11, 1, 0x10000 | 0x10000000);
        Place(kPvpTarget, kBag0, 5);
        Item(kUsable, 9, 1, 0x10000);
        Place(kUsable, kBag0, 6);
        Item(kKit, 29, 1, 0, {Mod(0x25E, 1)});
        Place(kKit, kBag0, 7);
        // Of type 3 like the bag items, but no bag was announced with it, so it counts as an empty
        // bag item. Lying in bag 1 together with kStack, it also makes kBagItem1 a bag that holds
        // items.
        Item(kLooseBag, 3);
        Place(kLooseBag, kBag1, 0);
        Item(kStack, 11, 5);
        Place(kStack, kBag1, 1);
        Sync();
        // The equip and dye cases need one item that can be equipped and one that cannot; if the
        // item data stopped giving that, the tests would fail here instead of in a confusing row.
        ASSERT_TRUE(OnGame([] { return ItCliItemCanEquip(kWeapon) && !ItCliItemCanEquip(kPlain); }));
    }
    // Makes a slot and sets its mask (79), options (80) and item (82), each value passed as the
    // message pointer itself. An item of 0 leaves the slot empty.
    HFrame Slot(u32 item, u32 options, u32 mask, HFrame parent = 0) {
        HFrame s = 0;
        In([&] {
            s = FrCreate(parent, 0, 3, InvSlotProc, 0, nullptr);
            FrSetRectAnchored(s, FrPoint{10, 10}, FrSize{39, 48});
            FrSendMsg(s, 79, (void*)(uintptr_t)mask, nullptr);
            FrSendMsg(s, 80, (void*)(uintptr_t)options, nullptr);
            FrSendMsg(s, 82, (void*)(uintptr_t)item, nullptr);
        });
        // A slot without a parent is listed so that TearDown destroys it; one with a parent is
        // left to that parent.
        if (!parent) frames_.push_back(s);
        return s;
    }
    HFrame Listener() { return Make(0, 800, ListenerProc, nullptr); }
};

TEST_F(InvSlots, AnswersEachDragByKindContentsAndOptions) {
    struct Row {
        u32 kind, dragged, shown, options, mask;
        i32 accept;
        const char* what;
    };
    // The rows work as contrasts. The three with 0x204, for example, show that the refusal needs
    // both a worn item and an occupied position: kWorn over kWeapon gives 0, while kPlain over
    // kWeapon and kWorn over an empty position give 3.
    const Row rows[] = {
        {5, kWeapon, 0, 0, 1, 6, "an equippable item over its equipment slot"},
        {5, kWeapon, 0, 0x100, 1, 0, "a locked equipment slot"},
        {5, kPlain, 0, 4, 0, 3, "an item over an empty position"},
        {5, kPlain, kPlain, 4, 0, 0, "an item over itself"},
        {5, kPlain, 0, 0, 0, 0, "a position that takes no items"},
        {5, kWorn, kWeapon, 0x204, 0, 0, "an equipped item over an occupied position (0x200)"},
        {5, kPlain, kWeapon, 0x204, 0, 3, "an item from a bag over an occupied position (0x200)"},
        {5, kWorn, 0, 0x204, 0, 3, "an equipped item over an empty position (0x200)"},
        {5, kPlain, kBag4Item, 7, 0, 0, "a non-equippable item over the bag-4 slot"},
        {5, kWeapon, kBag4Item, 7, 0, 3, "an equippable item over the bag-4 slot"},
        {5, kPlain, kBagItem0, 7, 0, 3, "an item over a bag slot"},
        {5, kPlain, kBagItem0, 0, 0, 8, "an item over a bag in use taking nothing"},
        {11, kUpgrade, kBagItem0, 7, 0, 8, "an upgrade over a bag in use"},
        {12, kPlain, kBagItem0, 7, 0, 8, "a dye over a bag in use"},
        {13, kKit, kBagItem0, 7, 0, 8, "a kit over a bag in use"},
        {14, kSalvageKit, kBagItem0, 7, 0, 8, "a salvage kit over a bag in use"},
        {6, kLooseBag, 0, 0xA05, 0, 3, "an empty bag item over a position"},
        {6, kBagItem1, 0, 0xA05, 0, 0, "a bag in use holding items (no 0x2)"},
        {6, kBagItem1, 0, 0x2, 0, 3, "a bag in use holding items (0x2)"},
        {6, kLooseBag, kBag4Item, 7, 0, 0, "a bag item over the bag-4 slot"},
        {14, kSalvageKit, kTarget, 4, 0, 12, "a salvage kit of kind 3"},
        {14, kSalvageKit, kPvpTarget, 4, 0, 0, "salvage of an item flagged 0x10000000"},
        {14, kSalvageKit, kUsable, 4, 0, 0, "salvage of an item of type 9"},
        {14, kSalvageKit, kLooseBag, 4, 0, 0, "salvage of a bag item"},
        {14, kSalvageKit, kSalvageKit, 4, 0, 0, "salvage of the kit itself"},
        {13, kKit, kTarget, 4, 0, 13, "a kit over another item"},
        {13, kKit, 0, 4, 0, 0, "a kit over an empty position"},
        {12, kPlain, kTarget, 4, 0, 7, "a dye over the player's item"},
        {1, kPlain, 0, 0, 0, 3, "a page over an empty position"},
        {1, kPlain, kTarget, 0, 0, 0, "a page over an occupied position"},
        {3, 0, 0, 7, 0, 0, "gold over a position"},
    };
    for (const Row& row : rows) {
        HFrame slot = Slot(row.shown, row.options, row.mask);
        EXPECT_EQ(row.accept, Drag(slot, 40, row.kind, row.dragged)) << row.what;
        // The query alone switches the highlight, and any non-zero answer does it, even 8, with
        // which a bag in use absorbs the drag.
        EXPECT_EQ(row.accept ? 1u : 0u, Look(slot).highlight) << row.what;
        // Each row starts from a fresh slot, so no highlight carries over. The handle stays in
        // frames_, where TearDown skips it because it is no longer valid.
        In([&] { FrDestroy(slot); });
    }
}

TEST_F(InvSlots, PressesClickDoublePressAndLiftTheItem) {
    HFrame parent = Listener();
    HFrame slot = Slot(kPlain, 4, 0, parent);
    Mouse(slot, FR_MSG_MOUSE_DOWN, 10, 10);
    // The distance is the square root of 1.5² + 1.5², about 2.1. Adding the two axes would give 3
    // and lift the item, as the move of exactly 3 units further down does.
    Mouse(slot, FR_MSG_MOUSE_MOVE, 11.5f, 11.5f);  // under 3 units: still a click
    Mouse(slot, FR_MSG_MOUSE_UP, 11.5f, 11.5f);
    ASSERT_EQ(1u, g_heard.size());
    EXPECT_EQ(7u, g_heard[0].code);
    EXPECT_EQ(0u, Look(slot).options & INV_SLOT_LIFTED);

    g_heard.clear();
    // The double press is reported on the press itself; no release follows here.
    Mouse(slot, FR_MSG_MOUSE_DOWN, 10, 10, 1);
    ASSERT_EQ(1u, g_heard.size());
    EXPECT_EQ(8u, g_heard[0].code);

    g_heard.clear();
    Mouse(slot, FR_MSG_MOUSE_DOWN, 10, 10);
    Mouse(slot, FR_MSG_MOUSE_MOVE, 10, 13);  // 3 units: the item is lifted into a drag
    EXPECT_NE(0u, Look(slot).options & INV_SLOT_LIFTED);
    Mouse(slot, FR_MSG_MOUSE_UP, 10, 13);
    EXPECT_TRUE(g_heard.empty()) << "a release after a drag is no click";
    // The release sent to the slot does not end the drag. The cancel does: it clears the lifted
    // option and brings notification 12.
    In([] { FrDragCancel(); });
    EXPECT_EQ(0u, Look(slot).options & INV_SLOT_LIFTED);
    ASSERT_EQ(1u, g_heard.size());
    EXPECT_EQ(12u, g_heard[0].code);

    // An empty slot: a double press does nothing, and nothing is lifted.
    g_heard.clear();
    HFrame empty = Slot(0, 4, 0, parent);
    Mouse(empty, FR_MSG_MOUSE_DOWN, 10, 10, 1);
    Mouse(empty, FR_MSG_MOUSE_DOWN, 10, 10);
    Mouse(empty, FR_MSG_MOUSE_MOVE, 20, 20);
    EXPECT_TRUE(g_heard.empty());
    EXPECT_EQ(0u, Look(empty).options & INV_SLOT_LIFTED);

    // A locked slot never lifts its item.
    HFrame locked = Slot(kWeapon, INV_SLOT_LOCKED, 1, parent);
    Mouse(locked, FR_MSG_MOUSE_DOWN, 10, 10);
    Mouse(locked, FR_MSG_MOUSE_MOVE, 20, 20);
    EXPECT_EQ(0u, Look(locked).options & INV_SLOT_LIFTED);
}

// Neither a release nor a cancel is delivered here, so the server's removal alone has to clear the
// lifted option and the cursor picture.
TEST_F(InvSlots, ItemThatLeavesItsBagWhileLiftedEndsTheDrag) {
    HFrame parent = Listener();
    HFrame slot = Slot(kPlain, 4, 0, parent);
    Mouse(slot, FR_MSG_MOUSE_DOWN, 10, 10);
    Mouse(slot, FR_MSG_MOUSE_MOVE, 20, 20);
    ASSERT_NE(0u, Look(slot).options & INV_SLOT_LIFTED);
    ServerSend(0x150, {kOwn, kPlain});  // the item leaves its bag
    Sync();
    EXPECT_EQ(0u, Look(slot).options & INV_SLOT_LIFTED);
    EXPECT_TRUE(OnGame([] { return FrCursorDetachFrame() == 0; })) << "the cursor picture went with the drag";
}

TEST_F(InvSlots, DropsReportMovesAndEquipsToTheParent) {
    HFrame parent = Listener();
    HFrame hand = Slot(0, 0, 1, parent);
    EXPECT_EQ(6, DropOn(hand, 5, kWeapon));
    // Set after the equip drop, of whose report only the first word is checked. The fixture's
    // SetUp puts it back to 0 for the next test.
    g_heardWords = 2;  // the moves carry {item, split}
    HFrame position = Slot(0, 5, 0, parent);
    EXPECT_EQ(3, DropOn(position, 5, kStack, 4));
    EXPECT_EQ(3, DropOn(position, 6, kLooseBag));
    ASSERT_EQ(3u, g_heard.size());
    EXPECT_EQ(11u, g_heard[0].code);
    EXPECT_EQ(kWeapon, g_heard[0].words[0]);
    EXPECT_EQ(10u, g_heard[1].code);
    EXPECT_EQ((std::vector<u32>{kStack, 1}), g_heard[1].words) << "modifier bit 2 is the split flag";
    EXPECT_EQ((std::vector<u32>{kLooseBag, 0}), g_heard[2].words);
    // A bag in use absorbs an item-on-item drag: the drop does nothing.
    g_heard.clear();
    HFrame strip = Slot(kBagItem0, 7, 0, parent);
    // The answer 8 is not zero, so DropOn does deliver the drop message; the slot must then
    // neither notify its parent nor send request 0x72.
    EXPECT_EQ(8, DropOn(strip, 13, kKit));
    EXPECT_TRUE(g_heard.empty());
    EXPECT_TRUE(Requests({0x72}).empty());
}

// These slots have no parent to act for them, so each request comes from the slot itself. Record
// must run before the drops, as only notices posted after it are kept.
TEST_F(InvSlots, ItemOnItemDropsSendTheirRequests) {
    Record();
    HFrame target = Slot(kTarget, 4, 0);
    EXPECT_EQ(13, DropOn(target, 13, kKit));
    EXPECT_EQ((std::vector<Request>{{0x72, {kKit, kTarget}}}), Requests({0x72}));
    EXPECT_EQ(IdName(91622), g_sounds.back());

    EXPECT_EQ(12, DropOn(target, 14, kSalvageKit));
    EXPECT_EQ((std::vector<Request>{{0x7D, {kOwn, kSalvageKit, kTarget}}}), Requests({0x7D}));
    // The notice names the target first and the kit second, the reverse of their order in request
    // 0x7D.
    EXPECT_EQ((std::vector<std::vector<u32>>{{kTarget, kSalvageKit}}), Posted(0x100000FF));

    // A dye on an item without an equipment slot is sent; on an equippable one the dye window
    // is asked for.
    EXPECT_EQ(7, DropOn(target, 12, kPlain));
    // The dye message is read raw because its second field is a byte block; the sync lets it
    // arrive before back() is taken. Comparing exactly four bytes proves that the block holds a
    // single id.
    Sync();
    const std::vector<Message> got = GameGot();
    ASSERT_EQ(0x70u, got.back().id);
    EXPECT_EQ(kTarget, got.back().v[0].n);
    const u32 dyes[1] = {kPlain};
    EXPECT_EQ(std::string((const char*)dyes, 4), got.back().v[1].bytes) << "one dye, the dropped one";
    // Takes the first dye's request out, so that the empty result after the weapon's drop speaks
    // for that drop alone.
    Requests({0x70});
    EXPECT_EQ(IdName(91632), g_sounds.back());
    HFrame weapon = Slot(kWeapon, 4, 0);
    EXPECT_EQ(7, DropOn(weapon, 12, kPlain));
    EXPECT_TRUE(Requests({0x70}).empty());
    EXPECT_EQ((std::vector<std::vector<u32>>{{kPlain, kWeapon}}), Posted(0x1000018F));
}

// With g_deferAll set, DeferAll answers 1 for every item. The drop is still accepted with 13, but
// it opens a confirmation as the slot's child 2, and request 0x72 waits for that dialog's accept
// button.
TEST_F(InvSlots, DeferredItemsAskFirstAndActOnAcceptance) {
    g_deferAll = true;
    HFrame target = Slot(kTarget, 4, 0);
    EXPECT_EQ(13, DropOn(target, 13, kKit));
    EXPECT_TRUE(Requests({0x72}).empty());
    HFrame confirm = Child(target, 2);
    ASSERT_NE(0u, confirm);
    u32 stored = 0, item = 0;
    In([&] {
        FrSendMsg(confirm, 71, nullptr, &stored);
        FrSendMsg(confirm, 70, nullptr, &item);
    });
    EXPECT_EQ(kOwn, stored);
    EXPECT_EQ(kKit, item);
    Notify(Child(confirm, 0), 6);  // its accept button
    EXPECT_FALSE(Valid(confirm));
    EXPECT_EQ((std::vector<Request>{{0x72, {kKit, kTarget}}}), Requests({0x72}));

    // Cancelling sends nothing.
    EXPECT_EQ(13, DropOn(target, 13, kKit));
    // The first confirmation is gone, so its handle has to be fetched again for the new one.
    confirm = Child(target, 2);
    Notify(Child(confirm, 1), 6);
    EXPECT_FALSE(Valid(confirm));
    EXPECT_TRUE(Requests({0x72}).empty());
}

// The flags count only for some categories: 0x10000 changes the sound of category 5 but leaves 46
// at 144762, the sound category 5 has without flags. With 0x100000, categories 5 and 36 each get a
// sound of their own.
TEST(InvApply, SoundFollowsTheCategoryAndTheUpgradeKind) {
    EXPECT_EQ(144765u, InvApplySound(5, 0x10000));
    EXPECT_EQ(144766u, InvApplySound(5, 0x100000));
    EXPECT_EQ(144765u, InvApplySound(5, 0x110000)) << "0x10000 wins";
    EXPECT_EQ(144762u, InvApplySound(5, 0));
    EXPECT_EQ(144762u, InvApplySound(46, 0x10000));
    EXPECT_EQ(144770u, InvApplySound(36, 0x100000));
}

// Kinds 0 and 3 have their own texts, while 6 to 9 share one.
TEST(InvConfirmation, KindsShowTheirTexts) {
    EXPECT_EQ(78775u, MarpConfirmRemovalTextId(0));
    EXPECT_EQ(78776u, MarpConfirmRemovalTextId(3));
    for (u32 kind : {6u, 7u, 8u, 9u}) EXPECT_EQ(78779u, MarpConfirmRemovalTextId(kind)) << kind;
}

}  // namespace
}  // namespace invslottest
}  // namespace invtest
