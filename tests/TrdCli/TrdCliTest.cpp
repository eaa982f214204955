// The trade client against the loopback game server: its requests by their bytes, the one
// outstanding request, the results of the pending request, the partner's moves and the end
// of a session, and a scripted partner that trades to the end.
#include "Base/Rtl/Log.h"
#include "MsCli/MsCliTestHarness.h"
#include "Support/TestLog.h"
#include "TrdCli/TrdCli.h"

using namespace svctest;

namespace {

// Each pair is a notice code and the number of payload words the tests can read back: OPENED
// carries 2, compared below as {0, 77}, while ITEM_ADDED carries 1, read with Word(0). SetUp hands
// every pair to Watch.
const u32 kNotices[][2] = {
    {TRDCLI_NOTICE_ITEM_ADDED, 1},   {TRDCLI_NOTICE_ITEM_REMOVED, 1},    {TRDCLI_NOTICE_CLOSED, 0},
    {TRDCLI_NOTICE_PARTNER_GOLD, 0}, {TRDCLI_NOTICE_COMPLETED, 0},       {TRDCLI_NOTICE_OPENED, 2},
    {TRDCLI_NOTICE_PARTNER_MOVE, 0}, {TRDCLI_NOTICE_PARTNER_CHANGED, 0}, {TRDCLI_NOTICE_RESULT_3, 0},
    {TRDCLI_NOTICE_VALUE, 1},        {TRDCLI_NOTICE_REFUSED, 0},         {TRDCLI_NOTICE_DONE, 0},
};

// A message id as two bytes: the low byte, then the bits above it with 0x80 set. Id(2) gives 02
// 80, and 0x105 would give 05 81. The counted string constructor keeps the zero byte of Id(0),
// which a plain literal would end at.
std::string Id(u32 code) { return std::string(1, (char)code) + std::string(1, (char)(0x80 | (code >> 8))); }

// A copy of one side's offer. Items compare in order and duplicates count, so {40,3},{40,5}
// differs from the same entries reversed; a default Offer stands for the emptied state.
struct Offer {
    u32 gold = 0;
    std::vector<std::pair<u32, u32>> items;
    bool operator==(const Offer& o) const { return gold == o.gold && items == o.items; }
};

// Copies the client's list entry by entry, so the result stays valid for comparison after the
// client changes its offer. The tests call it inside In or from the notice hook.
Offer Own() {
    Offer o;
    u32 count = 0;
    const TrdCliItem* items = nullptr;
    TrdCliGetOwnOffer(&o.gold, &count, &items);
    for (u32 i = 0; i < count; i++) o.items.push_back({items[i].itemId, items[i].quantity});
    return o;
}

Offer Partner() {
    Offer o;
    u32 count = 0;
    const TrdCliItem* items = nullptr;
    TrdCliGetPartnerOffer(&o.gold, &count, &items);
    for (u32 i = 0; i < count; i++) o.items.push_back({items[i].itemId, items[i].quantity});
    return o;
}

class TrdCliTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        for (const auto& n : kNotices) Watch(n[0], n[1]);
    }

    // A session the player asked for, with the own offer holding the given items.
    void OpenWith(const std::vector<std::pair<u32, u32>>& items) {
        // Message 5 opens the session, here with partner number 77.
        ServerSend(5, {77});
        for (const auto& it : items) {
            In([&] { ASSERT_EQ(1u, TrdCliAddItem(it.first, it.second)); });
            // Result 0 has to arrive before the next add, because a second request is refused
            // while one is out. Two items therefore take two full rounds.
            ServerSend(1, {0});
        }
        // Drops the notices of the set-up, so that Codes() in a test starts with what the test
        // itself causes.
        g_seen.clear();
    }

    // Whole messages in order of arrival, so a comparison also fails on an extra or missing
    // message. Callers run Sync() first to let the last request reach the server.
    std::vector<std::string> SentBytes() {
        std::vector<std::string> out;
        for (const Message& m : GameGot()) out.push_back(m.bytes);
        return out;
    }

    u32 Flags() {
        u32 f = 0;
        In([&] { f = TrdCliGetFlags(); });
        return f;
    }
};

}  // namespace

TEST_F(TrdCliTest, RequestsGoOutByTheirBytesOneAtATime) {
    StartGame();
    ServerSend(5, {77});
    ASSERT_NE(nullptr, Last(TRDCLI_NOTICE_OPENED));
    EXPECT_EQ((std::vector<u32>{0, 77}), Last(TRDCLI_NOTICE_OPENED)->words);
    // Four different bytes make the byte order visible: Le32 turns this into 04 03 02 01.
    const u32 item = 0x01020304;
    In([&] {
        EXPECT_EQ(1u, TrdCliAddItem(item, 3));
        // One request at a time: every other request refuses while it is out.
        EXPECT_EQ(1u, TrdCliIsBusy());
        EXPECT_EQ(0u, TrdCliAddItem(9, 1));
        EXPECT_EQ(0u, TrdCliAccept());
        EXPECT_EQ(0u, TrdCliSubmitOffer(1));
        EXPECT_EQ(0u, TrdCliCancel());
    });
    // Result 0 carries out the outstanding request. The added item is checked in the own offer
    // after this answer.
    ServerSend(1, {0});
    In([&] {
        EXPECT_EQ((Offer{0, {{item, 3}}}), Own());
        EXPECT_EQ(0u, TrdCliIsBusy());
        // Quantities a request cannot carry, and items the offer does not hold, send nothing.
        EXPECT_EQ(0u, TrdCliAddItem(5, 256));
        // The quantity travels as a single byte, the trailing "\x03" in the expected bytes below,
        // so 255 is the most it can hold; 0 is turned down as well.
        EXPECT_EQ(0u, TrdCliAddItem(5, 0));
        EXPECT_EQ(0u, TrdCliRemoveItem(999));
        EXPECT_EQ(0u, TrdCliWithdrawOffer());   // nothing submitted
        EXPECT_EQ(0u, TrdCliWithdrawAccept());  // nothing accepted
        EXPECT_EQ(1u, TrdCliSubmitOffer(500));
        // SUBMITTED is set as soon as the request goes out, before the server has answered.
        EXPECT_EQ((u32)(TRDCLI_FLAG_OPEN | TRDCLI_FLAG_SUBMITTED), TrdCliGetFlags());
    });
    ServerSend(1, {0});
    In([&] {
        EXPECT_EQ(500u, Own().gold);
        EXPECT_EQ(0u, TrdCliSubmitOffer(600));  // already submitted
        // An item may be removed while the offer is submitted; the gold of 500 stays, as the next
        // check shows.
        EXPECT_EQ(1u, TrdCliRemoveItem(item));
    });
    ServerSend(1, {0});
    In([&] {
        EXPECT_EQ((Offer{500, {}}), Own());
        EXPECT_EQ(1u, TrdCliWithdrawOffer());
    });
    ServerSend(1, {0});
    In([&] {
        EXPECT_EQ((u32)TRDCLI_FLAG_OPEN, TrdCliGetFlags());
        EXPECT_EQ(1u, TrdCliAccept());  // no submitted offer needed
        EXPECT_EQ((u32)(TRDCLI_FLAG_OPEN | TRDCLI_FLAG_ACCEPTED), TrdCliGetFlags());
    });
    ServerSend(1, {0});
    In([&] { EXPECT_EQ(1u, TrdCliWithdrawAccept()); });
    ServerSend(1, {0});
    In([&] {
        EXPECT_EQ((u32)TRDCLI_FLAG_OPEN, TrdCliGetFlags());
        EXPECT_EQ(1u, TrdCliCancel());
    });
    Sync();
    std::string id = Le32(item);
    // One message for each call that returned 1, in call order, which proves that the calls
    // returning 0 sent nothing. The removal was given only the item id, yet it carries the
    // quantity 3 of the entry found in the offer.
    EXPECT_EQ((std::vector<std::string>{Id(2) + id + "\x03", Id(3) + Le32(500), Id(5) + id + "\x03", Id(6), Id(7),
                                        Id(4), Id(1)}),
              SentBytes());
    // Every carried-out request was announced, the item both ways.
    EXPECT_EQ(7u, Seen(TRDCLI_NOTICE_DONE).size() + 1);  // the cancel is still out
    EXPECT_EQ(item, Last(TRDCLI_NOTICE_ITEM_ADDED)->Word(0));
    EXPECT_EQ(item, Last(TRDCLI_NOTICE_ITEM_REMOVED)->Word(0));
    // A call the client turns down itself just returns 0; the REFUSED notice is kept for a refusal
    // by the server.
    EXPECT_TRUE(Seen(TRDCLI_NOTICE_REFUSED).empty());
}

TEST_F(TrdCliTest, ARefusalUndoesTheRequestsImmediateChange) {
    StartGame();
    OpenWith({{40, 2}});
    // flagsWhileOut is what the flags must read between the request and its answer: submit and
    // accept set their flag at once, add and remove leave the flags alone.
    struct Case {
        const char* name;
        std::function<u32()> request;
        u32 flagsWhileOut;
    };
    const Case cases[] = {
        {"submit", [] { return TrdCliSubmitOffer(300); }, TRDCLI_FLAG_OPEN | TRDCLI_FLAG_SUBMITTED},
        {"accept", [] { return TrdCliAccept(); }, TRDCLI_FLAG_OPEN | TRDCLI_FLAG_ACCEPTED},
        {"add", [] { return TrdCliAddItem(41, 1); }, TRDCLI_FLAG_OPEN},
        {"remove", [] { return TrdCliRemoveItem(40); }, TRDCLI_FLAG_OPEN},
    };
    // All cases run in one session, so each depends on the refusal before it having restored the
    // open flag alone and the single entry {40, 2}.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_seen.clear();
        In([&] {
            EXPECT_EQ(1u, c.request());
            EXPECT_EQ(c.flagsWhileOut, TrdCliGetFlags());
        });
        // Result 1 is the refusal. It must clear the early flag, free the client for the next
        // request and leave gold at 0, even after the submission of 300.
        ServerSend(1, {1});
        In([&] {
            EXPECT_EQ((u32)TRDCLI_FLAG_OPEN, TrdCliGetFlags());
            EXPECT_EQ(0u, TrdCliIsBusy());
            EXPECT_EQ((Offer{0, {{40, 2}}}), Own());
        });
        EXPECT_EQ(std::vector<u32>{TRDCLI_NOTICE_REFUSED}, Codes());
    }
    // A refused submission leaves nothing behind: a later one goes out with its own gold.
    In([] { EXPECT_EQ(1u, TrdCliSubmitOffer(70)); });
    ServerSend(1, {0});
    In([] { EXPECT_EQ(70u, Own().gold); });
}

TEST_F(TrdCliTest, RemovalTakesTheFirstEntryOfThatItemAndResult3KeepsItOut) {
    StartGame();
    // Adding the same item twice makes two entries, not one of 8.
    OpenWith({{40, 3}, {40, 5}});
    In([] { EXPECT_EQ(1u, TrdCliRemoveItem(40)); });
    // Result 3 is passed on; the request stays outstanding until a result ends it.
    ServerSend(1, {3});
    ServerSend(1, {4});  // no such result: ignored
    In([] {
        EXPECT_EQ(1u, TrdCliIsBusy());
        EXPECT_EQ(0u, TrdCliAccept());
    });
    // The one code proves two things: result 4 raised no notice, and the removal is not announced
    // while result 3 leaves it pending.
    EXPECT_EQ(std::vector<u32>{TRDCLI_NOTICE_RESULT_3}, Codes());
    ServerSend(1, {0});
    In([] { EXPECT_EQ((Offer{0, {{40, 5}}}), Own()); });
    Sync();
    // The bytes name quantity 3, that of the first entry. Being the last message, it also shows
    // that the refused accept sent nothing.
    EXPECT_EQ(Id(5) + Le32(40) + "\x03", GameGot().back().bytes);
}

TEST_F(TrdCliTest, TheEndOfASessionAnnouncesEveryOwnItemBeforeEmptyingTheOffers) {
    struct Case {
        u32 message;
        Values values;
        u32 notice;
    };
    // Message 9 completes the trade and message 1 with result 2 closes it. Both must clean up
    // alike and differ only in the final notice.
    const Case cases[] = {{9, {}, TRDCLI_NOTICE_COMPLETED}, {1, {2}, TRDCLI_NOTICE_CLOSED}};
    StartGame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        OpenWith({{40, 3}, {41, 1}});
        ServerSend(3, {900});
        ServerSend(4, {60, 2});
        In([] { EXPECT_EQ(1u, TrdCliSubmitOffer(10)); });  // still out when the session ends
        std::vector<size_t> ownCounts;
        // Records the size of the own offer at the moment each notice is raised. The expected {2,
        // 2, 2} means both entries are still readable during both removals and the closing notice.
        g_noticeHook = [&](u32 code, void*) {
            if (code == TRDCLI_NOTICE_ITEM_REMOVED || code == c.notice) ownCounts.push_back(Own().items.size());
        };
        g_seen.clear();
        ServerSend(c.message, c.values);
        // The hook refers to ownCounts, which lives for one pass of the loop, so it is taken out
        // before the pass ends.
        g_noticeHook = nullptr;
        EXPECT_EQ((std::vector<u32>{TRDCLI_NOTICE_ITEM_REMOVED, TRDCLI_NOTICE_ITEM_REMOVED, c.notice}), Codes());
        EXPECT_EQ(40u, g_seen[0].Word(0));
        EXPECT_EQ(41u, g_seen[1].Word(0));
        EXPECT_EQ((std::vector<size_t>{2, 2, 2}), ownCounts);
        In([] {
            EXPECT_EQ(0u, TrdCliGetFlags());
            EXPECT_EQ(0u, TrdCliIsBusy());
            EXPECT_EQ(Offer{}, Own());
            EXPECT_EQ(Offer{}, Partner());
            // A result after the end finds no session.
            EXPECT_EQ(1u, TrdCliCancel());
        });
        g_seen.clear();
        // Although Cancel returned 1 without a session, this result must not raise any watched
        // notice.
        ServerSend(1, {0});
        EXPECT_TRUE(g_seen.empty());
    }
}

TEST_F(TrdCliTest, ThePartnersMoves) {
    StartGame();
    TestLogCapture log;
    ServerSend(1, {0});  // no session: ignored
    EXPECT_TRUE(g_seen.empty());
    // Another player asks: the client answers with the same partner number.
    ServerSend(0, {0xABCD1234});
    ASSERT_NE(nullptr, Last(TRDCLI_NOTICE_OPENED));
    // The first word tells who asked: 1 when the partner did, through message 0, and 0 when the
    // session came from message 5.
    EXPECT_EQ((std::vector<u32>{1, 0xABCD1234}), Last(TRDCLI_NOTICE_OPENED)->words);
    Sync();
    EXPECT_EQ(Id(0) + Le32(0xABCD1234), GameGot().back().bytes);
    ServerSend(3, {1500});
    ServerSend(4, {60, 2});
    ServerSend(4, {61, 250});
    In([] {
        EXPECT_EQ((Offer{1500, {{60, 2}, {61, 250}}}), Partner());
        EXPECT_EQ(1u, TrdCliAccept());
    });
    ServerSend(1, {0});
    // The partner changes the offer: the player's acceptance goes with it (7), or not (8).
    ServerSend(8, {});
    In([] {
        EXPECT_EQ(Offer{}, Partner());
        EXPECT_EQ((u32)(TRDCLI_FLAG_OPEN | TRDCLI_FLAG_ACCEPTED), TrdCliGetFlags());
    });
    // Refills the emptied partner offer, so that the next check shows message 7 clearing it again
    // rather than finding it already empty.
    ServerSend(4, {62, 1});
    ServerSend(7, {});
    In([] {
        EXPECT_EQ(Offer{}, Partner());
        EXPECT_EQ((u32)TRDCLI_FLAG_OPEN, TrdCliGetFlags());
    });
    ServerSend(6, {});
    ServerSend(2, {0, 42});
    ServerSend(2, {1, 43});  // the first field is always 0: dropped
    // The items sent with message 4 raise none of the watched notices. Messages 8 and 7 both raise
    // PARTNER_CHANGED, so only the flags show whether the acceptance survived.
    EXPECT_EQ((std::vector<u32>{TRDCLI_NOTICE_OPENED, TRDCLI_NOTICE_PARTNER_GOLD, TRDCLI_NOTICE_DONE,
                                TRDCLI_NOTICE_PARTNER_CHANGED, TRDCLI_NOTICE_PARTNER_CHANGED,
                                TRDCLI_NOTICE_PARTNER_MOVE, TRDCLI_NOTICE_VALUE}),
              Codes());
    EXPECT_EQ(42u, Last(TRDCLI_NOTICE_VALUE)->Word(0));
    EXPECT_TRUE(log.Has(2, "TrdCli: message 2 dropped: first field 1"));
    // A dropped message costs only itself; the game connection stays.
    In([] { EXPECT_NE(nullptr, GcGetGameConn()); });
}

TEST_F(TrdCliTest, PartnerNameAndReset) {
    StartGame();
    OpenWith({{40, 3}});
    In([] {
        EXPECT_EQ(1u, TrdCliAccept());
        TrdCliSetPartnerName(u"Mira Stone");
        TrdCliSetPartnerName(u"Anna Bell");  // a longer name before: the copy is remade
        EXPECT_EQ(1u, TrdCliIsPartnerName(u"Anna Bell"));
        // Names match exactly: case counts, and a shorter prefix is no match.
        EXPECT_EQ(0u, TrdCliIsPartnerName(u"anna bell"));
        EXPECT_EQ(0u, TrdCliIsPartnerName(u"Anna Bel"));
        EXPECT_EQ(0u, TrdCliIsPartnerName(nullptr));
        // The accept is still unanswered here. Reset drops it together with the flags and the own
        // offer, but keeps the partner's name, which only setting null removes below.
        TrdCliReset();
        EXPECT_EQ(0u, TrdCliGetFlags());
        EXPECT_EQ(0u, TrdCliIsBusy());
        EXPECT_EQ(Offer{}, Own());
        EXPECT_EQ(1u, TrdCliIsPartnerName(u"Anna Bell"));
        TrdCliSetPartnerName(nullptr);
        EXPECT_EQ(0u, TrdCliIsPartnerName(u"Anna Bell"));
    });
}

TEST_F(TrdCliTest, WithoutAGameConnectionNothingIsAskedOrChanged) {
    StartLocal();
    // The message is delivered without a server, so a session is open but no request can leave.
    Deliver(5, {77});
    In([] {
        EXPECT_EQ((u32)TRDCLI_FLAG_OPEN, TrdCliGetFlags());
        EXPECT_EQ(0u, TrdCliAddItem(40, 1));
        EXPECT_EQ(0u, TrdCliAccept());
        EXPECT_EQ(0u, TrdCliIsBusy());
        // ACCEPTED must not appear: the early flag change is made only when the request can really
        // be sent.
        EXPECT_EQ((u32)TRDCLI_FLAG_OPEN, TrdCliGetFlags());
    });
}

TEST_F(TrdCliTest, AScriptedPartnerTradesToTheEnd) {
    StartGame();
    // The partner's server: it opens the trade, shows its offer once the client has answered,
    // says yes to every request and completes the trade when the player accepts.
    Script game;
    game.onMessage = [](Peer& p, const Message& m) {
        switch (m.id) {
        case 9: p.Close(); break;
        case 0:
            // The item goes before the gold because it raises no watched notice. Waiting for
            // PARTNER_GOLD below therefore also ensures that item 555 has arrived.
            p.Send(4, {V(555), V(2)});
            p.Send(3, {V(1000)});
            break;
        case 2:
        case 3: p.Send(1, {V(0)}); break;
        case 7:
            // The result precedes the completion, so the accept is reported as DONE before the
            // session's end empties everything.
            p.Send(1, {V(0)});
            p.Send(9, {});
            break;
        default: break;
        }
    };
    game_->SetScript(game);
    GamePeer(LastPeer(game_.get()))->Send(0, {V(31)});
    ASSERT_TRUE(PumpUntil([this] { return Last(TRDCLI_NOTICE_PARTNER_GOLD) != nullptr; }));
    In([] {
        EXPECT_EQ((Offer{1000, {{555, 2}}}), Partner());
        EXPECT_EQ(1u, TrdCliAddItem(70, 4));
    });
    ASSERT_TRUE(PumpUntil([this] { return Last(TRDCLI_NOTICE_ITEM_ADDED) != nullptr; }));
    In([] { EXPECT_EQ(1u, TrdCliSubmitOffer(25)); });
    // One DONE belongs to the add and one to the submission; accepting before the second would be
    // refused as busy.
    ASSERT_TRUE(PumpUntil([this] { return Seen(TRDCLI_NOTICE_DONE).size() == 2; }));
    In([] { EXPECT_EQ(1u, TrdCliAccept()); });
    ASSERT_TRUE(PumpUntil([this] { return Last(TRDCLI_NOTICE_COMPLETED) != nullptr; }));
    // The three DONE notices are for add, submit and accept. ITEM_REMOVED is the own item 70
    // leaving the offer as the trade completes.
    EXPECT_EQ((std::vector<u32>{TRDCLI_NOTICE_OPENED, TRDCLI_NOTICE_PARTNER_GOLD, TRDCLI_NOTICE_ITEM_ADDED,
                                TRDCLI_NOTICE_DONE, TRDCLI_NOTICE_DONE, TRDCLI_NOTICE_DONE, TRDCLI_NOTICE_ITEM_REMOVED,
                                TRDCLI_NOTICE_COMPLETED}),
              Codes());
    Sync();
    // Four messages in all: the answer to partner 31 and the three requests. The client sends
    // nothing in reply to the completion.
    EXPECT_EQ((std::vector<std::string>{Id(0) + Le32(31), Id(2) + Le32(70) + "\x04", Id(3) + Le32(25), Id(7)}),
              SentBytes());
    In([] {
        EXPECT_EQ(0u, TrdCliGetFlags());
        EXPECT_EQ(Offer{}, Own());
    });
}
