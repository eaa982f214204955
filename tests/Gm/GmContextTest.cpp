// The game context's life beside the window contexts, and the shared in-game queries: read
// times, item use hints and the own-group tests against the character and party clients.
#include <string>
#include <vector>

#include "ChCli/ChCliAgent.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/ChCliTestHarness.h"
#include "Gm/Gm.h"
#include "Support/TestAssert.h"

using namespace chtest;

namespace {

// Kept at namespace scope so that the trace callback can append to it without capturing anything.
std::vector<std::string> g_calls;

class GmContextLife : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        GmContextSetTrace([](const char* call) { g_calls.push_back(call); });
    }
    void TearDown() override {
        // Runs after tests that have already destroyed the context too, so it relies on a repeated
        // destroy being harmless. It comes before the trace is removed, and the calls it records
        // are cleared by the next SetUp.
        GmContextDestroy();
        GmContextSetTrace(nullptr);
    }
};

}  // namespace

TEST_F(GmContextLife, CreateResetAndDestroyDriveTheWindowContextsInOrder) {
    GmContextCreate();
    EXPECT_EQ((std::vector<std::string>{"AtnContextCreate", "GuildContextCreate", "HelpGuideRecentInit",
                                        "ObContextCreate", "GmPersonCreate"}),
              g_calls);
    // Emptied between steps so that each comparison sees the calls of one step alone, in order.
    g_calls.clear();
    GmContextReset();
    // A reset makes one call more than creation or destruction: GmCtlSkListReset has no
    // counterpart in the other two lists.
    EXPECT_EQ((std::vector<std::string>{"AtnContextReset", "GuildContextReset", "HelpGuideRecentClear",
                                        "ObContextReset", "GmPersonReset", "GmCtlSkListReset"}),
              g_calls);
    g_calls.clear();
    GmContextDestroy();
    EXPECT_EQ((std::vector<std::string>{"AtnContextDestroy", "GuildContextDestroy", "HelpGuideRecentFree",
                                        "ObContextDestroy", "GmPersonDestroy"}),
              g_calls);
    EXPECT_EQ(0u, GmContextExists());
    // A second destroy is harmless; the record can be made again.
    GmContextDestroy();
    GmContextCreate();
    EXPECT_EQ(1u, GmContextExists());
}

TEST_F(GmContextLife, AnAccountChangeRestoresTheDefaultsAndKeepsTheStorage) {
    GmContextCreate();
    // The pointer is held across the reset below, which must refill this same record and not
    // replace it.
    GmContext* c = GmContextGet();
    EXPECT_EQ(1.0f, c->mapZoom);
    EXPECT_EQ(11u, c->guideKind);
    // An empty text is a lone terminator, so its count is 1 and not 0.
    EXPECT_EQ(1u, c->guideTextA.count);
    EXPECT_EQ(0, c->guideTextA.data[0]);
    EXPECT_GE(c->heroCommanders.capacity, 7u);

    // Fields of several sorts are moved off their defaults first; otherwise a reset that did
    // nothing would pass.
    c->mapZoom = 3.5f;
    c->guideKind = 4;
    c->partySearchTab = 2;
    c->deckWords[0] = c->deckWords[7] = 9;
    c->commanderSlots[6] = 77;
    for (char16_t ch : std::u16string(u"a longer selection")) c->guideTextB.Add(ch);
    for (u32 k = 0; k < 30; k++) c->heroCommanders.Add(GmHeroCmdEntry{(i32)k, k % 7, k});
    // Taken only after the filling, since adding elements may move an array's storage.
    const u16* text = c->guideTextB.data;
    const GmHeroCmdEntry* records = c->heroCommanders.data;

    GmContextReset();
    EXPECT_EQ(c, GmContextGet());
    EXPECT_EQ(1.0f, c->mapZoom);
    EXPECT_EQ(11u, c->guideKind);
    EXPECT_EQ(0u, c->partySearchTab);
    EXPECT_EQ(0u, c->deckWords[0]);
    EXPECT_EQ(0u, c->deckWords[7]);
    EXPECT_EQ(0u, c->commanderSlots[6]);
    EXPECT_EQ(1u, c->guideTextB.count);
    EXPECT_EQ(0, c->guideTextB.data[0]);
    // The same address with a count back at its start shows that the text was emptied in place,
    // its storage kept.
    EXPECT_EQ(text, c->guideTextB.data);
    EXPECT_EQ(0u, c->heroCommanders.count);
    EXPECT_EQ(records, c->heroCommanders.data);
}

TEST_F(GmContextLife, MisuseIsAnAssertion) {
    EXPECT_ED_ASSERT(GmContextGet(), "GmContext", 70);
    // The help guide's recent lists, reset first, live only with the context.
    EXPECT_ED_ASSERT(GmContextReset(), "GmHelpGuide", 66);
    // From here a context exists, which makes the next creation the misuse; TearDown destroys it.
    GmContextCreate();
    EXPECT_ED_ASSERT(GmContextCreate(), "GmContext", 88);
    EXPECT_ED_ASSERT(GmTextReadSeconds(nullptr), "GmApi", 183);
}

TEST(GmApi, ReadTimeGrowsWithTheLength) {
    // The expected times fit one second plus 0.075 for each character: 1 for none, 1.075 for one,
    // and 1 + 40 * 0.075 = 4 for forty.
    EXPECT_FLOAT_EQ(1.0f, GmTextReadSeconds(u""));
    EXPECT_FLOAT_EQ(1.075f, GmTextReadSeconds(u"x"));
    EXPECT_FLOAT_EQ(4.0f, GmTextReadSeconds(u"forty characters of speech for a bubble."));
}

TEST(GmApi, ItemUseHintsByKindAndFlags) {
    // P and S are flag bits of the second argument; none is the text id expected where a kind has
    // no hint for the flags given.
    const u32 P = 0x10000, S = 0x100000, none = 100298;
    struct Case {
        u32 kind;
        u32 withP, withS, withBoth, neither;
    };
    // With both flags P's text wins where the kind has one: kind 2 gives 8624, not 8636. Kind 12
    // has only an S text, so both flags give 39659. Kinds 0 and 19 fall back to their S text,
    // 8629, even with neither flag.
    const Case cases[] = {
        {0, 53717, 8629, 53717, 8629},        {19, 53717, 8629, 53717, 8629},
        {2, 8624, 8636, 8624, none},          {5, 8625, 8637, 8625, none},
        {15, 8626, 8638, 8626, none},         {26, 8627, 8639, 8627, none},
        {27, 8628, 8640, 8628, none},         {32, 21694, 21697, 21694, none},
        {35, 39535, 39539, 39535, none},      {36, 39536, 39540, 39536, none},
        {12, none, 39659, 39659, none},       {22, none, 39660, 39660, none},
        {24, none, 39661, 39661, none},       {1, none, none, none, none},
        {33, none, none, none, none},         {37, none, none, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.withP, GmItemUseHintTextId(c.kind, P));
        EXPECT_EQ(c.withS, GmItemUseHintTextId(c.kind, S));
        EXPECT_EQ(c.withBoth, GmItemUseHintTextId(c.kind, P | S));
        EXPECT_EQ(c.neither, GmItemUseHintTextId(c.kind, 0));
        // This flag outranks both the kind and P: the answer is 39906 for each row, even those
        // without hints.
        EXPECT_EQ(39906u, GmItemUseHintTextId(c.kind, 0x4000000 | P));
    }
    // A kind far beyond those in the table gives the same text, so the flag alone settles the
    // answer.
    EXPECT_EQ(39906u, GmItemUseHintTextId(1000, 0x4000000));
}

namespace {

// The own character is player 5 (agent 60); player 6 (agent 61) is in the own party with a
// hero (agent 70) and a henchman (agent 71); player 7 (agent 62) is a stranger, as is the
// creature agent 80.
class GmOwnGroup : public CharFixture {
protected:
    void Start() {
        StartSession();
        StartAgents();
        ExeAddress to = GameAddress();
        In([&] { GcConnectGame(1, 2, &to, 3, 4, 5); });
        // The players, agents and party are delivered only once the travel result has arrived.
        ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_TRAVEL_RESULT) != nullptr; }));
        const u32 block[8] = {};
        In([&] {
            ChCliMsgOnPlayerJoin(5, 60, block, u"Own");
            ChCliMsgOnPlayerJoin(6, 61, block, u"Friend");
            ChCliMsgOnPlayerJoin(7, 62, block, u"Stranger");
        });
        // A player's agent carries the player number in the low bits of this value: 0x30000005
        // belongs to player 5. The hero, henchman and creature use 0x2000000x values instead.
        CreateAgent(60, 0x30000005, AG_SLOT_CHARACTER);
        CreateAgent(61, 0x30000006, AG_SLOT_CHARACTER);
        CreateAgent(62, 0x30000007, AG_SLOT_CHARACTER);
        CreateAgent(70, 0x20000001, AG_SLOT_CHARACTER);
        CreateAgent(71, 0x20000002, AG_SLOT_CHARACTER);
        CreateAgent(80, 0x20000003, AG_SLOT_CHARACTER);
        AgentMessage(0x23, {60, 1});  // the own character
        Deliver(0x1D4, {3});
        Deliver(0x1CD, {3, 5, 0});
        Deliver(0x1CD, {3, 6, 0});
        // The hero's entry names its owner, player 6, before its agent 70; the henchman's entry
        // below names no player.
        Deliver(0x1C4, {3, 6, 70, 0, 0});
        Deliver(0x1C1, {3, 71, u"Hench", 0, 0});
        Deliver(0x1D5, {3});
        Deliver(0x1B4, {3, 1});
        // The expectations of the test rest on these two facts: who the own player is and which
        // party is the own one.
        In([] {
            ASSERT_EQ(5u, ChCliGetOwnPlayerNumber());
            ASSERT_EQ(3u, PyCliGetParty());
        });
    }
    std::vector<u32> Players() {
        std::vector<u32> out;
        In([&] {
            // Answers keep this order: no player, own, friend, stranger.
            for (u32 p : {0u, 5u, 6u, 7u}) out.push_back(GmIsPlayerInOwnGroup(p));
        });
        return out;
    }
    std::vector<u32> Agents() {
        std::vector<u32> out;
        In([&] {
            // Answers keep this order: no agent, own, friend, stranger, hero, henchman, creature.
            for (u32 a : {0u, 60u, 61u, 62u, 70u, 71u, 80u}) out.push_back(GmIsAgentInOwnGroup(a));
        });
        return out;
    }
};

}  // namespace

TEST_F(GmOwnGroup, AliveOnlyTheOwnCharacterDeadTheWholePartyObservingEveryone) {
    Start();
    EXPECT_EQ((std::vector<u32>{0, 1, 0, 0}), Players());
    EXPECT_EQ((std::vector<u32>{0, 1, 0, 0, 0, 0, 0}), Agents());

    In([] { ChCliAgentFind(60)->SetServerFlags(CHCLI_SERVER_DEAD); });
    EXPECT_EQ((std::vector<u32>{0, 1, 1, 0}), Players());
    // The friend's hero and henchman now count with the party, while stranger 62 and creature 80
    // stay out.
    EXPECT_EQ((std::vector<u32>{0, 1, 1, 0, 1, 1, 0}), Agents());

    // The own character is revived first, so that the wider group below comes from the new
    // instance entry and not from death.
    In([] { ChCliAgentFind(60)->SetServerFlags(0); });
    Deliver(0x19B, Entry(60, 150, MSCLI_INSTANCE_BATTLE, 1, 0, 1));
    // Even now number 0 is refused, as is agent 0 below, so "everyone" still means a real player
    // or agent.
    EXPECT_EQ((std::vector<u32>{0, 1, 1, 1}), Players());
    EXPECT_EQ((std::vector<u32>{0, 1, 1, 1, 1, 1, 1}), Agents());
}
