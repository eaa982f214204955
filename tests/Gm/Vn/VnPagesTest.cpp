// The vendor's other service pages: customisation, the collector, the skill trainer.
#include <gtest/gtest.h>

#include "Gm/Vn/VnFixture.h"

namespace vntest {
namespace {

// Opens the customisation, collector and skill trainer pages with hand-built open records and
// checks which items or skills they offer, when their button is enabled and what a press sends.
// The first field of the record selects the service, and the same number comes back in the
// answers' notices, which is how a page tells its own answer from another's. VnPages holds the
// shared opening and message reading; VnCollect and VnTrainer add the items, stats and records
// their page needs. Items, gold and stats come before the page is opened, then change while it is
// open to show that the button follows them.
class VnPages : public VnFixture {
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
        // The mark moves past the messages of every id, not just the one asked for, so a test that
        // needs two ids from one action cannot read them with two calls.
        seen_ = got.size();
        return out;
    }
    // The record is handed on as it is; lists it points to, such as rewards_ and entries_, are
    // members so that they outlive the call.
    HFrame Open(VnOpenRecord record) {
        window_ = Window();
        Send(window_, record);
        return Page(window_, 0);
    }
    HFrame window_ = 0;
};

enum : u32 { kPlain = 940, kFlagged = 941, kOther = 942 };

// The record's third field is the price, 250, tried against 100 and then 300 gold. The plain item
// sits in the slot before the flagged one, so the selection must skip it to land on 941. The
// button also goes off while a request is pending, although the gold would suffice.
TEST_F(VnPages, CustomisationListsFlaggedItemsAndAsksThePriceWhenThePlayerCanPay) {
    Ware(kPlain, 11, 1, 5, 0, kBag0, 0);
    Ware(kFlagged, 2, 1, 5, 0x2000000, kBag0, 1);
    Sync();
    Gold(100);
    HFrame page = Open(VnOpenRecord{4, 0, 250, 0, 0, 0, nullptr, nullptr, 0});
    HFrame panel = Child(page, 3), detail = Child(page, 2), button = Child(page, 1);
    EXPECT_EQ(0u, Msg(panel, 71, kPlain)) << "an item without flag 0x2000000 is not listed";
    EXPECT_EQ(1u, Msg(panel, 71, kFlagged));
    EXPECT_EQ(kFlagged, Msg(detail, 74)) << "selected at once";
    EXPECT_FALSE(Enabled(button)) << "100 gold for a price of 250";
    Gold(300);
    EXPECT_TRUE(Enabled(button)) << "gold arrives";
    Press(button);
    const auto sent = Got(0x50);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(4u, sent[0][0].n);
    EXPECT_EQ(250u, sent[0][1].n) << "the price";
    EXPECT_EQ(std::string("\xAD\x03\0\0", 4), sent[0][2].bytes) << "the item (941)";
    EXPECT_FALSE(Enabled(button)) << "while the request is pending";
    Post(VN_NOTICE_DONE, {1});
    EXPECT_TRUE(g_sounds.empty()) << "another kind's answer";
    // The second identical notice finds no request pending, so the sound list still holds one
    // entry.
    Post(VN_NOTICE_DONE, {4});
    Post(VN_NOTICE_DONE, {4});
    EXPECT_EQ(std::vector<std::u16string>{IdName(VN_SOUND_CUSTOMIZE)}, g_sounds);
}

class VnCollect : public VnPages {
protected:
    // An item of a kind key (its reference word), placed in bag 0 (slot 255: not placed).
    void Keyed(u32 item, u32 key, u32 quantity, u32 slot) {
        ServerSend(0x162, {item, 0x1000, 11, 0, 0, 0, 0, 0, 1});
        std::u16string name;
        In([&] {
            const CodedString* t = TextFromId(40000 + item);
            name.assign(t, t + StrLenW(t));
        });
        ServerSend(0x164, {item, key, quantity, name.c_str(), 0});
        if (slot != 255) ServerSend(0x141, {kOwn, item, kBag0, slot});
    }
    // The wanted item serves as a pattern: its key and quantity say what to bring, and 0 means
    // that nothing is wanted. Both rewards get keys of their own, 1 and 2, so they do not match
    // the wanted key 77.
    HFrame Collector(u32 wanted) {
        rewards_ = {960, 961};
        Keyed(960, 1, 1, 255);
        Keyed(961, 2, 1, 255);
        Sync();
        return Open(VnOpenRecord{2, 0, 0, 0, 0, 2, rewards_.data(), u"", wanted, 2});
    }
    void Reward(HFrame page, u32 item) {
        In([&] { FrSendMsg(VnListOf(page, 4), 88, (void*)(uintptr_t)item, nullptr); });
    }
    std::vector<u32> rewards_;
};

// The player holds 4 + 3 = 7 of key 77 against the 5 wanted. Taking the smallest stack first uses
// all 3 of item 952 and then 2 of the 4 in item 951; the 9 of key 78 must not count, though they
// are the largest stack.
TEST_F(VnCollect, TheSmallestStacksGoFirstAndTheExchangeNamesWhatEachGives) {
    Keyed(950, 77, 5, 255);  // wanted: 5 of key 77
    Keyed(951, 77, 4, 0);
    Keyed(952, 77, 3, 1);
    Keyed(953, 78, 9, 2);  // another kind
    Sync();
    HFrame page = Collector(950);
    HFrame exchange = Child(page, 6);
    EXPECT_FALSE(Shown(Child(page, 1))) << "nothing missing";
    Reward(page, 961);
    ASSERT_TRUE(Enabled(exchange));
    Press(exchange);
    const auto sent = Got(0x53);
    ASSERT_EQ(1u, sent.size());
    ASSERT_EQ(7u, sent[0].size());
    EXPECT_EQ(2u, sent[0][0].n);
    // Item ids travel as four bytes each, low byte first: B8 03 is 952 and B7 03 is 951. The
    // counts in the next field are single bytes in the same order.
    EXPECT_EQ(std::string("\xB8\x03\0\0\xB7\x03\0\0", 8), sent[0][2].bytes) << "952 (3) before 951 (4)";
    EXPECT_EQ(std::string("\x03\x02", 2), sent[0][3].bytes) << "3 of the first, 2 of the second";
    EXPECT_EQ(std::string("\xC1\x03\0\0", 4), sent[0][5].bytes) << "the reward";
    Post(VN_NOTICE_DONE, {2});
    EXPECT_EQ(std::vector<std::u16string>{IdName(VN_SOUND_COLLECT)}, g_sounds);
}

// With 3 of the 5 wanted, the text must name the 2 that are missing. The stack picked up brings
// the count to exactly 5, so the limit itself is enough. The reward is chosen once and stays
// chosen through both changes.
TEST_F(VnCollect, AShortfallKeepsTheExchangeDisabledAndFollowsTheInventory) {
    Keyed(950, 77, 5, 255);
    Keyed(952, 77, 3, 1);
    Sync();
    HFrame page = Collector(950);
    HFrame exchange = Child(page, 6), missing = Child(page, 1);
    Reward(page, 960);
    EXPECT_FALSE(Enabled(exchange));
    EXPECT_TRUE(Shown(missing));
    // A reverse search from position 0 can match only at the start, so this tests a prefix and
    // ignores the rest of the coded text.
    EXPECT_EQ(0u, Text(missing).rfind("969{1:2,", 0)) << Text(missing);
    // A matching stack picked up completes the count; taken away, the button goes off again.
    Keyed(954, 77, 2, 3);
    Sync();
    EXPECT_TRUE(Enabled(exchange));
    EXPECT_FALSE(Shown(missing));
    ServerSend(0x150, {kOwn, 954});
    Sync();
    EXPECT_FALSE(Enabled(exchange));
}

TEST_F(VnCollect, ACollectorWantingNothingGivesForNothing) {
    HFrame page = Collector(0);
    // The text for missing items is not created at all here, unlike the case above where it exists
    // but is hidden.
    EXPECT_EQ(0u, Child(page, 1));
    Reward(page, 960);
    Press(Child(page, 6));
    const auto sent = Got(0x50);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("", sent[0][2].bytes) << "no given items";
}

// The price stops rising at 20 points spent, and the largest possible number must still give 1000
// and not read past the end of a table.
TEST(VnTables, SkillCostsBySkillPointsSpent) {
    const std::pair<u32, u32> rows[] = {{0, 50}, {8, 175}, {19, 900}, {20, 1000}, {28, 1000}, {0xFFFFFFFF, 1000}};
    for (const auto& [spent, cost] : rows) EXPECT_EQ(cost, VnSkillGoldCost(spent)) << spent;
}

class VnTrainer : public VnPages {
protected:
    // The page works with points spent, which is earned minus unspent: Stats(2, 10) means 8 spent
    // and so a price of 175. The other thirteen fields stay 0.
    void Stats(u32 unspent, u32 earned) {
        std::vector<V> v(15, V(0u));
        v[13] = V(unspent);
        v[14] = V(earned);
        ServerSend(0xEA, v);
        Sync();
    }
    // The entries are pairs of a skill and a flag, so two skills take four words; the record
    // carries both numbers, 2 and 4.
    HFrame Trainer() {
        entries_ = {1, 0, 2, 0};
        return Open(VnOpenRecord{10, 0, 0, 0, 2, 0, entries_.data(), nullptr, 0, 4});
    }
    void Pick(HFrame page, u32 skill) {
        In([&] { FrSendMsg(FrGetChild(page, 3), 76, (void*)(uintptr_t)skill, nullptr); });
    }
    std::vector<u32> entries_;
};

// Accept needs enough gold, an unspent point, a skill not yet known and no pending request. Each
// is taken away in turn while the others hold, so a failure points at one condition.
TEST_F(VnTrainer, TheNextSkillsPriceAndPointDecideAcceptAndLearningMarksTheSkill) {
    Stats(2, 10);  // 8 points spent: 175 gold
    Gold(200);
    HFrame page = Trainer();
    HFrame accept = Child(page, 0), cost = Child(page, 4);
    ASSERT_TRUE(OnGame([&] { return FrHasProc(Child(page, 3), GmCtlSkListProc) != 0; })) << "a skill list";
    EXPECT_TRUE(Enabled(accept)) << "the first skill is selected at once";
    const std::string title = Text(Child(Child(page, 3), 5));
    EXPECT_TRUE(title.rfind("58900{", 0) == 0 || title.rfind("58901{", 0) == 0) << "the professions: " << title;
    Pick(page, 1);
    EXPECT_TRUE(Enabled(accept));
    EXPECT_EQ(std::string::npos, Text(cost).find("Warning")) << Text(cost);
    Gold(100);
    EXPECT_FALSE(Enabled(accept)) << "gold below 175";
    EXPECT_NE(std::string::npos, Text(cost).find("<c=@Warning>")) << Text(cost);
    Gold(200);
    Press(accept);
    const auto sent = Got(0x41);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0x0A000001u, sent[0][0].n);
    EXPECT_FALSE(Enabled(accept)) << "pending";
    // The notice that skill 1 was learned ends the pending request. The entry stays in the list
    // with state 3 and is not added a second time; the gold is still 200, so the next refusal
    // comes from that state and not from the price.
    Post(0x10000051, {1, 0, 0xFFFFFFFF});
    EXPECT_EQ(std::vector<std::u16string>{IdName(VN_SOUND_BUY)}, g_sounds);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{1, 3}, {2, 0}}), TrainerSkills(page)) << "1 known, once";
    Pick(page, 1);
    EXPECT_FALSE(Enabled(accept)) << "a known skill is not bought again";
    Pick(page, 2);
    EXPECT_TRUE(Enabled(accept)) << "the others can be";
    // No unspent point: disabled whatever the gold, the points part warned.
    Gold(5000);
    Stats(0, 10);
    // 13 is the position of the unspent points in the stats message, the value that has just
    // become 0.
    In([&] { FrPostNotice(0x10000066, (void*)(uintptr_t)13, nullptr); });
    EXPECT_FALSE(Enabled(accept));
    EXPECT_NE(std::string::npos, Text(cost).find("<c=@Warning>")) << Text(cost);
}

// A skill that is too high costs its own pair alone: the skills before and after 5000 stay, and
// skill 2 keeps its flag, so dropping must remove both words of the pair.
TEST_F(VnTrainer, SkillsBeyondTheTableAreDroppedAndTheProfessionsNoticeClosesTheWindow) {
    entries_ = {1, 0, 5000, 0, 2, 1};
    TestLogCapture log;
    HFrame page = Open(VnOpenRecord{10, 0, 0, 0, 3, 0, entries_.data(), nullptr, 0, 6});
    EXPECT_TRUE(log.Contains("skill 5000 beyond the skill table dropped"));
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{1, 0}, {2, 4}}), TrainerSkills(page))
        << "the flagged skill's state is 4";
    Post(0x1000004E, {kOwn + 1});
    EXPECT_TRUE(Valid(window_)) << "another agent's professions";
    // The page closes the window from inside its own notice.
    Post(0x1000004E, {kOwn});
    EXPECT_FALSE(Valid(window_));
    EXPECT_FALSE(Valid(page));
}

}  // namespace
}  // namespace vntest
