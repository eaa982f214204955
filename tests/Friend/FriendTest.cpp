// The friend table: the session's relation, location and status events as they build it, id
// reuse, the entries kept only here, the requests it makes of the authentication server by
// their messages, and a round trip through the authentication channel.
#include "Friend/Friend.h"
#include "MsCli/MsCliTestHarness.h"

using namespace svctest;

namespace {

// The session's records of events 38, 40 and 44.
std::string Name20(const std::u16string& s) {
    std::u16string t = s;
    t.resize(20, 0);
    return std::string((const char*)t.data(), 40);
}
std::string Relation(i32 result, u32 type, const std::u16string& current, const std::u16string& name) {
    return Le32((u32)result) + Le32(type) + Name20(current) + Name20(name);
}
std::string Location(const std::u16string& name, u32 location) {
    return Name20(name) + Le32(location) + Le32(0) + Le32(0) + Le32(0);
}
std::string Status(const std::u16string& name, const std::u16string& current, u32 status) {
    return Name20(name) + Name20(current) + Le32(status);
}

class FriendTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        Watch(FRIEND_NOTICE_ADDED);
        Watch(FRIEND_NOTICE_REFUSED);
        Watch(FRIEND_NOTICE_REMOVED, 1);
        Watch(FRIEND_NOTICE_CHANGED);
        g_noticeHook = [](u32 code, void* in) {
            SeenNotice& n = g_seen.back();
            if (code == FRIEND_NOTICE_ADDED) {
                const FriendEntry* e = *(const FriendEntry* const*)in;
                n.words = {e->id, e->type, e->status};
                n.text = Str(e->name);
                n.text2 = Str(e->currentName);
            }
            if (code == FRIEND_NOTICE_CHANGED) {
                const FriendChangedNotice* m = (const FriendChangedNotice*)in;
                n.words = {m->entry->id, m->typeBefore, m->statusBefore, m->entry->type, m->entry->status};
            }
        };
    }
    void TearDown() override {
        FriendTableClear();
        SvcFixture::TearDown();
    }
    void Event(u32 code, const std::string& record) {
        In([&] { FriendOnEvent(code, record.data(), (u32)record.size()); });
    }
};

}  // namespace

TEST_F(FriendTest, EventsBuildTheTableAndIdsAreReused) {
    StartLocal();
    In([] { FriendInit(); });
    Event(38, Relation(0, 1, u"", u"Anna"));
    Event(38, Relation(0, 2, u"Bell Now", u"Bell"));
    Event(38, Relation(0, 0, u"", u"Cara"));  // ends a relation the table does not hold
    Event(38, Relation(0, 9, u"", u"Dara"));  // no type of the table
    ASSERT_EQ((std::vector<u32>{FRIEND_NOTICE_ADDED, FRIEND_NOTICE_ADDED}), Codes());
    EXPECT_EQ((std::vector<u32>{1, 1, 4}), g_seen[0].words);
    EXPECT_EQ(std::u16string(u"Anna"), g_seen[0].text2);  // the name until the server says otherwise
    EXPECT_EQ(std::u16string(u"Bell Now"), g_seen[1].text2);
    // Status: 0-3 as sent, anything else unknown; the current name follows.
    g_seen.clear();
    Event(44, Status(u"Anna", u"Anna Bell", 7));
    Event(44, Status(u"Anna", u"Anna Bell", 2));
    Event(44, Status(u"Nobody", u"X", 2));  // unknown: nothing
    Event(40, Location(u"Anna", 55));
    Event(40, Location(u"Nobody", 55));
    ASSERT_EQ(3u, g_seen.size());
    EXPECT_EQ((std::vector<u32>{1, 1, 4, 1, 4}), g_seen[0].words);
    EXPECT_EQ((std::vector<u32>{1, 1, 4, 1, 2}), g_seen[1].words);
    In([] {
        const FriendEntry* e = FriendFindByCurrentName(u"Anna Bell");
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(55u, e->location);
        EXPECT_EQ(nullptr, FriendFindByCurrentName(u"Anna"));
        EXPECT_EQ(nullptr, FriendFind(u"anna"));  // exact
        EXPECT_EQ(1u, FriendIsIgnored(u"Bell Now"));
        EXPECT_EQ(1u, FriendGetCount(FRIEND_TYPE_FRIEND));
        EXPECT_EQ(1u, FriendGetCount(FRIEND_TYPE_IGNORED));
    });
    // A type change moves the counters; type 0 removes the entry and frees its id, which the
    // next entry takes.
    g_seen.clear();
    Event(38, Relation(0, 2, u"", u"Anna"));
    Event(38, Relation(0, 0, u"", u"Bell"));
    Event(38, Relation(0, 1, u"", u"Eve"));
    EXPECT_EQ((std::vector<u32>{FRIEND_NOTICE_CHANGED, FRIEND_NOTICE_REMOVED, FRIEND_NOTICE_ADDED}), Codes());
    EXPECT_EQ((std::vector<u32>{1, 1, 2, 2, 2}), g_seen[0].words);
    EXPECT_EQ(2u, g_seen[1].Word(0));
    EXPECT_EQ(2u, g_seen[2].Word(0));
    In([] {
        EXPECT_EQ(0u, FriendGetCount(FRIEND_TYPE_FRIEND) - 1);
        EXPECT_EQ(1u, FriendGetCount(FRIEND_TYPE_IGNORED));
        EXPECT_EQ(std::u16string(u"Eve"), Str(FriendGet(2)->name));
        u32 cursor = 0;
        std::vector<std::u16string> names;
        while (const FriendEntry* e = FriendNext(&cursor)) names.push_back(Str(e->name));
        EXPECT_EQ((std::vector<std::u16string>{u"Anna", u"Eve"}), names);
        EXPECT_ED_ASSERT_IN(FriendGet(3), "FriendTable");
    });
    // A refusal: its text on channel 7 and the refusal notice.
    g_seen.clear();
    Event(38, Relation(23, 1, u"", u"Zed"));
    ASSERT_EQ((std::vector<u32>{COMMCLI_NOTICE_TEXT, FRIEND_NOTICE_REFUSED}), Codes());
    EXPECT_EQ(7u, g_seen[0].Word(0));
    EXPECT_EQ(Coded(501, 7u, u"Zed"), g_seen[0].text);
    // Records shorter than their event carry nothing.
    g_seen.clear();
    Event(38, Relation(0, 1, u"", u"Short").substr(0, 60));
    Event(44, "");
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(FriendTest, EntriesKeptOnlyHereAndTheRequestsToTheServer) {
    StartSession();
    In([] {
        FriendInit();
        EXPECT_EQ(nullptr, FriendAdd(u"mira", u"Mira", FRIEND_TYPE_LOCAL3));
        const FriendEntry* again = FriendAdd(u"other", u"Mira", FRIEND_TYPE_LOCAL4);
        ASSERT_NE(nullptr, again);  // the existing entry, nothing told
        EXPECT_EQ(3u, again->type);
        EXPECT_EQ(1u, again->status);
        EXPECT_EQ(std::u16string(u"mira"), Str(again->currentName));
        FriendAdd(u"anna x", u"Anna", FRIEND_TYPE_LOCAL4);
        EXPECT_ED_ASSERT_IN(FriendAdd(u"", u"Name", 1), "FriendApi");
    });
    EXPECT_EQ(2u, Seen(FRIEND_NOTICE_ADDED).size());
    // A local entry turned into a friend is asked of the server and leaves at once.
    In([] {
        FriendSetType(FriendFind(u"Anna")->id, FRIEND_TYPE_FRIEND);
        EXPECT_EQ(nullptr, FriendFind(u"Anna"));
        FriendRemove(FriendFind(u"Mira")->id);
        EXPECT_EQ(0u, FriendGetCount(FRIEND_TYPE_LOCAL3));
        FriendAdd(u"bell", u"Bell", FRIEND_TYPE_FRIEND);  // asked, not filed
        FriendAdd(u"cara", u"Cara", FRIEND_TYPE_LOCAL4 + 0);
        EXPECT_EQ(0u, FriendGetCount(FRIEND_TYPE_FRIEND));
    });
    EXPECT_EQ(2u, Seen(FRIEND_NOTICE_REMOVED).size());
    ASSERT_TRUE(PumpUntilGot(auth_.get(), 26));
    Message first = Got(auth_.get(), 26);
    EXPECT_EQ(1u, first.v[1].n);
    EXPECT_EQ(std::u16string(u"anna x"), first.v[2].text);
    EXPECT_EQ(std::u16string(u"Anna"), first.v[3].text);
}

TEST_F(FriendTest, ARoundTripThroughTheAuthenticationChannel) {
    // The authentication server accepts every relation request; it then tells the friend's
    // status and location.
    StartSession([](Peer& p, const Message& m) {
        if (m.id == 26) p.Send(3, {m.v[0], V(0)});
    });
    In([] {
        FriendInit();
        FriendAdd(u"anna", u"Anna", FRIEND_TYPE_FRIEND);
    });
    ASSERT_TRUE(PumpUntil([this] { return Last(FRIEND_NOTICE_ADDED) != nullptr; }));
    auto auth = AuthPeer(LastPeer(auth_.get()));
    auth->Send(11, {V(2), V(u"Anna"), V(u"Anna Bell")});
    auth->Send(32, {V(77), V(0), V(0), V(0), V(u"Anna")});
    ASSERT_TRUE(PumpUntil([this] { return Seen(FRIEND_NOTICE_CHANGED).size() == 2; }));
    EXPECT_EQ((std::vector<u32>{FRIEND_NOTICE_ADDED, FRIEND_NOTICE_CHANGED, FRIEND_NOTICE_CHANGED}), Codes());
    EXPECT_EQ(std::u16string(u"anna"), g_seen[0].text2);
    In([] {
        const FriendEntry* e = FriendFind(u"Anna");
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(1u, e->type);
        EXPECT_EQ(2u, e->status);
        EXPECT_EQ(77u, e->location);
        EXPECT_EQ(std::u16string(u"Anna Bell"), Str(e->currentName));
        // Turning a friend into an ignored player clears the location before asking.
        FriendSetType(e->id, FRIEND_TYPE_IGNORED);
        EXPECT_EQ(0u, e->location);
        FriendSetStatus(3);
        EXPECT_EQ(3u, FriendGetStatus());
        EXPECT_ED_ASSERT_IN(FriendSetStatus(4), "FriendTable");
    });
    ASSERT_TRUE(PumpUntilGot(auth_.get(), 14));
    EXPECT_EQ(3u, Got(auth_.get(), 14).v[0].n);
    ASSERT_TRUE(PumpUntilGot(auth_.get(), 12));
    Message set = Got(auth_.get(), 12);
    EXPECT_EQ(2u, set.v[1].n);
    EXPECT_EQ(std::u16string(u"Anna"), set.v[2].text);
    // The shut-down reports status 0 and empties the table.
    In([] {
        FriendShutdown();
        EXPECT_EQ(0u, FriendGetCount(FRIEND_TYPE_FRIEND));
    });
    ASSERT_TRUE(PumpUntil([this] { return Count(auth_.get(), 14) == 2; }));
}
