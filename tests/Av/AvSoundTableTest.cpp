// The hit sounds by body category and damage kind: every entry of the table, the fallback of
// category 0 on category 3's row, the category defaults, and the crowd sounds that heavy
// fighting adds to the categories that have one.
#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "Av/AvAgent.h"
#include "Av/AvSound.h"
#include "Av/AvSoundFixture.h"
#include "Base/Rtl/Random.h"

namespace {

// Sound file ids by category 1-7 and kind bit 0x1 .. 0x200.
const u32 kTable[7][10] = {
    {79815, 87269, 79822, 79828, 175198, 89729, 79839, 79840, 175204, 79839},
    {78310, 111855, 78332, 78343, 175210, 111855, 78354, 78522, 175214, 78354},
    {78959, 78970, 78981, 78986, 175220, 111856, 79008, 79019, 175221, 79008},
    {175238, 175249, 175260, 175271, 175272, 175283, 175294, 175300, 175311, 175294},
    {205556, 205567, 205578, 205589, 205590, 205601, 205612, 205623, 205634, 205612},
    {205645, 205656, 205667, 205678, 205679, 205690, 205701, 205712, 205723, 205701},
    {80405, 79041, 79050, 79504, 175316, 111857, 79085, 79096, 175320, 79085},
};
// The sound of categories 8-15 whatever the kind.
const u32 kDefault[8] = {111858, 107746, 111859, 107738, 111861, 107742, 111860, 230194};
// Crowd sounds by category 0-15 (0: none).
const u32 kCrowd[16] = {0, 0, 78952, 78953, 175227, 205545, 0, 35027};

class AvHitSounds : public AvSounds {
protected:
    void SetUp() override {
        AvSounds::SetUp();
        const std::vector<u8> echo = EchoScript();
        std::set<u32> ids;
        for (const auto& row : kTable) ids.insert(row, row + 10);
        ids.insert(kDefault, kDefault + 8);
        for (u32 id : kCrowd)
            if (id) ids.insert(id);
        for (u32 id : ids) PutStream(id, 0, echo);
    }
    // The sounds one hit starts, with the meter restarted first so that no crowd joins them.
    std::vector<Started> LoneHit(u32 category, u32 kinds, u32 player) {
        AvTriggerAdvance(20.0f);
        const Vec3 at = {10, 20, -30};
        AvSoundPlayHit(0, category, kinds, &at, 0, 0, 0, player);
        std::vector<Started> s = Take();
        SndStopAll(0);
        SndUpdate();
        seen.clear();
        Take();
        return s;
    }
};

TEST_F(AvHitSounds, EveryCategoryAndKindBitSoundsItsTableEntry) {
    struct Case {
        u32 category;
        u32 bit;  // index 0-9, or 10 for a kind past the table
        u32 id;   // 0: nothing plays
    };
    std::vector<Case> cases;
    for (u32 c = 1; c <= 7; c++)
        for (u32 b = 0; b < 10; b++) cases.push_back({c, b, kTable[c - 1][b]});
    // Category 0 without model sounds takes category 3's row.
    for (u32 b = 0; b < 10; b++) cases.push_back({0, b, kTable[2][b]});
    // Categories 8-15 have one sound for every kind.
    for (u32 c = 8; c <= 15; c++)
        for (u32 b : {0u, 4u, 9u}) cases.push_back({c, b, kDefault[c - 8]});
    // A kind past the table has no sound in categories 0-7.
    for (u32 c = 0; c <= 7; c++) cases.push_back({c, 10, 0});
    cases.push_back({12, 10, kDefault[4]});

    for (const Case& k : cases) {
        for (u32 player : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "category " << k.category << ", bit " << k.bit << ", player " << player);
            std::vector<Started> s = LoneHit(k.category, 1u << k.bit, player);
            if (!k.id) {
                EXPECT_EQ(0u, s.size());
                continue;
            }
            ASSERT_EQ(1u, s.size());
            EXPECT_EQ(k.id, s[0].id);
            EXPECT_EQ(player ? 0x2001u : 0x1u, s[0].flags);
        }
    }
}

// From the sixteenth hit within a few seconds a category with a crowd sound adds it to about
// one hit in six, in the ordinary class and with the hit's range, whoever struck; categories
// without one never do.
TEST_F(AvHitSounds, HeavyFightingAddsTheCategorysCrowd) {
    const Vec3 at = {1, 2, 3};
    for (u32 category = 0; category <= 15; category++) {
        SCOPED_TRACE(category);
        AvTriggerAdvance(20.0f);  // the meter restarts
        RandomSeed(5, 9);
        u32 crowds = 0, others = 0, hits = 0;
        for (u32 i = 0; i < 150; i++) {
            AvSoundPlayHit(0, category, 0x8, &at, 1500, 0, 0, i & 1);
            for (const Started& s : Take()) {
                if (kCrowd[category] && s.id == kCrowd[category]) {
                    crowds++;
                    EXPECT_LT(15u, i) << "a crowd before the sixteenth hit";
                    EXPECT_EQ(0x41u, s.flags);
                    EXPECT_EQ(1500.0f, s.range);
                } else if (s.id == (category == 0 ? kTable[2][3] : category <= 7 ? kTable[category - 1][3] : kDefault[category - 8])) {
                    hits++;
                } else {
                    others++;
                }
            }
            SndStopAll(0);
            SndUpdate();
            seen.clear();
            Take();
        }
        EXPECT_EQ(150u, hits);
        EXPECT_EQ(0u, others);
        if (kCrowd[category]) {
            EXPECT_GT(crowds, 8u);
            EXPECT_LT(crowds, 45u);
        } else {
            EXPECT_EQ(0u, crowds);
        }
    }
}

// On category 0 the victim's model names the sound: the first of the kind bit's two keys it
// lists, else the second, else its general hit key; a model with none of them falls back on
// category 3's row. Other categories never ask the model.
TEST_F(AvHitSounds, CategoryZeroTakesTheModelsKeysInOrder) {
    const u32 kHitKeys[10][2] = {
        {0x301369CE, 0x314AC299}, {0x34BCBF43, 0x33D97C67}, {0x3002959E, 0x314AC299}, {0x32F8E42D, 0x4C0EC2AB},
        {0x3732DB6D, 0x32F8E42D}, {0x33D97C67, 0x34BCBF43}, {0x4C0EC2AB, 0x32F8E42D}, {0x314AC299, 0x301369CE},
        {0x300F55E9, 0x314AC299}, {0x4C0EC2AB, 0x32F8E42D},
    };
    const u32 kGeneral = 0x371374D6;
    // A sound file for each key.
    std::vector<u32> keys = {kGeneral};
    for (const auto& pair : kHitKeys)
        for (u32 k : pair)
            if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    auto soundOf = [&](u32 key) { return 0x7680u + (u32)(std::find(keys.begin(), keys.end(), key) - keys.begin()); };
    const std::vector<u8> echo = EchoScript();
    for (u32 k : keys) PutStream(soundOf(k), 0, echo);

    auto listing = [&](const std::vector<u32>& listed) {
        std::vector<std::array<u32, 2>> out;
        for (u32 k : listed) out.push_back({k, soundOf(k)});
        return out;
    };
    const std::vector<u32> onlySecond = {0x314AC299};  // the second key of bits 0, 2 and 8, first of 7
    struct Case {
        const char* what;
        std::vector<u32> listed;
        u32 heard[10];  // the key of the sound each bit plays; 0: category 3's row
    } cases[] = {
        {"every key", keys, {}},
        {"the general key only", {kGeneral}, {}},
        {"one key", onlySecond, {}},
        {"nothing", {0x12345678}, {}},
    };
    for (u32 b = 0; b < 10; b++) {
        cases[0].heard[b] = kHitKeys[b][0];
        cases[1].heard[b] = kGeneral;
        cases[2].heard[b] = kHitKeys[b][0] == 0x314AC299 || kHitKeys[b][1] == 0x314AC299 ? 0x314AC299 : 0;
        cases[3].heard[b] = 0;
    }
    const Vec3 at = {1, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeSoundModel(listing(c.listed));
        for (u32 b = 0; b < 10; b++) {
            SCOPED_TRACE(b);
            AvTriggerAdvance(20.0f);
            AvSoundPlayHit(model, 0, 1u << b, &at, 0, 0, 0, 0);
            std::vector<Started> s = Take();
            ASSERT_EQ(1u, s.size());
            EXPECT_EQ(c.heard[b] ? soundOf(c.heard[b]) : kTable[2][b], s[0].id);
            // Category 3 plays its row whatever the model lists.
            AvSoundPlayHit(model, 3, 1u << b, &at, 0, 0, 0, 0);
            s = Take();
            ASSERT_EQ(1u, s.size());
            EXPECT_EQ(kTable[2][b], s[0].id);
            SndStopAll(0);
            SndUpdate();
            seen.clear();
            Take();
        }
        HandleClose(model);
        model = 0;
        ModelPreloadClear();
        ModelFileCacheFlush();
    }
}

}  // namespace
