// The guild hall services page: what each service costs as the request carries it, the buy
// button's tooltips for an owned service and a short purse, a purchase that marks the service
// owned and tells the chat, and the server's bad offers and refusals.
#include <gtest/gtest.h>

#include "Gm/Vn/VnFixture.h"

namespace vntest {
namespace {

// A tooltip's text as its content procedure receives it.
std::string g_tip;
// On creation `in` points at the text pointer, hence the extra dereference before Describe. Each
// message still goes on to FrDefProc, so the recorder adds only the copy in g_tip.
u32 TipRecorderProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == FR_MSG_CREATE && in) g_tip = Describe(*(const wchar* const*)in);
    return FrDefProc(r, in, out);
}

// Child ids: the first four are looked up on the page, the kEntry ones on a list entry. The detail
// pane uses the same ids as an entry for its owned mark and name, so both are checked with the
// same constants.
enum : u32 { kBuy = 1, kList = 3, kDetail = 4, kResult = 5, kEntryOwned = 1, kEntryName = 2, kEntryPrice = 4 };

class VnHall : public VnFixture {
protected:
    void SetUp() override {
        VnFixture::SetUp();
        InstallShell(CurrentShell(), [](GmShellCalls& c) { c.tipText = TipRecorderProc; });
        StartWithInventory();
        RecordChat();
    }
    // Both arguments are bit masks in which bit n stands for service n: 0x7FFE sets bits 1 to 14,
    // and 1u << 3 is service 3. The leading 5 is the page kind that the DONE and RESULT notices
    // must carry to reach this page.
    HFrame Open(u32 offered, u32 owned) {
        window_ = Window();
        Send(window_, VnOpenRecord{5, 0, 0, 0, offered, owned, nullptr, nullptr, 0, 0});
        return Page(window_, 0);
    }
    HFrame List(HFrame page) {
        return OnGame([&] { return VnListOf(page, kList); });
    }
    void Select(HFrame page, u32 service) {
        In([&] { FrSendMsg(VnListOf(page, kList), 88, (void*)(uintptr_t)service, nullptr); });
    }
    // The buy button's tooltip as it shows under the pointer ("" without one).
    std::string Tip(HFrame owner) {
        // Cleared first, so that a button without a tooltip yields "" and not the text of an
        // earlier call.
        g_tip.clear();
        In([&] {
            FrTipSetOwner(FrResolve(owner));
            FrTipSetOwner(nullptr);
        });
        return g_tip;
    }
    // The values of each 0x3A message received since the last call: price, service, then a byte
    // list. A call uses up what it returns, and seen_ also passes messages with other ids, so a
    // second call without a new purchase is empty.
    std::vector<std::vector<V>> Bought() {
        Sync();
        std::vector<std::vector<V>> out;
        const std::vector<Message> got = GameGot();
        for (size_t i = seen_; i < got.size(); i++)
            if (got[i].id == 0x3A) out.push_back(got[i].v);
        seen_ = got.size();
        return out;
    }
    HFrame window_ = 0;
};

TEST_F(VnHall, EachServiceIsBoughtAtItsPrice) {
    // Equal to the highest price in the table. The tests set the gold themselves and a purchase
    // here takes none away, so one amount serves all fourteen rounds.
    Gold(100000);
    HFrame page = Open(0x7FFE, 0);  // services 1-14
    HFrame buy = Child(page, kBuy);
    const std::pair<u32, u32> prices[] = {{1, 10000},  {2, 100000}, {3, 50000},  {4, 100000}, {5, 100000},
                                          {6, 25000},  {7, 50000},  {8, 100000}, {9, 10000},  {10, 25000},
                                          {11, 10000}, {12, 10000}, {13, 10000}, {14, 10000}};
    for (const auto& [service, price] : prices) {
        Select(page, service);
        ASSERT_TRUE(Enabled(buy)) << service;
        Press(buy);
        const auto sent = Bought();
        ASSERT_EQ(1u, sent.size()) << service;
        ASSERT_EQ(3u, sent[0].size());
        EXPECT_EQ(price, sent[0][0].n) << "the price of " << service;
        EXPECT_EQ(service, sent[0][1].n);
        EXPECT_EQ("", sent[0][2].bytes) << "no list";
        EXPECT_FALSE(Enabled(buy)) << "while the purchase is pending";
        Post(VN_NOTICE_RESULT, {5, 3});  // refused: the next one may be asked
    }
}

TEST_F(VnHall, TheTooltipSaysWhyBuyingIsNotPossible) {
    Gold(8000);
    HFrame page = Open((1u << 1) | (1u << 3) | (1u << 9), 1u << 3);
    HFrame buy = Child(page, kBuy);
    HFrame list = List(page);
    Select(page, 3);
    EXPECT_FALSE(Enabled(buy));
    // The tooltip wraps the service's name text. The name ids in these tests fit 984 + 2 *
    // service: 986 for 1, 988 for 2, 990 for 3 and 998 for 7.
    EXPECT_EQ("984{10:990}", Tip(buy)) << "owned";
    HFrame owned = Child(list, 3);
    EXPECT_TRUE(Shown(Child(owned, kEntryOwned))) << "the entry says owned";
    EXPECT_FALSE(Shown(Child(owned, kEntryPrice))) << "instead of the price";
    EXPECT_TRUE(Shown(Child(Child(page, kDetail), kEntryOwned))) << "so does the detail";
    Notify(owned, 8);  // a double press on the entry
    EXPECT_TRUE(Bought().empty()) << "never presses the disabled button";

    Select(page, 1);  // 10,000 with 8,000 carried
    EXPECT_FALSE(Enabled(buy));
    // The shortfall is 10,000 - 8,000 = 2,000. The expected text comes from the game's own
    // formatter, so the test does not depend on how money is written.
    const std::string money = OnGame([] { return Describe(ItCliFormatMoney(2000, 0)); });
    EXPECT_EQ("983{10:986,11:" + money + "}", Tip(buy)) << "2,000 short";
    EXPECT_FALSE(Shown(Child(Child(page, kDetail), kEntryOwned)));

    // The selection is not touched again: the open page has to react to the new amount by itself.
    Gold(10000);
    EXPECT_TRUE(Enabled(buy)) << "the gold arrives";
    EXPECT_EQ("", Tip(buy));
    Press(buy);
    EXPECT_EQ(1u, Bought().size());
}

TEST_F(VnHall, APurchaseMarksTheServiceOwnedAndTellsTheChat) {
    Gold(60000);
    // 60,000 covers service 7 at 50,000 and service 9 at 10,000. The amount stays the same after
    // the purchase, so service 9 can still be bought at the end.
    HFrame page = Open((1u << 7) | (1u << 9), 0);
    HFrame buy = Child(page, kBuy);
    Select(page, 7);
    Notify(Child(List(page), 7), 8);  // a double press buys
    ASSERT_EQ(1u, Bought().size());
    // The kind does not match, so the request must stay pending; otherwise the matching notice
    // that follows would add no chat line.
    Post(VN_NOTICE_DONE, {4});  // another page's
    EXPECT_TRUE(g_chat.empty());
    Post(VN_NOTICE_DONE, {5});
    ASSERT_EQ(1u, g_chat.size());
    EXPECT_EQ(10u, g_chat[0].first);
    EXPECT_EQ("1834{10:998}", g_chat[0].second);
    EXPECT_TRUE(Valid(page)) << "the page stays open";
    EXPECT_TRUE(Shown(Child(Child(List(page), 7), kEntryOwned)));
    EXPECT_TRUE(Shown(Child(Child(page, kDetail), kEntryOwned))) << "the detail follows";
    EXPECT_FALSE(Enabled(buy));
    EXPECT_EQ("984{10:998}", Tip(buy));
    Post(VN_NOTICE_DONE, {5});
    EXPECT_EQ(1u, g_chat.size()) << "nothing was pending";
    Select(page, 9);
    EXPECT_TRUE(Enabled(buy)) << "another service is still for sale";
}

TEST_F(VnHall, BadOffersAreDroppedAndARefusalShowsItsText) {
    Gold(100000);
    // The capture has to exist before the page opens, because the offers are checked and logged
    // during opening.
    TestLogCapture log;
    // Bits 0, 15 and 31 lie outside services 1 to 14 and give the three log lines expected below;
    // only bit 2 leaves an entry.
    HFrame page = Open(1u | (1u << 2) | (1u << 15) | (1u << 31), 0);
    HFrame list = List(page);
    EXPECT_EQ(0u, Child(list, 0));
    EXPECT_NE(0u, Child(list, 2));
    EXPECT_EQ(0u, Child(list, 15));
    EXPECT_EQ(0u, Child(list, 31));
    EXPECT_EQ(3u, log.Count("offered service"));
    EXPECT_EQ("988", Text(Child(Child(page, kDetail), kEntryName))) << "the only service, selected";
    HFrame buy = Child(page, kBuy);
    Press(buy);
    ASSERT_EQ(1u, Bought().size());
    Post(VN_NOTICE_RESULT, {5, 2});
    HFrame box = Child(page, kResult);
    ASSERT_NE(0u, box);
    EXPECT_TRUE(Enabled(buy)) << "the request ended";
    Post(VN_NOTICE_RESULT, {5, 2});
    // The same frame as before shows that the first box was neither replaced nor made again.
    EXPECT_EQ(box, Child(page, kResult)) << "nothing was pending: no second box";
}

TEST_F(VnHall, WithoutRoomTheDetailGivesWayToTheList) {
    HFrame page = Open((1u << 1) | (1u << 2), 0);
    HFrame detail = Child(page, kDetail);
    auto arrange = [&](float w, float h) {
        const float size[2] = {w, h};
        In([&] { FrMsgSend(FrResolve(page), FR_MSG_ARRANGE, (void*)size, nullptr); });
    };
    // Of a height of 200 the detail can get at most half, 100, which is under 150 whatever the
    // other controls take. At 520 they may take up to 220 and still leave it (520 - 220) / 2 =
    // 150.
    arrange(440, 200);
    EXPECT_FALSE(Shown(detail)) << "half of what is left is below the detail's 150";
    arrange(440, 520);
    EXPECT_TRUE(Shown(detail));
}

}  // namespace
}  // namespace vntest
