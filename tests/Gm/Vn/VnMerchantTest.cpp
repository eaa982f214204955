// The merchant's pages: buying from the stock (unit prices, the quantity's limits, the buy
// request, the answers) and selling from the inventory panel (the stack, the value, the
// questions before a sale, the sell request).
#include <gtest/gtest.h>

#include "Gm/Vn/VnFixture.h"

namespace vntest {
namespace {

// Plays both the server and the player against a vendor window: items and gold are set up, an open
// record creates the page, and the test then checks the frames' state, the messages sent back and
// the sounds. VnMerchant drives the buy page; VnSell derives from it, opens the sell page and
// reuses the message helpers. Controls are reached by child number, so the numbers here must match
// those the pages give their children. A test that counts messages calls Forget just before the
// action, because Got reports whatever came after that mark.
enum : u32 { kWare = 900, kPlain = 901, kStack = 910, kSword = 911, kFree = 912 };

// Pick takes the page handle that Buy returned, so a test opens the window first; window_ keeps
// the outer frame for tests that move it.
class VnMerchant : public VnFixture {
protected:
    void SetUp() override {
        VnFixture::SetUp();
        StartWithInventory();
    }
    // The game messages of an id received since the last call: each field as its number, or a
    // list's bytes.
    std::vector<std::vector<V>> Got(u32 id) {
        Sync();
        std::vector<std::vector<V>> out;
        const std::vector<Message> got = GameGot();
        // Reading leaves seen_ where it is, so the same messages can be read again, for instance
        // once for each of two ids.
        for (size_t i = seen_; i < got.size(); i++)
            if (got[i].id == id) out.push_back(got[i].v);
        return out;
    }
    // Moves the mark to the end of the log. Messages sent before this call drop out of later Got
    // results, which makes an exact count possible.
    void Forget() {
        Sync();
        seen_ = GameGot().size();
    }
    // The stock is copied into a member before the record is built from it, so the list outlives
    // this call. The factor scales the unit price: a value of 5 gives 10 at factor 1 and 15 at
    // 1.5.
    HFrame Buy(const std::vector<u32>& stock, float factor = 1.0f) {
        window_ = Window();
        stock_ = stock;
        Send(window_, BuyRecord(stock_, factor));
        return Page(window_, 0);
    }
    // Selects an item by sending the list, child 2 of the page, message 88 with the item id in the
    // pointer argument; no mouse click is simulated.
    void Pick(HFrame page, u32 item) {
        In([&] { FrSendMsg(VnListOf(page, 2), 88, (void*)(uintptr_t)item, nullptr); });
    }
    HFrame window_ = 0;
    std::vector<u32> stock_;
};

// At factor 1 the unit price is twice the item's value, hence 300 for 150 and 100 for 50. Gold
// changes while the page is open, so the quantity limit and the Buy button have to follow it
// without a new selection.
TEST_F(VnMerchant, TheQuantityFollowsTheGoldAndBuyIsEnabledWhileThePlayerCanPay) {
    Ware(kWare, 11, 1, 150, 0, 0);  // unit 300
    Ware(kPlain, 11, 1, 50, 0, 0);  // unit 100
    Gold(1000);
    HFrame page = Buy({kWare, kPlain});
    HFrame detail = Child(page, 4), buy = Child(page, 0);
    EXPECT_TRUE(Shown(detail)) << "the list selects its first item";
    EXPECT_EQ(kWare, Msg(detail, 74));
    Pick(page, kPlain);
    EXPECT_EQ(kPlain, Msg(detail, 74));
    Pick(page, kWare);
    EXPECT_TRUE(Shown(detail));
    EXPECT_EQ(kWare, Msg(detail, 74));
    EXPECT_TRUE(Enabled(buy));
    HFrame quantity = Child(detail, 5);
    EXPECT_TRUE(Shown(quantity));
    // 9 is more than the gold allows: 1000 / 300 rounds down to 3, and the field is expected to
    // give back the limit instead of the typed number.
    Type(Child(quantity, 0), u"9");
    EXPECT_EQ(3u, Msg(quantity, 70)) << "1,000 gold at 300 buys 3";
    // 100 gold buys one: no quantity field; at 300 Buy is disabled until gold arrives.
    Gold(100);
    EXPECT_FALSE(Shown(quantity));
    EXPECT_FALSE(Enabled(buy));
    Gold(500);
    EXPECT_TRUE(Enabled(buy)) << "gold received enables Buy again";
    // Clearing the selection hides the detail and disables Buy.
    In([&] { FrSendMsg(VnListOf(page, 2), 70, nullptr, nullptr); });
    EXPECT_FALSE(Shown(detail));
    EXPECT_FALSE(Enabled(buy));
}

// Heights grow upwards here: a frame above another has a y0 at or beyond the other's y1. The gold
// and its label must therefore lie between the top of the button and the bottom of the detail.
TEST_F(VnMerchant, TheGoldAndItsLabelShareTheRowOverTheButtonsWhereverTheWindowStands) {
    Ware(kWare, 11, 1, 150, 0, 0);
    Gold(1000);
    HFrame page = Buy({kWare});
    // Placed and arranged again at another size: each arrangement puts the row in its place.
    const FrRect kPlaces[2] = {{150, 120, 590, 640}, {90, 60, 570, 620}};
    for (const FrRect& at : kPlaces) {
        SCOPED_TRACE(testing::Message() << "window at " << at.x0 << "," << at.y0);
        FrRect p{}, gold{}, label{}, button{}, detail{};
        In([&] {
            // The size is the difference of the corners, 440 by 520 for the first place and 480 by
            // 560 for the second. The layout pass must run before the rectangles are read, or they
            // would not reflect the new size.
            FrSetRectAnchored(window_, FrPoint{at.x0, at.y0}, FrSize{at.x1 - at.x0, at.y1 - at.y0});
            FrLayoutPass();
            FrGetFrameRect(&p, page);
            FrGetFrameRect(&gold, FrGetChild(page, 3));
            FrGetFrameRect(&label, FrGetChild(page, 6));
            FrGetFrameRect(&button, FrGetChild(page, 0));
            FrGetFrameRect(&detail, FrGetChild(page, 4));
        });
        for (const FrRect& r : {gold, label}) {
            EXPECT_GT(r.x1 - r.x0, 20.0f);
            EXPECT_GT(r.y1 - r.y0, 10.0f);
            EXPECT_GE(r.x0, p.x0);
            EXPECT_LE(r.x1, p.x1);
            EXPECT_GE(r.y0, button.y1) << "over the buttons";
            EXPECT_LE(r.y1, detail.y0) << "under the selected item's detail";
        }
        EXPECT_FLOAT_EQ(label.y0, gold.y0) << "one row";
        EXPECT_LE(label.x1, gold.x0) << "the label left of the gold";
    }
}

// The price is worked out as 5 x 2 x 1.5 = 15 for one and 30 for two. The answers are posted in a
// deliberate order: another kind's refusal while the request is pending, then the matching answer,
// then two late ones that must find no request left to end.
TEST_F(VnMerchant, BuyingSendsTheTotalAndTheQuantityAndOnlyItsOwnAnswersEndIt) {
    Ware(kWare, 11, 1, 5, 0x80000, 0);  // unit 15 at factor 1.5
    Gold(5000);
    HFrame page = Buy({kWare}, 1.5f);
    Pick(page, kWare);
    HFrame detail = Child(page, 4);
    Type(Child(Child(detail, 5), 0), u"2");
    Forget();
    Press(Child(page, 0));
    const auto sent = Got(0x53);
    ASSERT_EQ(1u, sent.size());
    ASSERT_GE(sent[0].size(), 2u);
    EXPECT_EQ(1u, sent[0][0].n) << "kind 1";
    EXPECT_EQ(30u, sent[0][1].n) << "gold = 2 x 15";
    std::string dump;
    for (const V& v : sent[0]) dump += std::to_string(v.n) + "/" + std::to_string(v.bytes.size()) + " ";
    EXPECT_NE(std::string::npos, dump.find("1/")) << dump;
    ASSERT_GE(sent[0].size(), 7u) << dump;
    // The explicit length compares exactly one byte, so a quantity sent as a wider number would
    // fail.
    EXPECT_EQ(std::string("\x02", 1), sent[0].back().bytes) << "the quantity, one byte: " << dump;
    // A result of another kind, or a done notice without a request, shows and plays nothing.
    Post(VN_NOTICE_RESULT, {11, 3});
    EXPECT_EQ(0u, Child(page, 7));
    Post(VN_NOTICE_DONE, {1});
    EXPECT_EQ(std::vector<std::u16string>{IdName(VN_SOUND_BUY)}, g_sounds);
    Post(VN_NOTICE_DONE, {1});
    Post(VN_NOTICE_RESULT, {1, 3});
    EXPECT_EQ(1u, g_sounds.size()) << "the request ended with its first answer";
    EXPECT_EQ(0u, Child(page, 7));
    // A refusal shows its text.
    Press(Child(page, 0));
    Post(VN_NOTICE_RESULT, {1, 3});
    EXPECT_NE(0u, Child(page, 7));
}

// One entry over the limit empties the whole list; the stock is not cut down to the first 256. The
// byte quantity is clamped, not wrapped: 1000 becomes 255, where keeping its low byte would give
// 232.
TEST_F(VnMerchant, AStockBeyondItsLimitIsDroppedAndQuantitiesTravelAsOneByte) {
    std::vector<u32> huge(VN_LIST_MAX + 1, kWare);
    TestLogCapture log;
    HFrame page = Buy(huge);
    EXPECT_TRUE(log.Contains("a stock of 257 items dropped"));
    EXPECT_EQ(0u, OnGame([&] { return FrGetRelative(VnListOf(page, 2), FR_REL_FIRST_CREATED, 0); }));
    EXPECT_EQ(255u, VnByteQuantity(1000));
    EXPECT_EQ(250u, VnByteQuantity(250));
}

class VnSell : public VnMerchant {
protected:
    HFrame Sell() {
        window_ = Window();
        Send(window_, SellRecord());
        return Page(window_, 0);
    }
    HFrame Panel(HFrame page) { return Child(page, 3); }
    // Message 70 asks the panel for the item's entry, and the entry then notifies its parent with
    // code 7 as the selection. When the panel has no entry for the item, the handle stays 0 and
    // nothing is selected.
    void Select(HFrame page, u32 item) {
        In([&] {
            HFrame entry = 0;
            FrSendMsg(FrGetChild(page, 3), 70, (void*)(uintptr_t)item, &entry);
            if (entry) FrNotifyParent(entry, 7, nullptr, nullptr);
        });
    }
};

// The quantity starts at the full stack of 7 and is then typed down to 3, so the value sent must
// follow the field: 3 x 4 = 12. The second item has value 0 and shows that Sell goes off again on
// a new selection.
TEST_F(VnSell, TheWholeStackIsPreselectedAndSellingSendsTheItemAndItsValue) {
    Ware(kStack, 11, 7, 4, 0x80000, kBag0, 0);
    Ware(kFree, 11, 1, 0, 0, kBag0, 1);
    Sync();
    HFrame page = Sell();
    HFrame detail = Child(page, 2), sell = Child(page, 1);
    EXPECT_TRUE(Shown(detail)) << "the first item is selected at once";
    EXPECT_EQ(kStack, Msg(detail, 74));
    EXPECT_EQ(7u, Msg(detail, 77)) << "the whole stack";
    EXPECT_TRUE(Enabled(sell));
    HFrame entry = 0;
    In([&] { FrSendMsg(Panel(page), 70, (void*)(uintptr_t)kStack, &entry); });
    EXPECT_EQ("1044{1:7}", Text(Child(entry, 5))) << "the list entry names the stack";
    Type(Child(Child(detail, 6), 0), u"3");
    Forget();
    Press(sell);
    auto sent = Got(0x53);
    // The sale may go out under either message id. Trying the second after the first works because
    // Got does not move the mark.
    if (sent.empty()) sent = Got(0x50);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(11u, sent[0][0].n) << "kind 11";
    std::string dump;
    for (const V& v : sent[0]) dump += std::to_string(v.n) + "/" + std::to_string(v.bytes.size()) + " ";
    // The leading space keeps the match from hitting the first field, which holds the kind, or the
    // tail of a longer number such as 112.
    EXPECT_NE(std::string::npos, dump.find(" 12/")) << "value 3 x 4: " << dump;
    // An item of value 0 cannot be sold.
    Select(page, kFree);
    EXPECT_EQ(kFree, Msg(detail, 74));
    EXPECT_FALSE(Enabled(sell));
}

// Each item stands for one case: the sword lies in the equipment bag, the stack carries flag 0x10
// and the plain item has neither. Without the last one, a check that asked about everything would
// pass too.
TEST_F(VnSell, ItemsThePlayerMayRegretSellingAskFirst) {
    Ware(kSword, 2, 1, 40, 0, kEquipBag, 0);
    Ware(kStack, 11, 2, 4, 0x10, kBag0, 0);
    Ware(kPlain, 11, 1, 4, 0, kBag0, 1);
    Sync();
    EXPECT_TRUE(OnGame([] { return VnSellNeedsConfirm(kSword); })) << "equipped";
    EXPECT_TRUE(OnGame([] { return VnSellNeedsConfirm(kStack); })) << "flag 0x10";
    EXPECT_FALSE(OnGame([] { return VnSellNeedsConfirm(kPlain); }));
    HFrame page = Sell();
    Select(page, kStack);
    Forget();
    Press(Child(page, 1));
    HFrame ask = Child(page, 6);
    ASSERT_NE(0u, ask) << "a question instead of a sale";
    EXPECT_TRUE(Got(0x50).empty() && Got(0x53).empty());
    // Another selection discards the question; accepting one sells.
    Select(page, kPlain);
    EXPECT_EQ(0u, Child(page, 6));
    Select(page, kStack);
    Press(Child(page, 1));
    // Code 11 from the question frame is its acceptance, and the sale goes out on that.
    Notify(Child(page, 6), 11);
    // The mark was last moved before the first press, so this count also proves that the discarded
    // question sent nothing.
    EXPECT_EQ(1u, Got(0x50).size() + Got(0x53).size());
}

}  // namespace
}  // namespace vntest
