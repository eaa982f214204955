// The observable games list and the feat lists: commits and their order, the list request's
// 15-second throttle, feat entries and parts, and the 60-second cache of a completed list.
#include "MsCli/MsCliTestHarness.h"
#include "Support/TestLog.h"

using namespace svctest;

namespace {

class MsCliLists : public SvcFixture {};

Values Game(u32 id, u32 rank, u32 teams) {
    Values v = {id, 10 + id, rank, 1, 2, 3, teams};
    for (u32 t = 0; t < teams; t++) {
        Values team = {t + 1, 11, 12, 13, 14, 15, 16, 400 + t, 9, t ? u"Second" : u"First"};
        v.insert(v.end(), team.begin(), team.end());
    }
    return v;
}

}  // namespace

TEST_F(MsCliLists, ObservableGamesReplaceTheListAtEachCommit) {
    StartLocal();
    Deliver(0x19F, Game(7, 300, 2));
    Deliver(0x19F, Game(5, 100, 1));
    In([] { EXPECT_EQ(0u, MsCliObserveGetCount()); });  // invisible until the commit
    Deliver(0x19F, Game(9, 200, 0));
    Deliver(0x1A0, {});
    EXPECT_EQ(1u, Seen(MSCLI_NOTICE_OBSERVE_LIST).size());
    In([] {
        ASSERT_EQ(3u, MsCliObserveGetCount());
        EXPECT_EQ(7u, MsCliObserveGetGame(0)->gameId);
        EXPECT_EQ(5u, MsCliObserveGetGame(1)->gameId);
        EXPECT_EQ(9u, MsCliObserveGetGame(2)->gameId);
        EXPECT_EQ(nullptr, MsCliObserveGetGame(3));
        const MsCliObsGame* g = MsCliObserveFindGame(5);
        ASSERT_NE(nullptr, g);
        EXPECT_EQ(15u, g->mapId);
        EXPECT_EQ(100u, g->rank);
        EXPECT_EQ(1u, g->teamCount);
        EXPECT_EQ(std::u16string(u"First"), Str(g->teams[0].name));
        EXPECT_EQ(1u, g->teams[0].flag0);
        EXPECT_EQ(0u, g->teams[0].flag1);
        // A game with one team: the second team all zero, its name null.
        const MsCliObsTeam& none = g->teams[1];
        EXPECT_EQ(nullptr, none.name);
        EXPECT_EQ(0u, none.byte1 | none.flag0 | none.flag1 | none.value | none.value2);
        EXPECT_EQ(1u, MsCliObserveFindGame(7)->teams[1].flag1);
        EXPECT_EQ(nullptr, MsCliObserveFindGame(8));
    });
    {
        // A game the list does not hold (gone from it since a window showed it): not asked for.
        TestLogCapture log;
        In([] { MsCliObserveRequestGame(8); });
        EXPECT_TRUE(log.Contains("observed game 8 is not listed"));
    }
    Deliver(0x1A0, {});
    In([] {
        EXPECT_EQ(0u, MsCliObserveGetCount());
        EXPECT_EQ(nullptr, MsCliObserveFindGame(7));
    });
}

TEST_F(MsCliLists, ListRequestAtMostOncePerFifteenSeconds) {
    StartGame();
    Deliver(0x19F, Game(7, 1, 0));
    Deliver(0x1A0, {});
    g_seen.clear();
    In([] {
        MsCliObserveRequestList();
        MsCliObserveRequestGame(7);
        MsCliObserveRequestGame(8);  // not listed: not asked for
    });
    Advance(10000);
    In([] { MsCliObserveRequestList(); });  // answered from the list there is
    EXPECT_EQ(1u, Seen(MSCLI_NOTICE_OBSERVE_LIST).size());
    Advance(6000);
    In([] { MsCliObserveRequestList(); });
    Sync();
    EXPECT_EQ(2u, Count(game_.get(), 0x96));
    EXPECT_EQ(1u, Count(game_.get(), 0x94));
    EXPECT_EQ(7u, Got(game_.get(), 0x94).v[0].n);
    EXPECT_EQ(1u, Seen(MSCLI_NOTICE_OBSERVE_LIST).size());
}

TEST_F(MsCliLists, FeatEntriesGroupsAndCompletion) {
    StartLocal();
    // Index 5 into an empty group: six slots, the first five empty.
    Deliver(0x194, {0x102, 4, 3, 5, 44, u"Fifth", 2, u"part one", u"part two"});
    Deliver(0x194, {0x102, 1, 3, 1, 11, u"First", 0});
    In([] {
        EXPECT_EQ(nullptr, MsCliFeatGet(0x102, 3, 0));
        EXPECT_EQ(nullptr, MsCliFeatGet(0x102, 3, 6));
        EXPECT_EQ(nullptr, MsCliFeatGet(0x102, 4, 5));
        const MsCliFeatEntry* e = MsCliFeatGet(0x102, 3, 5);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ((std::vector<u32>{0x102, 4, 3, 5, 44}),
                  (std::vector<u32>{e->board, e->value, e->list, e->index, e->value2}));
        EXPECT_EQ(std::u16string(u"Fifth"), Str(e->text));
        ASSERT_EQ(2u, e->partCount);
        EXPECT_EQ(std::u16string(u"part one"), Str(e->parts[0]));
        EXPECT_EQ(std::u16string(u"part two"), Str(e->parts[1]));
        EXPECT_EQ(nullptr, e->parts[2]);
        // The text and its parts share one buffer, in order.
        EXPECT_EQ(e->text + 6, e->parts[0]);
        const MsCliFeatEntry* none = MsCliFeatGet(0x102, 3, 1);
        EXPECT_EQ(0u, none->partCount);
        for (const wchar* p : none->parts) EXPECT_EQ(nullptr, p);
    });
    EXPECT_EQ(6u, Ctx()->feats.Find(0x1020003)->entries.count);
    // An entry sent again replaces the slot's.
    Deliver(0x194, {0x102, 9, 3, 1, 12, u"First again", 0});
    In([] { EXPECT_EQ(std::u16string(u"First again"), Str(MsCliFeatGet(0x102, 3, 1)->text)); });

    // Completion: the notice; a completion again without entries in between empties it.
    Deliver(0x195, {0x102, 3});
    EXPECT_EQ((std::vector<u32>{0x102, 3}), Last(MSCLI_NOTICE_FEATS)->words);
    In([] { EXPECT_NE(nullptr, MsCliFeatGet(0x102, 3, 5)); });
    Deliver(0x195, {0x102, 3});
    In([] { EXPECT_EQ(nullptr, MsCliFeatGet(0x102, 3, 5)); });
    // A new transmission after a completion starts an empty list.
    Deliver(0x194, {0x102, 1, 3, 2, 1, u"New", 0});
    In([] {
        EXPECT_EQ(nullptr, MsCliFeatGet(0x102, 3, 1));
        EXPECT_NE(nullptr, MsCliFeatGet(0x102, 3, 2));
    });
    // Completing a list never begun does nothing.
    g_seen.clear();
    Deliver(0x195, {7, 7});
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(MsCliLists, CompletedFeatListsAreCachedForSixtySeconds) {
    StartGame();
    In([] { MsCliFeatRequest(0x33, 2); });
    Deliver(0x194, {0x33, 0, 2, 0, 0, u"Feat", 0});
    Deliver(0x195, {0x33, 2});
    g_seen.clear();
    Advance(59000);
    In([] { MsCliFeatRequest(0x33, 2); });
    EXPECT_EQ((std::vector<u32>{0x33, 2}), Last(MSCLI_NOTICE_FEATS)->words);
    Advance(2000);
    In([] {
        MsCliFeatRequest(0x33, 2);
        MsCliFeatRequest(0x34, 2);  // a list never received
    });
    Sync();
    EXPECT_EQ(3u, Count(game_.get(), 0x93));
    EXPECT_EQ(1u, Seen(MSCLI_NOTICE_FEATS).size());
}
