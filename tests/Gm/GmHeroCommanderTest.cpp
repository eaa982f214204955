// Hero commander slots and person notes. Heroes keep the commander slot they were given while
// they stay in the party and are numbered among the player's own heroes in party order; the
// ones after a leaving hero move up and are told so; a rebuild from the party drops the gone
// and opens the commanders that were open. Person notes gather under a kind and a name
// without regard to case and go two seconds after they were made.
#include "ChCli/ChCliMsg.h"
#include "ChCli/ChCliTestHarness.h"
#include "Gm/Gm.h"
#include "MsCli/MsCliInt.h"
#include "Support/TestLog.h"

using namespace chtest;

namespace {

enum : u32 {
    PARTY = 3,
    OWN = 5,
    OTHER = 6,
    ORDINAL_CHANGED = 0x10000183,
    OPEN_COMMANDER = 0x10000197,
};

class GmHeroSlots : public CharFixture {
protected:
    void SetUp() override {
        CharFixture::SetUp();
        StartSession();
        StartAgents();
        ExeAddress to = GameAddress();
        In([&] { GcConnectGame(1, 2, &to, 3, 4, 5); });
        ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_TRAVEL_RESULT) != nullptr; }));
        const u32 block[8] = {};
        In([&] {
            ChCliMsgOnPlayerJoin(OWN, 60, block, u"Own");
            ChCliMsgOnPlayerJoin(OTHER, 61, block, u"Friend");
        });
        CreateAgent(60, 0x30000000 | OWN, AG_SLOT_CHARACTER);
        AgentMessage(0x23, {60, 1});
        Deliver(0x1D4, {PARTY});
        Deliver(0x1CD, {PARTY, OWN, 0});
        Deliver(0x1CD, {PARTY, OTHER, 0});
        Deliver(0x1D5, {PARTY});
        Deliver(0x1B4, {PARTY, 1});
        Watch(ORDINAL_CHANGED, 1);
        Watch(OPEN_COMMANDER, 1);
        In([] {
            GmContextCreate();
            ASSERT_EQ(OWN, ChCliGetOwnPlayerNumber());
        });
        g_seen.clear();
    }
    void TearDown() override {
        if (ctx_) In([] { GmContextDestroy(); });
        CharFixture::TearDown();
    }
    // A hero of a player joins the party: hero id, its agent (the hero pool knows it).
    void Join(u32 owner, u32 hero, u32 agent) {
        if (owner == OWN)
            In([&] {
                const u32 models[5] = {}, colours[5] = {};
                ChCliMsgOnHeroDataAdd(hero, 1, 0, 0, 0, 0, 0, 0, 0, models, colours, u"Hero");
                ChCliMsgOnHeroActivate(hero, agent, 0, 0);
            });
        Deliver(0x1C4, {PARTY, owner, agent, hero, 0});
    }
    void Leave(u32 owner, u32 agent) { Deliver(0x1C5, {PARTY, owner, agent}); }
    // slot:ordinal of a hero; "-" without an entry.
    std::string Entry(u32 hero) {
        std::string s;
        In([&] {
            const GmHeroCmdEntry* e = GmHeroCmdFind(hero);
            s = e ? std::to_string(e->slot) + ":" + std::to_string(e->ordinal) : "-";
        });
        return s;
    }
    std::vector<u32> Posted(u32 code) {
        std::vector<u32> out;
        for (const SeenNotice& n : Seen(code)) out.push_back(n.Word(0));
        return out;
    }
};

// A hero's skill command uses the skill on the effective target, and cancels it while the hero
// is using it already; outside an explorable instance it does nothing.
TEST_F(GmHeroSlots, AHeroSkillInUseIsCancelledByItsCommand) {
    Join(OWN, 12, 70);
    const u32 skills[8] = {0, 0, 431}, copies[8] = {};
    In([&] {
        ChCliMsgOnSkillbar(70, 8, skills, copies, 1);
        GmContextGet()->commanderSlots[0] = 12;
    });
    auto codes = [this] {
        Sync();
        std::vector<u32> out;
        for (const auto& m : Sent())
            if (m.first == 0x20 || m.first == 0x21) out.push_back(m.first);
        return out;
    };
    In([] { GmHeroUseSkill(0, 2); });
    EXPECT_TRUE(codes().empty()) << "an outpost";
    In([] {
        MsCliGetCtx()->instanceType = MSCLI_INSTANCE_BATTLE;
        GmHeroUseSkill(0, 2);
        ChCliMsgOnSkillActivate(70, 431, 0);
        GmHeroUseSkill(0, 2);
        GmHeroUseSkill(0, 1);  // an empty slot
    });
    EXPECT_EQ((std::vector<u32>{0x20, 0x21}), codes());
}

TEST_F(GmHeroSlots, SlotsStayWhileOrdinalsCloseUp) {
    Join(OTHER, 90, 79);  // another player's hero listed first counts for nothing
    for (const auto& h : {std::pair<u32, u32>{11, 71}, {12, 72}, {13, 73}}) {
        Join(OWN, h.first, h.second);
        In([&] { ASSERT_NE(nullptr, GmHeroCmdAdd(h.first)); });
    }
    EXPECT_EQ("0:0", Entry(11));
    EXPECT_EQ("1:1", Entry(12));
    EXPECT_EQ("2:2", Entry(13));
    In([] { EXPECT_EQ(-1, GmHeroCmdOrdinal(90)); });

    Leave(OWN, 72);
    In([] { GmHeroCmdRemove(12); });
    EXPECT_EQ("0:0", Entry(11));
    EXPECT_EQ("-", Entry(12));
    EXPECT_EQ("2:1", Entry(13));
    EXPECT_EQ(std::vector<u32>{73}, Posted(ORDINAL_CHANGED)) << "the hero that moved up, by its agent";

    Join(OWN, 14, 74);
    In([] { GmHeroCmdAdd(14); });
    EXPECT_EQ("1:2", Entry(14)) << "the freed slot goes to the newcomer";
    In([] {
        u32 cursor = 0;
        std::vector<u32> walk;
        while (const GmHeroCmdEntry* e = GmHeroCmdNext(&cursor)) walk.push_back(e->heroId);
        EXPECT_EQ((std::vector<u32>{11, 14, 13}), walk);
        EXPECT_EQ(14u, GmHeroCmdAtSlot(1)->heroId);
        EXPECT_EQ(nullptr, GmHeroCmdAtSlot(5));
        EXPECT_EQ(nullptr, GmHeroCmdAtSlot(7));
        cursor = 7;
        EXPECT_EQ(nullptr, GmHeroCmdNext(&cursor));
        GmHeroCmdRemove(99);  // no entry: nothing
    });
}

TEST_F(GmHeroSlots, ARebuildDropsTheGoneAndReopensTheOpenCommanders) {
    Watch(0x10000196, 1);
    for (const auto& h : {std::pair<u32, u32>{21, 81}, {22, 82}}) {
        Join(OWN, h.first, h.second);
        In([&] { GmHeroCmdAdd(h.first); });
    }
    Leave(OWN, 81);
    Join(OWN, 23, 83);
    In([] {
        PrSetWindowFlag(51, 0);
        PrSetWindowFlag(52, 1);  // slot 1's commander was open
        PrSetWindowFlag(53, 0);
        GmHeroCmdSync();
    });
    EXPECT_EQ("-", Entry(21));
    EXPECT_EQ("1:0", Entry(22));
    EXPECT_EQ("0:1", Entry(23)) << "the lowest free slot";
    EXPECT_EQ(std::vector<u32>{22}, Posted(OPEN_COMMANDER));
    EXPECT_EQ(std::vector<u32>{21}, Posted(0x10000196)) << "the gone hero's commander is closed";
}

// The party client keeps a hero the server lists twice twice: it counts once among the
// player's heroes, and the next hero takes the number after it.
TEST_F(GmHeroSlots, AHeroListedTwiceCountsOnce) {
    Join(OWN, 11, 71);
    Deliver(0x1C4, {PARTY, OWN, 71, 11, 0});
    Join(OWN, 12, 72);
    In([] {
        GmHeroCmdAdd(11);
        GmHeroCmdAdd(12);
        EXPECT_EQ(1, GmHeroCmdOrdinal(12));
        GmHeroCmdSync();
    });
    EXPECT_EQ("0:0", Entry(11));
    EXPECT_EQ("1:1", Entry(12));
}

TEST_F(GmHeroSlots, AnEighthHeroOfThePlayerIsIgnored) {
    for (u32 k = 0; k < 8; k++) Join(OWN, 30 + k, 100 + k);
    TestLogCapture log;
    In([] {
        for (u32 k = 0; k < 7; k++) ASSERT_NE(nullptr, GmHeroCmdAdd(30 + k));
        EXPECT_EQ(-1, GmHeroCmdFreeSlot());
        EXPECT_EQ(nullptr, GmHeroCmdAdd(37));
        EXPECT_EQ(nullptr, GmHeroCmdAdd(55)) << "not in the party";
        GmHeroCmdSync();
    });
    EXPECT_EQ("-", Entry(37));
    EXPECT_EQ("6:6", Entry(36));
    EXPECT_TRUE(log.Contains("no commander slot is free for hero 37"));
    EXPECT_TRUE(log.Contains("the party lists 8 heroes of the player"));
}

// The game view keeps the registry as the party client reports the player's heroes joining
// and leaving; a leaving hero's commander is closed first, and a rebuilt party reopens the
// commanders that were open.
TEST_F(GmHeroSlots, TheViewFollowsThePlayersHeroes) {
    Watch(0x10000196, 1);
    HFrame view = 0;
    In([&] { view = FrCreate(0, 0x80, 6, GmViewProc, 0, nullptr); });
    ASSERT_NE(0u, view);
    Join(OTHER, 90, 79);
    Join(OWN, 11, 71);
    Join(OWN, 12, 72);
    EXPECT_EQ("-", Entry(90)) << "another player's hero";
    EXPECT_EQ("0:0", Entry(11));
    EXPECT_EQ("1:1", Entry(12));
    Leave(OWN, 71);
    EXPECT_EQ(std::vector<u32>{11}, Posted(0x10000196)) << "its commander is closed";
    EXPECT_EQ("-", Entry(11));
    EXPECT_EQ("1:0", Entry(12));
    // The party changed as a whole: the registry is rebuilt from it.
    In([] { PrSetWindowFlag(52, 1); });
    In([] {
        u32 party[2] = {3, 0};
        FrPostNotice(0x10000111, party, nullptr);
    });
    EXPECT_EQ(std::vector<u32>{12}, Posted(OPEN_COMMANDER));
    In([&] { FrDestroy(view); });
}

// ---- person notes ----

class GmPersonNotes : public CharFixture {
protected:
    void SetUp() override {
        CharFixture::SetUp();
        StartLocal();
        In([] { GmContextCreate(); });
    }
    void TearDown() override {
        if (ctx_) In([] { GmContextDestroy(); });
        CharFixture::TearDown();
    }
};

TEST_F(GmPersonNotes, ReportsAboutOneNameGatherInOneNoteForTwoSeconds) {
    In([] {
        GmPersonSetSecond(0, u"Second", u"Wren");
        GmPersonSetThird(0, u"Third", u"WREN");
        GmPersonSetSecond(1, u"Other", u"wren");
        EXPECT_EQ(2u, GmPersonCount()) << "one note per kind and name";
        const GmPersonNote* n = GmPersonFind(0, u"wReN");
        ASSERT_NE(nullptr, n);
        EXPECT_EQ(u"Wren", std::u16string(GmPersonNoteName(n, 0)));
        EXPECT_EQ(u"Second", std::u16string(GmPersonNoteName(n, 1)));
        EXPECT_EQ(u"Third", std::u16string(GmPersonNoteName(n, 2)));
        EXPECT_EQ(u"", std::u16string(GmPersonNoteName(GmPersonFind(1, u"Wren"), 2)));

        GmPersonTick(1.9f);
        EXPECT_EQ(2u, GmPersonCount());
        GmPersonGet(0, u"Late");
        GmPersonTick(0.2f);
        EXPECT_EQ(nullptr, GmPersonFind(0, u"Wren")) << "made 1.9 s before a tick of 0.2 s";
        ASSERT_NE(nullptr, GmPersonFind(0, u"Late"));
        EXPECT_FLOAT_EQ(1.8f, GmPersonNoteTimeLeft(GmPersonFind(0, u"Late")));
        GmPersonTick(1.8f);
        EXPECT_EQ(0u, GmPersonCount()) << "a time left of exactly 0 is up";

        EXPECT_ED_ASSERT_IN(GmPersonGet(2, u"Wren"), "GmPerson");
        EXPECT_ED_ASSERT_IN(GmPersonSetSecond(0, nullptr, u"Wren"), "GmPerson");
        EXPECT_ED_ASSERT_IN(GmPersonGet(0, u""), "GmPerson");
    });
}

TEST_F(GmPersonNotes, TheNotesGoWithTheGameContext) {
    In([] {
        GmPersonGet(0, u"Wren");
        GmContextReset();
        EXPECT_EQ(0u, GmPersonCount());
        GmPersonGet(1, u"Wren");
        GmContextDestroy();
        EXPECT_ED_ASSERT_IN(GmPersonCount(), "GmPerson");
        GmContextCreate();
        EXPECT_EQ(0u, GmPersonCount());
    });
}

}  // namespace
