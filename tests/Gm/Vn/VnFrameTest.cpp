// The vendor window's frame (its pages by record kind, the tab change, the Exit), the tables of
// titles and result texts, the quantity entry and the item entry.
#include <gtest/gtest.h>

#include "Gm/Vn/VnFixture.h"

namespace vntest {
namespace {

// Tests the vendor window from its lookup tables up to whole server messages. The table tests call
// single functions with rows of input and expected output. The frame tests send open records to a
// window as message 70, fetch the resulting pages by their index and look at the procedures, texts
// and log lines that follow. Controls tested alone stand under a ListenerProc parent, whose
// g_heard collects what they report, so it is cleared before each step whose reports are counted.
// The last test replaces the direct record with a relay that passes on the notice raised by a
// server message.
TEST(VnTables, TabTitlesByKind) {
    const std::pair<u32, u32> rows[] = {{0, 58765},
                                        {1, 964},
                                        {2, 968},
                                        {3, 972},
                                        {4, 977},
                                        {5, 980},
                                        {6, 1008},
                                        {7, VN_NO_TEXT},
                                        {8, 1023},
                                        {9, 1036},
                                        {10, 1038},
                                        {11, 1045},
                                        {12, 1049},
                                        {13, 1056},
                                        {14, 36206},
                                        {15, 1071},
                                        {16, 1077},
                                        {17, VN_NO_TEXT},
                                        {0xFFFFFFFF, VN_NO_TEXT}};
    for (const auto& [kind, title] : rows) EXPECT_EQ(title, VnPageTitleId(kind)) << "kind " << kind;
}

TEST(VnTables, ServiceResultTexts) {
    struct Row {
        u32 kind, result, text;
    };
    // Result 2 shows that the kind matters: it gives 58770 for kind 0, 1033 for kind 8 and 1084
    // for kind 1. 1084 is also the fallback for results with no text of their own, here 0, 4, 13,
    // 16, 20 and 0xFFFFFFFF.
    const Row rows[] = {{0, 2, 58770}, {8, 2, 1033},  {1, 2, 1084},  {12, 10, 1055},       {3, 1, 58771},
                        {1, 3, 1083},  {1, 5, 1085},  {1, 6, 1086},  {1, 7, 1088},         {1, 8, 1089},
                        {1, 9, 1087},  {1, 11, 1064}, {1, 12, 1035}, {1, 14, 1034},        {1, 15, 1091},
                        {1, 17, 1090}, {1, 18, 1092}, {1, 19, 1093}, {1, 0, 1084},         {1, 4, 1084},
                        {1, 13, 1084}, {1, 16, 1084}, {1, 20, 1084}, {0, 0xFFFFFFFF, 1084}};
    for (const Row& r : rows) EXPECT_EQ(r.text, VnServiceResultTextId(r.kind, r.result)) << r.kind << " " << r.result;
}

TEST(VnTables, QuantityClampAndTypedNumbers) {
    struct Row {
        const char16_t* typed;
        u32 value;
    };
    // Step 5, maximum 23.
    const Row rows[] = {{u"17", 15},    {u"3", 5},           {u"40", 23},         {u"abc", 5}, {u"", 5},
                        {u"  20x", 20}, {u"9999999999", 23}, {u"4294967296", 23}, {u"23", 20}, {u"0", 5}};
    for (const Row& r : rows) {
        // Parsing skips leading spaces and stops at the first character that is no digit. Clamping
        // then rounds down to a multiple of the step (17 to 15, 23 to 20) and raises anything
        // lower to the step. A number above the maximum becomes the maximum itself, 23, though
        // that is no multiple of 5. 4294967296 is one more than a u32 holds: wrapped it would be 0
        // and end as 5, so the expected 23 proves that it saturates.
        const u32 parsed = VnQuantityParse((const wchar*)r.typed);
        EXPECT_EQ(r.value, VnQuantityClamp(parsed, 5, 23))
            << std::string(r.typed, r.typed + std::char_traits<char16_t>::length(r.typed));
    }
    EXPECT_EQ(4294967295u, VnQuantityParse((const wchar*)u"99999999999999999999")) << "an overflow saturates";
    EXPECT_EQ(4294967295u, VnQuantityParse((const wchar*)u"4294967295"));
}

TEST(VnTables, BuyPricesAndLimits) {
    // The price is twice the base value times the factor: 150 * 2 * 1.0 = 300, and 5 * 2 * 1.5 =
    // 15.
    EXPECT_EQ(300u, VnBuyUnitPrice(150, 1.0f));
    EXPECT_EQ(15u, VnBuyUnitPrice(5, 1.5f));
    EXPECT_EQ(0u, VnBuyUnitPrice(0, 3.0f));
    EXPECT_EQ(0u, VnBuyUnitPrice(100, -1.0f)) << "a negative factor from the server prices nothing";
    EXPECT_EQ(0xFFFFFFFFu, VnBuyUnitPrice(0xFFFFFFFF, 1e30f)) << "saturates instead of wrapping";
    struct Row {
        u64 gold;
        u32 unit, flags, max;
    };
    // The maximum is gold / unit held between 1 and a cap, which is 250 with flag 0x80000 and 10
    // without. 1000 / 300 gives 3, 100 / 300 gives 0 and is raised to 1, and 5000 / 1 is cut to
    // the cap. A unit price of 0 yields the cap instead of a division by zero.
    const Row rows[] = {{1000, 300, 0, 3},    {100, 300, 0, 1}, {5000, 1, 0x80000, 250},   {5000, 1, 0, 10},
                        {0, 0, 0x80000, 250}, {0, 0, 0, 10},    {100000, 4, 0x80000, 250}, {0, 7, 0, 1}};
    for (const Row& r : rows) EXPECT_EQ(r.max, VnBuyMaxQuantity(r.gold, r.unit, r.flags)) << r.gold << " " << r.unit;
    // The ids do not run on with the bag number: bags 0 to 3 have 61 to 64, but bag 4 jumps to 79,
    // so adding the bag to 61 would not do.
    const u32 prefs[5] = {61, 62, 63, 64, 79};
    for (u32 bag = 0; bag < 5; bag++) EXPECT_EQ(prefs[bag], VnBagPrefId(bag));
    EXPECT_EQ(93u, VnBagPrefId(21));
}

// Gives each test an inventory from the start, because the window opens no page without one.
// VnFrameWithoutInventory leaves that step out to test the refusal.
class VnFrame : public VnFixture {
protected:
    void SetUp() override {
        VnFixture::SetUp();
        StartWithInventory();
    }
};

TEST_F(VnFrame, RecordsAddPagesInOrderAndKindsWithoutAPageAreDropped) {
    // An empty stock gives a record with count 0 and a data pointer that may be null; the page has
    // to open all the same.
    const std::vector<u32> stock;
    HFrame w = Window();
    Send(w, BuyRecord(stock));
    Send(w, SellRecord());
    TestLogCapture log;
    Send(w, VnOpenRecord{7, 0, 0, 0, 0, 0, nullptr, nullptr, 0});
    Send(w, VnOpenRecord{17, 0, 0, 0, 0, 0, nullptr, nullptr, 0});
    // The tab recorder notes a title for each page added, so two entries also show that the
    // dropped kinds left no tab behind.
    EXPECT_EQ((std::vector<std::string>{"964", "1045"}), g_tabs);
    HFrame buy = Page(w, 0), sell = Page(w, 1);
    ASSERT_NE(0u, buy);
    ASSERT_NE(0u, sell);
    EXPECT_EQ(0u, Page(w, 2)) << "kinds 7 and 17 open no page";
    // The page's procedure is the proof that the kind chose the page: 1 the buy page, 11 the sell
    // page.
    EXPECT_TRUE(OnGame([&] { return FrHasProc(buy, VnBuyPageProc) && FrHasProc(sell, VnSellPageProc); }));
    EXPECT_TRUE(log.Contains("kind 7 has no page"));
    EXPECT_TRUE(log.Contains("kind 17 has no page"));
    EXPECT_TRUE(Shown(buy));
    EXPECT_FALSE(Shown(sell)) << "the first page is the one shown";
}

// A service record that comes before the player's inventory opens no page (every page reads
// the gold and the bags).
class VnFrameWithoutInventory : public VnFixture {};

TEST_F(VnFrameWithoutInventory, ARecordBeforeThePlayersInventoryOpensNoPage) {
    Start(0);
    // Makes sure the precondition holds; with an inventory present the rest would test nothing.
    ASSERT_FALSE(OnGame([] { return ItCliHasPlayerInventory(); }));
    HFrame w = Window();
    TestLogCapture log;
    Send(w, SellRecord());
    EXPECT_EQ(0u, Page(w, 0));
    EXPECT_TRUE(log.Contains("before the player's inventory"));
}

TEST_F(VnFrame, AnExitButtonOnAnyPageClosesTheWholeWindow) {
    HFrame w = Window();
    const std::vector<u32> stock;
    Send(w, BuyRecord(stock));
    Send(w, SellRecord());
    // Child 0 of the sell page is its Exit button. This page is the second tab and not the one
    // shown, yet the press must destroy the window and not just the page.
    HFrame exit = Child(Page(w, 1), 0);
    ASSERT_NE(0u, exit);
    Press(exit);
    EXPECT_FALSE(Valid(w));
}

TEST_F(VnFrame, TheQuantityEntryClampsWhatIsTypedAndStepsWithinItsBounds) {
    HFrame parent = Make(0, 801, ListenerProc, nullptr);
    HFrame q = 0;
    // The creation words in order: step 5, maximum 23, first value 10.
    const u32 start[3] = {5, 23, 10};
    In([&] { q = FrCreate(parent, 0, 3, VnQuantityProc, (uintptr_t)start, nullptr); });
    HFrame edit = Child(q, 0), spin = Child(q, 1);
    // Message 70 reads the value; further down 72 sets the maximum and 73 the value.
    EXPECT_EQ(10u, Msg(q, 70));
    EXPECT_EQ(u"10", EditText(edit));
    struct Row {
        const char16_t* typed;
        u32 value;
        bool told;
    };
    // The rows depend on their order, because a report is due only when the value differs from the
    // one the row before left: 10, 15, 5, 23, 5, 23, and then 24 clamps to the same 23.
    const Row rows[] = {{u"17", 15, true}, {u"3", 5, true},           {u"40", 23, true},
                        {u"abc", 5, true}, {u"9999999999", 23, true}, {u"24", 23, false}};
    for (const Row& r : rows) {
        g_heard.clear();
        Type(edit, r.typed);
        EXPECT_EQ(r.value, Msg(q, 70));
        EXPECT_EQ(r.told ? 1u : 0u, g_heard.size()) << "a typed value that clamps to the same value tells nothing";
        if (r.told && !g_heard.empty()) EXPECT_EQ(r.value, g_heard[0].words[0]);
    }
    EXPECT_EQ(u"24", EditText(edit)) << "the field keeps what the player typed";
    // At the maximum a step up tells nothing; from the step a step down neither.
    g_heard.clear();
    Notify(spin, 7);
    EXPECT_EQ(23u, Msg(q, 70));
    // Setting the value from outside is silent too: g_heard is not cleared again before it is
    // expected to be empty.
    In([&] { FrSendMsg(q, 73, (void*)(uintptr_t)5, nullptr); });
    // The step is also the lowest value, so a step down from 5 stays at 5 and does not reach 0.
    Notify(spin, 6);
    EXPECT_EQ(5u, Msg(q, 70));
    EXPECT_TRUE(g_heard.empty());
    Notify(spin, 7);
    EXPECT_EQ(10u, Msg(q, 70));
    ASSERT_EQ(1u, g_heard.size());
    // A lower maximum lowers the value and rewrites the field, silently.
    g_heard.clear();
    In([&] { FrSendMsg(q, 72, (void*)(uintptr_t)7, nullptr); });
    // The value 10 no longer fits and becomes the new maximum, 7, although 7 is no multiple of the
    // step.
    EXPECT_EQ(7u, Msg(q, 70));
    EXPECT_EQ(u"7", EditText(edit));
    EXPECT_TRUE(g_heard.empty());
}

TEST_F(VnFrame, EntriesShowTheirItemAndTheDetailEntryItsDescription) {
    Ware(900, 11, 4, 20);
    Ware(903, 3, 1, 0);  // a bag: its name builds no description
    Sync();
    HFrame parent = Make(0, 802, ListenerProc, nullptr);
    HFrame list = 0, detail = 0, empty = 0, plain = 0;
    // An entry is created from a pointer to its item id; id 0 makes an empty entry.
    const u32 item[1] = {900}, none[1] = {0}, bag[1] = {903};
    In([&] {
        list = FrCreate(parent, VN_ITEM_OWN_LAYOUT, 1, VnItemProc, (uintptr_t)item, nullptr);
        detail = FrCreate(parent, VN_ITEM_DETAIL, 2, VnItemProc, (uintptr_t)item, nullptr);
        empty = FrCreate(parent, 0, 3, VnItemProc, (uintptr_t)none, nullptr);
        plain = FrCreate(parent, VN_ITEM_DETAIL, 4, VnItemProc, (uintptr_t)bag, nullptr);
    });
    EXPECT_EQ(900u, Msg(list, 73));
    EXPECT_TRUE(OnGame([&] { return FrHasTip(list) != 0; })) << "a list entry has the item's tooltip";
    EXPECT_FALSE(OnGame([&] { return FrHasTip(detail) != 0; })) << "a detail entry has none";
    EXPECT_FALSE(OnGame([&] { return FrHasTip(empty) != 0; })) << "nor has an empty entry";
    const std::string name = Text(Child(list, VN_ITEM_NAME));
    EXPECT_NE("", name);
    HFrame desc = OnGame([&] { return CtlViewGetContent(FrGetChild(detail, VN_ITEM_DESC)); });
    EXPECT_NE("", Text(desc)) << "the detail entry shows the description";
    // "1" is what an entry without a description shows, so a text that is merely not empty would
    // not prove enough.
    EXPECT_NE("1", Text(desc));
    EXPECT_EQ("1", Text(OnGame([&] { return CtlViewGetContent(FrGetChild(plain, VN_ITEM_DESC)); })))
        << "without a description, text 1";
    // A name quantity names the count (flags 0x4F); the same quantity again changes nothing.
    In([&] { FrSendMsg(list, 76, (void*)(uintptr_t)5, nullptr); });
    const std::string counted = Text(Child(list, VN_ITEM_NAME));
    EXPECT_NE(name, counted);
    // Overwrites the name with a marker. Any refresh would replace it, so as long as 7777 stands,
    // the entry has not rebuilt its name.
    In([&] { CtlTextMlSetText(FrGetChild(list, VN_ITEM_NAME), TextFromId(7777)); });
    In([&] { FrSendMsg(list, 76, (void*)(uintptr_t)5, nullptr); });
    EXPECT_EQ("7777", Text(Child(list, VN_ITEM_NAME))) << "the same quantity does not refresh";
    // A change of another item leaves the entry alone; of its own it refreshes.
    Post(0x10000103, {901});
    EXPECT_EQ("7777", Text(Child(list, VN_ITEM_NAME)));
    Post(0x10000103, {900});
    // The refreshed name is the counted one and not the first: the entry keeps the quantity set by
    // message 76 across a change of its item.
    EXPECT_EQ(counted, Text(Child(list, VN_ITEM_NAME)));
    // Pressed once the entry asks to be selected (7), twice to act at once (8).
    g_heard.clear();
    In([&] {
        FrMouseMsg m{0, 0, 1, 1, 1, 1, 0};
        FrMsgSend(FrResolve(list), FR_MSG_MOUSE_DOWN, &m, nullptr);
        m.doublePress = 1;
        FrMsgSend(FrResolve(list), FR_MSG_MOUSE_DOWN, &m, nullptr);
    });
    ASSERT_EQ(2u, g_heard.size());
    EXPECT_EQ(7u, g_heard[0].code);
    EXPECT_EQ(8u, g_heard[1].code);
}

// The character client's road: the server's service messages reach the window as the game
// view passes notice 0x100000B2 on. The kind is the server's word, so any message may name
// any page, and no page may read more than the message brought.
HFrame g_relayTo = 0;
// Hands the notice's record on unchanged as message 70, the same message Send uses. With g_relayTo
// at 0 it forwards nothing and leaves the notice to the default procedure.
u32 RelayProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == 0x100000B2 && in && g_relayTo) {
        FrSendMsg(g_relayTo, 70, in, nullptr);
        return 1;
    }
    return FrDefProc(r, in, out);
}

// Packs each word as four bytes, lowest first, the layout the server's list messages carry: 1
// becomes 01 00 00 00.
std::string Words(std::initializer_list<u32> words) {
    std::string s;
    for (u32 w : words)
        for (int k = 0; k < 4; k++) s += (char)(w >> (8 * k));
    return s;
}

TEST_F(VnFrame, ServerMessagesOfAnyKindOpenPagesThatReadOnlyWhatTheMessageBrought) {
    struct Case {
        const char* what;
        std::string listA;  // the value list sent before the message (0x84), if any
        u32 id;
        std::vector<V> values;
        const char* dropped;  // the log line of a list that does not fit, if any
    };
    const std::string sixteen = Words({1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0});
    // Several cases announce more than they bring: the pair names 3 items with no list sent, and
    // the trainer's items name 5 where the list before them had 2 words. Such a list is dropped
    // with a log line, but the page itself must still open.
    const Case cases[] = {
        {"a plain window of the merchant's kind", "", 0xC4, {1, 5}, nullptr},
        {"a pair of the merchant's kind", "", 0xC9, {1, 0, 3}, "VnBuy: a stock of 3 items dropped"},
        {"a byte of the crafter's kind", "", 0xCA, {3, 9}, nullptr},
        {"a short list of the trainer's kind",
         "",
         0xC8,
         {10, 0, V::Bytes(sixteen)},
         "VnLearnSkill: a list of 16 skills dropped"},
        {"items of the trainer's kind", Words({1, 2}), 0xCB, {10, 5}, "VnLearnSkill: a list of 5 skills dropped"},
        {"items of the collector's kind", Words({7}), 0xCB, {2, 4}, nullptr},
        {"a trader's record (its last word unused)", "", 0xCE, {12, 1, 2, 3}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HFrame w = Window();
        HFrame relay = 0;
        In([&] {
            g_relayTo = w;
            relay = FrCreate(FrGetParent(w), 0, 900, RelayProc, 0, u"Relay");
            FrRegisterNotice(relay, 0x100000B2);
        });
        TestLogCapture log;
        // The list goes first, because the message after it only gives a count and relies on the
        // values already received.
        if (!c.listA.empty()) ServerSend(0x84, {V::Bytes(c.listA)});
        ServerSend(c.id, c.values);
        Sync();
        EXPECT_NE(0u, Page(w, 0));
        if (c.dropped) EXPECT_TRUE(log.Contains(c.dropped));
        In([&] {
            // The target is cleared before the frames go, so no notice can reach a destroyed
            // window. The relay must go as well: one left behind would read the next case's
            // g_relayTo and could forward its record a second time.
            g_relayTo = 0;
            FrDestroy(relay);
            FrDestroy(w);
        });
    }
    // The trainer's own message: the values are skills with their flag in the top bit.
    HFrame w = Window();
    In([&] {
        g_relayTo = w;
        FrRegisterNotice(FrCreate(FrGetParent(w), 0, 900, RelayProc, 0, u"Relay"), 0x100000B2);
    });
    // 0x80000002 is skill 2 with the top bit set. The page must strip that bit from the id and
    // turn it into the entry's flag 4, while skill 1 keeps flags 0.
    ServerSend(0x84, {V::Bytes(Words({1, 0x80000002}))});
    ServerSend(0xCC, {10});
    Sync();
    HFrame page = Page(w, 0);
    ASSERT_NE(0u, page);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{1, 0}, {2, 4}}), TrainerSkills(page)) << "2 flagged";
    // g_relayTo is a global that outlives this test's window, so it is reset before the fixture is
    // torn down.
    In([] { g_relayTo = 0; });
}

}  // namespace
}  // namespace vntest
