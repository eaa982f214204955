// What the deck builder lists: the player's pool with its copies, the sealed pool of a seed
// filtered by the character's professions, a hero's unlocked skills without title-linked or
// flagged ones, linked variants on the maps that ask, the bar on maps of group 5, skills beyond
// the table left out; the secondary professions offered; and each character's remembered
// selection.
#include <algorithm>
#include <vector>

#include "AcctCli/AcctCliInt.h"
#include "ChCli/ChCliInt.h"
#include "Gm/Skill/GmSkFixture.h"

using namespace sktest;

// Its program compiles this file with others: its names stay in a namespace of its own.
namespace deckbuildertest {
namespace {

enum : u32 { SK = 400, HERO_AGENT = 71 };

class GmDeckPool : public SkFixture {
protected:
    void SetUp() override {
        SkFixture::SetUp();
        Start(0);
        In([] {
            ChCliContext* c = ChCliGetCtx();
            c->activeHeroes.push_back(ChCliActiveHero{3, HERO_AGENT, {0}, 0, 0, 0, 0, 0, 0});
            c->professions.clear();
            c->professions.push_back(ChCliProfession{kOwn, 1, 2, (1u << 1) | (1u << 2) | (1u << 5), 0});
            c->professions.push_back(ChCliProfession{HERO_AGENT, 3, 4, 0, 0});
        });
    }
    void TearDown() override {
        In([] {
            ChCliContext* c = ChCliGetCtx();
            c->activeHeroes.clear();
            c->professions.clear();
            c->unlockedSkills.clear();
            c->unlockCounts.clear();
            AcctCliGetCtx()->skillBits.count = 0;
            GmDeckBuilderForget();
        });
        SkFixture::TearDown();
    }
    // The player's pool: skills with their counts.
    void Pool(std::initializer_list<std::pair<u32, u32>> skills) {
        In([&] {
            ChCliContext* c = ChCliGetCtx();
            for (auto [s, n] : skills) {
                if (c->unlockedSkills.size() <= s / 32) c->unlockedSkills.resize(s / 32 + 1, 0);
                c->unlockedSkills[s / 32] |= 1u << (s % 32);
                c->unlockCounts.push_back({s, n});
            }
            std::sort(c->unlockCounts.begin(), c->unlockCounts.end());
        });
    }
    void AccountUnlocks(std::initializer_list<u32> skills) {
        In([&] {
            Array<u32>& bits = AcctCliGetCtx()->skillBits;
            for (u32 s : skills) {
                while (bits.count <= s / 32) bits.Add(0);
                bits.data[s / 32] |= 1u << (s % 32);
            }
        });
    }
    std::vector<u32> List(u32 agent, GmDeckSealed sealed = {}) {
        std::vector<u32> out;
        In([&] { GmDeckBuilderPool(agent, &sealed, &out); });
        return out;
    }
};

TEST_F(GmDeckPool, ThePlayersPoolRepeatsCopiesAndSeedZeroListsIt) {
    Skill(SK, [](ConstSkillRec&) {});
    Skill(SK + 1, [](ConstSkillRec&) {});
    Pool({{SK, 3}, {SK + 1, 1}});
    EXPECT_EQ((std::vector<u32>{SK, SK, SK, SK + 1}), List(kOwn));
    EXPECT_EQ((std::vector<u32>{SK, SK, SK, SK + 1}), List(kOwn, GmDeckSealed{0, 20, {1, 1, 1, 1, 1}, 1}));
    EXPECT_TRUE(List(0).empty());
    EXPECT_TRUE(List(99).empty()) << "neither the player nor a hero";
}

TEST_F(GmDeckPool, SkillsBeyondTheTableAreLeftOut) {
    Skill(SK, [](ConstSkillRec&) {});
    Pool({{SK, 1}, {3500, 2}});
    EXPECT_EQ((std::vector<u32>{SK}), List(kOwn));
    // A skill a notice names (the server's replacement or unlock) past the table: none.
    In([] {
        EXPECT_EQ(0u, GmDeckBuilderLinked(3422));
        EXPECT_EQ(0u, GmDeckBuilderLinked(3500));
        EXPECT_EQ(0u, GmDeckBuilderLinked(0xFFFFFFFF));
        EXPECT_EQ(SK, GmDeckBuilderLinked(SK));
    });
}

// A sealed pool of the seed: own, secondary, elite secondary, foreign and common skills.
u32 g_sealedSeed, g_sealedCount, g_sealedProfession;
void FakeSealed(Array<u32>* out, u32 seed, u32 count, u32 profession, u32) {
    g_sealedSeed = seed, g_sealedCount = count, g_sealedProfession = profession;
    for (u32 s : {(u32)SK, SK + 1, SK + 2, SK + 3, SK + 4, 3422u, 0u}) out->Add(s);
}

TEST_F(GmDeckPool, ASealedSeedListsThePoolOfTheOwnProfessions) {
    Skill(SK, [](ConstSkillRec& r) { r.profession = 1; });
    Skill(SK + 1, [](ConstSkillRec& r) { r.profession = 2; });
    Skill(SK + 2, [](ConstSkillRec& r) { r.profession = 2, r.flags = 0x4; });
    Skill(SK + 3, [](ConstSkillRec& r) { r.profession = 6; });
    Skill(SK + 4, [](ConstSkillRec& r) { r.profession = 0; });
    In([] { GmDeckBuilderSetSealedSource(FakeSealed); });
    EXPECT_EQ((std::vector<u32>{SK, SK + 1, SK + 4}), List(kOwn, GmDeckSealed{77, 20, {1, 1, 1, 1, 1}, 0}));
    EXPECT_EQ(77u, g_sealedSeed);
    EXPECT_EQ(20u, g_sealedCount);
    EXPECT_EQ(11u, g_sealedProfession) << "every profession's part";
    EXPECT_EQ((std::vector<u32>{SK, SK + 1, SK + 2, SK + 3, SK + 4}), List(kOwn, GmDeckSealed{77, 20, {}, 1}))
        << "the all-professions switch";
    In([] { GmDeckBuilderSetSealedSource(nullptr); });
}

TEST_F(GmDeckPool, AHeroListsUnlockedSkillsOfItsProfessionsWithoutTitlesOrFlags) {
    Skill(SK, [](ConstSkillRec& r) { r.profession = 3; });
    Skill(SK + 1, [](ConstSkillRec& r) { r.profession = 4; });
    Skill(SK + 2, [](ConstSkillRec& r) { r.profession = 0; });
    Skill(SK + 3, [](ConstSkillRec& r) { r.profession = 5; });
    Skill(SK + 4, [](ConstSkillRec& r) { r.profession = 3, r.title = 7; });
    Skill(SK + 5, [](ConstSkillRec& r) { r.profession = 3, r.flags = 0x2000000; });
    Skill(SK + 6, [](ConstSkillRec& r) { r.profession = 3, r.flags = 0x80000; });
    AccountUnlocks({SK, SK + 1, SK + 2, SK + 3, SK + 4, SK + 5, SK + 6});
    EXPECT_EQ((std::vector<u32>{SK, SK + 1, SK + 2}), List(HERO_AGENT));
}

TEST_F(GmDeckPool, LinkedMapsListTheLinkedSkillUnlessTheSkillKeepsItself) {
    Skill(SK, [](ConstSkillRec& r) { r.linkedSkill = SK + 10; });
    Skill(SK + 1, [](ConstSkillRec& r) { r.linkedSkill = SK + 11, r.flags = 0x400000; });
    Skill(SK + 10, [](ConstSkillRec&) {});
    In([] { EXPECT_EQ(SK, GmDeckBuilderLinked(SK)) << "a map without the flag or type keeps the skill"; });
    Pool({{SK, 1}, {SK + 1, 1}});
    EXPECT_EQ((std::vector<u32>{SK, SK + 1}), List(kOwn));
    // {map type, map flags}: type 4 or flag 0x40000 list SK's linked skill; SK + 1 keeps itself.
    const u32 linking[][2] = {{4, 0}, {2, 0x40000}};
    for (const auto& m : linking) {
        Map(kMap, m[0], m[1]);
        EXPECT_EQ((std::vector<u32>{SK + 10, SK + 1}), List(kOwn)) << m[0] << " " << m[1];
    }
    Map(kMap, 2);
}

// On a map of group 5 every character's list is its bar: the skills of its slots from the last
// to the first, empty slots left out, whatever its pool holds.
TEST_F(GmDeckPool, OnAMapOfGroupFiveTheListIsTheBar) {
    for (u32 s : {(u32)SK, SK + 1, SK + 2}) Skill(s, [](ConstSkillRec&) {});
    Pool({{SK + 2, 3}});
    Bar({SK, 0, SK + 1, 0, 0, 0, 0, SK + 2});
    Map(kMap, 2, 0, 5);
    EXPECT_EQ((std::vector<u32>{SK + 2, SK + 1, SK}), List(kOwn));
    Map(kMap, 2);
    EXPECT_EQ((std::vector<u32>{SK + 2, SK + 2, SK + 2}), List(kOwn));
}

TEST_F(GmDeckPool, SecondaryProfessionsFollowTheMaskAndHeroesOfferAll) {
    u32 items[11] = {}, n = 0;
    In([&] { n = GmDeckBuilderProfessions(kOwn, items); });
    EXPECT_EQ((std::vector<u32>{2, 5}), std::vector<u32>(items, items + n)) << "the primary and 0 never";
    In([&] { n = GmDeckBuilderProfessions(HERO_AGENT, items); });
    EXPECT_EQ((std::vector<u32>{1, 2, 4, 5, 6, 7, 8, 9, 10}), std::vector<u32>(items, items + n));
    In([] { ChCliGetCtx()->professions[0].secondary = 1; });
    In([&] { n = GmDeckBuilderProfessions(kOwn, items); });
    EXPECT_EQ((std::vector<u32>{1, 2, 5}), std::vector<u32>(items, items + n))
        << "equal professions from the server: the one item stays";
}

TEST_F(GmDeckPool, EachCharacterKeepsItsLastSelection) {
    In([] {
        GmDeckBuilderRemember(kOwn, SK);
        GmDeckBuilderRemember(HERO_AGENT, SK + 1);
        GmDeckBuilderRemember(99, SK + 2);
        EXPECT_EQ(SK, GmDeckBuilderRemembered(kOwn));
        EXPECT_EQ(SK + 1, GmDeckBuilderRemembered(HERO_AGENT));
        EXPECT_EQ(0u, GmDeckBuilderRemembered(99));
    });
}

}  // namespace
}  // namespace deckbuildertest
