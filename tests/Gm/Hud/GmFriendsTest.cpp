// The friends window: the five sections of the friend table, the add boxes that close at 100
// friends or 20 ignored players, a typed name that is already an entry changing its type,
// the status drop list, the rows' order, collapsed sections that stay collapsed, and the
// re-authentication panel while the friend service cannot be used.
#include <gtest/gtest.h>

#include "Fr/FrInt.h"
#include "Gm/GmRearrangeCheck.h"
#include "Gm/Hud/GmSocialFixture.h"
#include "Net/Gc/GcTestServer.h"

using namespace soctest;

namespace {

std::string Le(u32 v) { return std::string((const char*)&v, 4); }
std::string Name20(const std::u16string& s) {
    std::u16string t = s;
    t.resize(20, 0);
    return std::string((const char*)t.data(), 40);
}

class GmFriends : public Social {
protected:
    // The server's answer that a player has a relation of a type (0 ends it).
    void Relation(u32 type, const std::u16string& name) {
        const std::string record = Le(0) + Le(type) + Name20(u"") + Name20(name);
        In([&] { FriendOnEvent(38, record.data(), (u32)record.size()); });
    }
    void Status(const std::u16string& name, u32 status) {
        const std::string record = Name20(name) + Name20(name) + Le(status);
        In([&] { FriendOnEvent(44, record.data(), (u32)record.size()); });
    }
    void ServiceUsable(u32 on) {
        In([&] {
            struct {
                u32 code, channel, bytes;
                const u8* data;
            } posted{43, 0, 4, (const u8*)&on};
            FrNoticeBroadcast(FR_NOTICE_POSTED, &posted, nullptr);
        });
    }
    void Open() {
        window_ = Make(31, FriendsWindowProc, 0, u"Friends", FrSize{300, 500});
        ASSERT_NE(0u, window_);
        ServiceUsable(1);
        Layout();
    }
    void Close() {
        In([&] { FrDestroy(window_); });
        made_.clear();
    }
    HFrame Section(u32 s) {
        return OnGame([&] {
            HFrame list = FrGetChild(window_, 0);
            HFrame content = list ? CtlViewGetContent(FrGetChild(list, 0)) : 0;
            return content ? CtlFrameListGetItem(content, 2 + s) : (HFrame)0;
        });
    }
    HFrame Item(u32 s, u32 item) {
        HFrame section = Section(s);
        return OnGame([&] { return CtlFrameListGetItem(FrGetChild(section, 0), item); });
    }
    std::vector<std::u16string> Rows(u32 s) {
        std::vector<std::u16string> out;
        HFrame rows = Item(s, 3);
        In([&] {
            for (HFrame r = FrGetRelative(rows, FR_REL_FIRST_CREATED, 0); r;
                 r = FrGetRelative(rows, FR_REL_NEXT_CREATED, r))
                if (const FriendEntry* e = FriendGet(FrGetChildId(r))) out.push_back((const char16_t*)e->name);
        });
        return out;
    }
    bool Enabled(HFrame f) {
        return OnGame([&] { return FrIsEnabled(f) != 0; });
    }
    // What the authentication server received of the friend requests (message 12): names.
    std::vector<std::u16string> Requests() {
        std::vector<std::u16string> out;
        PumpUntil([] { return false; }, 200);
        auto lock = auth_->Lock();
        for (auto& peer : auth_->peers)
            for (const Message& m : peer->got)
                if (m.id == 12) out.push_back(m.v[2].text + (m.v[1].n == 1 ? u"|1" : u"|?"));
        return out;
    }
    HFrame window_ = 0;
};

TEST_F(GmFriends, EntriesFallIntoTheirSections) {
    struct Case {
        u32 type, status, section;
    };
    for (const Case& c : {Case{1, 0, 1}, Case{1, 4, 1}, Case{1, 1, 0}, Case{1, 2, 0}, Case{1, 3, 0}, Case{2, 0, 2},
                          Case{3, 1, 3}, Case{4, 0, 4}, Case{0, 1, 5}, Case{9, 1, 5}})
        EXPECT_EQ(c.section, FriendSection(c.type, c.status)) << c.type << " " << c.status;
}

TEST_F(GmFriends, RowsSortByNamesFoldingOnlyLatinLettersAndFollowTheirStatus) {
    Begin();
    for (const char16_t* name : {u"bob", u"\u00C9mile", u"Anna", u"carl"}) Relation(1, name);
    for (const char16_t* name : {u"bob", u"\u00C9mile", u"Anna", u"carl"}) Status(name, 1);
    Open();
    EXPECT_EQ((std::vector<std::u16string>{u"Anna", u"bob", u"carl", u"\u00C9mile"}), Rows(0));
    EXPECT_TRUE(Rows(1).empty());
    // Going offline moves a friend to the second section.
    Status(u"bob", 0);
    EXPECT_EQ((std::vector<std::u16string>{u"Anna", u"carl", u"\u00C9mile"}), Rows(0));
    EXPECT_EQ(std::vector<std::u16string>{u"bob"}, Rows(1));
    EXPECT_LT(GmFriendsNameCompare(u"anna", u"BOB"), 0);
    EXPECT_GT(GmFriendsNameCompare(u"\u00E9", u"z"), 0);
}

// While the window is open, a friend coming online (whose name sorts last) and another going
// offline move their rows between the sections: every row stands where its section arranges it
// at once, none over another, and the rows left behind close up.
TEST_F(GmFriends, RowsMadeOrGoneWhileOpenStandInTheirPlaces) {
    Begin();
    for (const char16_t* name : {u"bob", u"Anna", u"carl"}) Relation(1, name);
    for (const char16_t* name : {u"bob", u"Anna", u"carl"}) Status(name, 1);
    Relation(1, u"zed");
    Open();
    Status(u"zed", 1);
    Status(u"bob", 0);
    ASSERT_EQ((std::vector<std::u16string>{u"Anna", u"carl", u"zed"}), Rows(0));
    ASSERT_EQ(std::vector<std::u16string>{u"bob"}, Rows(1));
    const HFrame rows[2] = {Item(0, 3), Item(1, 3)};
    In([&] { gmtest::ExpectChildrenStayWhenRearranged({rows[0], rows[1]}); });
}

TEST_F(GmFriends, AHundredFriendsCloseTheFriendBoxAndARemovalOpensIt) {
    Begin();
    for (int i = 0; i < 100; i++)
        Relation(1, u"Friend " + std::u16string(1, u'A' + i / 26) + std::u16string(1, u'a' + i % 26));
    for (int i = 0; i < 19; i++) Relation(2, u"Foe " + std::u16string(1, u'a' + i));
    Open();
    EXPECT_FALSE(Enabled(Item(0, 1)));
    EXPECT_TRUE(Enabled(Item(2, 2)));
    Relation(0, u"Friend Aa");
    EXPECT_TRUE(Enabled(Item(0, 1)));
    Relation(2, u"Foe z");
    EXPECT_FALSE(Enabled(Item(2, 2)));
}

TEST_F(GmFriends, AnIgnoredNameTypedAsAFriendChangesItsTypeAndTheStatusListSetsTheOwnStatus) {
    Begin();
    Relation(2, u"Bell Ringer");
    Open();
    HFrame box = Item(0, 1);
    In([&] {
        CtlEditSetText(box, u"bell  ringer");
        FrNotifyParent(box, 9, nullptr, nullptr);
    });
    EXPECT_FALSE(Enabled(box));                                            // until the table answers
    EXPECT_EQ(std::vector<std::u16string>{u"Bell Ringer|1"}, Requests());  // as a friend
    In([] {
        u32 cursor = 0, count = 0;
        while (FriendNext(&cursor)) count++;
        EXPECT_EQ(1u, count);
    });
    // The status list's entries 0-3 set statuses 1, 3, 2, 0.
    const u32 statuses[4] = {1, 3, 2, 0};
    HFrame status = OnGame([&] {
        return FrGetChild(CtlFrameListGetItem(CtlViewGetContent(FrGetChild(FrGetChild(window_, 0), 0)), 1), 2);
    });
    for (u32 entry = 0; entry < 4; entry++) {
        In([&] { FrNotifyParent(status, 6, (void*)(uintptr_t)entry, nullptr); });
        In([&] { EXPECT_EQ(statuses[entry], FriendGetStatus()); });
    }
}

TEST_F(GmFriends, ACollapsedSectionStaysCollapsedWhenTheWindowComesBack) {
    Begin();
    Relation(2, u"Foe");
    Open();
    EXPECT_TRUE(Shown(Item(2, 3)));
    In([&] { FrNotifyParent(Item(2, 4), 6, (void*)0, nullptr); });
    EXPECT_FALSE(Shown(Item(2, 3)));
    Close();
    Open();
    EXPECT_FALSE(Shown(Item(2, 3)));
    In([&] { FrNotifyParent(Item(2, 4), 6, (void*)1, nullptr); });
    EXPECT_TRUE(Shown(Item(2, 3)));
    // A section with no rows and no add box is hidden entirely.
    EXPECT_FALSE(Shown(Section(3)));
}

TEST_F(GmFriends, WithoutTheFriendServiceTheWindowAsksForALogin) {
    Begin();
    window_ = Make(31, FriendsWindowProc, 0, u"Friends", FrSize{300, 500});
    ServiceUsable(0);
    EXPECT_EQ(0u, ChildOf(window_, 0));
    EXPECT_NE(0u, ChildOf(window_, 1));
    ServiceUsable(1);
    EXPECT_NE(0u, ChildOf(window_, 0));
    EXPECT_EQ(0u, ChildOf(window_, 1));
}

}  // namespace
