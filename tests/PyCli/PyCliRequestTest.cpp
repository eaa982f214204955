// The party requests against the loopback game server: their bytes, their local checks with
// the refusal codes (and the chat line the lobby's refusals write), and a scripted invitation
// that runs through the party service's messages.
#include "PyCli/PyCliTestHarness.h"

using namespace pytest;

namespace {

class PyCliRequest : public PyFixture {
protected:
    // The game connection, with the own party 5 {player 10} of which the player is leader.
    void Start(bool leader = true) {
        StartGame();
        OwnParty(5, {Player(10)}, leader);
    }
};

std::vector<std::string> BytesOf(const std::vector<Message>& got) {
    std::vector<std::string> out;
    for (const Message& m : got) out.push_back(m.bytes);
    return out;
}

}  // namespace

TEST_F(PyCliRequest, RequestsByTheirBytes) {
    Start();
    Describe(6, {Player(20)});
    Describe(7, {Player(30)});
    Deliver(0x1C7, {6});
    Deliver(0x1C6, {7});
    u8 guild[16];
    for (int i = 0; i < 16; i++) guild[i] = (u8)(0xA0 + i);
    In([&] {
        PyCliSetHardMode(1);
        EXPECT_TRUE(PyCliIsHardMode());  // at once, without a notice
        PyCliAcceptParty(6);
        PyCliDeclineParty(6);
        PyCliCancelPartyInvite(7);
        PyCliInvitePlayer(0x1234);
        PyCliAddHenchman(0x4321);
        PyCliInviteByName(u"Abcdefghijklmnopqrstuvwxyz");  // 19 characters go out
        PyCliKickPlayer(20);
        PyCliKickHenchman(21);
        PyCliSetMarked(1);
        PyCliTravelGuildHall(guild, 2);
        PyCliTravelMap(0x2AB, 3, 0x1FF, 4, 1);
        PyCliTravelDefault(5);
        PyCliRequestRegistrationList();
    });
    std::string g((const char*)guild, 16);
    EXPECT_EQ((std::vector<std::string>{
                  Id(0xA2) + "\x01", Id(0xA3) + Le16(6), Id(0xA5) + Le16(6), Id(0xA4) + Le16(7),
                  Id(0xA6) + Le16(0x1234), Id(0xA7) + Le16(0x4321), Id(0xA8) + Le16(19) + Utf16(u"Abcdefghijklmnopqrs"),
                  Id(0xAF) + Le16(20), Id(0xB0) + Le16(21), Id(0xB6) + "\x01", Id(0xB7) + g + "\x02",
                  Id(0xB8) + Le16(0x2AB) + "\x03" + Le16(0x1FF) + "\x04\x01", Id(0xB9) + "\x05", Id(0xA1)}),
              BytesOf(Sent()));
    // A cached registration list is told again instead of asked for.
    ServerSend(0x1D9, {V::Bytes(std::string("\x05\x00", 2)), 0});
    g_seen.clear();
    In([] { PyCliRequestRegistrationList(); });
    EXPECT_EQ((std::vector<u32>{5}), Last(PYCLI_NOTICE_REGISTRATION_LIST)->words);
    EXPECT_EQ(Id(0xA1), Sent().back().bytes);
}

TEST_F(PyCliRequest, LeaderOnlyRequestsAndTheLeaveRule) {
    Start(false);
    Describe(6, {Player(20)});
    Deliver(0x1C7, {6});
    In([] {
        PyCliAcceptParty(6);
        PyCliInvitePlayer(3);
        PyCliAddHenchman(3);
        PyCliInviteByName(u"Name");
        PyCliKickPlayer(3);
        PyCliKickHenchman(3);
        PyCliSearchPost(1, u"Text", 0);
        PyCliSearchWithdraw();
        PyCliAcceptOffer();
        // Alone in the party (a minion does not count): no leave.
        PyCliPartyAddMinion(0, 700);
        PyCliLeaveParty();
    });
    EXPECT_TRUE(Sent().empty());
    Deliver(0x1C1, {5, 300, u"Hench", 0, 0});
    In([] { PyCliLeaveParty(); });
    EXPECT_EQ(Id(0xA9), Sent().back().bytes);
    // Answering a party that is not in the list (it may have left it since the window showed
    // it) sends nothing, the leader's answers included.
    Deliver(0x1CC, {1});
    const size_t before = Sent().size();
    In([] {
        PyCliAcceptParty(9);
        PyCliCancelPartyInvite(6);
    });
    EXPECT_EQ(before, Sent().size());
}

TEST_F(PyCliRequest, RequestsWithoutAnOwnPartyOrForAPartyNotListedSendNothing) {
    // No own party yet (or no longer: the window may still offer its buttons): every request
    // that needs it is dropped.
    StartGame();
    In([] {
        PyCliOpenLobby();
        PyCliCloseLobby();
        PyCliSetHardMode(1);
        PyCliAcceptParty(6);
        PyCliInvitePlayer(3);
        PyCliInviteByName(u"Name");
        PyCliLeaveParty();
        PyCliWithdrawRegistration();
        PyCliJoinBattle(1, u"");
        PyCliJoinBattleByKey(1);
        PyCliSetMarked(1);
        PyCliKickPlayer(3);
    });
    EXPECT_TRUE(Sent().empty());
    // The leader answering parties that are not (or no longer) in the list the answer is for.
    OwnParty(5, {Player(10)});
    Describe(6, {Player(20)});
    Deliver(0x1C7, {6});
    In([] {
        PyCliAcceptParty(9);        // never in a list
        PyCliCancelPartyInvite(6);  // incoming, not outgoing
        PyCliDeclineParty(0);
    });
    EXPECT_TRUE(Sent().empty());
    In([] { PyCliAcceptParty(6); });
    EXPECT_EQ(Id(0xA3) + Le16(6), Sent().back().bytes);
}

TEST_F(PyCliRequest, LobbyRefusalsAreToldWithTheirTextAndAChatLine) {
    Start(false);
    g_seen.clear();
    In([] { PyCliOpenLobby(); });
    ASSERT_EQ((std::vector<u32>{COMMCLI_NOTICE_TEXT, PYCLI_NOTICE_ERROR}), Codes());
    EXPECT_EQ(55u, g_seen[1].Word(0));
    EXPECT_EQ(TextOf(2610), g_seen[1].text);
    EXPECT_EQ(10u, g_seen[0].Word(0));
    EXPECT_EQ(TextOf(2610), g_seen[0].text);
    Deliver(0x1CC, {1});
    Deliver(0x1BB, {});
    g_seen.clear();
    In([] { PyCliOpenLobby(); });
    EXPECT_EQ(42u, Last(PYCLI_NOTICE_ERROR)->Word(0));
    EXPECT_EQ(TextOf(2599), Last(PYCLI_NOTICE_ERROR)->text);
    In([] {
        PyCliCloseLobby();
        EXPECT_EQ((u32)PYCLI_FLAG_LOBBY_PENDING, PyCliGetFlags() & PYCLI_FLAGS_PENDING);
    });
    g_seen.clear();
    In([] {
        PyCliCloseLobby();
        PyCliWithdrawRegistration();  // nothing of bits 1 and 2 pending: sent
        PyCliWithdrawRegistration();  // now pending: 42
    });
    EXPECT_EQ((std::vector<u32>{COMMCLI_NOTICE_TEXT, PYCLI_NOTICE_ERROR, COMMCLI_NOTICE_TEXT, PYCLI_NOTICE_ERROR}),
              Codes());
    EXPECT_EQ(2u, g_seen[1].Word(0));
    EXPECT_EQ(TextOf(2599), g_seen[1].text);
    EXPECT_EQ(42u, g_seen[3].Word(0));
    EXPECT_EQ((std::vector<std::string>{Id(0xA0), Id(0xAA)}), BytesOf(Sent()));
    // The server's answers clear the pending bits.
    Deliver(0x1BC, {});
    Deliver(0x1D8, {11});
    EXPECT_EQ(0u, Flags() & PYCLI_FLAGS_PENDING);
    EXPECT_EQ(11u, Last(PYCLI_NOTICE_WITHDRAW_REFUSED)->Word(0));
    EXPECT_EQ(TextOf(2588), Last(PYCLI_NOTICE_WITHDRAW_REFUSED)->text);
    Deliver(0x1BA, {3});
    EXPECT_EQ(3u, Last(PYCLI_NOTICE_LOBBY_REFUSED)->Word(0));
}

TEST_F(PyCliRequest, JoiningAndRegistering) {
    Start();
    Deliver(0x1B5, {4, 1, u"Arena", 0, 0, 0});
    Deliver(0x176, {77, 1, 5077, 0, 0, 0, 0, 300, 0, 0, 8, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    Deliver(0x1B5, {5, 2, u"Keyed", 0, 0, 77});
    std::u16string longText(70, u'x');
    // Outside an open lobby every join is refused with 42, and bit 2 is clear afterwards.
    In([&] { PyCliJoinBattle(4, longText.c_str()); });
    EXPECT_EQ((std::vector<u32>{42, 8}), Last(PYCLI_NOTICE_JOIN_RESULT)->words);
    Deliver(0x1BB, {});
    In([&] {
        PyCliJoinBattle(0, u"");  // index 0 names no entry
        EXPECT_EQ(42u, Last(PYCLI_NOTICE_JOIN_RESULT)->Word(0));
        EXPECT_EQ(0u, PyCliGetFlags() & PYCLI_FLAG_JOIN_PENDING);
        PyCliJoinBattle(4, longText.c_str());
        EXPECT_EQ((u32)PYCLI_FLAG_JOIN_PENDING, PyCliGetFlags() & PYCLI_FLAG_JOIN_PENDING);
        // A second join while the first is out is refused with 2; the first stays pending.
        PyCliJoinBattle(4, u"");
        EXPECT_EQ(2u, Last(PYCLI_NOTICE_JOIN_RESULT)->Word(0));
        PyCliRegister(1);
        EXPECT_EQ(2u, Last(PYCLI_NOTICE_JOIN_RESULT)->Word(0));
        EXPECT_EQ((u32)PYCLI_FLAG_JOIN_PENDING, PyCliGetFlags() & PYCLI_FLAG_JOIN_PENDING);
    });
    // The server's refusal ends it.
    Deliver(0x1E5, {12});
    EXPECT_EQ(0u, Flags() & PYCLI_FLAG_JOIN_PENDING);
    EXPECT_EQ(TextOf(2589), Last(PYCLI_NOTICE_JOIN_RESULT)->text);
    In([] { PyCliRegisterForMap(877, 9, 3); });
    Deliver(0x1E7, {0});
    In([] { PyCliRegisterForMap(300, 9, 3); });
    Deliver(0x1E7, {0});
    In([] { PyCliRegister(1); });
    Deliver(0x1E7, {0});
    In([this] {
        // A key no valid entry carries ends in index 0's refusal.
        PyCliJoinBattleByKey(99);
        EXPECT_EQ(42u, Last(PYCLI_NOTICE_JOIN_RESULT)->Word(0));
        PyCliJoinBattleByKey(77);
    });
    EXPECT_EQ((std::vector<std::string>{Id(0xAB) + "\x04" + Le16(63) + Utf16(longText.substr(0, 63)), Id(0xAC) + "\x03",
                                        Id(0xAD) + Le16(300) + Le32(9) + "\x03", Id(0xAC) + "\x01",
                                        Id(0xAB) + "\x05" + Le16(0)}),
              BytesOf(Sent()));
    // Registered: 42; not the leader: 55; the server's answers clear bit 2.
    Deliver(0x1DB, {1, 0, u""});
    Deliver(0x1DA, {});
    In([this] {
        PyCliRegisterForMap(300, 0, 0);
        EXPECT_EQ(42u, Last(PYCLI_NOTICE_JOIN_RESULT)->Word(0));
        PyCliAcceptOffer();  // registered: nothing
    });
    Deliver(0x1DB, {0, 0, u""});
    Deliver(0x1CC, {0});
    In([this] {
        PyCliRegister(0);
        EXPECT_EQ(55u, Last(PYCLI_NOTICE_JOIN_RESULT)->Word(0));
        PyCliJoinBattle(4, u"");
        EXPECT_EQ(55u, Last(PYCLI_NOTICE_JOIN_RESULT)->Word(0));
    });
    Deliver(0x1CC, {1});
    In([] { PyCliAcceptOffer(); });
    EXPECT_EQ(Id(0xAE), Sent().back().bytes);
    Deliver(0x1E6, {u"Done"});
    EXPECT_EQ(0u, Flags() & PYCLI_FLAGS_PENDING);
}

TEST_F(PyCliRequest, AScriptedInvitationRoundTrip) {
    StartGame();
    // The party service: the player (10) leads party 5; an invited player (20) is shown as
    // the invited party 9 in the outgoing list; when that player accepts, the party leaves the
    // list and the own party is described again with both players.
    Script game;
    game.onMessage = [](Peer& p, const Message& m) {
        if (m.id == 9) p.Close();
        if (m.id == 0xA6) {
            p.Send(0x1D4, {V(9)});
            p.Send(0x1CD, {V(9), V((u32)m.v[0].n), V(0)});
            p.Send(0x1D5, {V(9)});
            p.Send(0x1C6, {V(9)});
        }
        if (m.id == 0xA4) p.Send(0x1CB, {V(9)});
    };
    game_->SetScript(game);
    DescribeWith([this](u32 id, const Values& v) { ServerSend(id, v); }, 5, {Player(10)});
    ServerSend(0x1B4, {5, 1});
    g_seen.clear();
    In([] { PyCliInvitePlayer(20); });
    ASSERT_TRUE(PumpUntil([this] { return Last(PYCLI_NOTICE_OUTGOING_ADDED) != nullptr; }));
    In([] {
        EXPECT_EQ(1u, PyCliIsPlayerInOutgoing(20));
        EXPECT_EQ(0u, PyCliIsPlayerInOutgoing(10));
    });
    // The invited player accepts: the own party described again tells the windows of its
    // newcomer.
    ServerSend(0x1C8, {9});
    DescribeWith([this](u32 id, const Values& v) { ServerSend(id, v); }, 5, {Player(10), Player(20)});
    EXPECT_EQ((std::vector<u32>{PYCLI_NOTICE_OUTGOING_ADDED, PYCLI_NOTICE_LIST_REMOVED, PYCLI_NOTICE_PLAYER_ADDED}),
              Codes());
    EXPECT_EQ((std::vector<u32>{9, 1}), g_seen[1].words);
    EXPECT_EQ((std::vector<u32>{0, 20, 0, 0}), g_seen[2].words);
    In([] {
        EXPECT_EQ(2u, PyCliPartyGetPlayerCount(0));
        EXPECT_EQ(0u, PyCliIsPlayerInOutgoing(20));
        const PyCliMemberEntry* m = PyCliPartyFindMemberByPlayer(0, 20);
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(1u, m->position);
    });
    // A second invitation, withdrawn by the leader.
    In([] { PyCliInvitePlayer(30); });
    ASSERT_TRUE(PumpUntil([this] { return Seen(PYCLI_NOTICE_OUTGOING_ADDED).size() == 2; }));
    In([] { PyCliCancelPartyInvite(9); });
    ASSERT_TRUE(PumpUntil([this] { return Seen(PYCLI_NOTICE_LIST_REMOVED).size() == 2; }));
    EXPECT_EQ((std::vector<u32>{9, 3}), Last(PYCLI_NOTICE_LIST_REMOVED)->words);
    EXPECT_EQ((std::vector<std::string>{Id(0xA6) + Le16(20), Id(0xA6) + Le16(30), Id(0xA4) + Le16(9)}),
              BytesOf(Sent()));
}
