// The element cache (each kind's stacks smallest first, their total, the recycled nodes) and
// the crafter's page: how many the player can make and the stacks a craft names.
#include <gtest/gtest.h>

#include "Gm/Vn/VnFixture.h"

namespace vntest {
namespace {

// Feeds items to a loopback game server session and checks what the element cache and the
// crafter's page make of them. SetUp adds the bag that takes the stacks and routes formula lookups
// to g_formula, so a test decides the price of a craft by assigning that one global. Page tests
// then put the offered id in offers_, open a window with a record of kind 3 and read the page
// through its child frames. What a craft sends is found by comparing the client's messages before
// and after the button press.
constexpr u32 kElement = 5, kOffer = 990;

inline VnCraftFormula g_formula{};
// Ignores the item id and always succeeds, so whichever item is asked about costs what g_formula
// holds at that moment.
inline bool TestFormula(u32, VnCraftFormula* out) {
    *out = g_formula;
    return true;
}

class VnCraft : public VnFixture {
protected:
    void SetUp() override {
        VnFixture::SetUp();
        StartWithInventory();
        // The bag has to exist before a test calls Element, which places its stacks in 6012.
        ServerSend(0x142, {kOwn, ITCLI_BAG_CARRIED, 2, 6012, 20, 0});
        g_formula = VnCraftFormula{100, 0, 1, {{kElement, 5}, {}, {}, {}}};
        VnCraftSetFormulaSource(TestFormula);
    }
    void TearDown() override {
        // The source is a setting outside the fixture object, so it is cleared here or later tests
        // would still get TestFormula.
        VnCraftSetFormulaSource(nullptr);
        VnFixture::TearDown();
    }
    // A stack of an element kind in bag 2.
    void Element(u32 item, u32 kind, u32 quantity, u32 slot) {
        ServerSend(0x162, {item, 0x1000, 11, 0, 0, 0, 0, 0x80000, 1});
        // The element kind travels in the item's data word: 592 from bit 20 up and the kind from
        // bit 8, so kind 5 gives 0x25000500.
        ServerSend(0x164, {item, 0, quantity, Name(item).c_str(), 1, 592u << 20 | kind << 8, 0});
        ServerSend(0x141, {kOwn, item, 6012, slot});
    }
    // Copies the coded text without its terminator while inside In, so the caller owns a string
    // that stays valid for the message.
    std::u16string Name(u32 item) {
        std::u16string name;
        In([&] {
            const CodedString* t = TextFromId(40000 + item);
            name.assign(t, t + StrLenW(t));
        });
        return name;
    }
    // The offer: an item of kind 7, one unit per craft (its record's word), with data flags.
    void Offer(u32 flags) {
        // No 0x141 follows, so the offer lies in no bag; the page learns of it through the
        // record's list.
        ServerSend(0x162, {kOffer, 0x1000, 2, 0, 1, 8, 0, flags, 1});
        ServerSend(0x164, {kOffer, 0, 1, Name(kOffer).c_str(), 0});
    }
    std::vector<u32> Stacks(VnElementCache* c, u32 kind) {
        std::vector<u32> out;
        In([&] {
            i32 cursor = 0;
            // The cursor turns negative at the end of the walk. An empty kind ends it with item 0,
            // which the inner test keeps out of the result.
            while (cursor >= 0)
                if (u32 item = VnElementCacheNext(c, kind, &cursor)) out.push_back(item);
        });
        return out;
    }
    // The open record holds a bare pointer to these ids, so they sit in a member that lives as
    // long as the test.
    std::vector<u32> offers_;
    std::vector<Message> got_;
};

TEST_F(VnCraft, TheCacheKeepsEachKindsStacksSmallestFirst) {
    Element(1100, kElement, 5, 0);
    Element(1101, kElement, 3, 1);
    Ware(1102, 2, 4, 1, 0, 6012, 2);  // no element
    Sync();
    VnElementCache* c = OnGame([] { return VnElementCacheCreate(); });
    // 1100 holds 5 and arrived first, 1101 holds 3, so this order can only come from sorting by
    // quantity.
    EXPECT_EQ((std::vector<u32>{1101, 1100}), Stacks(c, kElement));
    EXPECT_EQ(8u, OnGame([&] { return VnElementCacheGetTotal(c, kElement); }));
    EXPECT_EQ(0u, OnGame([&] { return VnElementCacheUpdate(c, 1101); })) << "unchanged";
    EXPECT_EQ(0u, OnGame([&] { return VnElementCacheUpdate(c, 1102); })) << "no element";
    SetQuantity(1101, 9);
    Sync();
    EXPECT_EQ(1u, OnGame([&] { return VnElementCacheUpdate(c, 1101); }));
    EXPECT_EQ((std::vector<u32>{1100, 1101}), Stacks(c, kElement)) << "3 -> 9 moves behind 5";
    EXPECT_EQ(14u, OnGame([&] { return VnElementCacheGetTotal(c, kElement); }));
    // A removed node is used again by the next addition.
    const u32 nodes = OnGame([&] { return VnElementCacheNodeCount(c); });
    EXPECT_EQ(1u, OnGame([&] { return VnElementCacheRemove(c, 1100); }));
    // 1102 never entered the cache, so there is nothing to remove and the result is 0.
    EXPECT_EQ(0u, OnGame([&] { return VnElementCacheRemove(c, 1102); }));
    Element(1103, kElement, 1, 3);
    Sync();
    EXPECT_EQ(1u, OnGame([&] { return VnElementCacheAdd(c, 1103); }));
    // The count was taken with two stacks cached; one left and one came, and no further node was
    // made.
    EXPECT_EQ(nodes, OnGame([&] { return VnElementCacheNodeCount(c); }));
    // An empty kind: item 0 and the cursor at its end.
    i32 cursor = 0;
    EXPECT_EQ(0u, OnGame([&] { return VnElementCacheNext(c, 9, &cursor); }));
    EXPECT_EQ(-1, cursor);
    // The cursor is already -1 here: asking again after the end is allowed and gives 0 again.
    EXPECT_EQ(0u, OnGame([&] { return VnElementCacheNext(c, 9, &cursor); }));
    In([&] { VnElementCacheDestroy(c); });
}

TEST_F(VnCraft, GoldAndElementsLimitTheCountAndACraftNamesTheSmallestStacks) {
    const VnCraftFormula f{100, 0, 1, {{kElement, 5}, {}, {}, {}}};
    Element(1100, kElement, 17, 0);
    Sync();
    VnElementCache* c = OnGame([] { return VnElementCacheCreate(); });
    // The smaller limit wins: 1000 gold pays for 10, but 17 / 5 leaves 3.
    EXPECT_EQ(3u, OnGame([&] { return VnCraftMaximum(f, 1, 1000, 0, c); })) << "17 held, 5 a unit";
    EXPECT_EQ(2u, OnGame([&] { return VnCraftMaximum(f, 1, 250, 0, c); })) << "250 gold at 100";
    const VnCraftFormula none{};
    // A formula that asks for nothing sets no limit, even with no gold, and the result is the
    // largest u32.
    EXPECT_EQ(0xFFFFFFFFu, OnGame([&] { return VnCraftMaximum(none, 1, 0, 0, c); }));
    In([&] { VnElementCacheDestroy(c); });
    // Needing 12: the stacks of 3, 5 and 10, in that order.
    ServerSend(0x150, {kOwn, 1100});
    Element(1110, kElement, 10, 1);
    Element(1111, kElement, 3, 2);
    Element(1112, kElement, 5, 3);
    Offer(0x80000);
    Gold(1000);
    // Two crafts need 2 * 6 = 12 elements and 2 * 10 = 20 gold; 18 elements are held, enough for
    // three.
    g_formula = VnCraftFormula{10, 0, 1, {{kElement, 6}, {}, {}, {}}};
    offers_ = {kOffer};
    HFrame window = Window();
    Send(window, VnOpenRecord{3, 0, 0, 0, 0, 1, offers_.data(), nullptr, 0, 1});
    HFrame page = Page(window, 0);
    HFrame detail = Child(page, 4);
    EXPECT_EQ(kOffer, Msg(detail, 74));
    EXPECT_TRUE(Enabled(Child(page, 0)));
    Type(Child(Child(detail, 6), 0), u"2");
    Sync();
    // Marks the end of the earlier messages, so that the loop below sees only what the press sent.
    seen_ = GameGot().size();
    Press(Child(page, 0));
    Sync();
    std::vector<Message> got = GameGot();
    std::vector<std::vector<V>> sent;
    for (size_t i = seen_; i < got.size(); i++)
        if (got[i].id == 0x53) sent.push_back(got[i].v);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(3u, sent[0][0].n);
    EXPECT_EQ(20u, sent[0][1].n) << "two at 10";
    // 3 + 5 = 8 falls short of 12, so the stack of 10 is named too. The ids are compared as raw
    // bytes, which makes their order count.
    u32 ids[3] = {1111, 1112, 1110};
    EXPECT_EQ(std::string((const char*)ids, 12), sent[0][2].bytes);
    // A second crafter page keeps its own cache: closing it leaves the first working.
    Send(window, VnOpenRecord{3, 0, 0, 0, 0, 1, offers_.data(), nullptr, 0, 1});
    ASSERT_NE(0u, Page(window, 1));
}

TEST(VnTables, ElementIconCells) {
    const std::pair<u32, i32> rows[] = {{0, 0},   {5, 5},   {37, 37}, {38, 40},
                                        {39, 39}, {40, 38}, {41, -1}, {0xFFFFFFFF, -1}};
    for (const auto& [kind, cell] : rows) EXPECT_EQ(cell, VnElementCell(kind)) << kind;
}

TEST_F(VnCraft, OffersShowTheirElementsIconsAndTheSkillPointsIconWithWhatIsMissing) {
    Element(1100, kElement, 3, 0);
    Offer(0);
    Gold(1000);
    std::vector<V> stats(15, V(0u));
    stats[13] = V(1u);  // one unspent skill point
    ServerSend(0xEA, stats);
    // Only 3 of the 5 elements of kind 5 are held and one of the two skill points, so both counts
    // must show as short.
    g_formula = VnCraftFormula{10, 2, 3, {{kElement, 5}, {38, 1}, {45, 1}, {}}};
    Sync();
    offers_ = {kOffer};
    HFrame window = Window();
    Send(window, VnOpenRecord{3, 0, 0, 0, 0, 1, offers_.data(), nullptr, 0, 1});
    HFrame page = Page(window, 0);
    HFrame detail = Child(page, 4), formula = Child(detail, 4);
    ASSERT_EQ(kOffer, Msg(detail, 74));
    // The detail's slots: the element's icon cell, the need beside it, red when short.
    HFrame first = Child(formula, 0);
    EXPECT_TRUE(Shown(Child(first, 1)));
    EXPECT_EQ(5u, Msg(Child(first, 1), 71)) << "element 5's cell";
    // rfind from position 0 can match only at the start, so a result of 0 means the text begins
    // with this.
    EXPECT_EQ(0u, Text(Child(first, 0)).rfind("4{1:5", 0)) << Text(Child(first, 0));
    EXPECT_EQ(40u, Msg(Child(Child(formula, 1), 1), 71)) << "38 and 40 swap cells";
    EXPECT_TRUE(Shown(Child(formula, 2)));
    EXPECT_FALSE(Shown(Child(Child(formula, 2), 1))) << "kind 45 has no icon";
    EXPECT_FALSE(Shown(Child(formula, 3))) << "three requirements";
    // A list entry's slots show the icon alone.
    HFrame entry = OnGame([&] { return FrGetChild(VnListOf(page, 2), kOffer); });
    HFrame listed = Child(Child(entry, 4), 0);
    EXPECT_EQ(5u, Msg(Child(listed, 1), 71));
    EXPECT_EQ(0u, Child(listed, 0)) << "no text on a list entry's slot";
    // Two skill points asked, one held: the count beside the skill-point icon.
    HFrame points = Child(detail, 7);
    EXPECT_TRUE(Shown(points));
    EXPECT_TRUE(OnGame([&] { return FrHasProc(Child(points, 1), CtlImgProc) != 0; })) << "the icon";
    EXPECT_EQ(0u, Text(Child(points, 0)).rfind("4{1:2", 0)) << Text(Child(points, 0));
}

TEST_F(VnCraft, AnItemOfDataFlagTwoIsMadeOnceAndSeventeenStacksAreTooMany) {
    for (u32 i = 0; i < 17; i++) Element(1200 + i, kElement, 1, i);
    Offer(0x2);
    Gold(100000);
    // Gold and the total of 17 both suffice; what stops the craft is that it would have to name 17
    // stacks of one.
    g_formula = VnCraftFormula{1, 0, 1, {{kElement, 17}, {}, {}, {}}};
    Sync();
    offers_ = {kOffer};
    HFrame window = Window();
    Send(window, VnOpenRecord{3, 0, 0, 0, 0, 1, offers_.data(), nullptr, 0, 1});
    HFrame page = Page(window, 0);
    HFrame detail = Child(page, 4);
    EXPECT_FALSE(Shown(Child(detail, 6))) << "flag 2: exactly one";
    Sync();
    seen_ = GameGot().size();
    Press(Child(page, 0));
    EXPECT_NE(0u, Child(page, 7)) << "text 976";
    Sync();
    got_ = GameGot();
    for (size_t i = seen_; i < got_.size(); i++) EXPECT_NE(0x53u, got_[i].id) << "nothing sent";
}

}  // namespace
}  // namespace vntest
