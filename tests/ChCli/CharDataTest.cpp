// The character rules and value pools, against the curve's own formula and hand-worked pools.
#include <gtest/gtest.h>

#include "ChCli/CharData.h"
#include "ChCli/CharPool.h"
#include "Support/TestAssert.h"

namespace {

u64 Curve(u64 n) { return n <= 21 ? 300 * n * n + 1700 * n : 15000 * n - 147400; }

}  // namespace

TEST(CharData, ExperienceCurveAndItsInverse) {
    for (u32 n = 0; n < 60; n++) EXPECT_EQ(Curve(n), CharDataXpForLevel(n)) << n;
    struct {
        u32 xp, level;
    } cases[] = {{0, 0},       {1999, 0},   {2000, 1},   {167999, 20},     {168000, 21},
                 {182599, 21}, {182600, 22}, {197600, 23}, {0xFFFFFFFF, 286340}};
    for (auto& c : cases) EXPECT_EQ(c.level, CharDataLevelFromXp(c.xp)) << c.xp;
    // Every level's first and last experience, over the curve's bend at 21-22.
    for (u32 n = 0; n < 40; n++) {
        EXPECT_EQ(n, CharDataLevelFromXp((u32)Curve(n))) << n;
        EXPECT_EQ(n, CharDataLevelFromXp((u32)Curve(n + 1) - 1)) << n;
    }
    u32 start = 0, end = 0;
    CharDataLevelRange(5000, &start, &end);
    EXPECT_EQ(4600u, start);
    EXPECT_EQ(7800u, end);
    EXPECT_EQ(50u, CharDataLevelValue(0));
    EXPECT_EQ(1000u, CharDataLevelValue(20));
    EXPECT_EQ(1000u, CharDataLevelValue(25));
}

TEST(CharData, AttributeCostsAndPackedFields) {
    const u32 costs[13] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, 0xFFFFFFFF};
    for (u32 r = 0; r <= 12; r++) {
        EXPECT_EQ(costs[r], CharDataAttribCost(r)) << r;
        EXPECT_EQ(r ? costs[r - 1] : 0u, CharDataAttribRefund(r)) << r;
    }
    EXPECT_ED_ASSERT_IN(CharDataAttribCost(13), "CharData");
    // {shift, width} of each field: together they cover the word once.
    const u32 layout[8][2] = {{15, 5}, {10, 5}, {24, 6}, {20, 4}, {30, 2}, {1, 4}, {0, 1}, {5, 5}};
    u32 covered = 0;
    for (u32 f = 0; f < 8; f++) {
        u32 mask = ((1u << layout[f][1]) - 1) << layout[f][0];
        EXPECT_EQ(mask, CharDataPackField(f, 0xFFFFFFFF)) << f;
        EXPECT_EQ(0u, covered & mask) << f;
        covered |= mask;
        EXPECT_EQ((0x9ABCDEF1u & mask) >> layout[f][0], CharDataUnpackField(f, 0x9ABCDEF1u)) << f;
    }
    EXPECT_EQ(0xFFFFFFFFu, covered);
    EXPECT_EQ(0xC0000000u, CharDataPackField(4, 7));
    EXPECT_ED_ASSERT_IN(CharDataPackField(8, 1), "CharData");
}

TEST(CharPool, ValueAtLaterTimes) {
    const u32 t0 = 0xFFFFF000;  // the clock wraps between the sample and the reads
    struct {
        float value, rate;
        i32 later;
        float want;
    } cases[] = {
        {0.5f, 0.1f, 3000, 0.8f},    {0.5f, 0.1f, 10000, 1.0f},  {0.2f, -0.1f, 5000, 0.0f},
        {-0.2f, -0.1f, 5000, -0.2f}, {0.5f, 0.1f, -4000, 0.5f},  // a read before the sample
    };
    for (auto& c : cases) {
        CharPool p{c.value, 1.0f, c.rate, t0};
        EXPECT_NEAR(c.want, CharPoolValueAt(&p, t0 + (u32)c.later), 1e-5) << c.value << " " << c.later;
        CharPoolAdvance(&p, t0 + (u32)c.later);
        EXPECT_NEAR(c.want, p.value, 1e-5);
    }
}

TEST(CharPool, MaximumRateAndFlags) {
    CharPool p{90.0f, 100.0f, 0.0f, 5};
    EXPECT_EQ(1u, CharPoolSetMaximum(&p, 5, 120, true));
    EXPECT_FLOAT_EQ(110.0f, p.value);
    EXPECT_EQ(1u, CharPoolSetMaximum(&p, 5, 100, true));
    EXPECT_FLOAT_EQ(90.0f, p.value);
    EXPECT_EQ(0u, CharPoolSetMaximum(&p, 5, 100, true));
    CharPool q{95.0f, 100.0f, 0.0f, 0};
    CharPoolSetMaximum(&q, 0, 120, true);  // raised by the change but not above the maximum
    EXPECT_FLOAT_EQ(115.0f, q.value);
    CharPoolSetMaximum(&q, 0, 200, false);
    EXPECT_FLOAT_EQ(115.0f, q.value);
    EXPECT_ED_ASSERT_IN(CharPoolSetMaximum(&q, 0, 0, true), "CharPool");

    CharPool r{0.5f, 1.0f, 0.1f, 1000};
    EXPECT_EQ(0u, CharPoolSetRate(&r, 4000, 0.1f));
    EXPECT_EQ(1000u, r.time);  // the same rate leaves the sample where it was
    EXPECT_EQ(1u, CharPoolSetRate(&r, 4000, 0.0f));
    EXPECT_NEAR(0.8f, r.value, 1e-5);
    EXPECT_EQ(4000u, r.time);

    ChCliAgentPools pools;
    pools.Init();
    pools.pools[1].value = 0.5f;
    pools.pools[2].rate = 1.0f;
    pools.SetFlags(0x10);  // dead: every pool empty and still
    for (const CharPool& each : pools.pools) {
        EXPECT_EQ(0.0f, each.value);
        EXPECT_EQ(0.0f, each.rate);
    }
}
