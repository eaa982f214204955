// Character animation tables: sequence ids of families in weapon stances, the stances'
// fallback orders, alternates, random choice among sequences of one id, the family and extra
// stand look-ups, attachment points, and the shared per-model cache kept 60 s after last use.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "Av/AvAgent.h"
#include "Av/AvCharAnim.h"
#include "Base/Rtl/Random.h"
#include "Host/Os/OsClock.h"
#include "Support/TestAssert.h"

namespace {

const u32 kStand = 0x33E46F23;  // action 2's family

// A family's id for a letter, as the model files name them: 0x30000000 + 23 k + letter.
u32 Id(u32 family, char letter) {
    static const char* const kOrder = "abcdefghijklmnopqrstuvwxyz";
    static const u32 kIndex[26] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};
    u32 k = family - 0x30000000u;
    return 0x30000000u + 23u * k + kIndex[letter - kOrder[0]];
}

class AvCharAnimTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (AvCharAnim* t : held) AvCharAnimRelease(t);
        AvCharAnimShutdown();
        ExeTimeSetTestOffset(0);
        EXPECT_EQ(0u, AvCharAnimTestCount());
    }
    // A model with the sequence ids (sorted, as model files keep them).
    AvCharAnim* Model(std::vector<u32> ids, const char16_t* name = u"Model.ffna", std::vector<u32> keys = {},
                      u32 extras = 0) {
        std::stable_sort(ids.begin(), ids.end());
        AvCharAnim* t = AvCharAnimAcquireFrom(name, ids.data(), (u32)ids.size(), keys.data(), (u32)keys.size(), extras);
        held.push_back(t);
        return t;
    }
    std::vector<AvCharAnim*> held;
};

TEST_F(AvCharAnimTest, SequenceIdsJoinFamilyAndStanceLetter) {
    // Every stance finds the stand family under its own letter first.
    const char kLetters[12] = {'u', 's', 'w', 'h', 'b', 't', 'p', 'r', 'c', 'd', 'y', 'a'};
    std::vector<u32> ids;
    for (char c : kLetters) ids.push_back(Id(kStand, c));
    std::sort(ids.begin(), ids.end());
    AvCharAnim* t = Model(ids);
    for (u32 stance = 0; stance < 12; stance++) {
        u32 id, index;
        ASSERT_TRUE(AvCharAnimLookup(t, stance, 2, &id, &index)) << stance;
        EXPECT_EQ(Id(kStand, kLetters[stance]), id) << stance;
        EXPECT_EQ(Id(kStand, kLetters[stance]), ids[index]) << stance;
    }
    // Letters that share an index (j/k, q/v, x/z) form the same id; the id wraps past 2^32.
    EXPECT_EQ(AvSeqLetterId(kStand, AvCharAnimLetterIndex('j')), AvSeqLetterId(kStand, AvCharAnimLetterIndex('k')));
    EXPECT_EQ(AvSeqLetterId(kStand, AvCharAnimLetterIndex('q')), AvSeqLetterId(kStand, AvCharAnimLetterIndex('v')));
    EXPECT_EQ(AvSeqLetterId(kStand, AvCharAnimLetterIndex('x')), AvSeqLetterId(kStand, AvCharAnimLetterIndex('z')));
    EXPECT_EQ(0x30000000u + 23u * 0x3E46F23u + 19u, AvSeqLetterId(kStand, AvCharAnimLetterIndex('u')));
    EXPECT_EQ(0xE0000000u + 4u, AvSeqLetterId(0, 4));  // action 29's second family is 0
}

TEST_F(AvCharAnimTest, StancesFallBackInTheirOrderThenAscending) {
    struct Case {
        u32 stance;
        std::vector<char> letters;  // the letters the model has for the stand family
        char expected;              // 0: none
    };
    const Case cases[] = {
        {0, {'t', 'b'}, 't'},       // stance 0 tries 0, 1, 9, 5 (t) before 4 (b)
        {3, {'u', 'w', 'b'}, 'b'},  // 3, 4 (b), 2, ...
        {5, {'c', 'r'}, 'r'},       // 5, 1, 7 (r), 8 (c)
        {11, {'t', 'w'}, 't'},      // 11, 5 (t), ...
        {0, {'y', 'a'}, 'y'},       // neither in stance 0's list: ascending, 10 before 11
        {0, {'w'}, 'w'},            // stance 2 is outside stance 0's list
        {10, {'s', 'a'}, 's'},      // 10, 3, 8, 2, 1 (s); 11 only in the ascending rest
        {1, {'e', 'f', 'g'}, 0},    // letters of no stance
    };
    for (const Case& c : cases) {
        std::vector<u32> ids;
        for (char l : c.letters) ids.push_back(Id(kStand, l));
        AvCharAnim* t = Model(ids, u"Fallback.ffna");
        u32 id = 0, index = 7;
        u32 found = AvCharAnimLookup(t, c.stance, 2, &id, &index);
        if (c.expected) {
            EXPECT_TRUE(found) << c.stance << " " << c.expected;
            EXPECT_EQ(Id(kStand, c.expected), id) << c.stance << " " << c.expected;
        } else {
            EXPECT_FALSE(found);
            EXPECT_EQ(0xFFFFFFFFu, id);
            EXPECT_EQ(0u, index);
        }
        AvCharAnimRelease(t);
        held.pop_back();
        AvCharAnimShutdown();
    }
}

TEST_F(AvCharAnimTest, AlternatesAndOwnStanceActions) {
    const u32 kAttack44 = 0x34D2901F, kAttack41 = 0x337C96C1;
    // Action 44 only takes its own family in the stance asked for; its alternate (the attack
    // of action 41) falls back through every stance.
    AvCharAnim* t = Model({Id(kAttack44, 'u'), Id(kAttack41, 'u')});
    u32 id, index;
    ASSERT_TRUE(AvCharAnimLookup(t, 0, 44, &id, &index));
    EXPECT_EQ(Id(kAttack44, 'u'), id);
    ASSERT_TRUE(AvCharAnimLookup(t, 1, 44, &id, &index));
    EXPECT_EQ(Id(kAttack41, 'u'), id);
    // Action 41 itself falls back to letter u from stance 1.
    ASSERT_TRUE(AvCharAnimLookup(t, 1, 41, &id, &index));
    EXPECT_EQ(Id(kAttack41, 'u'), id);

    // Action 0's family is missing: its first alternate answers, in the stance's own letter
    // before the base family's fallbacks of other letters are worth anything.
    AvCharAnim* u = Model({Id(0x33E48D3C, 's'), Id(kStand, 's')}, u"Alt.ffna");
    ASSERT_TRUE(AvCharAnimLookup(u, 1, 0, &id, &index));
    EXPECT_EQ(Id(0x33E48D3C, 's'), id);
    // Action 5 has two families: the second serves when the first and its alternates fail.
    AvCharAnim* v = Model({Id(0x33E3FEA7, 'u')}, u"Second.ffna");
    ASSERT_TRUE(AvCharAnimLookup(v, 0, 5, &id, &index));
    EXPECT_EQ(Id(0x33E3FEA7, 'u'), id);
    // Actions whose sequence the caller gives are never looked up; none is outside the tables.
    for (u32 action : {12u, 13u, 45u, 59u, 60u, 63u}) EXPECT_FALSE(AvCharAnimLookup(v, 0, action, &id, &index)) << action;
    EXPECT_FALSE(AvCharAnimLookup(v, 12, 5, &id, &index));
}

TEST_F(AvCharAnimTest, SequencesOfOneIdAreChosenAtRandomEachTime) {
    RandomSeed(7, 11);
    // ids: one other run first, then three stand sequences, then one more.
    AvCharAnim* t = Model({Id(0x30000000, 'a'), Id(kStand, 'u'), Id(kStand, 'u'), Id(kStand, 'u'), Id(0x3FFFFFFF, 'u')});
    std::set<u32> seen;
    for (int i = 0; i < 60; i++) {
        u32 id, index;
        ASSERT_TRUE(AvCharAnimLookup(t, 0, 2, &id, &index));
        EXPECT_EQ(Id(kStand, 'u'), id);
        seen.insert(index);
    }
    EXPECT_EQ((std::set<u32>{1, 2, 3}), seen);
}

TEST_F(AvCharAnimTest, CachedAnswersHoldForEveryRunIndex) {
    // Run 0 and run 255 cannot be remembered in the look-up cache (0 reads "not computed", 255
    // "none"); they must still answer on every call.
    for (u32 run : {0u, 255u, 254u, 256u}) {
        // 300 runs, the stand sequence at position `run`: lower ids before it, higher after.
        std::vector<u32> sorted;
        for (u32 i = 0; i < 300; i++) sorted.push_back(i < run ? 0x10000000 + i : (i == run ? Id(kStand, 'u') : 0xF0000000 + i));
        AvCharAnim* t = Model(sorted, u"Many.ffna");
        for (int call = 0; call < 3; call++) {
            u32 id, index;
            ASSERT_TRUE(AvCharAnimLookup(t, 0, 2, &id, &index)) << run << " call " << call;
            EXPECT_EQ(run, index);
        }
        AvCharAnimRelease(t);
        held.pop_back();
        AvCharAnimShutdown();
    }
}

TEST_F(AvCharAnimTest, FamilyExtraStandsAndAttachPoints) {
    const u32 kFamily = 0x31234567;
    // Stance 3 (h) tries h, then its fallbacks b and w, then u.
    AvCharAnim* t = Model({Id(kFamily, 'w'), Id(kFamily, 'w'), Id(kFamily, 'u'), 0x3036F616, 0x313AC9D1,
                           0x30000004, 0x3036F617},
                          u"Family.ffna", {0x0932A411, 0x5F19F6F2, 0x00000007}, 1);
    u32 index;
    ASSERT_TRUE(AvCharAnimFindFamily(t, 3, kFamily, &index));
    // The sorted ids: 0x30000004, 0x3036F616, 0x3036F617, 0x313AC9D1, then the family's.
    std::vector<u32> sorted = {Id(kFamily, 'w'), Id(kFamily, 'w'), Id(kFamily, 'u'), 0x3036F616, 0x313AC9D1, 0x30000004,
                               0x3036F617};
    std::stable_sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Id(kFamily, 'w'), sorted[index]);
    EXPECT_TRUE(index == 0 || sorted[index - 1] != Id(kFamily, 'w'));  // the run's first
    ASSERT_TRUE(AvCharAnimFindFamily(t, 5, kFamily, &index));  // t, s, r missing: u
    EXPECT_EQ(Id(kFamily, 'u'), sorted[index]);
    EXPECT_FALSE(AvCharAnimFindFamily(t, 0, 0x31111111, &index));
    // Stance 0 tries u, s, d and u again: d answers, t (its fourth fallback) does not.
    AvCharAnim* withD = Model({Id(kFamily, 'd')}, u"Family2.ffna");
    EXPECT_TRUE(AvCharAnimFindFamily(withD, 0, kFamily, &index));
    AvCharAnim* withT = Model({Id(kFamily, 't')}, u"Family3.ffna");
    EXPECT_FALSE(AvCharAnimFindFamily(withT, 0, kFamily, &index));

    // Extra stands: only ids of the fixed set (letter e) are collected.
    std::set<i32> stands;
    for (int i = 0; i < 40; i++) stands.insert(AvCharAnimRandomExtraStand(t));
    EXPECT_EQ((std::set<i32>{0x3036F616, 0x313AC9D1}), stands);
    AvCharAnim* plain = Model({0x3036F616}, u"Plain.ffna");
    EXPECT_EQ(-1, AvCharAnimRandomExtraStand(plain));  // not asked for

    for (u32 key : {0x0932A411u, 0x5F19F6F2u, 7u}) EXPECT_TRUE(AvCharAnimHasAttachPoint(t, key)) << key;
    for (u32 key : {0u, 8u, 0x5F19F6F3u}) EXPECT_FALSE(AvCharAnimHasAttachPoint(t, key)) << key;
}

TEST_F(AvCharAnimTest, TablesAreSharedByNameAndKeptSixtySecondsAfterLastUse) {
    ExeTimeSetTestOffset(0);
    AvCharAnim* a = AvCharAnimAcquireFrom(u"Chars\\Warrior.ffna", nullptr, 0, nullptr, 0, 0);
    AvCharAnim* b = AvCharAnimAcquireFrom(u"CHARS\\warrior.FFNA", nullptr, 0, nullptr, 0, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(3u, AvCharAnimTestRefs(a));
    AvCharAnimRelease(a);
    AvCharAnimRelease(b);
    EXPECT_EQ(1u, AvCharAnimTestRefs(a));  // idle: only the cache holds it
    EXPECT_EQ(1u, AvCharAnimTestCount());

    // Taken again from the idle list while it waits.
    ExeTimeSetTestOffset(30000);
    AvCharAnim* c = AvCharAnimAcquireFrom(u"chars\\warrior.ffna", nullptr, 0, nullptr, 0, 0);
    EXPECT_EQ(a, c);
    EXPECT_EQ(2u, AvCharAnimTestRefs(c));
    AvCharAnimRelease(c);  // idle from 30 s

    // Swept at most every 15 s; tables idle more than 60 s go.
    AvCharAnim* other = AvCharAnimAcquireFrom(u"Other.ffna", nullptr, 0, nullptr, 0, 0);
    ExeTimeSetTestOffset(89000);
    AvCharAnimRelease(other);  // a sweep: the warrior's table has waited 59 s
    EXPECT_EQ(2u, AvCharAnimTestCount());
    ExeTimeSetTestOffset(104500);
    AvCharAnim* third = AvCharAnimAcquireFrom(u"Third.ffna", nullptr, 0, nullptr, 0, 0);
    EXPECT_EQ(2u, AvCharAnimTestCount());  // the warrior's table went; "Other" has waited 15 s
    AvCharAnimRelease(third);
    // The end of the avatar layer frees what waits.
    AvCharAnimShutdown();
    EXPECT_EQ(0u, AvCharAnimTestCount());
}

}  // namespace
