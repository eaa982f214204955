// The trade cart and the trade window over the trade client and the loopback game server: the
// cart keeps its slots contiguous and asks how many of a stack; the window sends one request at
// a time (trade requests 1-7 by their ids), withdraws an offer before changing it, asks before
// accepting flagged or named items, follows the partner's changes and tells the chat.
#include "Fr/FrInt.h"
#include "Gm/Item/ItemFixture.h"
#include "TrdCli/TrdCli.h"

using namespace ittest;

namespace {

constexpr u32 kPartner = 7;  // the player "Wren" of the agents fixture

class GmTradeCart : public ItemFixture {
protected:
    HFrame Cart(u32 style = 0) {
        g_heard.clear();
        g_heardWords = 2;
        parent_ = Make(0, 1, ListenerProc, nullptr);
        HFrame c = 0;
        In([&] { c = FrCreate(parent_, style, 8, GmTradeCartProc, 0, nullptr); });
        return c;
    }
    HFrame Slot(HFrame cart, u32 i) { return Child(Child(cart, 1), i); }
    // The items of the occupied slots with their quantities.
    std::vector<std::pair<u32, u32>> Items(HFrame cart) {
        u32 s[15] = {};
        In([&] { FrSendMsg(cart, GM_ITEM_QUERY_STATE, nullptr, s); });
        std::vector<std::pair<u32, u32>> out;
        for (u32 i = 0; i < s[0]; i++) out.push_back({s[1 + 2 * i], s[2 + 2 * i]});
        return out;
    }
    i32 Query(HFrame slot, u32 item) {
        i32 accepted = 0;
        In([&] {
            FrDragMsg m{0, 0, 5, &item, (uintptr_t)&accepted, 0, 0};
            FrMsgSend(FrResolve(slot), 40, &m, nullptr);
        });
        return accepted;
    }
    void DropOn(HFrame slot, u32 item) {
        i32 accepted = 0;
        In([&] {
            FrDragMsg m{0, 0, 5, &item, (uintptr_t)&accepted, 0, 0};
            FrMsgSend(FrResolve(slot), 38, &m, nullptr);
        });
    }
    HFrame parent_ = 0;
};

TEST_F(GmTradeCart, SlotsStayContiguousAndStacksAskHowMany) {
    StartWithInventory();
    for (u32 i = 0; i < 4; i++) MakeItem(90 + i, 11, 1, kBag0, i);
    MakeItem(95, 11, 10, kBag1, 0);
    HFrame cart = Cart();
    for (u32 i = 0; i < 4; i++) DropOn(Slot(cart, i), 90 + i);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{90, 1}, {91, 1}, {92, 1}, {93, 1}}), Items(cart));
    ASSERT_EQ(4u, g_heard.size());
    EXPECT_EQ((std::vector<u32>{90, 1}), g_heard[0].words);
    EXPECT_EQ(0, Query(Slot(cart, 5), 91)) << "an item in the cart is refused again";
    EXPECT_EQ(3, Query(Slot(cart, 5), 95));

    g_heard.clear();
    Notify(Slot(cart, 1), 8, 0);  // the second slot is emptied
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{90, 1}, {92, 1}, {93, 1}}), Items(cart));
    ASSERT_EQ(1u, g_heard.size());
    EXPECT_EQ(7u, g_heard[0].code);
    EXPECT_EQ((std::vector<u32>{91, 1}), g_heard[0].words);

    g_heard.clear();
    DropOn(Slot(cart, 3), 95);
    HFrame split = Child(cart, 2);
    ASSERT_NE(0u, split) << "a stack of 10 asks how many";
    EXPECT_TRUE(g_heard.empty());
    Type(Child(split, 1), u"4");
    Press(Child(split, 3));
    ASSERT_EQ(1u, g_heard.size());
    EXPECT_EQ(6u, g_heard[0].code);
    EXPECT_EQ((std::vector<u32>{95, 4}), g_heard[0].words);
    EXPECT_EQ(std::make_pair(95u, 4u), Items(cart).back());

    // Undo of the last addition, then emptying everything; the next item goes to slot 0.
    In([&] { FrSendMsg(cart, 73, nullptr, nullptr); });
    EXPECT_EQ(3u, Items(cart).size());
    In([&] { FrSendMsg(cart, 72, nullptr, nullptr); });
    EXPECT_TRUE(Items(cart).empty());
    DropOn(Slot(cart, 6), 91);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{91, 1}}), Items(cart));
}

TEST_F(GmTradeCart, TheSlotsSitSideBySideAlongTheTopOfTheirRow) {
    StartWithInventory();
    HFrame cart = Cart();
    std::vector<FrRect> rects;
    FrRect row{};
    In([&] {
        FrSetRectAnchored(cart, FrPoint{10, 10}, FrSize{420, 120});
        FrLayoutPass();
        FrGetFrameRect(&row, Child(cart, 1));
        for (u32 i = 0; i < 7; i++) {
            FrRect r{};
            FrGetFrameRect(&r, Slot(cart, i));
            rects.push_back(r);
        }
    });
    for (u32 i = 0; i < 7; i++) {
        EXPECT_EQ(row.x0 + 52 * (float)i, rects[i].x0) << i;
        EXPECT_EQ(52.0f, rects[i].x1 - rects[i].x0) << i;
        EXPECT_EQ(64.0f, rects[i].y1 - rects[i].y0) << i;
        EXPECT_EQ(row.y1, rects[i].y1) << i;
    }
}

TEST_F(GmTradeCart, ThePartnersCartRefusesDrops) {
    StartWithInventory();
    MakeItem(96, 11, 1);
    HFrame cart = Cart(0x1000);
    EXPECT_EQ(0, Query(Slot(cart, 0), 96));
    const u32 pair[2] = {96, 1};
    In([&] { FrSendMsg(cart, 70, (void*)pair, nullptr); });
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{96, 1}}), Items(cart));
    EXPECT_TRUE(g_heard.empty()) << "the partner's items are not the player's additions";
}

// ---- the trade window ----

class GmTradeWindow : public GmTradeCart {
protected:
    void SetUp() override {
        GmTradeCart::SetUp();
        Watch(COMMCLI_NOTICE_TEXT);
    }
    // The window of a trade the player asked for (session open) or was invited to.
    void Open(u32 invited, bool session = true) {
        StartWithInventory();
        if (session) ServerSend(invited ? 0 : 5, {kPartner});
        g_heard.clear();
        g_heardWords = 0;
        parent_ = Make(0, 1, ListenerProc, nullptr);
        const u32 param[2] = {invited, kPartner};
        In([&] { window_ = FrCreate(parent_, 0x20, 71, GmTradeProc, (uintptr_t)param, u"DlgTrade"); });
        ASSERT_NE(0u, window_);
        seen_ = GameGot().size();
    }
    std::vector<u32> Trades() {
        std::vector<u32> ids;
        for (const Request& r : Requests({1, 2, 3, 4, 5, 6, 7})) ids.push_back(r.id);
        return ids;
    }
    void Done() { ServerSend(1, {0}); }
    u32 State() {
        u32 s[3] = {};
        In([&] { FrSendMsg(window_, GM_ITEM_QUERY_STATE, nullptr, s); });
        return s[0];
    }
    void AddToCart(u32 item, u32 slot) {
        DropOn(Slot(Child(window_, 8), slot), item);
        Done();
    }
    std::vector<std::string> Chat() {
        std::vector<std::string> out;
        for (const SeenNotice& n : Seen(COMMCLI_NOTICE_TEXT)) out.push_back(Describe(n.text.c_str()));
        return out;
    }
    HFrame window_ = 0;
};

TEST_F(GmTradeWindow, RemovingItemsFromASubmittedOfferWithdrawsItFirst) {
    Open(0);
    MakeItem(100, 11, 1, kBag0, 0);
    MakeItem(101, 11, 1, kBag0, 1);
    AddToCart(100, 0);
    AddToCart(101, 1);
    EXPECT_EQ((std::vector<u32>{2, 2}), Trades());
    Press(Child(window_, 0));  // BtnModify: submit
    Done();
    EXPECT_EQ(2u, State());
    EXPECT_EQ((std::vector<u32>{3}), Trades());
    // Both items leave their bag slots in the inventory: the locked cart lets them go.
    ServerSend(0x14E, {kOwn, 100, kBag1, 0});
    ServerSend(0x14E, {kOwn, 101, kBag1, 1});
    EXPECT_EQ((std::vector<u32>{6}), Trades()) << "the offer is withdrawn first";
    Done();
    EXPECT_EQ((std::vector<u32>{5}), Trades());
    Done();
    EXPECT_EQ((std::vector<u32>{5}), Trades());
    Done();
    EXPECT_TRUE(Trades().empty());
    EXPECT_EQ(1u, State());
    EXPECT_TRUE(Enabled(Child(window_, 10))) << "the gold edit is open again";
}

TEST_F(GmTradeWindow, RemovalsQueuedWhileFinalisingAreDropped) {
    Open(0);
    MakeItem(102, 11, 1, kBag0, 0);
    AddToCart(102, 0);
    Press(Child(window_, 0));
    Done();
    Trades();
    ServerSend(0x14E, {kOwn, 102, kBag1, 0});  // the item leaves: the offer is to be withdrawn
    EXPECT_EQ((std::vector<u32>{6}), Trades());
    TestLogCapture log;
    ServerSend(1, {3});  // both sides agreed: finalising
    ServerSend(1, {1});  // the withdrawal is refused
    u32 s[3] = {};
    In([&] { FrSendMsg(window_, GM_ITEM_QUERY_STATE, nullptr, s); });
    EXPECT_EQ(4u, s[0]);
    EXPECT_EQ(0u, s[2]) << "the queue is dropped";
    EXPECT_TRUE(Trades().empty());
    EXPECT_TRUE(log.Contains("removals dropped"));
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{102, 1}}), Items(Child(window_, 8)))
        << "the offer still holds the item: the cart shows it";
}

// The player adds an item and, while the addition waits, the item leaves its bag slot (the cart
// lets it go and queues its removal); then the server refuses the addition. The cart's other
// item stays, and no removal goes out for an item the offer never held.
TEST_F(GmTradeWindow, ARefusedAdditionOfAnItemThatLeftItsSlotTouchesNothingElse) {
    Open(0);
    MakeItem(140, 11, 1, kBag0, 0);
    MakeItem(141, 11, 1, kBag0, 1);
    AddToCart(140, 0);
    DropOn(Slot(Child(window_, 8), 1), 141);
    EXPECT_EQ((std::vector<Request>{{2, {140, 1}}, {2, {141, 1}}}), Requests({2}));
    ServerSend(0x14E, {kOwn, 141, kBag1, 0});
    TestLogCapture log;
    ServerSend(1, {1});
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{140, 1}}), Items(Child(window_, 8)));
    EXPECT_TRUE(Trades().empty()) << "nothing to remove";
    u32 s[3] = {};
    In([&] { FrSendMsg(window_, GM_ITEM_QUERY_STATE, nullptr, s); });
    EXPECT_EQ((std::vector<u32>{1, 0, 0}), std::vector<u32>(s, s + 3)) << "composing, idle, empty queue";
    EXPECT_TRUE(log.Contains("the offer does not hold it"));
    EXPECT_TRUE(Enabled(Child(window_, 0))) << "the controls are back";
}

// A removal the server refuses leaves the item in the offer: the cart shows it again, so that
// an acceptance never gives away what the player no longer sees.
TEST_F(GmTradeWindow, ARefusedRemovalPutsTheItemBack) {
    Open(0);
    MakeItem(145, 11, 1, kBag0, 0);
    MakeItem(146, 11, 1, kBag0, 1);
    AddToCart(145, 0);
    AddToCart(146, 1);
    Trades();
    Notify(Slot(Child(window_, 8), 0), 8, 0);  // the player empties the first slot
    EXPECT_EQ((std::vector<Request>{{5, {145, 1}}}), Requests({5}));
    ServerSend(1, {1});
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{146, 1}, {145, 1}}), Items(Child(window_, 8)));
    u32 gold = 0, count = 0;
    In([&] { TrdCliGetOwnOffer(&gold, &count, nullptr); });
    EXPECT_EQ(2u, count);
}

// The partner changes the offer (message 7) while the player's acceptance waits, and the server
// answers the acceptance "done": the trade client holds no acceptance, so the window stays with
// the submitted offer. An item that then leaves its bag slot withdraws the offer and is removed.
TEST_F(GmTradeWindow, AnAcceptanceThePartnersChangeClearedLeavesTheOfferSubmitted) {
    Open(0);
    MakeItem(150, 11, 1, kBag0, 0);
    AddToCart(150, 0);
    Press(Child(window_, 0));
    Done();
    ServerSend(3, {250});
    Trades();
    Press(Child(window_, 2));
    EXPECT_EQ((std::vector<u32>{7}), Trades());
    ServerSend(7, {});
    Done();
    EXPECT_EQ(2u, State());
    EXPECT_EQ(0u, OnGame([] { return TrdCliGetFlags() & TRDCLI_FLAG_ACCEPTED; }));
    EXPECT_FALSE(Enabled(Child(window_, 2))) << "nothing to accept until the partner offers again";
    ServerSend(0x14E, {kOwn, 150, kBag1, 0});
    EXPECT_EQ((std::vector<u32>{6}), Trades()) << "the offer is withdrawn";
    Done();
    EXPECT_EQ((std::vector<u32>{5}), Trades());
    Done();
    EXPECT_EQ(1u, State());
    EXPECT_TRUE(Items(Child(window_, 8)).empty());
}

// Result 3 (both sides agreed) while the player is still invited finds no offer to freeze: the
// invitation stays and View opens the trading controls.
TEST_F(GmTradeWindow, ResultThreeDuringTheInvitationLeavesItAsItWas) {
    Open(1);
    ServerSend(1, {3});
    EXPECT_EQ(0u, State());
    Press(Child(window_, 14));
    EXPECT_EQ(1u, State());
    EXPECT_NE(0u, Child(window_, 8));
    EXPECT_EQ(0u, Child(window_, 14));
}

// A stack's split answered after the player submitted the offer (the cart is locked by then)
// adds nothing and asks nothing of the server.
TEST_F(GmTradeWindow, ASplitAnsweredAfterTheCartLockedAddsNothing) {
    Open(0);
    MakeItem(155, 11, 10, kBag0, 0);
    HFrame cart = Child(window_, 8);
    DropOn(Slot(cart, 0), 155);
    HFrame split = Child(cart, 2);
    ASSERT_NE(0u, split);
    Press(Child(window_, 0));  // submit
    EXPECT_EQ((std::vector<u32>{3}), Trades());
    Type(Child(split, 1), u"4");
    Press(Child(split, 3));
    EXPECT_TRUE(Items(cart).empty());
    Done();
    EXPECT_TRUE(Trades().empty());
    EXPECT_EQ(2u, State());
}

// Quantities a stack or the wire can hold above 250: the partner's byte (up to 255), a stack of
// 0 from the partner (its whole quantity, no question asked in the partner's cart) and the
// player's split of a larger stack. The carts show them and the trade carries the true amount.
TEST_F(GmTradeWindow, QuantitiesAbove250AreShownAndTraded) {
    Open(0);
    MakeItem(160, 11, 255, 0);
    MakeItem(161, 11, 300, 0);
    MakeItem(162, 11, 300, kBag0, 0);
    ServerSend(4, {160, 255});
    ServerSend(4, {161, 0});
    ServerSend(3, {0});
    HFrame partner = Child(window_, 7);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{160, 255}, {161, 300}}), Items(partner));
    EXPECT_EQ(0u, Child(partner, 2)) << "the partner's cart asks nothing";
    u32 shown = 0;
    In([&] { FrSendMsg(Slot(partner, 0), 71, nullptr, &shown); });
    EXPECT_EQ(255u, shown);

    HFrame cart = Child(window_, 8);
    DropOn(Slot(cart, 0), 162);
    HFrame split = Child(cart, 2);
    ASSERT_NE(0u, split);
    Type(Child(split, 1), u"253");
    Press(Child(split, 3));
    EXPECT_EQ((std::vector<Request>{{2, {162, 253}}}), Requests({2}));
    Done();
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{162, 253}}), Items(cart));
}

TEST_F(GmTradeWindow, GoldBelowTheOfferWithdrawsIt) {
    Open(0);
    ServerSend(0x143, {kOwn, 1000});
    Type(Child(Child(window_, 10), 0), u"500");
    Press(Child(window_, 0));
    EXPECT_EQ((std::vector<Request>{{3, {500}}}), Requests({3}));
    Done();
    ServerSend(0x152, {kOwn, 800});  // the character now carries 200
    EXPECT_EQ((std::vector<u32>{6}), Trades());
    Done();
    EXPECT_EQ(1u, State());
}

TEST_F(GmTradeWindow, AcceptingAsksOnlyForFlaggedOrNamedItems) {
    Open(0);
    MakeItem(110, 11, 1, 0, 0, ITEM_FLAG_EXTRA_LINE);
    Press(Child(window_, 0));
    Done();
    EXPECT_EQ((std::vector<u32>{3}), Trades());
    ServerSend(3, {250});  // the partner offers gold alone
    EXPECT_TRUE(Enabled(Child(window_, 2)));
    Press(Child(window_, 2));
    EXPECT_EQ((std::vector<u32>{7}), Trades()) << "gold alone is accepted at once";
    Done();
    EXPECT_EQ(3u, State());

    // The partner changes: back to submitted; the warning shows once the partner offers again.
    ServerSend(7, {});
    EXPECT_EQ(2u, State());
    EXPECT_FALSE(OnGame([&] { return FrIsShown(Child(window_, 5)) != 0; }));
    ServerSend(4, {110, 1});
    ServerSend(3, {0});
    EXPECT_TRUE(OnGame([&] { return FrIsShown(Child(window_, 5)) != 0; }));
    Press(Child(window_, 2));
    EXPECT_TRUE(Trades().empty()) << "a flagged item asks first";
    HFrame box = Child(window_, 11);
    ASSERT_NE(0u, box);
    Notify(box, 11);
    EXPECT_EQ((std::vector<u32>{7}), Trades());
}

TEST_F(GmTradeWindow, CompletionTellsTheChatBothSides) {
    Open(0);
    MakeItem(120, 11, 1, kBag0, 0);
    MakeItem(121, 11, 1, 0);
    AddToCart(120, 0);
    ServerSend(4, {121, 1});
    ServerSend(3, {300});
    Requests({2});
    ServerSend(9, {});
    const std::vector<std::string> chat = Chat();
    std::string name, partnerItem, ownItem, gold;
    In([&] {
        name = Describe(ChCliPlayerGetName(kPartner));
        partnerItem = Describe(ItCliItemGetName(121, 1, 0));
        ownItem = Describe(ItCliItemGetName(120, 1, 0));
        gold = Describe(ItCliFormatMoney(300, 0));
    });
    ASSERT_EQ(2u, chat.size());
    EXPECT_EQ("1100{10:" + name + ",11:1+" + partnerItem + "+9+" + gold + "}", chat[0]);
    EXPECT_EQ("1101{10:" + name + ",11:1+" + ownItem + "}", chat[1]);
    EXPECT_FALSE(Valid(window_));
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(6u, g_heard.back().code);
}

// The partner may offer an item whose description has not come yet (announced, never
// described): it has no name, so neither the acceptance's question nor the chat can name it.
// The acceptance goes on as for the described items alone and the chat's list leaves it out.
TEST_F(GmTradeWindow, APartnersItemNotYetDescribedIsLeftOutOfTheAcceptanceAndTheChat) {
    Open(0);
    MakeItem(120, 11, 1, kBag0, 0);
    ServerSend(0x162, {130, 0x1000, 11, 0, 0, 0, 0, ITEM_FLAG_EXTRA_LINE, 0});
    AddToCart(120, 0);
    Press(Child(window_, 0));
    Done();
    Trades();
    ServerSend(4, {130, 1});
    ServerSend(3, {300});
    Press(Child(window_, 2));
    EXPECT_EQ((std::vector<u32>{7}), Trades()) << "nothing named to ask about: accepted at once";
    Done();
    ServerSend(9, {});
    const std::vector<std::string> chat = Chat();
    std::string name, gold;
    In([&] {
        name = Describe(ChCliPlayerGetName(kPartner));
        gold = Describe(ItCliFormatMoney(300, 0));
    });
    ASSERT_EQ(2u, chat.size());
    EXPECT_EQ("1100{10:" + name + ",11:1+" + gold + "}", chat[0]) << "no name and no stray separator";
    EXPECT_FALSE(Valid(window_));
}

TEST_F(GmTradeWindow, DecliningEndsWithoutTheTradeEnd) {
    Open(1);
    EXPECT_NE(0u, Child(window_, 14));
    Press(Child(window_, 13));
    EXPECT_EQ((std::vector<u32>{1}), Trades());
    Done();
    EXPECT_FALSE(Valid(window_));
    EXPECT_TRUE(g_heard.empty()) << "no code 6 for a declined invitation";
    EXPECT_EQ(std::vector<std::string>{"1113"}, Chat());
}

// The partner leaves (the server closes the session, result 2) in the invitation, after the
// invitation was viewed, while the player composes and with the player's addition or
// submission still unanswered: each time the window goes with the chat's cancelled line, past
// the invitation it tells the game view that the trade ended, nothing more is asked of the
// server and the trade client holds no session.
struct PartnerLeaves {
    const char* name;
    u32 invited;
    bool view, add, submit;  // what the player did before the partner left
    bool tradeEnd;           // the game view hears that the trade ended (code 6)
};

class GmTradePartnerLeaves : public GmTradeWindow, public ::testing::WithParamInterface<PartnerLeaves> {};

TEST_P(GmTradePartnerLeaves, TheWindowEndsAsCancelled) {
    const PartnerLeaves& c = GetParam();
    Open(c.invited);
    if (c.view) Press(Child(window_, 14));
    if (c.add) {
        MakeItem(130, 11, 1, kBag0, 0);
        DropOn(Slot(Child(window_, 8), 0), 130);
    }
    if (c.submit) Press(Child(window_, 0));
    Trades();
    g_heard.clear();
    ServerSend(1, {2});
    EXPECT_FALSE(Valid(window_));
    EXPECT_EQ(std::vector<std::string>{"1113"}, Chat());
    EXPECT_EQ(c.tradeEnd, !g_heard.empty() && g_heard.back().code == 6);
    EXPECT_TRUE(Trades().empty());
    EXPECT_EQ(0u, OnGame([] { return TrdCliGetFlags(); }));
    EXPECT_FALSE(OnGame([] { return TrdCliIsBusy() != 0; }));
}

INSTANTIATE_TEST_SUITE_P(States, GmTradePartnerLeaves,
                         ::testing::Values(PartnerLeaves{"Invitation", 1, false, false, false, false},
                                           PartnerLeaves{"Viewed", 1, true, false, false, true},
                                           PartnerLeaves{"AdditionUnanswered", 0, false, true, false, true},
                                           PartnerLeaves{"SubmissionUnanswered", 0, false, false, true, true}),
                         [](const ::testing::TestParamInfo<PartnerLeaves>& info) { return info.param.name; });

TEST_F(GmTradeWindow, ACancelWithoutASessionClosesAtOnce) {
    Open(0, false);
    Press(Child(window_, 1));
    EXPECT_TRUE(Trades().empty());
    EXPECT_FALSE(Valid(window_));
}

TEST_F(GmTradeWindow, AMissingPartnerNameShowsText3) {
    StartWithInventory();
    parent_ = Make(0, 1, ListenerProc, nullptr);
    const u32 param[2] = {1, 99};  // a player the client does not know
    TestLogCapture log;
    In([&] { window_ = FrCreate(parent_, 0x20, 71, GmTradeProc, (uintptr_t)param, u"DlgTrade"); });
    Array<wchar> text;
    std::string shown;
    In([&] {
        CtlTextGetSourceText(Child(window_, 12), &text);
        shown = Describe(text.data);
    });
    EXPECT_EQ("1108{10:3}", shown);
    EXPECT_TRUE(log.Contains("no name"));
    In([&] { FrDestroy(window_); });
}

// Where a person clicks: no two of the window's controls lie over each other (but the modified
// warning over the partner's cart), in the invitation and past it.
TEST_F(GmTradeWindow, ControlsHaveTheirOwnPlaces) {
    Open(1);
    const auto overlaps = [&](std::initializer_list<u32> ids) {
        std::vector<FrRect> rects;
        In([&] {
            FrSetRectAnchored(window_, FrPoint{10, 10}, FrSize{420, 400});
            FrLayoutPass();
            for (u32 id : ids) {
                FrRect r{};
                FrGetFrameRect(&r, FrGetChild(window_, id));
                rects.push_back(r);
            }
        });
        for (size_t i = 0; i < rects.size(); i++) {
            EXPECT_GT(rects[i].x1 - rects[i].x0, 0) << "control " << i << " has no width";
            for (size_t j = i + 1; j < rects.size(); j++)
                if (rects[i].x0 < rects[j].x1 && rects[j].x0 < rects[i].x1 && rects[i].y0 < rects[j].y1 &&
                    rects[j].y0 < rects[i].y1)
                    return true;
        }
        return false;
    };
    EXPECT_FALSE(overlaps({12, 13, 14})) << "prompt, decline and view";
    Press(Child(window_, 14));
    EXPECT_FALSE(overlaps({0, 1, 2, 3, 6, 7, 8, 9, 10})) << "buttons, headings, gold and carts";
}

}  // namespace
