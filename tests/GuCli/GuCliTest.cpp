// The guild client: guild records by their short and full descriptions, the alliance and its
// notices, the location list, invitations and members in reusable slots, pending member
// updates, the message of the day, the travel word, the rank gates of the requests by their
// bytes, and a scripted roster round trip against the loopback game server.
#include "GuCli/GuCli.h"
#include "MsCli/MsCliTestHarness.h"
#include "Support/TestLog.h"

using namespace svctest;

namespace {

const u32 kWordNotices[][2] = {
    {GUCLI_NOTICE_ALLIANCE_REMOVED, 1}, {GUCLI_NOTICE_ALLIANCE_CLEARED, 0},
    {GUCLI_NOTICE_CLEARED, 0},          {GUCLI_NOTICE_LOCATIONS, 0},
    {GUCLI_NOTICE_INFO_COMPLETE, 0},    {GUCLI_NOTICE_RANK, 1},
    {GUCLI_NOTICE_FULL_RECORD, 1},      {GUCLI_NOTICE_SHORT_RECORD, 1},
    {GUCLI_NOTICE_NUMBER_C, 1},         {GUCLI_NOTICE_ALLEGIANCE, 2},
    {GUCLI_NOTICE_INVITATION_GONE, 1},  {GUCLI_NOTICE_LEVEL, 2},
    {GUCLI_NOTICE_MEMBER_REMOVED, 1},   {GUCLI_NOTICE_HALL, 1},
    {GUCLI_NOTICE_NUMBER_A, 1},         {GUCLI_NOTICE_NUMBER_B, 1},
    {GUCLI_NOTICE_RESULT, 2},           {GUCLI_NOTICE_137, 0},
};

void CaptureGuild(u32 code, void* in) {
    SeenNotice& n = g_seen.back();
    switch (code) {
    case GUCLI_NOTICE_ALLIANCE_ADDED: {
        const GuCliAllianceEntry* e = *(const GuCliAllianceEntry* const*)in;
        n.words = {e->guildId, e->relation, e->value};
        break;
    }
    case GUCLI_NOTICE_JOINED: {
        const GuCliJoinedNotice* m = (const GuCliJoinedNotice*)in;
        n.text = Str(m->name);
        n.text2 = Str(m->tag);
        n.words.assign(m->cape, m->cape + GUCLI_CAPE_FIELDS);
        break;
    }
    case GUCLI_NOTICE_HISTORY: {
        const GuCliHistoryEntry* e = *(const GuCliHistoryEntry* const*)in;
        n.words = {e->time, e->sequence};
        n.text = Str(e->text);
        break;
    }
    case GUCLI_NOTICE_INVITATION: {
        const GuCliInvitation* e = *(const GuCliInvitation* const*)in;
        n.words = {e->slot, e->kind, e->value1, e->value2};
        n.text = Str(e->inviter);
        n.text2 = Str(e->tag);
        break;
    }
    case GUCLI_NOTICE_MEMBER_ADDED: n.text = Str(*(const wchar* const*)in); break;
    case GUCLI_NOTICE_MEMBER_CHANGED: {
        const GuCliMemberChangedNotice* m = (const GuCliMemberChangedNotice*)in;
        n.text = Str(m->name);
        n.words = {m->previousTime, m->previousStatus};
        break;
    }
    case GUCLI_NOTICE_MOTD: {
        const GuCliMotdNotice* m = (const GuCliMotdNotice*)in;
        n.text = Str(m->text);
        n.text2 = Str(m->author);
        break;
    }
    default: break;
    }
}

std::string Guid(u8 b) { return std::string(16, (char)b); }
std::string Id(u32 code) { return std::string(1, (char)code) + std::string(1, (char)(0x80 | (code >> 8))); }
std::string Le16(u32 v) { return std::string(1, (char)v) + std::string(1, (char)(v >> 8)); }

// A short guild record: id, identifier byte, name, tag, level, cape 1-7, allegiance, score, flags.
Values Short(u32 id, u8 guid, const char16_t* name, u32 level, u32 allegiance = 1, u32 score = 10, u32 flags = 0,
             const char16_t* tag = u"TAG") {
    return {id, V::Bytes(Guid(guid)), name, tag, level, 1, 2, 3, 4, 5, 6, 7, allegiance, score, flags};
}
// A full record: as the short one with a territory and numbers C, B and A.
Values Full(u32 id, u8 guid, const char16_t* name, u32 level, u32 territory, u32 c, u32 b, u32 a, u32 flags = 0) {
    return {id, V::Bytes(Guid(guid)), name, u"FULL", level, territory, 1, 2, 3, 4, 5, 6, 7, 2, 20, c, b, a, flags};
}
Values Member(const char16_t* name, u32 kind, u32 status = 1, const char16_t* display = u"") {
    return {name, display, u"Sponsor", u"Note", 0, 5, 20240101, status, kind};
}
Values Invitation(u8 guid, u32 kind, const char16_t* inviter = u"Inviter") {
    return {V::Bytes(Guid(guid)), u"Guild", u"ABCDE", inviter, 1, 2, kind};
}

class GuCliTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        for (const auto& n : kWordNotices) Watch(n[0], n[1]);
        for (u32 code :
             {GUCLI_NOTICE_ALLIANCE_ADDED, GUCLI_NOTICE_JOINED, GUCLI_NOTICE_HISTORY, GUCLI_NOTICE_INVITATION,
              GUCLI_NOTICE_MEMBER_ADDED, GUCLI_NOTICE_MEMBER_CHANGED, GUCLI_NOTICE_MOTD})
            Watch(code);
        Watch(COMMCLI_NOTICE_TEXT);
        g_noticeHook = [](u32 code, void* in) { CaptureGuild(code, in); };
    }
    // The player in guild 3 (identifier 0x33, level 45) with a rank.
    void Join(u32 rank) {
        Deliver(0x124, Full(3, 0x33, u"Own Guild", 45, 1, 0, 0, 0));
        Deliver(0x11B, {3, V::Bytes(Guid(0x33)), rank});
        g_seen.clear();
    }
    std::vector<std::string> SentBytes() {
        Sync();
        std::vector<std::string> out;
        for (const Message& m : GameGot()) out.push_back(m.bytes);
        return out;
    }
};

}  // namespace

TEST_F(GuCliTest, ShortAndFullRecordsAndAnIdentifierChange) {
    StartLocal();
    Deliver(0x124, Full(3, 0x33, u"A name of more than thirty-one characters", 45, 2, 30, 20, 10, 1));
    Deliver(0x123, Short(3, 0x33, u"Same Guild", 19, 1, 10, 2, u"LONGT"));
    EXPECT_EQ((std::vector<u32>{GUCLI_NOTICE_FULL_RECORD, GUCLI_NOTICE_SHORT_RECORD}), Codes());
    EXPECT_EQ(3u, g_seen[0].Word(0));
    In([] {
        // The short form keeps what the full one set except number C; the flag bits stay.
        EXPECT_EQ(2u, GuCliGuildGetTerritory(3));
        EXPECT_EQ(10u, GuCliGuildGetNumberA(3));
        EXPECT_EQ(20u, GuCliGuildGetNumberB(3));
        EXPECT_EQ(0u, GuCliGuildGetNumberC(3));
        EXPECT_EQ(1u, GuCliGuildHasMark(3));
        EXPECT_EQ(3u, GuCliGetMarkedGuildId());
        EXPECT_EQ(std::u16string(u"LONG"), Str(GuCliGuildGetTag(3)));
        EXPECT_EQ(19u, GuCliGuildGetLevel(3));
        EXPECT_EQ(nullptr, GuCliGuildGetCape(3));  // level 19
        u32 code = 0, score = 0;
        GuCliGuildGetAllegiance(3, &code, &score);
        EXPECT_EQ(1u, code);
        EXPECT_EQ(10u, score);
        // Defaults of a guild the table does not hold.
        GuCliGuildGetAllegiance(9, &code, &score);
        EXPECT_EQ(4u, code);
        EXPECT_EQ(0u, score);
        EXPECT_EQ(7u, GuCliGuildGetTerritory(9));
        EXPECT_EQ(nullptr, GuCliGuildGetName(9));
        EXPECT_EQ(nullptr, GuCliGuildGetName(0));  // no guild of the player
    });
    Deliver(0x124, Full(3, 0x33, u"A name of more than thirty-one characters", 20, 2, 30, 20, 10, 0));
    In([] {
        EXPECT_EQ(std::u16string(u"A name of more than thirty-one ").size(), Str(GuCliGuildGetName(3)).size());
        ASSERT_NE(nullptr, GuCliGuildGetCape(3));
        EXPECT_EQ(7u, GuCliGuildGetCape(3)[6]);
        EXPECT_EQ(30u, GuCliGuildGetNumberC(3));
    });
    // Another guild takes the id: what only the full form sets is cleared first.
    Deliver(0x123, Short(3, 0x44, u"Newcomer", 5, 0, 0, 1));
    In([] {
        EXPECT_EQ(7u, GuCliGuildGetTerritory(3));
        EXPECT_EQ(0u, GuCliGuildGetNumberA(3));
        EXPECT_EQ(0u, GuCliGuildGetNumberB(3));
        EXPECT_EQ(1u, GuCliGuildHasMark(3));
        EXPECT_EQ(std::u16string(u"Newcomer"), Str(GuCliGuildGetName(3)));
        EXPECT_EQ(3u, GuCliGetMarkedGuildId());  // kept
    });
}

TEST_F(GuCliTest, HallMapNeedsTheGuildsLevel) {
    StartLocal();
    Deliver(0x124, Full(3, 0x33, u"Own", 39, 1, 0, 0, 0));
    Deliver(0x11B, {3, V::Bytes(Guid(0x33)), 5});
    Deliver(0x131, {500});
    EXPECT_EQ(500u, Last(GUCLI_NOTICE_HALL)->Word(0));
    In([] { EXPECT_EQ(877u, GuCliGetGuildHallMap()); });
    Deliver(0x129, {3, 40});
    EXPECT_EQ((std::vector<u32>{3, 40}), Last(GUCLI_NOTICE_LEVEL)->words);
    In([] {
        EXPECT_EQ(500u, GuCliGetGuildHallMap());
        EXPECT_EQ(std::u16string(u"Own"), Str(GuCliGuildGetName(0)));
    });
}

TEST_F(GuCliTest, AllianceNotices) {
    StartLocal();
    Deliver(0x123, Short(4, 0x44, u"Four", 30, 1, 100));
    Deliver(0x123, Short(5, 0x55, u"Five", 30, 1, 1000));
    Deliver(0x123, Short(6, 0x66, u"Six", 30, 2, 5));
    Join(5);
    In([] {
        // Without a list the own entry leads.
        EXPECT_EQ(3u, GuCliAllianceGetLeaderId());
        EXPECT_TRUE(GuCliIsAllianceLeader());
        const GuCliAllianceEntry* e = GuCliAllianceNext(nullptr);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(3u, e->guildId);
        EXPECT_EQ(nullptr, GuCliAllianceNext(e));
    });
    TestLogCapture log;
    Deliver(0x119, {4, V::Bytes(Guid(0x44)), 1, 7});
    Deliver(0x119, {5, V::Bytes(Guid(0x55)), 3, 8});  // a leader: the own entry steps back
    Deliver(0x119, {6, V::Bytes(Guid(0x66)), 2, 9});
    Deliver(0x119, {9, V::Bytes(Guid(0x99)), 1, 0});  // no record: only a log line
    EXPECT_TRUE(log.Has(2, "Guild: 9 Rank: 1"));
    EXPECT_EQ((std::vector<u32>{GUCLI_NOTICE_ALLIANCE_ADDED, GUCLI_NOTICE_ALLIANCE_REMOVED, GUCLI_NOTICE_ALLIANCE_ADDED,
                                GUCLI_NOTICE_ALLIANCE_ADDED}),
              Codes());
    EXPECT_EQ((std::vector<u32>{4, 1, 7}), g_seen[0].words);
    EXPECT_EQ(3u, g_seen[1].Word(0));
    EXPECT_EQ((std::vector<u32>{5, 3, 8}), g_seen[2].words);
    In([] {
        EXPECT_EQ(5u, GuCliAllianceGetLeaderId());
        EXPECT_FALSE(GuCliIsAllianceLeader());
        EXPECT_EQ(1u, GuCliGuildInAlliance(4));
        EXPECT_EQ(3u, GuCliAllianceGetRelation(5));
        EXPECT_EQ(0x66, GuCliAllianceGetGuildGuid(6)[0]);
        // The leader's allegiance; the scores of entries above relation 1 with that code.
        u32 code = 0, score = 0;
        GuCliGetAllianceAllegiance(&code, &score);
        EXPECT_EQ(1u, code);
        EXPECT_EQ(1000u, score);
        std::vector<u32> order;
        for (const GuCliAllianceEntry* e = GuCliAllianceNext(nullptr); e; e = GuCliAllianceNext(e))
            order.push_back(e->guildId);
        EXPECT_EQ((std::vector<u32>{5, 4, 6}), order);
    });
    // The leader departs: the own entry stands as leader again.
    g_seen.clear();
    Deliver(0x11A, {V::Bytes(Guid(0x55))});
    EXPECT_EQ((std::vector<u32>{GUCLI_NOTICE_ALLIANCE_REMOVED, GUCLI_NOTICE_ALLIANCE_ADDED}), Codes());
    EXPECT_EQ(5u, g_seen[0].Word(0));
    EXPECT_EQ((std::vector<u32>{3, 3, 0}), g_seen[1].words);
    In([] { EXPECT_EQ(0u, GuCliGuildInAlliance(5)); });
    // Another guild departs: that entry alone goes.
    g_seen.clear();
    Deliver(0x11A, {V::Bytes(Guid(0x44))});
    EXPECT_EQ(std::vector<u32>{GUCLI_NOTICE_ALLIANCE_REMOVED}, Codes());
    // The player's own guild departs: the whole list goes, and the own entry is told again.
    Deliver(0x119, {3, V::Bytes(Guid(0x33)), 1, 0});
    g_seen.clear();
    Deliver(0x11A, {V::Bytes(Guid(0x33))});
    EXPECT_EQ((std::vector<u32>{GUCLI_NOTICE_ALLIANCE_CLEARED, GUCLI_NOTICE_ALLIANCE_ADDED}), Codes());
    In([] { EXPECT_EQ(3u, GuCliAllianceGetLeaderId()); });
}

TEST_F(GuCliTest, LocationListsAreSortedWhenComplete) {
    StartLocal();
    auto entry = [](u32 key, u32 kind = 0) -> Values {
        return {key, 1, kind, 2, u"Holder", u"HOLD", 1, 2, 3, 4, 5, 6, 7};
    };
    Deliver(0x11D, entry(7));
    Deliver(0x11D, entry(3, 1));
    Deliver(0x11D, entry(5));
    Deliver(0x11E, {99, 4});
    EXPECT_EQ(std::vector<u32>{GUCLI_NOTICE_LOCATIONS}, Codes());
    In([] {
        ASSERT_NE(nullptr, GuCliLocationGet(5));
        EXPECT_EQ(5u, GuCliLocationGet(5)->key);
        EXPECT_EQ(nullptr, GuCliLocationGet(4));
        EXPECT_EQ(std::u16string(u"HOLD"), Str(GuCliLocationGet(3)->tag));
        EXPECT_EQ(4u, GuCliLocationGetEndByte());
    });
    // A second list replaces the first entirely; a kind the list does not count is dropped.
    TestLogCapture log;
    Deliver(0x11D, entry(9));
    Deliver(0x11D, entry(2, 2));
    Deliver(0x11E, {0, 0});
    EXPECT_TRUE(log.Has(2, "GuCli: message 0x11D dropped: no such location kind 2"));
    In([] {
        EXPECT_EQ(nullptr, GuCliLocationGet(7));
        EXPECT_EQ(nullptr, GuCliLocationGet(2));
        EXPECT_NE(nullptr, GuCliLocationGet(9));
    });
}

TEST_F(GuCliTest, InvitationSlotsAreReused) {
    StartLocal();
    Deliver(0x123, Short(3, 0x33, u"Own", 45));
    g_seen.clear();
    Deliver(0x126, Invitation(0xA1, GUCLI_INVITE_MEMBER, u"A very long inviter"));
    Deliver(0x126, Invitation(0xA2, GUCLI_INVITE_ALLIANCE));
    Deliver(0x127, {V::Bytes(Guid(0xA1)), GUCLI_INVITE_ALLIANCE});  // no such pair: nothing
    Deliver(0x127, {V::Bytes(Guid(0xA1)), GUCLI_INVITE_MEMBER});
    Deliver(0x126, Invitation(0xA3, GUCLI_INVITE_MEMBER));
    EXPECT_EQ((std::vector<u32>{GUCLI_NOTICE_INVITATION, GUCLI_NOTICE_INVITATION, GUCLI_NOTICE_INVITATION_GONE,
                                GUCLI_NOTICE_INVITATION}),
              Codes());
    EXPECT_EQ((std::vector<u32>{1, 2, 1, 2}), g_seen[0].words);
    EXPECT_EQ(std::u16string(u"A very long inviter"), g_seen[0].text);
    EXPECT_EQ(std::u16string(u"ABCD"), g_seen[0].text2);
    EXPECT_EQ(1u, g_seen[2].Word(0));
    EXPECT_EQ(1u, g_seen[3].Word(0));  // the freed slot
    In([] {
        EXPECT_EQ(1u, GuCliInvitationCount(GUCLI_INVITE_MEMBER));
        EXPECT_EQ(1u, GuCliInvitationCount(GUCLI_INVITE_ALLIANCE));
        EXPECT_EQ(0xA3, GuCliInvitationGetGuid(1)[0]);
        EXPECT_EQ(nullptr, GuCliInvitationGet(0));
        EXPECT_EQ(nullptr, GuCliInvitationGet(3));
    });
    // Joining a guild drops the invitations into guilds silently.
    g_seen.clear();
    Deliver(0x11B, {3, V::Bytes(Guid(0x33)), 3});
    EXPECT_EQ(std::vector<u32>{GUCLI_NOTICE_JOINED}, Codes());
    In([] {
        EXPECT_EQ(0u, GuCliInvitationCount(GUCLI_INVITE_MEMBER));
        EXPECT_EQ(nullptr, GuCliInvitationGet(1));
    });
    // An alliance entry of relation 2 withdraws the alliance invitations, each told.
    g_seen.clear();
    Deliver(0x119, {3, V::Bytes(Guid(0x33)), 2, 0});
    EXPECT_EQ(2u, Seen(GUCLI_NOTICE_INVITATION_GONE).front().Word(0));
    TestLogCapture log;
    Deliver(0x126, Invitation(0xA4, 3));
    EXPECT_TRUE(log.Has(2, "GuCli: message 0x126 dropped: no such invitation kind 3"));
    Deliver(0x126, Invitation(0xA5, GUCLI_INVITE_GUEST));
    Deliver(0x134, {});
    In([] {
        EXPECT_EQ(0u, GuCliInvitationCount(GUCLI_INVITE_GUEST));
        EXPECT_EQ(nullptr, GuCliInvitationGet(1));
    });
}

TEST_F(GuCliTest, MembersAndPendingUpdates) {
    StartLocal();
    Join(5);
    Deliver(0x12A, Member(u"Anna", 3));
    Deliver(0x12A, Member(u"Bell", 2, 1, u"Belle"));
    Deliver(0x12A, Member(u"Anna", 4));  // the first record goes first
    EXPECT_EQ((std::vector<u32>{GUCLI_NOTICE_MEMBER_ADDED, GUCLI_NOTICE_MEMBER_ADDED, GUCLI_NOTICE_MEMBER_REMOVED,
                                GUCLI_NOTICE_MEMBER_ADDED}),
              Codes());
    EXPECT_EQ(1u, g_seen[2].Word(0));
    In([] {
        // Anna took her freed slot again.
        ASSERT_NE(nullptr, GuCliMemberGet(1));
        EXPECT_EQ(std::u16string(u"Anna"), Str(GuCliMemberGet(1)->displayName));
        EXPECT_EQ(4u, GuCliMemberGet(1)->kind);
        EXPECT_EQ(std::u16string(u"Belle"), Str(GuCliMemberGet(2)->displayName));
        EXPECT_EQ(1u, GuCliMemberCountSenior());
    });
    // Kind 2 -> 3 raises the senior count; 4 -> 5 keeps it.
    Deliver(0x130, {3});
    Deliver(0x12D, {u"Bell"});
    In([] { EXPECT_EQ(2u, GuCliMemberCountSenior()); });
    Deliver(0x130, {5});
    Deliver(0x12D, {u"Anna"});
    In([] { EXPECT_EQ(2u, GuCliMemberCountSenior()); });
    // An update whose 0x12D names nobody on the roster is dropped with its log line: none of it
    // lands on the next member named.
    g_seen.clear();
    {
        TestLogCapture log;
        Deliver(0x12C, {u"Stranger"});
        Deliver(0x12F, {66, 3});
        Deliver(0x12E, {0, u"Stranger's note"});
        Deliver(0x130, {5});
        Deliver(0x12D, {u"Nobody"});
        EXPECT_TRUE(log.Has(2, "GuCli: member update for Nobody dropped: not on the roster"));
    }
    EXPECT_TRUE(g_seen.empty());
    Deliver(0x12D, {u"Bell"});
    In([] {
        const GuCliMemberData* d = GuCliMemberGet(2);
        EXPECT_EQ(std::u16string(u"Belle"), Str(d->displayName));
        EXPECT_EQ(std::u16string(u"Note"), Str(d->note));
        EXPECT_EQ(5u, d->valueA);
        EXPECT_EQ(1u, d->status);
        EXPECT_EQ(3u, d->kind);
        EXPECT_EQ(2u, GuCliMemberCountSenior());
    });
    // An update for a member on the roster.
    g_seen.clear();
    Advance(5000);
    Deliver(0x12C, {u"Annie"});
    Deliver(0x12F, {77, 2});
    Deliver(0x12E, {0, u"New note"});
    u32 before = 0;
    In([&] { before = GuCliMemberGet(1)->receivedTime; });
    Deliver(0x12D, {u"Anna"});
    ASSERT_EQ(std::vector<u32>{GUCLI_NOTICE_MEMBER_CHANGED}, Codes());
    EXPECT_EQ(std::u16string(u"Anna"), g_seen[0].text);
    EXPECT_EQ((std::vector<u32>{before, 1}), g_seen[0].words);
    In([&] {
        const GuCliMemberData* d = GuCliMemberGet(1);
        EXPECT_EQ(std::u16string(u"Annie"), Str(d->displayName));
        EXPECT_EQ(std::u16string(u"New note"), Str(d->note));
        EXPECT_EQ(77u, d->valueA);
        EXPECT_EQ(2u, d->status);
        EXPECT_NE(before, d->receivedTime);
        u32 cursor = 0;
        std::vector<std::u16string> names;
        while (const GuCliMemberData* m = GuCliMemberNextData(&cursor)) names.push_back(Str(m->name));
        EXPECT_EQ((std::vector<std::u16string>{u"Anna", u"Bell"}), names);
    });
    TestLogCapture log;
    Deliver(0x12A, Member(u"Odd", 6));
    Deliver(0x130, {9});
    EXPECT_EQ(2u, log.Count("dropped"));
    Deliver(0x12B, {u"Nobody"});  // not held: nothing
    Deliver(0x12B, {u"anna"});    // names are case-sensitive
    In([] { EXPECT_NE(nullptr, GuCliMemberGet(1)); });
    Deliver(0x12B, {u"Anna"});
    In([] {
        EXPECT_EQ(nullptr, GuCliMemberGet(1));
        EXPECT_EQ(1u, GuCliMemberCountSenior());
    });
    // Leaving the guild empties the roster.
    Deliver(0x11C, {});
    In([] {
        u32 cursor = 0;
        EXPECT_EQ(nullptr, GuCliMemberNext(&cursor));
        EXPECT_EQ(0u, GuCliGetPlayerGuildId());
    });
}

TEST_F(GuCliTest, MessagesThatNeedARecordAreDroppedWithoutOne) {
    StartLocal();
    TestLogCapture log;
    Deliver(0x121, {8, 1});
    Deliver(0x125, {8, 1, 2});
    Deliver(0x128, {8, 1});
    Deliver(0x129, {8, 1});
    Deliver(0x133, {8, 1});
    Deliver(0x11B, {8, V::Bytes(Guid(8)), 5});
    EXPECT_EQ(6u, log.Count("no such guild 8"));
    EXPECT_TRUE(g_seen.empty());
    In([] { EXPECT_EQ(0u, GuCliGetPlayerGuildId()); });
    // The own guild's changes are told; another guild's only by its level.
    Join(5);
    Deliver(0x123, Short(4, 0x44, u"Four", 30));
    Deliver(0x121, {3, 11});
    Deliver(0x121, {4, 12});
    Deliver(0x125, {3, 2, 13});
    Deliver(0x128, {3, 14});
    Deliver(0x133, {3, 15});
    Deliver(0x133, {4, 16});
    Deliver(0x129, {4, 17});
    EXPECT_EQ((std::vector<u32>{GUCLI_NOTICE_SHORT_RECORD, GUCLI_NOTICE_NUMBER_C, GUCLI_NOTICE_ALLEGIANCE,
                                GUCLI_NOTICE_NUMBER_A, GUCLI_NOTICE_NUMBER_B, GUCLI_NOTICE_LEVEL}),
              Codes());
    EXPECT_EQ((std::vector<u32>{2, 13}), Last(GUCLI_NOTICE_ALLEGIANCE)->words);
    In([] { EXPECT_EQ(16u, GuCliGuildGetNumberB(4)); });
}

TEST_F(GuCliTest, MessageOfTheDayHistoryRankAndTheTravelWord) {
    StartLocal();
    Deliver(0x132, {u"Meet at the hall", u"Anna"});
    ASSERT_EQ((std::vector<u32>{COMMCLI_NOTICE_TEXT, GUCLI_NOTICE_MOTD}), Codes());
    EXPECT_EQ(10u, g_seen[0].Word(0));
    EXPECT_EQ(Coded(532, 7u, u"Anna", 8u, u"Meet at the hall"), g_seen[0].text);
    EXPECT_EQ(std::u16string(u"Anna"), g_seen[1].text2);
    g_seen.clear();
    Deliver(0x132, {u"", u"Bell"});
    ASSERT_EQ(std::vector<u32>{GUCLI_NOTICE_MOTD}, Codes());
    EXPECT_EQ(std::u16string(), g_seen[0].text2);
    In([] { EXPECT_EQ(std::u16string(), Str(GuCliGetMotdAuthor())); });
    Deliver(0x122, {1000, u"First"});
    Deliver(0x122, {2000, u"Second"});
    EXPECT_EQ((std::vector<u32>{2000, 1}), Last(GUCLI_NOTICE_HISTORY)->words);
    Deliver(0x120, {4});
    Deliver(0x11F, {});
    Deliver(0x137, {});
    Deliver(0x135, {0xABCD, 9});
    EXPECT_EQ((std::vector<u32>{0xABCD, 9}), Last(GUCLI_NOTICE_RESULT)->words);
    for (u32 word : {10u, 8u}) Deliver(0x136, {word});
    In([] {
        EXPECT_EQ(10u, GuCliGetTravelWord());
        EXPECT_EQ(4u, GuCliGetPlayerRank());
        EXPECT_EQ(1u, GuCliIsGuildInfoComplete());
        EXPECT_EQ(std::u16string(u"Second"), Str(GuCliHistoryGet(1)->text));
        EXPECT_EQ(nullptr, GuCliHistoryGet(2));
    });
    Deliver(0x136, {0});
    In([] { EXPECT_EQ(0u, GuCliGetTravelWord()); });
    Deliver(0x136, {8});
    In([] { EXPECT_EQ(8u, GuCliGetTravelWord()); });
}

TEST_F(GuCliTest, ResetInstanceStartAndThePreparedTravel) {
    StartLocal();
    Deliver(0x123, Short(4, 0x44, u"Four", 30));
    Join(5);
    Deliver(0x119, {4, V::Bytes(Guid(0x44)), 1, 0});
    Deliver(0x11D, {1, 1, 0, 2, u"Holder", u"HOLD", 1, 2, 3, 4, 5, 6, 7});
    Deliver(0x11E, {0, 0});
    Deliver(0x136, {6});
    In([] {
        GuCliInstanceBegin();
        EXPECT_EQ(0u, GuCliGetPlayerGuildId());
        EXPECT_EQ(0u, GuCliGetPlayerRank());
        EXPECT_EQ(std::u16string(u"Four"), Str(GuCliGuildGetName(4)));
        GuCliReset();
        // The alliance keeps its entries, without guild ids until the records come back.
        EXPECT_EQ(nullptr, GuCliGuildGetName(4));
        EXPECT_EQ(0u, GuCliAllianceGetLeaderId());
    });
    Deliver(0x123, Short(4, 0x44, u"Four", 30));
    In([] { EXPECT_EQ(1u, GuCliGuildInAlliance(4)); });
    g_seen.clear();
    In([] {
        GuCliPrepareTravel();
        EXPECT_EQ(0u, GuCliGetTravelWord());
        EXPECT_EQ(nullptr, GuCliGuildGetName(4));
        EXPECT_EQ(nullptr, GuCliAllianceNext(nullptr));
        EXPECT_NE(nullptr, GuCliLocationGet(1));  // the location list stays
    });
    EXPECT_EQ((std::vector<u32>{GUCLI_NOTICE_ALLIANCE_CLEARED, GUCLI_NOTICE_CLEARED}), Codes());
}

TEST_F(GuCliTest, RankGatesAndRequestsByTheirBytes) {
    StartGame();
    Join(4);
    Deliver(0x126, Invitation(0xA1, GUCLI_INVITE_GUEST));
    Deliver(0x126, Invitation(0xA2, GUCLI_INVITE_MEMBER));
    Deliver(0x127, {V::Bytes(Guid(0xA2)), GUCLI_INVITE_MEMBER});
    g_seen.clear();
    In([] {
        GuCliRequestMemberBA(u"Anna", 1);                         // needs rank 5
        GuCliRequestMemberBB(u"Anna", 2);                         // needs rank 5
        GuCliRequestInviteGuild(u"Other Guild", 6);               // needs rank 5
        GuCliRequestAllianceGuild(4, 12);                         // needs rank 5
        GuCliRequestInviteGuest(u"Guest", 9);                     // rank above 3: sent
        GuCliRequestMemberBF(u"Abcdefghijklmnopqrstuvwxyz", 11);  // cut to 19
        GuCliInvitationAccept(2, 5);                              // withdrawn: 17
        GuCliInvitationDecline(7, 8);                             // never held: 17
        GuCliInvitationAccept(1, 4);
        GuCliRequestLeaveAlliance(14);  // the own guild leads: nothing at all
        GuCliRequestLeaveGuild(3);
        GuCliSetMotd(u"Hello", 20);
        GuCliRequestNamedC6Kind2(u"Name", 18);
    });
    auto results = Seen(GUCLI_NOTICE_RESULT);
    ASSERT_EQ(6u, results.size());
    std::vector<std::vector<u32>> got;
    for (const SeenNotice& n : results) got.push_back(n.words);
    EXPECT_EQ((std::vector<std::vector<u32>>{{1, 25}, {2, 25}, {6, 25}, {12, 25}, {5, 17}, {8, 17}}), got);
    EXPECT_EQ((std::vector<std::string>{Id(0xBC) + Le32(9) + Le16(5) + Utf16(u"Guest") + "\x01",
                                        Id(0xBF) + Le32(11) + Le16(19) + Utf16(u"Abcdefghijklmnopqrs"),
                                        Id(0xBD) + Le32(4) + Guid(0xA1) + "\x01", Id(0xC2) + Le32(3),
                                        Id(0xC5) + Le32(20) + Le16(5) + Utf16(u"Hello"),
                                        Id(0xC6) + Le32(18) + "\x02" + Le16(4) + Utf16(u"Name")}),
              SentBytes());
    // Rank 5 passes every gate; leaving an alliance another guild leads goes out.
    Deliver(0x120, {5});
    Deliver(0x123, Short(6, 0x66, u"Six", 30));
    Deliver(0x119, {6, V::Bytes(Guid(0x66)), 3, 0});
    In([] {
        GuCliRequestMemberBB(u"Anna", 2);
        GuCliRequestAllianceGuild(6, 12);
        GuCliRequestLeaveAlliance(14);
    });
    std::vector<std::string> bytes = SentBytes();
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ((std::vector<std::string>{Id(0xBB) + Le32(2) + Le16(4) + Utf16(u"Anna"), Id(0xC0) + Le32(12) + Le16(6),
                                        Id(0xC3) + Le32(14)}),
              std::vector<std::string>(bytes.end() - 3, bytes.end()));
}

TEST_F(GuCliTest, AScriptedRosterRoundTrip) {
    StartGame();
    // The guild service: it answers a removal (0xBF) by taking the member off the roster and
    // a promotion (0xC1) by a pending kind change applied to the member, each with its result.
    Script game;
    game.onMessage = [](Peer& p, const Message& m) {
        if (m.id == 9) p.Close();
        if (m.id == 0xBF) {
            p.Send(0x12B, {m.v[1]});
            p.Send(0x135, {m.v[0], V(0)});
        }
        if (m.id == 0xC1) {
            p.Send(0x130, {V(4)});
            p.Send(0x12D, {m.v[1]});
            p.Send(0x135, {m.v[0], V(0)});
        }
    };
    game_->SetScript(game);
    ServerSend(0x124, Full(3, 0x33, u"Own Guild", 45, 1, 0, 0, 0));
    ServerSend(0x11B, {3, V::Bytes(Guid(0x33)), 5});
    for (const char16_t* name : {u"Anna", u"Bell", u"Cara"}) ServerSend(0x12A, Member(name, 3));
    g_seen.clear();
    In([] {
        GuCliRequestMemberBF(u"Bell", 31);
        GuCliRequestMemberC1(u"Cara", 32);
    });
    ASSERT_TRUE(PumpUntil([this] { return Seen(GUCLI_NOTICE_RESULT).size() == 2; }));
    EXPECT_EQ((std::vector<u32>{GUCLI_NOTICE_MEMBER_REMOVED, GUCLI_NOTICE_RESULT, GUCLI_NOTICE_MEMBER_CHANGED,
                                GUCLI_NOTICE_RESULT}),
              Codes());
    EXPECT_EQ(2u, g_seen[0].Word(0));
    EXPECT_EQ((std::vector<u32>{31, 0}), g_seen[1].words);
    EXPECT_EQ(std::u16string(u"Cara"), g_seen[2].text);
    In([] {
        EXPECT_EQ(nullptr, GuCliMemberGet(2));
        EXPECT_EQ(4u, GuCliMemberGet(3)->kind);
        EXPECT_EQ(2u, GuCliMemberCountSenior());
    });
    // A new member takes the freed slot.
    ServerSend(0x12A, Member(u"Dara", 1));
    In([] { EXPECT_EQ(std::u16string(u"Dara"), Str(GuCliMemberGet(2)->name)); });
}
