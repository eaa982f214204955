// The party model as the party service's messages build it: reception and commit, the member
// list and its binary searches, member and status messages with their notices, the lists of
// invitations, the present players, minions, the lobby and registration with the busy
// counter, and what a message the model cannot take costs (the message, never the process).
#include "PyCli/PyCliTestHarness.h"
#include "Support/TestLog.h"

using namespace pytest;

namespace {

class PyCliModel : public PyFixture {};

std::vector<std::vector<u32>> MemberList(u32 party) {
    std::vector<std::vector<u32>> out;
    for (u32 i = 0;; i++) {
        const PyCliMemberEntry* m = PyCliPartyGetMember(party, i);
        if (!m) break;
        out.push_back({m->position, m->kind, m->key});
    }
    return out;
}

}  // namespace

TEST_F(PyCliModel, WithoutAnOwnPartyEveryQueryOfParty0AnswersNothing) {
    StartLocal();
    Describe(5, {Player(10)});
    In([] {
        EXPECT_EQ(0u, PyCliGetParty());
        EXPECT_EQ(0u, PyCliPartyGetPlayerCount(0));
        EXPECT_EQ(nullptr, PyCliPartyGetPlayer(0, 0));
        EXPECT_EQ(nullptr, PyCliPartyGetMember(0, 0));
        EXPECT_EQ(nullptr, PyCliPartyFindMemberByPlayer(0, 10));
        u32 index = 7;
        EXPECT_EQ(0u, PyCliPartyFindPlayer(0, 10, &index));
        EXPECT_EQ(0u, index);
        EXPECT_EQ(1u, PyCliPartyIsPlayerMarked(0, 10));
        EXPECT_EQ(nullptr, PyCliGetPresentPlayer(0));
        // The party is held under its id all the same; ids past the table answer nothing.
        EXPECT_EQ(1u, PyCliPartyGetPlayerCount(5));
        EXPECT_EQ(0u, PyCliPartyGetPlayerCount(6));
        EXPECT_EQ(0u, PyCliPartyGetPlayerCount(60000));
    });
}

TEST_F(PyCliModel, AReceivedPartyIsCommittedSilentlyAndItsMembersListedInOrder) {
    StartLocal();
    Describe(5, {Player(10, 1), Player(11), Henchman(300, 4, 5), Hero(10, 400, 7), Hero(99, 401), Hero(11, 402)});
    // Nothing is told while a party is received and committed.
    EXPECT_TRUE(g_seen.empty());
    Deliver(0x1B4, {5, 1});
    EXPECT_EQ((std::vector<u32>{PYCLI_NOTICE_OWN_PARTY, PYCLI_NOTICE_LEADER}), Codes());
    EXPECT_EQ((std::vector<u32>{5, 1}), g_seen[0].words);
    In([] {
        EXPECT_EQ(5u, PyCliGetParty());
        EXPECT_TRUE(PyCliIsLeader());
        EXPECT_EQ(3u, PyCliPartyGetHeroCount(0));
        // Players in order, each followed by its own heroes; then the henchmen. The hero of a
        // player who is not in the party is in no member list.
        EXPECT_EQ((std::vector<std::vector<u32>>{{0, 0, 10}, {1, 1, 400}, {2, 0, 11}, {3, 1, 402}, {4, 1, 300}}),
                  MemberList(0));
        EXPECT_EQ(nullptr, PyCliPartyFindMemberByAgent(0, 401));
        u32 owner = 0;
        EXPECT_EQ(1u, PyCliPartyFindHero(0, 401, &owner));
        EXPECT_EQ(99u, owner);
        const PyCliMemberEntry* m = PyCliPartyFindMemberByAgent(0, 402);
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(3u, m->position);
        m = PyCliPartyFindMemberByPlayer(0, 11);
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(2u, m->position);
        EXPECT_EQ(nullptr, PyCliPartyFindMemberByPlayer(0, 12));
        EXPECT_EQ(1u, PyCliPartyGetPlayer(0, 0)->status);
        EXPECT_EQ(0u, PyCliPartyIsPlayerMarked(0, 10));
        const PyCliHenchmanEntry* h = PyCliPartyGetHenchman(5, 0);
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(std::u16string(u"Hench"), Str(h->name));
        EXPECT_EQ(4u, h->valueA);
        EXPECT_EQ(5u, h->valueB);
    });
    // The party described again: the record keeps its minions, extra count and place in a
    // list, and the first member query sees the new members.
    In([] { PyCliPartyAddMinion(5, 900); });
    Deliver(0x1DC, {5, 3});
    Describe(5, {Player(12)});
    In([] {
        EXPECT_EQ(5u, PyCliGetParty());
        EXPECT_EQ(3u, PyCliPartyGetExtraCount(0));
        EXPECT_EQ((std::vector<std::vector<u32>>{{0, 0, 12}, {1, 1, 900}}), MemberList(0));
        EXPECT_EQ(nullptr, PyCliPartyFindMemberByAgent(0, 300));
    });
}

// A party the client holds, described again whole: every member that left and every one that
// came is told as the single member messages tell them (a hero whose A is 0 leaves silently,
// as with 0x1C5), the own party as party 0, another by its id.
TEST_F(PyCliModel, APartyDescribedAgainTellsWhoLeftAndWhoCame) {
    StartLocal();
    OwnParty(5, {Player(10), Player(11), Henchman(300, 4, 5), Hero(10, 400, 7), Hero(10, 401, 0)});
    Describe(8, {Player(20), Player(21)});
    g_seen.clear();
    Describe(5, {Player(10), Player(12), Henchman(301), Hero(10, 400, 7), Hero(10, 402, 8, 9)});
    ASSERT_EQ((std::vector<u32>{PYCLI_NOTICE_PLAYER_REMOVED, PYCLI_NOTICE_HENCHMAN_REMOVED, PYCLI_NOTICE_PLAYER_ADDED,
                                PYCLI_NOTICE_HENCHMAN_ADDED, PYCLI_NOTICE_HERO_ADDED}),
              Codes());
    EXPECT_EQ((std::vector<u32>{0, 11}), g_seen[0].words);
    EXPECT_EQ((std::vector<u32>{0, 300}), g_seen[1].words);
    EXPECT_EQ((std::vector<u32>{0, 12, 0, 0}), g_seen[2].words);
    EXPECT_EQ((std::vector<u32>{0, 301, 0, 0}), g_seen[3].words);
    EXPECT_EQ((std::vector<u32>{0, 402, 10, 8, 9}), g_seen[4].words);
    g_seen.clear();
    Describe(5, {Player(10), Player(12), Henchman(301)});
    ASSERT_EQ((std::vector<u32>{PYCLI_NOTICE_HERO_REMOVED, PYCLI_NOTICE_HERO_REMOVED}), Codes());
    EXPECT_EQ((std::vector<u32>{0, 400, 10, 7}), g_seen[0].words);
    EXPECT_EQ((std::vector<u32>{0, 402, 10, 8}), g_seen[1].words);
    g_seen.clear();
    Describe(8, {Player(21), Player(22)});
    ASSERT_EQ((std::vector<u32>{PYCLI_NOTICE_PLAYER_REMOVED, PYCLI_NOTICE_PLAYER_ADDED}), Codes());
    EXPECT_EQ((std::vector<u32>{8, 20}), g_seen[0].words);
    EXPECT_EQ((std::vector<u32>{8, 22, 0, 0}), g_seen[1].words);
    // The same members again: nothing to tell.
    g_seen.clear();
    Describe(8, {Player(21), Player(22)});
    EXPECT_TRUE(g_seen.empty());
    In([] { EXPECT_EQ(2u, PyCliPartyGetPlayerCount(8)); });
}

TEST_F(PyCliModel, MemberMessagesAndTheirNotices) {
    StartLocal();
    OwnParty(5, {Player(10)});
    Describe(8, {Player(20)});
    g_seen.clear();
    Deliver(0x1C1, {5, 300, u"Alesia the Healer", 2, 3});
    // A henchman is found by the first query after it arrived.
    In([] { EXPECT_NE(nullptr, PyCliPartyFindMemberByAgent(0, 300)); });
    Deliver(0x1C1, {5, 300, u"Again", 0, 0});   // already there: nothing
    Deliver(0x1C1, {9, 301, u"Nobody", 0, 0});  // no such party: nothing
    Deliver(0x1C1, {8, 302, u"Other", 0, 0});
    Deliver(0x1C4, {5, 10, 400, 6, 7});
    Deliver(0x1C4, {5, 10, 400, 0, 1});  // no duplicate test: two hero entries
    Deliver(0x1C5, {5, 10, 400});        // the first, A = 6: told
    Deliver(0x1C5, {5, 77, 400});        // the second, A = 0: silent
    Deliver(0x1C5, {5, 10, 400});        // none left: silent
    Deliver(0x1C2, {5, 300});
    Deliver(0x1C2, {5, 300});  // gone already: nothing
    Deliver(0x1C3, {8});
    Deliver(0x1CD, {5, 11, 0xFF});  // status keeps bits 0 and 1
    Deliver(0x1DC, {8, 4});
    Deliver(0x1DC, {9, 4});  // no such party: nothing
    ASSERT_EQ((std::vector<u32>{PYCLI_NOTICE_HENCHMAN_ADDED, PYCLI_NOTICE_HENCHMAN_ADDED, PYCLI_NOTICE_HERO_ADDED,
                                PYCLI_NOTICE_HERO_ADDED, PYCLI_NOTICE_HERO_REMOVED, PYCLI_NOTICE_HENCHMAN_REMOVED,
                                PYCLI_NOTICE_HENCHMEN_CLEARED, PYCLI_NOTICE_PLAYER_ADDED, PYCLI_NOTICE_EXTRA_COUNT}),
              Codes());
    // The own party is told as party 0, the others by their ids.
    EXPECT_EQ((std::vector<u32>{0, 300, 2, 3}), g_seen[0].words);
    EXPECT_EQ(std::u16string(u"Alesia the Healer"), g_seen[0].text);
    EXPECT_EQ((std::vector<u32>{8, 302, 0, 0}), g_seen[1].words);
    EXPECT_EQ((std::vector<u32>{0, 400, 10, 6, 7}), g_seen[2].words);
    EXPECT_EQ((std::vector<u32>{0, 400, 10, 6}), g_seen[4].words);
    EXPECT_EQ((std::vector<u32>{0, 300}), g_seen[5].words);
    EXPECT_EQ((std::vector<u32>{8}), g_seen[6].words);
    EXPECT_EQ((std::vector<u32>{0, 11, 0, 3}), g_seen[7].words);
    EXPECT_EQ((std::vector<u32>{8, 4}), g_seen[8].words);
    In([] {
        EXPECT_EQ(0u, PyCliPartyGetHeroCount(0));
        EXPECT_EQ(0u, PyCliPartyGetHenchmanCount(8));
        EXPECT_EQ((std::vector<std::vector<u32>>{{0, 0, 10}, {1, 0, 11}}), MemberList(0));
    });
}

TEST_F(PyCliModel, PlayerStatusBits) {
    StartLocal();
    OwnParty(5, {Player(10), Player(11)});
    struct Case {
        u32 message;
        Values values;
        u32 notice;
        u32 status;
    };
    const Case cases[] = {
        {0x1D0, {5, 11}, PYCLI_NOTICE_PLAYER_STATUS0_SET, 1},
        {0x1CF, {5, 11}, PYCLI_NOTICE_PLAYER_STATUS2_SET, 5},
        {0x1D3, {5, 11, 1}, PYCLI_NOTICE_PLAYER_MARK, 7},
        {0x1D1, {5, 11}, PYCLI_NOTICE_PLAYER_STATUS0_CLEARED, 6},
        {0x1CE, {5, 11}, PYCLI_NOTICE_PLAYER_STATUS2_CLEARED, 2},
        {0x1D3, {5, 11, 0}, PYCLI_NOTICE_PLAYER_MARK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        g_seen.clear();
        Deliver(c.message, c.values);
        ASSERT_EQ(std::vector<u32>{c.notice}, Codes());
        EXPECT_EQ((std::vector<u32>{0, 11, 0, c.status}), g_seen[0].words);
        In([&] {
            EXPECT_EQ(c.status, PyCliPartyGetPlayer(0, 1)->status);
            EXPECT_EQ((c.status >> 1) & 1, PyCliPartyIsPlayerMarked(0, 11));
        });
    }
    g_seen.clear();
    Deliver(0x1D2, {5, 10});
    EXPECT_EQ(std::vector<u32>{PYCLI_NOTICE_PLAYER_REMOVED}, Codes());
    EXPECT_EQ((std::vector<u32>{0, 10}), g_seen[0].words);
    TestLogCapture log;
    In([] {
        EXPECT_EQ(1u, PyCliPartyGetPlayerCount(0));
        EXPECT_EQ(11u, PyCliPartyGetPlayer(0, 0)->player);
        // A window still showing the player who left asks about him: he is not marked.
        EXPECT_EQ(0u, PyCliPartyIsPlayerMarked(0, 10));
    });
    EXPECT_TRUE(log.Contains("party 0 holds no player 10"));
}

TEST_F(PyCliModel, MessagesTheModelCannotTakeAreDroppedWithALogLine) {
    StartLocal();
    OwnParty(5, {Player(10)});
    Describe(6, {Player(20)});
    Deliver(0x1C7, {6});
    g_seen.clear();
    TestLogCapture log;
    Deliver(0x1B4, {40, 1});    // no such party
    Deliver(0x1C7, {9});        // no such party
    Deliver(0x1C7, {6});        // already listed
    Deliver(0x1C6, {6});        // listed in the other list
    Deliver(0x1C8, {6});        // not in the outgoing list
    Deliver(0x1CB, {0});        // party 0 is in no list
    Deliver(0x1CD, {9, 1, 0});  // no such party
    Deliver(0x1D0, {5, 99});    // no such player
    Deliver(0x1D0, {9, 10});    // no such party
    Deliver(0x1CE, {5, 99});
    Deliver(0x1D3, {5, 99, 1});
    Deliver(0x1D1, {5, 99});  // no such player
    Deliver(0x1D2, {5, 99});
    Deliver(0x1D5, {5});  // nothing being received
    Deliver(0x1D4, {7});
    Deliver(0x1D4, {8});  // already receiving 7
    Deliver(0x1D5, {8});  // receiving another party
    Deliver(0x1B9, {3});  // no battle entries
    Deliver(0x1E7, {8});  // no such result code
    Deliver(0x1E8, {200});
    Deliver(0x1E1, {4});  // no search entry
    Deliver(0x1E2, {4, 1, 1});
    Deliver(0x1E4, {4, 1, 1});
    EXPECT_EQ(22u, log.Count("dropped"));
    EXPECT_TRUE(log.Has(2, "PyCli: message 0x1B4 dropped: no such party 40"));
    // Silent ones: a party the message may name without holding it.
    Deliver(0x1D1, {9, 10});
    Deliver(0x1D2, {9, 10});
    Deliver(0x1C3, {9});
    EXPECT_EQ(22u, log.Count("dropped"));
    EXPECT_TRUE(g_seen.empty());
    In([] {
        EXPECT_EQ(5u, PyCliGetParty());
        EXPECT_TRUE(PyCliIsLeader());
        Array<u32> ids;
        PyCliListIncomingParties(&ids);
        EXPECT_EQ(1u, ids.count);
        PyCliListOutgoingParties(&ids);
        EXPECT_EQ(1u, ids.count);
        ids.FreeStorage();
        EXPECT_EQ(1u, PyCliPartyGetPlayerCount(0));
    });
    // The reception that was under way still commits.
    Deliver(0x1CD, {7, 30, 0});
    Deliver(0x1D5, {7});
    In([] { EXPECT_EQ(30u, PyCliPartyGetPlayer(7, 0)->player); });
}

TEST_F(PyCliModel, InvitationLists) {
    StartLocal();
    OwnParty(5, {Player(10)});
    Describe(6, {Player(20)});
    Describe(7, {Player(30), Player(31)});
    Describe(8, {Player(40)});
    Deliver(0x1C7, {6});
    Deliver(0x1C7, {8});
    Deliver(0x1C6, {7});
    In([] {
        Array<u32> in, out;
        PyCliListIncomingParties(&in);
        PyCliListOutgoingParties(&out);
        EXPECT_EQ((std::vector<u32>{6, 8}), std::vector<u32>(in.data, in.data + in.count));
        EXPECT_EQ((std::vector<u32>{7}), std::vector<u32>(out.data, out.data + out.count));
        in.FreeStorage();
        out.FreeStorage();
        EXPECT_EQ(1u, PyCliIsPlayerInOutgoing(31));
        EXPECT_EQ(0u, PyCliIsPlayerInOutgoing(20));
    });
    // Each way out of a list tells its reason.
    Deliver(0x1CA, {8});
    Deliver(0x1C9, {6});
    Deliver(0x1CB, {7});
    Deliver(0x1C6, {6});  // out of one list, into the other
    Deliver(0x1C8, {6});
    EXPECT_EQ((std::vector<u32>{PYCLI_NOTICE_INCOMING_ADDED, PYCLI_NOTICE_INCOMING_ADDED, PYCLI_NOTICE_OUTGOING_ADDED,
                                PYCLI_NOTICE_LIST_REMOVED, PYCLI_NOTICE_LIST_REMOVED, PYCLI_NOTICE_LIST_REMOVED,
                                PYCLI_NOTICE_OUTGOING_ADDED, PYCLI_NOTICE_LIST_REMOVED}),
              Codes());
    EXPECT_EQ((std::vector<u32>{8, 2}), g_seen[3].words);
    EXPECT_EQ((std::vector<u32>{6, 0}), g_seen[4].words);
    EXPECT_EQ((std::vector<u32>{7, 3}), g_seen[5].words);
    EXPECT_EQ((std::vector<u32>{6, 1}), g_seen[7].words);
    In([] { EXPECT_EQ(0u, PyCliIsPlayerInOutgoing(31)); });
}

TEST_F(PyCliModel, PresentPlayersFollowThePlayers) {
    StartLocal();
    OwnParty(5, {Player(10), Player(11), Player(12)});
    In([] {
        PyCliSetPlayerAgent(10, 100);
        PyCliSetPlayerAgent(11, 110);
        PyCliSetPlayerAgent(12, 120);
        PyCliSetPlayerAgent(99, 990);  // no such player: nothing
        EXPECT_EQ(12u, PyCliGetPresentPlayer(0)->player);
        EXPECT_EQ(10u, PyCliGetPresentPlayer(2)->player);
        EXPECT_EQ(nullptr, PyCliGetPresentPlayer(3));
        // The newest leaves: the notice names the new newest.
        PyCliSetPlayerAgent(12, 0);
        // An older one leaves: only the cleared player is named.
        PyCliSetPlayerAgent(10, 0);
    });
    ASSERT_EQ(5u, g_seen.size());
    EXPECT_EQ((std::vector<u32>{10, 100, 0}), g_seen[0].words);
    EXPECT_EQ((std::vector<u32>{11, 110, 12}), g_seen[3].words);
    EXPECT_EQ((std::vector<u32>{0, 0, 10}), g_seen[4].words);
    In([] {
        PyCliSetPlayerAgent(12, 121);
        EXPECT_EQ(121u, PyCliGetPresentPlayer(0)->agentId);
        EXPECT_EQ(11u, PyCliGetPresentPlayer(1)->player);
    });
    // A player entry that goes takes its place in the list with it; no other entry is
    // answered in its stead.
    Deliver(0x1D2, {5, 11});
    In([] {
        EXPECT_EQ(12u, PyCliGetPresentPlayer(0)->player);
        EXPECT_EQ(nullptr, PyCliGetPresentPlayer(1));
    });
    // The own party described anew without the present player.
    Describe(5, {Player(10)});
    In([] { EXPECT_EQ(nullptr, PyCliGetPresentPlayer(0)); });
}

TEST_F(PyCliModel, MinionsComeWithTheirOwnRecord) {
    StartLocal();
    OwnParty(5, {Player(10)});
    In([] {
        PyCliPartyAddMinion(7, 700);
        PyCliPartyAddMinion(7, 700);  // already there: nothing
        PyCliPartyAddMinion(0, 701);
        PyCliPartyRemoveMinion(7, 700);
        PyCliPartyRemoveMinion(7, 700);   // gone: nothing told
        PyCliPartyAddMinion(0x10000, 1);  // no party id of the wire
        EXPECT_EQ(1u, PyCliPartyGetMinionCount(0));
        EXPECT_EQ(0u, PyCliPartyGetMinionCount(7));
    });
    EXPECT_EQ((std::vector<u32>{PYCLI_NOTICE_MINION_ADDED, PYCLI_NOTICE_MINION_ADDED, PYCLI_NOTICE_MINION_REMOVED}),
              Codes());
    EXPECT_EQ((std::vector<u32>{7, 700}), g_seen[0].words);
    EXPECT_EQ((std::vector<u32>{0, 701}), g_seen[1].words);
    EXPECT_EQ((std::vector<u32>{7, 700}), g_seen[2].words);
}

TEST_F(PyCliModel, LobbyAndRegistrationHoldTheBusyCounterOnce) {
    StartLocal();
    OwnParty(5, {Player(10)});
    Deliver(0x1BB, {});
    Deliver(0x1BB, {});  // a second open adds no second count
    Deliver(0x1DB, {2, 1, u"Registered"});
    Deliver(0x1DB, {3, 0, u""});  // between two nonzero states: only the flags
    In([] {
        EXPECT_TRUE(PyCliIsBusy());
        EXPECT_TRUE(PyCliIsRegistered());
        EXPECT_TRUE(PyCliIsRegistrationLocked());
        EXPECT_EQ((u32)(PYCLI_FLAG_LOBBY_OPEN | PYCLI_FLAG_LEADER), PyCliGetFlags());
    });
    Deliver(0x1BC, {});
    Deliver(0x1BC, {});  // a second close takes no count it does not hold
    In([] { EXPECT_TRUE(PyCliIsBusy()); });
    Deliver(0x1DB, {0, 0, u""});
    In([] { EXPECT_FALSE(PyCliIsBusy()); });
    EXPECT_EQ(
        (std::vector<u32>{PYCLI_NOTICE_BUSY, PYCLI_NOTICE_LOBBY, PYCLI_NOTICE_LOBBY, PYCLI_NOTICE_REGISTERED,
                          PYCLI_NOTICE_SERVER_TEXT, PYCLI_NOTICE_BATTLE_ENTRIES, PYCLI_NOTICE_LOBBY,
                          PYCLI_NOTICE_BATTLE_ENTRIES, PYCLI_NOTICE_LOBBY, PYCLI_NOTICE_REGISTERED, PYCLI_NOTICE_BUSY}),
        Codes());
    EXPECT_EQ(1u, g_seen[0].Word(0));
    EXPECT_EQ((std::vector<u32>{1, 0}), g_seen[4].words);
    EXPECT_EQ(std::u16string(u"Registered"), g_seen[4].text);
    EXPECT_EQ(0u, g_seen.back().Word(0));
    // A registration without text tells no text; the mark needs state and flag.
    g_seen.clear();
    Deliver(0x1DB, {1, 1, u""});
    EXPECT_EQ((std::vector<u32>{PYCLI_NOTICE_BUSY, PYCLI_NOTICE_REGISTERED}), Codes());
    EXPECT_EQ((u32)PYCLI_FLAG_REGISTRATION_MARK, Flags() & PYCLI_FLAG_REGISTRATION_MARK);
    Deliver(0x1BD, {44, 0, u"Text"});
    EXPECT_EQ(0u, Flags() & PYCLI_FLAG_REGISTRATION_MARK);
    EXPECT_EQ((std::vector<u32>{0, 44}), g_seen.back().words);
}

TEST_F(PyCliModel, BattleEntriesAndTheirValidity) {
    StartLocal();
    Deliver(0x176, {40, 1, 5040, 0, 0, 0, 0, 300, 0, 0, 8, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    Deliver(0x17A, {40, 5, 6, u"Entry"});
    g_seen.clear();
    auto battle = [](u32 index, u32 type, u32 key) -> Values { return {index, type, u"Battle", 11, 12, key}; };
    Deliver(0x1B5, battle(1, 1, 0));   // told
    Deliver(0x1B5, battle(2, 6, 40));  // type 6: not told
    Deliver(0x1B7, battle(3, 7, 40));  // never told
    Deliver(0x1B7, battle(4, 6, 0));
    Deliver(0x1B7, battle(5, 2, 41));  // no such tournament
    Deliver(0x1B7, battle(6, 8, 40));
    Deliver(0x1B8, {});
    EXPECT_EQ((std::vector<u32>{PYCLI_NOTICE_BATTLE_ENTRIES, PYCLI_NOTICE_BATTLE_ENTRIES}), Codes());
    std::vector<u32> valid;
    In([&] {
        u32 cursor = 0;
        while (const PyCliBattleEntry* e = PyCliNextBattleEntry(&cursor)) valid.push_back(e->index);
        EXPECT_EQ(nullptr, PyCliGetBattleEntry(0));
        EXPECT_EQ(std::u16string(u"Battle"), Str(PyCliGetBattleEntry(2)->name));
    });
    // Type 6 wants a tournament without an entry value, types 7 and 8 one with it.
    EXPECT_EQ((std::vector<u32>{1, 3, 6}), valid);
    Deliver(0x1B5, battle(1, 3, 0));  // replaces the entry in its slot
    Deliver(0x1B9, {3});
    In([] {
        EXPECT_EQ(3u, PyCliGetBattleEntry(1)->type);
        EXPECT_EQ(nullptr, PyCliGetBattleEntry(3));
    });
    Deliver(0x1B6, {});
    In([] { EXPECT_EQ(nullptr, PyCliGetBattleEntry(1)); });
}

TEST_F(PyCliModel, ResultsTextsAndTheRegistrationList) {
    StartLocal();
    Deliver(0x1D9, {V::Bytes(std::string("\x01\x00\x02\x01", 4)), 2, 7, 8, 9, 10, 11, 12});
    ASSERT_NE(nullptr, Last(PYCLI_NOTICE_REGISTRATION_LIST));
    EXPECT_EQ((std::vector<u32>{1, 0x102, 7, 8, 9, 10, 11, 12}), Last(PYCLI_NOTICE_REGISTRATION_LIST)->words);
    Deliver(0x1E6, {u"Server says"});
    Deliver(0x1E7, {3});
    Deliver(0x1E8, {7});
    Deliver(0x1E5, {46});
    const std::u16string box = {0x12A, 3, u'x', 1};  // text 42 and a literal x
    Deliver(0x1D6, {box});
    Deliver(0x1D7, {});
    Deliver(0x1DA, {});
    Deliver(0x1C0, {1});
    Deliver(0x1BF, {0x11});
    auto join = Seen(PYCLI_NOTICE_JOIN_RESULT);
    ASSERT_EQ(3u, join.size());
    EXPECT_EQ((std::vector<u32>{80, 8}), join[0].words);
    EXPECT_EQ(std::u16string(u"Server says"), join[0].text);
    EXPECT_EQ((std::vector<u32>{80, 3}), join[1].words);
    EXPECT_EQ(TextOf(2622), join[1].text);
    EXPECT_EQ((std::vector<u32>{46, 8}), join[2].words);
    EXPECT_EQ(Coded(2601, 1u, 0u, 2u, 0u), join[2].text);
    EXPECT_EQ(TextOf(51804), Last(PYCLI_NOTICE_RESULT)->text);
    EXPECT_EQ(box, Last(MSCLI_NOTICE_MESSAGE_BOX)->text);
    In([] {
        EXPECT_TRUE(PyCliHasObservedParty());
        EXPECT_TRUE(PyCliIsHardMode());
        EXPECT_EQ((u32)(PYCLI_FLAG_OFFER | PYCLI_FLAG_HARD_MODE | PYCLI_FLAG_OBSERVED_PARTY), PyCliGetFlags());
        EXPECT_TRUE(PyCliIsRegistrationLocked());  // bit 0 of the status word
        // The texts of the codes: none of its own renders as code 42's; numbers of the
        // current map's row; a nested text.
        EXPECT_EQ(Str(TextFromId(2599)), Str(PyCliErrorText(2)));
        EXPECT_EQ(Str(TextFromId(2599)), Str(PyCliErrorText(200)));
        EXPECT_EQ(Str(TextFromId(2610)), Str(PyCliErrorText(55)));
        EXPECT_EQ(Str(TextFormat(82876, 10u, TextFromId(82779), 0u)), Str(PyCliErrorText(70)));
    });
    Map(12, 0);
    ConstMissionRec row = {};
    row.values[7] = 9;
    row.values[8] = 4;
    row.values[12] = 30;
    row.values[13] = 31;
    ConstMissionTestSet(12, &row);
    Deliver(0x19B, Entry(1, 12, MSCLI_INSTANCE_TOWN));
    In([] {
        EXPECT_EQ(Str(TextFormat(57809, 1u, 5u, 0u)), Str(PyCliErrorText(68)));
        EXPECT_EQ(Str(TextFormat(2602, 1u, 30u, 2u, 31u, 0u)), Str(PyCliErrorText(47)));
    });
}

TEST_F(PyCliModel, ResetDropsTheSessionButKeepsTheStatusWord) {
    StartLocal();
    OwnParty(5, {Player(10), Henchman(300)});
    Describe(6, {Player(20)});
    Deliver(0x1C7, {6});
    Deliver(0x1BB, {});
    Deliver(0x1BF, {0x21});
    Deliver(0x1D9, {V::Bytes(""), 0});
    Deliver(0x1D4, {9});  // left half received
    Deliver(0x1DF, {3, 1, 2, 0, 0, 1, 0, u"Text", u"Leader", 0, 0, 0, 0});
    In([] {
        PyCliSetPlayerAgent(10, 100);
        PyCliReset();
        EXPECT_EQ(0u, PyCliGetParty());
        EXPECT_EQ(0u, PyCliGetFlags());
        EXPECT_FALSE(PyCliIsBusy());
        EXPECT_EQ(0u, PyCliPartyGetPlayerCount(6));
        EXPECT_EQ(nullptr, PyCliGetPresentPlayer(0));
        EXPECT_EQ(nullptr, PyCliSearchFindEntry(3));
        EXPECT_EQ(0x21u, PyCliGetStatusWord());
        Array<u32> ids;
        PyCliListIncomingParties(&ids);
        EXPECT_EQ(0u, ids.count);
    });
    // Nothing is left in reception or cached: a new description and request start clean.
    g_seen.clear();
    Describe(9, {Player(90)});
    In([] {
        EXPECT_EQ(90u, PyCliPartyGetPlayer(9, 0)->player);
        PyCliRequestRegistrationList();  // not cached: a request (no connection here)
    });
    EXPECT_EQ(nullptr, Last(PYCLI_NOTICE_REGISTRATION_LIST));
}
