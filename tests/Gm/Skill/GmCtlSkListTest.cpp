// The skill lists' shared state and their groups: which groups each character keeps open
// (attribute groups opening with the first point, notices only on a real change), the copies
// of one skill in a group, the groupings' keys and order, and the grouping preference's
// stored values.
#include <vector>

#include "ChCli/ChCliInt.h"
#include "Gm/Skill/GmSkFixture.h"
#include "Pr/Pr.h"

using namespace sktest;

// Its program compiles this file with others: its names stay in a namespace of its own.
namespace sklisttest {
namespace {

// Drives the skill lists' shared store, the model of one list and the grouping rules, and checks
// the results by return value, posted notice or text dump. The store tests set up a player and one
// active hero, change state through the context calls, then read it back while a watching frame
// copies each state notice into a shared vector. The model tests need no fixture and work on a
// local object. The grouping tests rewrite one skill's record and ask for its group again, and the
// last test round-trips the preference.
enum : u32 { SK = 400, HERO_AGENT = 71, OTHER_AGENT = 90 };

// Filled by WatchProc and emptied at the end of SetUp, so its size counts the notices a test
// itself caused.
std::vector<GmSkListStateNotice> g_states;

// Copies the payload by value, so the tests can read it after the post has returned, and passes
// every message on to FrDefProc.
u32 WatchProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == GM_SK_LIST_NOTICE_STATE && in) g_states.push_back(*(const GmSkListStateNotice*)in);
    return FrDefProc(r, in, out);
}

class GmSkListState : public SkFixture {
protected:
    void SetUp() override {
        SkFixture::SetUp();
        Start(0);
        In([this] {
            // The only active hero, which is why HERO_AGENT gets slot 1, after the player's slot
            // 0.
            ChCliGetCtx()->activeHeroes.push_back(ChCliActiveHero{3, HERO_AGENT, {0}, 0, 0, 0, 0, 0, 0});
            watch_ = FrCreate(0, 0, 77, WatchProc, 0, nullptr);
            FrRegisterNotice(watch_, GM_SK_LIST_NOTICE_STATE);
        });
        g_states.clear();
    }
    void TearDown() override {
        In([this] {
            FrDestroy(watch_);
            // Groups toggled by one test would otherwise stay closed for the next, which counts on
            // the defaults.
            GmCtlSkListContextClear();
            ChCliGetCtx()->activeHeroes.clear();
        });
        g_states.clear();
        SkFixture::TearDown();
    }
    // The start value 9 is neither open (1) nor closed (0), so a read that never happened fails
    // either expectation.
    u32 State(u32 agent, u32 kind, u32 grouping, u32 key) {
        u32 s = 9;
        In([&] { s = GmCtlSkListContextGetState(agent, kind, grouping, key); });
        return s;
    }
    // Gives the own character one attribute at the given rank. The rank must be stored before the
    // last call, which is passed only the agent and the attribute and no rank.
    void Points(u32 attribute, u32 rank) {
        In([&] {
            ChCliMsgOnAttributeCreate(kOwn, 0, 0);
            const u32 ids[1] = {attribute}, ranks[1] = {rank}, values[1] = {rank};
            ChCliMsgOnAttributeValues(kOwn, 1, ids, ranks, values);
            GmCtlSkListContextSetAttribute(kOwn, attribute);
        });
    }
    HFrame watch_ = 0;
};

TEST_F(GmSkListState, SlotsBelongToThePlayerAndActiveHeroesOnly) {
    In([] {
        EXPECT_EQ(0u, GmCtlSkListContextSlot(kOwn));
        EXPECT_EQ(1u, GmCtlSkListContextSlot(HERO_AGENT));
        EXPECT_EQ((u32)GM_SK_LIST_NO_SLOT, GmCtlSkListContextSlot(OTHER_AGENT));
        EXPECT_EQ((u32)GM_SK_LIST_NO_SLOT, GmCtlSkListContextSlot(0));
        // An agent without a slot is ignored, not remembered.
        GmCtlSkListContextSetAttribute(OTHER_AGENT, 3);
    });
    EXPECT_TRUE(g_states.empty());
    EXPECT_EQ(1u, State(0, 1, 0, 3)) << "no agent: every group open";
    EXPECT_EQ(1u, State(kOwn, 5, 0, 3)) << "kind 5: every group open";
}

TEST_F(GmSkListState, AttributeGroupsStartClosedAndOpenWithTheFirstPoint) {
    // Each of these lines departs from the closed case by one argument: key 50 is still closed,
    // key 51 is open, and so are kind 2 and grouping 4.
    EXPECT_EQ(0u, State(kOwn, 1, 0, 3));
    EXPECT_EQ(0u, State(kOwn, 1, 0, 50));
    EXPECT_EQ(1u, State(kOwn, 1, 0, 51)) << "the no-attribute group";
    EXPECT_EQ(1u, State(kOwn, 2, 0, 3)) << "another kind";
    EXPECT_EQ(1u, State(kOwn, 1, 4, 3)) << "another grouping";
    Points(3, 2);
    EXPECT_EQ(1u, State(kOwn, 1, 0, 3));
    ASSERT_EQ(1u, g_states.size());
    EXPECT_EQ(kOwn, g_states[0].agent);
    EXPECT_EQ(3u, g_states[0].key);
    EXPECT_EQ(1u, g_states[0].state);
    Points(3, 5);
    EXPECT_EQ(1u, g_states.size()) << "more points change nothing";
    // Back at rank 0 the group closes again, which is a real change and so the second notice.
    Points(3, 0);
    EXPECT_EQ(0u, State(kOwn, 1, 0, 3));
    EXPECT_EQ(2u, g_states.size());
}

TEST_F(GmSkListState, TogglesPostOnlyRealChangesAndClearForgets) {
    In([] {
        // An untouched group of this kind counts as open, so the first toggle closes it (0) and
        // the second opens it again (1), with one notice for each.
        GmCtlSkListContextToggleState(HERO_AGENT, 2, 4, 7);
        GmCtlSkListContextToggleState(HERO_AGENT, 2, 4, 7);
    });
    ASSERT_EQ(2u, g_states.size());
    EXPECT_EQ(0u, g_states[0].state);
    EXPECT_EQ(1u, g_states[1].state);
    EXPECT_EQ(1u, State(HERO_AGENT, 2, 4, 7));
    In([] { GmCtlSkListContextToggleState(kOwn, 0, 1, 2); });
    EXPECT_EQ(0u, State(kOwn, 0, 1, 2));
    In([] { GmCtlSkListContextClear(); });
    EXPECT_EQ(1u, State(kOwn, 0, 1, 2)) << "the reset forgets every state";
}

TEST_F(GmSkListState, TheGameContextsResetClearsTheStore) {
    In([] {
        GmSkInstall();
        if (!GmContextExists()) GmContextCreate();
        // This toggle closes the group, as the test above shows, so the 1 read at the end can only
        // come from the reset.
        GmCtlSkListContextToggleState(kOwn, 0, 1, 2);
        GmContextReset();
    });
    EXPECT_EQ(1u, State(kOwn, 0, 1, 2));
}

// ---- the groups of one list ----

GmSkListGroupInfo Info(u32 key, u32 sort = 0, const wchar* name = u"G") { return {key, sort, name}; }

// Writes the groups in list order as "key:entries", each entry being copy * 65536 + skill. Copies
// 0, 1 and 2 of skill 400 thus read 400, 65936 and 131472.
std::string Order(const GmSkListModel& m) {
    std::string s;
    for (const auto& g : m.Groups()) {
        s += std::to_string(g.key) + ":";
        for (const auto& e : g.entries) s += std::to_string(e.copy * 65536 + e.skill) + ",";
        s += " ";
    }
    return s;
}

TEST(GmSkListModel, CopiesTakeTheLowestFreeIndexAndRemovalTakesTheHighest) {
    GmSkListModel m;
    // Add returns 1 when it changes the selection; the two further copies leave it on copy 0 and
    // return 0.
    EXPECT_EQ(1u, m.Add({SK, 0}, Info(5), 1)) << "the first entry of an empty list is selected";
    EXPECT_EQ(0u, m.Add({SK, 0}, Info(5), 1));
    EXPECT_EQ(0u, m.Add({SK, 0}, Info(5), 1));
    EXPECT_EQ(3u, m.Count(SK));
    EXPECT_EQ("5:400,65936,131472, ", Order(m));
    EXPECT_EQ(SK, m.Selected().skill);
    m.Remove(5, SK);
    EXPECT_EQ("5:400,65936, ", Order(m)) << "copy 2 goes";
    m.Add({SK, 0}, Info(5), 1);
    EXPECT_EQ("5:400,65936,131472, ", Order(m)) << "copy 2 again";
    // Group 5 lacks this skill and group 6 does not exist; neither call may touch the three
    // copies.
    m.Remove(5, SK + 1);
    m.Remove(6, SK);
    EXPECT_EQ(3u, m.Count(SK)) << "a skill the list lacks leaves it intact";
    // These take copies 2 and 1, so the selected copy 0 is the last to go and only its removal
    // reports a changed selection.
    m.Remove(5, SK), m.Remove(5, SK);
    EXPECT_EQ(1u, m.Remove(5, SK)) << "the selected copy 0 went";
    EXPECT_TRUE(m.Groups().empty()) << "the last removal removes the group";
    EXPECT_EQ(0u, m.Selected().skill);
}

TEST(GmSkListModel, GroupsOrderBySortIndexThenTitleAndEntriesByName) {
    GmSkListModel m;
    // The expected order 2, 3, 1 matches neither the keys nor the order of adding: sort index 1
    // puts "Zulu" first, then "Alpha" precedes "Beta" at the shared index 2.
    m.Add({SK, 0}, Info(1, 2, u"Beta"), 1);
    m.Add({SK + 1, 0}, Info(2, 1, u"Zulu"), 1);
    m.Add({SK + 2, 0}, Info(3, 2, u"Alpha"), 1);
    m.Add({SK + 3, 0}, Info(3, 2, u"Alpha"), 1);
    EXPECT_EQ("2:401, 3:402,403, 1:400, ", Order(m));
    m.SetName(SK + 2, 0, u"b");
    m.SetName(SK + 3, 0, u"a");
    EXPECT_EQ("2:401, 3:403,402, 1:400, ", Order(m)) << "an entry moves when its name arrives";
    EXPECT_EQ(1u, m.Select(SK + 2));
    EXPECT_EQ(SK + 2, m.Selected().skill);
    EXPECT_EQ(0u, m.Select(SK + 9));
}

// ---- groupings ----

class GmSkListGrouping : public SkFixture {
protected:
    void SetUp() override {
        SkFixture::SetUp();
        Start(0);
    }
    // Reads the group of SK from its current record, so each test sets that record first. Agent 0
    // asks without a character.
    GmSkListGroupInfo Of(u32 grouping, u32 agent = 0) {
        GmSkListGroupInfo g{};
        In([&] { GmCtlSkListGroupOf(grouping, SK, agent, &g); });
        return g;
    }
};

TEST_F(GmSkListGrouping, KeysAndSortIndexes) {
    // 130 x 0.04 is 5.2, rounded up to 6 and added to 0x10000, while a skill without a cost gets
    // key 0.
    Skill(SK, [](ConstSkillRec& r) { r.attribute = 7, r.campaign = 2, r.adrenalineCost = 130, r.rechargeTime = 12; });
    EXPECT_EQ(7u, Of(0).key);
    EXPECT_EQ(0u, Of(0).sortIndex);
    EXPECT_EQ(2u, Of(1).key);
    EXPECT_EQ(0x10000u + 6, Of(2).key) << "ceil(130 x 0.04)";
    EXPECT_EQ(1u, Of(3).key) << "lacks flag 0x4";
    EXPECT_EQ(12u, Of(5).key);
    // Skill starts from a fresh record each time: the adrenaline cost set above is gone here, and
    // the title set here is gone in the next one.
    Skill(SK, [](ConstSkillRec& r) { r.attribute = 51, r.title = 4, r.flags = 0x4, r.profession = 3; });
    // A title replaces the no-attribute key 51 with 52 + title, here 52 + 4. Such groups sort
    // between the attributes (0) and the no-attribute group (2).
    EXPECT_EQ(56u, Of(0).key);
    EXPECT_EQ(1u, Of(0).sortIndex);
    EXPECT_EQ(0u, Of(3).key);
    EXPECT_EQ(0u, Of(2).key) << "no cost";
    EXPECT_EQ(4u, Of(4).sortIndex) << "a professional skill without an agent";
    EXPECT_EQ(3u, Of(4, kOwn).sortIndex) << "neither of the own professions";
    Skill(SK, [](ConstSkillRec& r) { r.attribute = 51, r.profession = 0; });
    EXPECT_EQ(51u, Of(0).key);
    EXPECT_EQ(2u, Of(0).sortIndex);
    EXPECT_EQ(0u, Of(4, kOwn).sortIndex);
    Skill(SK, [](ConstSkillRec& r) { r.type = 14, r.comboState = 2, r.attackFlags = 3; });
    // Below the final shift by 8, the type fills the low bits, attackFlags starts at bit 8 and
    // comboState at bit 20, so skills differing in any of them get separate groups.
    EXPECT_EQ((((14u + (2u << 20) + 3 * 256) << 8) | 11), Of(6).key);
    Skill(SK, [](ConstSkillRec& r) { r.type = 16; });
    EXPECT_EQ((((10u + (4u << 20)) << 8) | 11), Of(6).key) << "type 16 counts as 10";
}

TEST_F(GmSkListGrouping, ThePreferenceStoresGroupings3To7Shifted) {
    // Indexed by grouping: 0 to 2 are stored unchanged, 3 to 6 one higher, and 7 takes the free
    // value 3. No value occurs twice, so each stored number leads back to one grouping.
    const u32 stored[8] = {0, 1, 2, 4, 5, 6, 7, 3};
    for (u32 g = 0; g < 8; g++) {
        In([&] { GmCtlSkListPrefSetGrouping(g); });
        // 99 is no valid grouping or stored value, so a read that did not happen cannot pass.
        u32 raw = 99, used = 99;
        In([&] { raw = PrGetNumber(17), used = GmCtlSkListPrefGrouping(); });
        EXPECT_EQ(stored[g], raw) << g;
        EXPECT_EQ(g, used) << g;
    }
}

}  // namespace
}  // namespace sklisttest
