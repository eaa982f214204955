// Sealed-deck pools over lists built here (the compiled lists carry no skills).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "Const/Const.h"
#include "Const/ConstSealedDeck.h"
#include "Support/TestAssert.h"

namespace {

// Lists of distinct ids: profession p has normal p*1000+i, A p*1000+500+i, B p*1000+600+i,
// elite p*1000+700+i and fixed p*1000+900 (profession 2 also an empty mark).
struct TestLists {
    // The second index is the list kind: 0 normal, 1 guaranteed A, 2 guaranteed B, 3 elite, 4
    // fixed. The data member keeps raw pointers into these vectors, so a TestLists must not be
    // copied, nor a list grown once the constructor has run.
    std::vector<u32> lists[11][5];
    SealedDeckData data = {};
    TestLists() {
        // Row p holds the sizes for profession p; row 0 stays unused. The sizes are small enough
        // that no two id ranges meet: profession 7 gets 7000 to 7068, 7500 to 7508, 7600 to 7604,
        // 7700 to 7723 and 7900, so id / 1000 gives back the profession.
        const u32 sizes[11][5] = {{0, 0, 0, 0, 0},    {102, 0, 0, 36, 1}, {102, 0, 0, 35, 2}, {104, 0, 0, 35, 1},
                                  {100, 5, 0, 34, 1}, {101, 0, 0, 32, 1}, {107, 0, 0, 35, 1}, {69, 9, 5, 24, 1},
                                  {65, 19, 0, 25, 1}, {68, 0, 0, 15, 1},  {67, 0, 0, 15, 1}};
        const u32 base[5] = {0, 500, 600, 700, 900};
        for (u32 p = 1; p <= 10; ++p) {
            for (u32 k = 0; k < 5; ++k) {
                for (u32 i = 0; i < sizes[p][k]; ++i) lists[p][k].push_back(p * 1000 + base[k] + i);
            }
            if (p == 2) lists[p][4][1] = CONST_SKILL_NONE;
            SealedList* l[5] = {&data.professions[p].normal, &data.professions[p].guaranteedA,
                                &data.professions[p].guaranteedB, &data.professions[p].elite,
                                &data.professions[p].fixed};
            // Pointers are taken only after the lists are filled, since a later push_back could
            // move the storage.
            for (u32 k = 0; k < 5; ++k) *l[k] = {lists[p][k].data(), (u32)lists[p][k].size()};
        }
        // Both common ids lie below 1000, so id / 1000 gives 0 and they pass for no profession's
        // skill.
        data.common[0] = 1;
        data.common[1] = 2;
    }
    bool In(u32 p, u32 k, u32 id) const {
        return std::find(lists[p][k].begin(), lists[p][k].end(), id) != lists[p][k].end();
    }
};

std::vector<u32> Build(const TestLists& t, u32 seed, u32 size, u32 profession, u32 noElites) {
    Array<u32> out;
    out.Construct();
    SealedDeckBuildFrom(&t.data, &out, seed, size, profession, noElites);
    return std::vector<u32>(out.data, out.data + out.count);
}

// An independent Park-Miller stream.
struct Lehmer {
    // The product needs 64 bits before the modulo. A state of 0 would give 0 forever, hence the
    // substitute for seed 0. From seed 1 the draws begin 48271, 182605794.
    u64 state;
    explicit Lehmer(u32 seed) : state(seed ? seed : 123459876u) {}
    u32 Next() { return (u32)(state = state * 48271u % 2147483647u); }
};

// Models the pick by hand: the first draw comes from the guaranteed list alone, then the pool is
// appended behind what is left of it and the other three draws use the whole. The moduli are thus
// 2, 6, 5 and 4, and the empty second list takes no draw.
TEST(ConstSealedDeck, PickOrder) {
    const u32 pool[5] = {10, 11, 12, 13, 14};
    const u32 a[2] = {20, 21};
    for (u32 seed : {1u, 77u, 123456u}) {
        Lehmer r(seed);
        std::vector<u32> work = {a[0], a[1]};
        std::vector<u32> want;
        u32 k = r.Next() % 2;
        want.push_back(work[k]);
        // Erasing keeps the order of the rest, on which the next index depends.
        work.erase(work.begin() + k);
        work.insert(work.end(), pool, pool + 5);
        for (int i = 0; i < 3; ++i) {
            k = r.Next() % work.size();
            want.push_back(work[k]);
            work.erase(work.begin() + k);
        }
        Array<u32> out;
        out.Construct();
        SealedPick(&out, {pool, 5}, {a, 2}, {nullptr, 0}, seed, 4);
        EXPECT_EQ(want, std::vector<u32>(out.data, out.data + out.count)) << seed;
    }
    // The count is the number of draws, bounded by the pool.
    Array<u32> out;
    out.Construct();
    SealedPick(&out, {pool, 5}, {nullptr, 0}, {nullptr, 0}, 5, 9);
    EXPECT_EQ(5u, out.count);
}

TEST(ConstSealedDeck, SeedsInProfessionOrder) {
    // Profession 5 takes the second draw as its normal seed and the twelfth as its elite seed.
    TestLists t;
    const u32 seed = 4242;
    Lehmer r(seed);
    u32 draws[20];
    for (u32& d : draws) d = r.Next();
    Array<u32> want;
    want.Construct();
    const SealedProfessionLists& l = t.data.professions[5];
    SealedAppendFixed(&want, l.fixed);
    // Profession 5 has a normal count of 20 in packs of 20. Its one fixed skill takes one of those
    // places, which leaves 19 draws; five elites follow, 25 entries in all.
    SealedPick(&want, l.normal, l.guaranteedA, l.guaranteedB, draws[1], 20 - 1);
    SealedPick(&want, l.elite, {nullptr, 0}, {nullptr, 0}, draws[11], 5);
    EXPECT_EQ(std::vector<u32>(want.data, want.data + want.count), Build(t, seed, 20, 5, 0));
}

TEST(ConstSealedDeck, PoolsAgreeWithContains) {
    TestLists t;
    for (u32 seed : {1u, 99u, 31337u}) {
        EXPECT_EQ(Build(t, seed, 20, 11, 0), Build(t, seed, 20, 11, 0));
        for (u32 p = 1; p <= 10; ++p) {
            std::vector<u32> pool = Build(t, seed, 20, p, 0);
            std::set<u32> in(pool.begin(), pool.end());
            EXPECT_EQ(pool.size(), in.size()) << "no skill twice";
            EXPECT_EQ(SealedEliteCount(20, p) + SealedNormalCount(20, p), pool.size()) << p;
            // Every listed id is asked for, drawn or not, so both answers of SealedDeckContainsIn
            // are checked. It takes no pack size, and the pools it has to agree with are those of
            // 20.
            for (u32 k = 0; k < 5; ++k) {
                for (u32 id : t.lists[p][k]) {
                    if (id == CONST_SKILL_NONE) continue;
                    EXPECT_EQ(in.count(id) == 1, SealedDeckContainsIn(&t.data, id, seed, p, k == 3))
                        << "seed " << seed << " profession " << p << " skill " << id;
                }
            }
        }
    }
}

TEST(ConstSealedDeck, SeedZeroCommonAndAll) {
    TestLists t;
    EXPECT_TRUE(Build(t, 0, 20, 11, 0).empty());
    // Seed 0 builds an empty pool, yet the membership question is answered yes, even for an id
    // that is in none of the lists.
    EXPECT_TRUE(SealedDeckContainsIn(&t.data, 5555, 0, 3, 0));
    EXPECT_TRUE(SealedDeckContainsIn(&t.data, 2, 7, 0, 0));
    EXPECT_FALSE(SealedDeckContainsIn(&t.data, 3, 7, 0, 0));
    // Profession 12 is past the last choice (11 means all), so even a common id is refused.
    EXPECT_FALSE(SealedDeckContainsIn(&t.data, 1, 7, 12, 0));
    EXPECT_EQ((std::vector<u32>{1, 2}), Build(t, 7, 20, 0, 0));

    std::vector<u32> all = Build(t, 7, 20, 11, 0);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(1u, all[all.size() - 2]);
    EXPECT_EQ(2u, all.back());
    // Starts at 2 for the common ids; with 39 elites and 179 normals the total is 220.
    u32 total = 2;
    for (u32 p = 1; p <= 10; ++p) total += SealedEliteCount(20, p) + SealedNormalCount(20, p);
    EXPECT_EQ(total, all.size());
    EXPECT_EQ(7u, all[0] / 1000);  // profession 7 is drawn first

    // The compiled lists carry no skills: the draws give only empty marks.
    Array<u32> out;
    out.Construct();
    SealedDeckBuild(&out, 7, 20, 1, 0);
    for (u32 i = 0; i < out.count; ++i) EXPECT_EQ((u32)CONST_SKILL_NONE, out.data[i]);
}

TEST(ConstSealedDeck, NoElitesGuaranteedListsAndPackSize) {
    TestLists t;
    for (u32 seed = 1; seed <= 40; ++seed) {
        for (u32 id : Build(t, seed, 20, 11, 1)) {
            u32 p = id / 1000;
            // In() uses p as an index into lists, so ids that belong to no profession, such as the
            // common ones, are left out.
            if (p >= 1 && p <= 10) {
                EXPECT_FALSE(t.In(p, 3, id)) << id;
            }
        }
        // Profession 7 is the one with both guaranteed lists filled, so each seed must bring a
        // skill from each of them.
        std::vector<u32> seven = Build(t, seed, 20, 7, 0);
        EXPECT_TRUE(std::any_of(seven.begin(), seven.end(), [&](u32 id) { return t.In(7, 1, id); }));
        EXPECT_TRUE(std::any_of(seven.begin(), seven.end(), [&](u32 id) { return t.In(7, 2, id); }));
    }
    for (u32 p = 1; p <= 10; ++p) {
        EXPECT_EQ(3u, SealedEliteCount(12, p));
        EXPECT_EQ(9u, SealedNormalCount(12, p));
        std::vector<u32> pool = Build(t, 5, 12, p, 0);
        u32 elites = (u32)std::count_if(pool.begin(), pool.end(), [&](u32 id) { return t.In(p, 3, id); });
        EXPECT_EQ(3u, elites) << p;
        // The rest includes the fixed skills, which count towards the nine normals.
        EXPECT_EQ(9u, pool.size() - elites) << p;
    }
    const u32 e20[10] = {3, 4, 4, 5, 5, 5, 3, 4, 3, 3};
    const u32 n20[10] = {17, 19, 16, 20, 20, 20, 17, 16, 17, 17};
    for (u32 p = 1; p <= 10; ++p) {
        EXPECT_EQ(e20[p - 1], SealedEliteCount(20, p));
        EXPECT_EQ(n20[p - 1], SealedNormalCount(20, p));
    }
    EXPECT_ED_ASSERT_IN(SealedEliteCount(20, 0), "ConstSealedDeck");
    EXPECT_ED_ASSERT_IN(SealedNormalCount(20, 11), "ConstSealedDeck");
}

TEST(ConstSealedDeck, Maps) {
    std::vector<u32> maps, mapsB;
    for (u32 m = 0; m < 900; ++m) {
        if (ConstSealedDeckIsMap(m)) maps.push_back(m);
        if (ConstSealedDeckIsMapB(m)) mapsB.push_back(m);
    }
    // These four checks fix the whole set below 900: after 796, the 14 remaining ascending ids
    // must fit between 823 and 836, which has exactly 14 numbers.
    EXPECT_EQ(15u, maps.size());
    EXPECT_EQ(796u, maps[0]);
    EXPECT_EQ(823u, maps[1]);
    EXPECT_EQ(836u, maps.back());
    EXPECT_EQ((std::vector<u32>{721, 722, 723, 724, 725}), mapsB);
}

}  // namespace
