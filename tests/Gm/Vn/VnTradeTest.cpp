// The trader's pages: the quote each page asks, keeps and releases, the stock and its
// prices, the profession filter, the sell page's category filter and its price requests.
#include <gtest/gtest.h>

#include "Gm/Vn/VnFixture.h"

namespace vntest {
namespace {

// Drives the trader's buy page, kind 12, and sell page, kind 13, through the life of a quote:
// asked for, answered, then bought or released. Stock and prices reach an open page through a
// notice, so a test opens the page first and calls StockOf afterwards. A request for a quote or
// for prices goes out as message 0x52, a release as 0x51 and a purchase as 0x50, and the tests
// count these after Forget. The remaining tests cover the profession buttons, the category filter
// of the sell page and its price requests in batches.
enum : u32 { kA = 970, kB = 971, kC = 972 };

// The two arrays run in parallel: prices[i] belongs to items[i], and count is the length of both.
// A price of 0 marks an unknown one.
struct Stock {
    u32 kind, count;
    const u32* items;
    const u32* prices;
};

class VnTrade : public VnFixture {
protected:
    void SetUp() override {
        VnFixture::SetUp();
        StartWithInventory();
    }
    std::vector<std::vector<V>> Got(u32 id) {
        Sync();
        std::vector<std::vector<V>> out;
        const std::vector<Message> got = GameGot();
        for (size_t i = seen_; i < got.size(); i++)
            if (got[i].id == id) out.push_back(got[i].v);
        return out;
    }
    // Got leaves the mark alone, so this call is what separates one step's messages from the next.
    // It must come after any action whose messages should not be counted.
    void Forget() {
        Sync();
        seen_ = GameGot().size();
    }
    HFrame Open(VnOpenRecord record) {
        window_ = Window();
        Send(window_, record);
        return Page(window_, 0);
    }
    // The notice carries pointers into the two vectors, which live until this function returns.
    // The count comes from the items, so the prices must be at least as many.
    void StockOf(u32 kind, std::vector<u32> items, std::vector<u32> prices) {
        In([&] {
            Stock s{kind, (u32)items.size(), items.data(), prices.data()};
            FrPostNotice(0x100000B6, &s, nullptr);
        });
    }
    // An item with a profession modifier (none: no modifier), not placed.
    void WithProfession(u32 item, i32 profession) {
        ServerSend(0x162, {item, 0x1000, 11, 0, 0, 0, 0, 0, 1});
        std::u16string name;
        In([&] {
            const CodedString* t = TextFromId(40000 + item);
            name.assign(t, t + StrLenW(t));
        });
        // The fifth word is the number of modifiers and must agree with what follows: 1 and one
        // modifier word, or 0 and none. The closing 0 is added in both cases.
        std::vector<V> v = {item, 0, 1, name.c_str(), profession < 0 ? 0u : 1u};
        // 587 goes in the bits from 20 up and the profession in the bits from 8 up, so profession
        // 11 adds 0xB00. Profession 0 is a real value, which is why a negative number stands for
        // no modifier.
        if (profession >= 0) v.push_back(587u << 20 | (u32)profession << 8);
        v.push_back(0u);
        ServerSend(0x164, v);
    }
    std::u16string Name(u32 item) {
        std::u16string name;
        In([&] {
            const CodedString* t = TextFromId(40000 + item);
            name.assign(t, t + StrLenW(t));
        });
        return name;
    }
    // Copies each word's bytes as they lie in memory, which on a little-endian machine puts the
    // low byte first: 970 becomes CA 03 00 00.
    static std::string Le(std::initializer_list<u32> words) {
        std::string b;
        for (u32 w : words) b += std::string((const char*)&w, 4);
        return b;
    }
    HFrame window_ = 0;
};

// Follows one item through several quotes. A quote counts as standing from the moment it is asked,
// so leaving the page releases it even before a price has come; a purchase ends it without a
// release. Gold decides about Buy again whenever it changes: 600 is refused at 500 and accepted at
// 700.
TEST_F(VnTrade, AQuoteIsAskedKeptAndReleasedWhenThePageLeavesItWithoutBuying) {
    WithProfession(kA, -1);
    WithProfession(kB, -1);
    Sync();
    Gold(500);
    HFrame page = Open(VnOpenRecord{12, 0, 0, 0, 0, 5, nullptr, nullptr, 0});
    StockOf(12, {kA, kB}, {300, 0});
    HFrame list = OnGame([&] { return VnListOf(page, 18); });
    HFrame b = OnGame([&] { return FrGetChild(list, kB); });
    EXPECT_TRUE(Shown(Child(b, 6))) << "an unknown price reads text 1054";
    EXPECT_FALSE(Shown(Child(b, 4)));
    HFrame quote = Child(page, 14), buy = Child(page, 1), detail = Child(page, 17);
    EXPECT_TRUE(Enabled(quote)) << "the first item is selected";
    Forget();
    Press(quote);
    auto asked = Got(0x52);
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ(12u, asked[0][0].n);
    EXPECT_EQ(Le({kA}), asked[0].back().bytes);
    // The answer names item B while A was asked for, so it must not open the detail or be taken as
    // A's price.
    Post(0x100000BA, {kB, 100});
    EXPECT_FALSE(Shown(detail)) << "a quote of another item";
    Post(0x100000BA, {kA, 600});
    EXPECT_TRUE(Shown(detail));
    EXPECT_FALSE(Enabled(buy)) << "600 above the 500 carried";
    Gold(700);
    EXPECT_TRUE(Enabled(buy));
    // A tab change releases the standing quote.
    Forget();
    In([&] { FrSendMsg(page, 70, nullptr, nullptr); });
    auto released = Got(0x51);
    ASSERT_EQ(1u, released.size());
    EXPECT_EQ(12u, released[0][0].n);
    EXPECT_FALSE(Shown(detail));
    // Bought: no release; result 10 while a quote is asked removes the item.
    Press(quote);
    Post(0x100000BA, {kA, 600});
    Forget();
    Press(buy);
    auto bought = Got(0x50);
    ASSERT_EQ(1u, bought.size());
    EXPECT_EQ(600u, bought[0][1].n);
    Post(VN_NOTICE_DONE, {12});
    EXPECT_EQ(std::vector<std::u16string>{IdName(VN_SOUND_BUY)}, g_sounds);
    // The mark was set before the purchase, so this covers both the press and the notice that it
    // is done.
    EXPECT_TRUE(Got(0x51).empty()) << "a quote bought is not released";
    Press(quote);
    Post(VN_NOTICE_RESULT, {12, 10});
    EXPECT_EQ(0u, OnGame([&] { return FrGetChild(list, kA); })) << "no longer offered";
    EXPECT_NE(0u, Child(page, 15));
    // Destroying the page with a quote asked releases it.
    Press(quote);
    // Set after the press, so the request itself is out of the way and the one message counted
    // comes from the destruction.
    Forget();
    In([&] { FrDestroy(window_); });
    EXPECT_EQ(1u, Got(0x51).size());
}

// The window gets two pages, the buy page first and the sell page second. The quote has been asked
// but not answered when the second tab is selected through the page control, so the release shows
// that the page being left is told too.
TEST_F(VnTrade, ATabChangeTellsEveryPageAndTheStandingQuoteGoes) {
    WithProfession(kA, -1);
    Sync();
    window_ = Window();
    Send(window_, VnOpenRecord{12, 0, 0, 0, 0, 1, nullptr, nullptr, 0});
    Send(window_, SellRecord());
    HFrame page = Page(window_, 0);
    StockOf(12, {kA}, {5});
    Press(Child(page, 14));
    Forget();
    In([&] { CtlPageSelect(FrGetChild(window_, 0), 1, 1); });
    const auto released = Got(0x51);
    ASSERT_EQ(1u, released.size()) << "the buy page heard the change of tab";
    EXPECT_EQ(12u, released[0][0].n);
}

// Button 13 shows professions 0 and 11 together, while 12 and 11 show one each, 9 and 10. Each
// press replaces the filter before it; they do not add up.
TEST_F(VnTrade, ProfessionButtonsFilterTheStock) {
    WithProfession(kA, 0);
    WithProfession(kB, 11);
    WithProfession(kC, 9);
    WithProfession(973, 10);
    Sync();
    HFrame page = Open(VnOpenRecord{12, 0, 0, 0, 257, 1, nullptr, nullptr, 0});
    StockOf(12, {kA, kB, kC, 973}, {1, 1, 1, 1});
    HFrame list = OnGame([&] { return VnListOf(page, 18); });
    // Goes through the items in a fixed order and keeps those whose entries are visible, so the
    // expected lists must use the same order. The entries are children numbered by item id.
    auto shown = [&] {
        std::vector<u32> out;
        for (u32 item : {(u32)kA, (u32)kB, (u32)kC, 973u})
            if (Shown(OnGame([&] { return FrGetChild(list, item); }))) out.push_back(item);
        return out;
    };
    Press(Child(page, 13));  // "profBtn10": profession 0
    EXPECT_EQ((std::vector<u32>{kA, kB}), shown());
    Press(Child(page, 12));  // "profBtn9": profession 9
    EXPECT_EQ((std::vector<u32>{kC}), shown());
    Press(Child(page, 11));  // "profBtn8": profession 10
    EXPECT_EQ((std::vector<u32>{973}), shown());
    EXPECT_EQ(9u, Msg(Child(page, 12), 81));
}

// The filter returns 1 to hide an item and 0 to list it. For type 11, flag 0x20 is what category
// 11 requires and what category 258 refuses, so the same item never appears in both; category 257
// goes by the unlock modifier, unless flag 0x800000 is set.
TEST_F(VnTrade, TheSellFilterTakesWhatTheCategoryTrades) {
    struct Row {
        u32 type, flags, category, modifier;  // modifier: one word (0 none)
        bool shown;
    };
    const u32 unlock0 = 603u << 20;  // unlock category 0
    const Row rows[] = {
        {11, 0x20, 11, 0, true},    {11, 0x120, 11, 0, false},
        {11, 0, 11, 0, false},      {14, 0, 14, 0, true},
        {31, 0, 31, 0, true},       {11, 0, 258, 0, true},
        {11, 0x20, 258, 0, false},  {11, 0x20000, 258, 0, false},
        {8, 0, 257, unlock0, true}, {8, 0x800000, 257, unlock0, false},
        {8, 0, 257, 0, false},      {11, 0x20, 99, 0, false},
        {14, 0, 31, 0, false},      {10, 0, 10, 0, false},  // no dye colour: 14, not taken
    };
    u32 item = 980;
    for (const Row& r : rows) {
        ServerSend(0x162, {item, 0x1000, r.type, 0, 0, 0, 0, r.flags, 1});
        std::vector<V> v = {item, 0, 1, Name(item).c_str(), r.modifier ? 1u : 0u};
        if (r.modifier) v.push_back(r.modifier);
        v.push_back(0u);
        ServerSend(0x164, v);
        Sync();
        EXPECT_EQ(r.shown ? 0u : 1u, OnGame([&] { return VnTradeSellFilter(item, r.category); }))
            << r.type << " " << std::hex << r.flags << " " << std::dec << r.category;
        // Every row gets an item id of its own, 980 to 993, so no row is judged on the type, flags
        // or modifiers of an earlier one.
        item++;
    }
}

// The record sets category 11 and a batch of 2. Item 1001 is the single one while the others are
// stacks of 3, which gives one whole batch against none.
TEST_F(VnTrade, TheSellPageAsksPricesInBatchesAndABatchDecidesTheQuote) {
    // Twenty items of category 11 (bag 2 holds twelve): price requests of 16 and 4, the first
    // taking the last sixteen queued.
    ServerSend(0x142, {kOwn, ITCLI_BAG_CARRIED, 2, 6012, 12, 0});
    // Items 0 to 3 fill bag 0, 4 to 7 fill bag 1 and 8 to 19 take slots 0 to 11 of the larger bag,
    // so the ids rise in the order in which the bags are listed.
    for (u32 i = 0; i < 20; i++) {
        const u32 bag = i < 4 ? kBag0 : i < 8 ? kBag1 : 6012, slot = i < 8 ? i % 4 : i - 8;
        Ware(1000 + i, 11, i == 1 ? 1 : 3, 1, 0x20, bag, slot);
    }
    Sync();
    Forget();
    HFrame page = Open(VnOpenRecord{13, 0, 0, 0, 11, 2, nullptr, nullptr, 0});
    auto asked = Got(0x52);
    ASSERT_EQ(2u, asked.size());
    EXPECT_EQ(13u, asked[0][0].n);
    EXPECT_EQ(1u, asked[0][1].n) << "price information";
    std::string last16, first4;
    // The queue is emptied from its end in blocks, but each block keeps its order: 1004 to 1019 go
    // first, then 1000 to 1003.
    for (u32 i = 4; i < 20; i++) last16 += Le({1000 + i});
    for (u32 i = 0; i < 4; i++) first4 += Le({1000 + i});
    EXPECT_EQ(last16, asked[0][3].bytes);
    EXPECT_EQ(first4, asked[1][3].bytes);
    // The prices arrive on the entries.
    StockOf(13, {1000}, {45});
    HFrame panel = Child(page, 6);
    HFrame entry = 0, small = 0;
    In([&] {
        FrSendMsg(panel, 70, (void*)(uintptr_t)1000, &entry);
        FrSendMsg(panel, 70, (void*)(uintptr_t)1001, &small);
    });
    ASSERT_NE(0u, entry);
    EXPECT_TRUE(Shown(Child(entry, 4)));
    EXPECT_EQ("1044{1:1}", Text(Child(entry, 7))) << "3 of a batch of 2: one batch";
    EXPECT_TRUE(Enabled(Child(page, 2))) << "a whole batch can be quoted";
    // One unit of a batch of two: listed, its count in the warning colour, no quote.
    EXPECT_EQ("1044{1:0}", Text(Child(small, 7)));
    u32 colour = 0;
    In([&] { FrSendMsg(FrGetChild(small, 7), 71, nullptr, &colour); });
    EXPECT_EQ(0xFFFC423Bu, colour);
    // Code 7 from the entry selects it. Its 1 unit makes 1 / 2 = 0 batches, so the quote button,
    // enabled for the stack of 3, must go off.
    In([&] { FrNotifyParent(small, 7, nullptr, nullptr); });
    EXPECT_FALSE(Enabled(Child(page, 2)));
}

}  // namespace
}  // namespace vntest
