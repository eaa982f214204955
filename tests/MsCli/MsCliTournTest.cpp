// Tournaments: the table and its rebuild, registrations, the parties of a match and the
// match request's pace, and the HUD line counting down to the player's next event.
#include "MsCli/MsCliTestHarness.h"
#include "Support/TestLog.h"
#include "Text/ConstCoded.h"

using namespace svctest;

namespace {

// A tournament record: id, kind, name text, seconds to its next event, format and counts,
// state; the rest 0. elapsed is the seconds since the event's countdown began.
Values Tourn(u32 id, u32 kind, u32 state, u32 secondsToNext = 300, u32 elapsed = 0, u32 format = 1, u32 countA = 8,
             u32 countB = 4) {
    return {id, kind, 5000 + id, 0, elapsed, 0, 0, secondsToNext, 0, 0, countA, format, countB, 0, 0,
            0,  0,    0,         0, 0,       0, 0, state};
}

Values Party(u32 word1, const char16_t* name, const char16_t* tag, u32 word4) {
    return {word1, name, tag, word4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
}

class MsCliTourn : public SvcFixture {
protected:
    // The player in a map of the given type.
    void InMapOfType(u32 type) {
        Map(300, type);
        Deliver(0x19B, Entry(1, 300, MSCLI_INSTANCE_TOWN));
    }
    std::vector<u32> EntryIds() {
        std::vector<u32> out;
        MsCliCtx* c = Ctx();
        for (u32 i = 0; i < c->tournEntries.count; i++) out.push_back(c->tournEntries.data[i].tournamentId);
        return out;
    }
};

}  // namespace

TEST_F(MsCliTourn, TableRecordsAndRebuild) {
    StartLocal();
    Deliver(0x176, Tourn(40, 1, 1));
    In([] {
        EXPECT_EQ(1u, MsCliTournCount());
        EXPECT_EQ(nullptr, MsCliTournGet(3));
        EXPECT_EQ(nullptr, MsCliTournGet(41));
        const MsCliTournRec* r = MsCliTournGet(40);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(5040u, r->nameTextId);
        EXPECT_EQ(8u, r->countA);
    });
    EXPECT_EQ(41u, Ctx()->tournCurrent->slots.count);
    EXPECT_EQ(1u, Seen(MSCLI_NOTICE_TOURN_TABLE).size());

    // A rebuild: the queries read the old table until it ends; then each notice once.
    g_seen.clear();
    Deliver(0x174, {});
    Deliver(0x176, Tourn(2, 1, 1));
    Deliver(0x176, Tourn(5, 1, 1));
    Deliver(0x176, Tourn(9, 1, 1));
    In([] {
        EXPECT_EQ(1u, MsCliTournCount());
        EXPECT_NE(nullptr, MsCliTournGet(40));
    });
    EXPECT_TRUE(g_seen.empty());
    Deliver(0x175, {});
    EXPECT_EQ((std::vector<u32>{MSCLI_NOTICE_TOURN_ENTRIES, MSCLI_NOTICE_TOURN_TABLE}), Codes());
    In([] {
        EXPECT_EQ(3u, MsCliTournCount());
        EXPECT_EQ(nullptr, MsCliTournGet(40));
        u32 it = 0;
        std::vector<u32> ids;
        while (const MsCliTournRec* r = MsCliTournNext(&it)) ids.push_back(r->id);
        EXPECT_EQ((std::vector<u32>{2, 5, 9}), ids);
    });

    // Replace and remove; a second rebuild start and an end without a start are dropped.
    Deliver(0x179, Tourn(5, 0, 2, 99));
    Deliver(0x177, {2});
    In([] {
        EXPECT_EQ(2u, MsCliTournCount());
        EXPECT_EQ(99u, MsCliTournGet(5)->secondsToNext);
        EXPECT_EQ(nullptr, MsCliTournGet(2));
    });
    TestLogCapture log;
    Deliver(0x174, {});
    Deliver(0x174, {});
    Deliver(0x175, {});
    Deliver(0x175, {});
    Deliver(0x176, {0x10000, 1, 1, 0, 0, 0, 0, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    EXPECT_EQ(3u, log.Count("dropped"));
}

TEST_F(MsCliTourn, RegistrationsTakeTheLastIntoAFreedPlace) {
    StartLocal();
    Deliver(0x17A, {10, 1, 6, u"A"});
    Deliver(0x17A, {11, 2, 6, u"B"});
    Deliver(0x17A, {12, 3, 6, u"C"});
    Deliver(0x17A, {12, 4, 6, u"C2"});
    Deliver(0x17B, {11, 0});
    EXPECT_EQ((std::vector<u32>{10, 12, 12}), EntryIds());
    // With a value only that registration leaves; an absent one changes nothing.
    g_seen.clear();
    Deliver(0x17B, {12, 4});
    Deliver(0x17B, {12, 9});
    Deliver(0x17C, {13, 1, 1, u"none"});
    EXPECT_EQ((std::vector<u32>{10, 12}), EntryIds());
    EXPECT_EQ(1u, Seen(MSCLI_NOTICE_TOURN_ENTRIES).size());
    Deliver(0x17C, {12, 7, 2, u"Abcdefghijklmnopqrstuvwxyzabcdefghijkl"});
    In([] { EXPECT_EQ(7u, MsCliTournGetEntryValue(12)); });
    EXPECT_EQ(31u, std::u16string(Ctx()->tournEntries.data[1].name).size());
    In([] { EXPECT_EQ(0u, MsCliTournGetEntryValue(99)); });
    // A rebuild drops every registration.
    Deliver(0x174, {});
    EXPECT_TRUE(EntryIds().empty());
}

TEST_F(MsCliTourn, MatchPartiesAndTheRequestsPace) {
    StartGame();
    Deliver(0x176, Tourn(3, 1, 1));
    Deliver(0x17D, Party(1, u"Abcdefghijklmnopqrstuvwxyzabcdefghij", u"ABCDE", 0xFFFF));
    Deliver(0x17D, Party(2, u"Second", u"SC", 12));
    Deliver(0x17E, {3, 2, 5});
    EXPECT_EQ((std::vector<u32>{3, 2}), Last(MSCLI_NOTICE_TOURN_MATCH)->words);
    In([] {
        EXPECT_EQ(2u, MsCliTournGetMatchPartyCount(3, 2));
        EXPECT_EQ(0u, MsCliTournGetMatchPartyCount(3, 1));
        EXPECT_EQ(0u, MsCliTournGetMatchPartyCount(4, 2));
        const MsCliTournParty* p = MsCliTournGetParty(3, 2, 0);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(31u, std::u16string(p->name).size());
        EXPECT_EQ(std::u16string(u"ABCD"), Str(p->tag));
        EXPECT_EQ(0xFFFFFFFFu, p->word4);
        EXPECT_EQ(1u, p->position);
        EXPECT_EQ(16u, p->last);
        EXPECT_EQ((std::vector<u32>{13, 14, 15}), std::vector<u32>(p->values, p->values + 3));
        EXPECT_EQ(2u, MsCliTournGetParty(3, 2, 1)->position);
        EXPECT_EQ(12u, MsCliTournGetParty(3, 2, 1)->word4);
        EXPECT_EQ(nullptr, MsCliTournGetParty(3, 2, 2));
    });
    // Parties for an absent tournament are dropped, and do not join the next match.
    Deliver(0x17D, Party(9, u"Lost", u"L", 0));
    Deliver(0x17E, {8, 0, 1});
    Deliver(0x17E, {3, 2, 6});
    In([] { EXPECT_EQ(0u, MsCliTournGetMatchPartyCount(3, 2)); });

    // The match was fetched just now: requests within 2 s send nothing; after 60 s the
    // known version is not offered.
    Deliver(0x17D, Party(1, u"One", u"O", 0));
    Deliver(0x17E, {3, 2, 6});
    In([] { MsCliTournRequestMatch(3, 2); });
    Advance(2500);
    In([] { MsCliTournRequestMatch(3, 2); });
    Advance(1000);
    In([] { MsCliTournRequestMatch(3, 2); });
    Advance(70000);
    In([] {
        MsCliTournRequestMatch(3, 2);
        // A match that has not arrived, twice: version 0 each time.
        MsCliTournRequestMatch(3, 7);
        MsCliTournRequestMatch(3, 7);
        MsCliTournRequestMatch(99, 0);  // no such tournament: nothing
    });
    Sync();
    std::vector<Message> sent;
    for (const Message& m : GameGot())
        if (m.id == 0x9D) sent.push_back(m);
    ASSERT_EQ(4u, sent.size());
    EXPECT_EQ(std::string("\x9D\x80\x03\x00\x00\x00\x02\x00\x06", 9), sent[0].bytes);
    EXPECT_EQ(0u, sent[1].v[2].n);
    EXPECT_EQ(7u, sent[2].v[1].n);
    EXPECT_EQ(0u, sent[3].v[2].n);
}

TEST_F(MsCliTourn, HudLineForTheNextEvent) {
    StartLocal();
    InMapOfType(4);
    // Registered (state 6) for a state-2 tournament of kind 1 with 300 s to go.
    Deliver(0x176, Tourn(6, 1, 2, 300));
    EXPECT_EQ(nullptr, Last(MSCLI_NOTICE_TOURN_HUD));  // no registration yet
    Deliver(0x17A, {6, 1, 6, u"Team Six"});
    const SeenNotice* n = Last(MSCLI_NOTICE_TOURN_HUD);
    ASSERT_NE(nullptr, n);
    EXPECT_EQ((std::vector<u32>{5, 6, 300, 1}), n->words);
    std::u16string name, format;
    In([&] {
        name = Str(TextFromId(5006));
        ConstAccountValueRec v = {{8, 4}, 1};
        format = Str(ConstAccountFormatRec(&v));
    });
    EXPECT_EQ(Coded(61782, 1u, 8u, 2u, 4u, 10u, name.c_str(), 8u, u"Team Six", 12u, format.c_str()), n->text);
    Advance(10000);
    In([] { MsCliTournUpdateNotice(); });
    EXPECT_EQ(290u, Last(MSCLI_NOTICE_TOURN_HUD)->Word(2));

    // The nearest event wins; states 3 and 1 have their own lines.
    Deliver(0x176, Tourn(7, 5, 3, 100, 0, 0, 2, 3));
    Deliver(0x17A, {7, 1, 4, u"Seven"});
    EXPECT_EQ((std::vector<u32>{4, 7, 100, 1}), Last(MSCLI_NOTICE_TOURN_HUD)->words);
    std::u16string name7, format7;
    In([&] {
        name7 = Str(TextFromId(5007));
        ConstAccountValueRec v = {{2, 3}, 0};
        format7 = Str(ConstAccountFormatRec(&v));
    });
    EXPECT_EQ(Coded(59901, 10u, name7.c_str(), 12u, format7.c_str(), 1u, 2u, 2u, 3u),
              Last(MSCLI_NOTICE_TOURN_HUD)->text);
    Deliver(0x179, Tourn(7, 5, 1, 50));
    EXPECT_EQ((std::vector<u32>{4, 7, 50, 1}), Last(MSCLI_NOTICE_TOURN_HUD)->words);
    EXPECT_EQ(Coded(59884, 10u, name7.c_str()), Last(MSCLI_NOTICE_TOURN_HUD)->text);

    // A registration state outside 1, 4, 6-12 shows nothing: the line is hidden.
    g_seen.clear();
    Deliver(0x17C, {7, 1, 2, u"Seven"});
    Deliver(0x17C, {6, 1, 2, u"Six"});
    EXPECT_EQ((std::vector<u32>{0, 0, 0, 0}), Last(MSCLI_NOTICE_TOURN_HUD)->words);
    EXPECT_EQ(u"", Last(MSCLI_NOTICE_TOURN_HUD)->text);
    // Hidden once; the next recomputation has nothing to hide.
    size_t hides = Seen(MSCLI_NOTICE_TOURN_HUD).size();
    In([] { MsCliTournUpdateNotice(); });
    EXPECT_EQ(hides, Seen(MSCLI_NOTICE_TOURN_HUD).size());
}

TEST_F(MsCliTourn, HudLineFollowsTheMapKindAndTheRegistrationState) {
    StartLocal();
    // Before any instance entry names a map, tournament messages show no line.
    Deliver(0x176, Tourn(6, 0, 2, 300));
    Deliver(0x17A, {6, 1, 1, u"Six"});
    EXPECT_EQ(nullptr, Last(MSCLI_NOTICE_TOURN_HUD));
    // Kind 0 needs a map of type 15; registration state 1 gives text 63053.
    InMapOfType(15);
    In([] { MsCliTournUpdateNotice(); });
    const SeenNotice* n = Last(MSCLI_NOTICE_TOURN_HUD);
    ASSERT_NE(nullptr, n);
    EXPECT_EQ(4u, n->Word(0));
    std::u16string head = Coded(63053);
    EXPECT_EQ(head.substr(0, head.size() - 1), n->text.substr(0, head.size() - 1));
    // In a map of type 4 a kind-0 tournament shows nothing.
    InMapOfType(4);
    In([] { MsCliTournUpdateNotice(); });
    EXPECT_EQ(0u, Last(MSCLI_NOTICE_TOURN_HUD)->Word(3));
}
