#include <gtest/gtest.h>

#include <cstring>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Support/TestAssert.h"

namespace {
// Runs each test inside a fresh context of its own, so the process generator is untouched.
struct RandomTest : testing::Test {
    PropContext* ctx = nullptr;
    void SetUp() override {
        ctx = PropContextCreate(PROP_CREATE_INTERACTIVE);
        PropSetThreadContext(ctx);
    }
    void TearDown() override {
        PropSetThreadContext(nullptr);
        PropContextDestroy(ctx);
    }
};

u32 FloatBits(float f) {
    u32 b;
    memcpy(&b, &f, sizeof b);
    return b;
}
}  // namespace

// Expected values computed once from the generator's definition (multiply-with-carry,
// w = 36969 * (w & 0xFFFF) + (w >> 16), z = 18000 * (z & 0xFFFF) + (z >> 16), (w << 16) + z).
TEST_F(RandomTest, FirstOutputsForKnownSeeds) {
    struct Case {
        u32 z, w;
        u32 out[3];
    } cases[] = {
        {0x1F123BB5, 0x159A55E5, {0x30ED45A2, 0x8AF31F06, 0xF0696900}},
        {0, 0, {0x30ED45A2, 0x8AF31F06, 0xF0696900}},  // zero seeds take the defaults
        {1, 2, {0x20D24650, 0xA972D900, 0x9277E34F}},
        {0xDEADBEEF, 0x12345678, {0x3DDDE35D, 0x0C85AF81, 0x6B4F5CC2}},
    };
    for (const Case& c : cases) {
        RandomSeed(c.z, c.w);
        for (u32 expected : c.out) EXPECT_EQ(expected, RandomU32()) << c.z << "," << c.w;
    }
}

TEST_F(RandomTest, NewContextStartsWithDefaultSeeds) {
    auto* g = (RandomGenerator*)PropGet(PROP_SLOT_RANDOM);
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(0x1F123BB5u, g->seedZ);
    EXPECT_EQ(0x159A55E5u, g->seedW);
    EXPECT_EQ(0x30ED45A2u, RandomU32());
}

TEST_F(RandomTest, ContextsKeepIndependentSequences) {
    PropContext* other = PropContextCreate(PROP_CREATE_INTERACTIVE);
    RandomSeed(1, 2);
    EXPECT_EQ(0x20D24650u, RandomU32());

    PropSetThreadContext(other);
    EXPECT_EQ(0x30ED45A2u, RandomU32());  // untouched by the first context

    PropSetThreadContext(ctx);
    EXPECT_EQ(0xA972D900u, RandomU32());  // continues where it stopped

    PropContextDestroy(other);
}

TEST_F(RandomTest, FloatStaysBelowOneAtTheLargestDraw) {
    // These seeds make the first draw 0xFFFFFFFF.
    RandomSeed(0xFFFF0000, 0xFFFF0000);
    EXPECT_EQ(0xFFFFFFFFu, RandomU32());
    RandomSeed(0xFFFF0000, 0xFFFF0000);
    float f = RandomFloat();
    EXPECT_LT(f, 1.0f);
    EXPECT_EQ(0x3F7FFFFFu, FloatBits(f));  // 1 - 2^-24

    RandomSeed(0xFFFF0000, 0xFFFF0000);
    EXPECT_LT(RandomFloatRange(-3.0f, 5.0f), 5.0f);
}

TEST_F(RandomTest, FloatsAreSinglePrecisionProducts) {
    // The draw is rounded to single precision, multiplied by the scale and the product
    // rounded again; a product of the unrounded draw differs in the last bit of about one
    // draw in five (here the first, third and fourth).
    struct Case {
        float lo, hi;  // RandomFloatRange; 0, 0 for RandomFloat
        u32 bits[4];   // the first four results after RandomSeed(1, 2)
    };
    const Case cases[] = {
        {0.0f, 0.0f, {0x3E034918, 0x3F2972D8, 0x3F1277E2, 0x3DA16EF1}},
        {2.0f, 4.0f, {0x40106923, 0x4054B96C, 0x40493BF1, 0x400A16EF}},
        {-3.0f, 5.0f, {0xBFFCB6E8, 0x4012E5B0, 0x3FC9DF88, 0xC017A444}},
        {0.1f, 0.7f, {0x3E352BDB, 0x3EFE89CF, 0x3EE2F642, 0x3E16D47C}},
    };
    for (const Case& c : cases) {
        RandomSeed(1, 2);
        for (int k = 0; k < 4; ++k) {
            float f = c.lo == c.hi ? RandomFloat() : RandomFloatRange(c.lo, c.hi);
            EXPECT_EQ(c.bits[k], FloatBits(f)) << c.lo << " " << c.hi << " draw " << k;
        }
    }
}

TEST_F(RandomTest, RangesUseTheNextDraw) {
    RandomSeed(1, 2);
    EXPECT_EQ(10u + 0x20D24650u % 7u, RandomRange(10, 17));
    EXPECT_EQ(3u, RandomRange(3, 3));  // an empty range answers its low end
    RandomSeed(1, 2);
    float f = RandomFloatRange(2.0f, 4.0f);
    EXPECT_GE(f, 2.0f);
    EXPECT_LT(f, 4.0f);
    EXPECT_NEAR(2.0 + 2.0 * (0x20D24650u / 4294967296.0), f, 1e-6);

    for (int i = 0; i < 1000; ++i) {
        u32 v = RandomRange(100, 105);
        ASSERT_GE(v, 100u);
        ASSERT_LT(v, 105u);
        float x = RandomFloat();
        ASSERT_GE(x, 0.0f);
        ASSERT_LT(x, 1.0f);
    }
}

TEST_F(RandomTest, MissingGeneratorIsABrokenInvariant) {
    PropContext* bare = PropContextCreate(PROP_CREATE_NO_CREATORS);
    PropSetThreadContext(bare);
    EXPECT_ED_ASSERT(RandomSeed(1, 1), "Random", 391);
    EXPECT_ED_ASSERT(RandomU32(), "Random", 404);
    EXPECT_ED_ASSERT(RandomRange(0, 4), "Random", 416);
    EXPECT_ED_ASSERT(RandomFloat(), "Random", 429);
    EXPECT_ED_ASSERT(RandomFloatRange(0, 1), "Random", 441);
    PropSetThreadContext(ctx);
    PropContextDestroy(bare);
}

TEST(RandomProcess, ThreadWithoutContextUsesTheProcessGenerator) {
    ASSERT_EQ(nullptr, PropGetThreadContext());
    auto* g = (RandomGenerator*)PropGet(PROP_SLOT_RANDOM);
    ASSERT_NE(nullptr, g);
    u32 w = g->w, z = g->z;
    RandomU32();
    EXPECT_TRUE(g->w != w || g->z != z);
}

// Park-Miller steps with the state's own negative-result rule (adds 0x80000000), computed
// once from the definition. Seed 1 parts from the textbook generator at the fifth value
// (2078669041 there).
TEST(RandomStreamTest, KnownSequences) {
    struct Case {
        u32 seed;
        u32 state;
        u32 out[5];
    } cases[] = {
        {0, 123459876, {264553971, 1346969079, 182032190, 1520243613, 2015741486}},
        {123459876, 123459876, {264553971, 1346969079, 182032190, 1520243613, 2015741486}},
        {1, 1, {48271, 182605794, 1291394886, 1914720637, 2078669042}},
    };
    for (const Case& c : cases) {
        RandomStream s;
        s.Seed(c.seed);
        EXPECT_EQ(c.state, s.state);
        EXPECT_EQ(c.state, s.seed);
        for (u32 expected : c.out) EXPECT_EQ(expected, s.Next()) << c.seed;
    }
}

TEST(RandomStreamTest, ValuesStayInRangeAndRepeat) {
    RandomStream a, b;
    a.Seed(0xFFFFFFFF);  // a seed above 2^31 still gives states in range
    b.Seed(0xFFFFFFFF);
    for (int i = 0; i < 10000; ++i) {
        u32 v = a.Next();
        ASSERT_GE(v, 1u);
        ASSERT_LE(v, 0x7FFFFFFFu);
        ASSERT_EQ(v, b.Next());
    }
}

TEST(RandomStreamTest, RangeIsInclusiveAndFloatScales) {
    RandomStream s;
    s.Seed(1);
    EXPECT_EQ(5u + 48271u % 3u, s.Range(5, 7));
    s.Seed(1);
    EXPECT_EQ(9u, s.Range(9, 9));
    s.Seed(1);
    EXPECT_EQ(48271u, s.Range(0, 0xFFFFFFFF));  // the whole 32-bit range
    s.Seed(1);
    EXPECT_EQ(48271.0f / 2147483648.0f, s.NextFloat());
    bool seen[3] = {};
    for (int i = 0; i < 300; ++i) {
        u32 v = s.Range(5, 7);
        ASSERT_GE(v, 5u);
        ASSERT_LE(v, 7u);
        seen[v - 5] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}
