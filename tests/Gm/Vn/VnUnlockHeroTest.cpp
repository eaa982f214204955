// The hero unlock page: the server's hero list, the status and the prices against the
// balance, the unlock and its answers, a second list, the detail panel's room.
#include <gtest/gtest.h>

#include "Const/Const.h"
#include "Gm/Vn/VnUnlockFixture.h"
#include "Support/TestLog.h"

namespace vntest {
namespace vnunlockherotest {
namespace {

// Checks how the hero unlock page, kind 14, turns server messages into list entries, status text
// and button state, and which request a press sends back. Each test sets the points, opens the
// page and feeds it a list through Heroes, then reads the page's children by the ids below. Prices
// come from the shared constant hero table, which the fixture fills after the base setup and
// clears before the base teardown.
enum : u32 { kStatus = 2, kList = 3, kUnlock = 4, kResult = 6 };

class VnUnlockHero : public VnUnlock {
protected:
    // Heroes 3, 5 and 7 with their prices, names and descriptions.
    void SetUp() override {
        VnUnlock::SetUp();
        In([] {
            for (u32 hero : {3u, 5u, 7u}) {
                // The price is 500 times the hero number, so heroes 3, 5 and 7 cost 1500, 2500 and
                // 3500 and a price text tells which hero it belongs to.
                const ConstHeroRec r = {{1, 500 * hero, 0}, 36000 + hero, {0, 37000 + hero}};
                ConstHeroTestSet(hero, &r);
            }
        });
    }
    void TearDown() override {
        // The table outlives a test, so the records are taken out again, while the fixture that In
        // works through is still up.
        In([] {
            for (u32 hero : {3u, 5u, 7u}) ConstHeroTestSet(hero, nullptr);
        });
        VnUnlock::TearDown();
    }
    // One record of the server's hero list: {hero, profession, appearance, appearance, unlocked}.
    struct Hero {
        // The order differs from the message's: model stands last so that most initialisers can
        // omit it, and {3, 1, 0, 0x5123} means locked with appearance 0x5123.
        u32 hero, profession, unlocked, model = 0;
    };
    void Heroes(std::initializer_list<Hero> heroes) {
        // The page kind and the record count lead, then five words follow per hero, so a list of
        // one hero is seven values long.
        std::vector<V> v = {14u, (u32)heroes.size()};
        for (const Hero& h : heroes)
            for (u32 w : {h.hero, h.profession, h.model, 0u, h.unlocked}) v.push_back(V(w));
        ServerSend(0x78, v);
    }
    HFrame Entries(HFrame page) {
        return OnGame([&] { return VnListOf(Child(page, kList), 1); });
    }
    void Pick(HFrame page, u32 hero) {
        HFrame entries = Entries(page);
        // The hero number travels in the pointer parameter itself; it is not an address.
        In([&] { FrSendMsg(entries, 88, (void*)(uintptr_t)hero, nullptr); });
    }
};

TEST_F(VnUnlockHero, ThePricesFollowTheBalanceAndAnUnlockMarksTheHero) {
    const u32 cost = 1500;
    Points(cost - 1);
    HFrame page = Open(14);
    // The capture has to exist before the list is sent, since the dropped records are logged as
    // the list is taken in.
    TestLogCapture log;
    Heroes({{3, 1, 0}, {5, 2, 1}, {40, 1, 0}, {6, 12, 0}});
    EXPECT_TRUE(log.Contains("VnUnlockHero: hero 40 of profession 1 dropped")) << "beyond the hero table";
    EXPECT_TRUE(log.Contains("VnUnlockHero: hero 6 of profession 12 dropped"));
    HFrame entries = Entries(page), status = Child(page, kStatus), unlock = Child(page, kUnlock);
    EXPECT_NE(0u, Child(entries, 3));
    EXPECT_NE(0u, Child(entries, 5));
    EXPECT_EQ(0u, Child(entries, 40));
    EXPECT_EQ(0u, Child(entries, 6));
    EXPECT_EQ("54516{1:" + std::to_string(cost) + "}", Text(status)) << "the first hero is selected at once";

    HFrame price = Child(Child(entries, 3), 2);
    EXPECT_EQ("4{1:" + std::to_string(cost) + "}", Text(price));
    EXPECT_EQ(0xFFFC423Bu, Colour(price));
    EXPECT_EQ("1076", Text(Child(Child(entries, 5), 2)));
    EXPECT_EQ(0xFFA0A0A0u, Colour(Child(Child(entries, 5), 2)));

    Pick(page, 5);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the text's arguments open.
    EXPECT_EQ(0u, Text(status).rfind("54559{10:", 0)) << Text(status);
    EXPECT_EQ(0xFFA0A0A0u, Colour(status));
    EXPECT_FALSE(Enabled(unlock)) << "the account has it";
    Pick(page, 3);
    EXPECT_EQ("54516{1:" + std::to_string(cost) + "}", Text(status));
    EXPECT_EQ(0xFFFC423Bu, Colour(status));
    EXPECT_FALSE(Enabled(unlock));
    Points(cost);
    EXPECT_EQ(0xFFF0F0F0u, Colour(status)) << "a balance change recolours at once";
    EXPECT_EQ(0xFFF0F0F0u, Colour(price));
    ASSERT_TRUE(Enabled(unlock));
    Press(unlock);
    // The page kind fills the top byte and the hero the low bits: 14 << 24 | 3 is 0x0E000003.
    EXPECT_EQ(std::vector<u32>{0x0E000003}, Asked());
    EXPECT_FALSE(Enabled(unlock)) << "while pending";
    ServerSend(0xCD, {13});
    EXPECT_EQ(0u, Text(status).rfind("54516", 0)) << "another page's answer";
    // No new list follows, so the answer alone has to turn the pending hero's status, price and
    // button to the unlocked look.
    ServerSend(0xCD, {14});
    EXPECT_EQ(0u, Text(status).rfind("54559{10:", 0)) << Text(status);
    EXPECT_EQ("1076", Text(price));
    EXPECT_FALSE(Enabled(unlock));
}

TEST_F(VnUnlockHero, ASecondListAppendsAndARefusalShowsItsBox) {
    Points(100000);
    HFrame page = Open(14);
    Heroes({{3, 1, 0}});
    // Hero 3 comes a second time beside the new hero 7; both must have an entry afterwards.
    Heroes({{7, 4, 0}, {3, 1, 0}});
    HFrame entries = Entries(page);
    EXPECT_NE(0u, Child(entries, 3));
    EXPECT_NE(0u, Child(entries, 7));
    Pick(page, 7);
    Press(Child(page, kUnlock));
    EXPECT_EQ(std::vector<u32>{0x0E000007}, Asked());
    Post(VN_NOTICE_RESULT, {14, 3});
    EXPECT_NE(0u, Child(page, kResult));
    EXPECT_TRUE(Enabled(Child(page, kUnlock))) << "the request ended";
    EXPECT_EQ(0u, Text(Child(page, kStatus)).rfind("54516", 0)) << "still locked";
}

TEST_F(VnUnlockHero, TheDetailShowsTheSelectedHeroWhereThereIsRoom) {
    Points(0);
    HFrame page = Open(14);
    HFrame detail = Child(Child(page, kList), 0);
    EXPECT_FALSE(Shown(Child(detail, 1))) << "no hero yet";
    EXPECT_FALSE(Shown(Child(page, kStatus)));
    Resize(440, 900);
    Heroes({{7, 4, 0}, {3, 1, 0, 0x5123}});  // a figure the archive lacks
    // Hero 7 leads the list and is selected on arrival, so the pick has to move the panel to hero
    // 3's name 36003 and description 37003.
    Pick(page, 3);
    EXPECT_TRUE(Shown(detail));
    EXPECT_TRUE(Shown(Child(detail, 1)));
    EXPECT_EQ("36003", Text(Child(detail, 1)));
    EXPECT_EQ("37003", Text(OnGame([&] { return CtlViewGetContent(Child(detail, 3)); })));
    Resize(440, 250);
    EXPECT_FALSE(Shown(detail)) << "less than twice its height above the list";
}

}  // namespace
}  // namespace vnunlockherotest
}  // namespace vntest
