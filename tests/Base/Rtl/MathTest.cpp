/*
 * Checks the math library's conversions, bit scans, fast approximations and plane geometry against
 * worked values or the standard library. Conversions are held to exact results inside their
 * accepted range and to numbered assertions outside it. The approximations are pinned twice, entry
 * by entry against the formulas behind their tables and then by relative error over a wide spread
 * of exponents. The geometry tests concentrate on degenerate input such as zero vectors,
 * zero-length segments and parallel lines, because those are the cases that would otherwise divide
 * by zero. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Base/Rtl/Math.h"
#include "Support/TestAssert.h"

namespace {
// Copies the bit pattern instead of casting pointers, which would break the aliasing rules. For
// positive finite floats, neighbouring values have consecutive patterns, so subtracting two
// results counts the units in the last place between them.
u32 Bits(float f) {
    u32 b;
    memcpy(&b, &f, sizeof b);
    return b;
}

// Sample floats across the signed range: every quarter near zero, then widening steps,
// with the halfway points that exercise ties.
std::vector<float> SignedSamples(float limit) {
    std::vector<float> v;
    for (float x = -8.0f; x <= 8.0f; x += 0.25f) v.push_back(x);
    // Stepping by a factor keeps the list short up to the millions. The offsets stay exact: below
    // 2^22 floats lie at most 0.25 apart, so a half is still a true tie and not a rounded
    // neighbour.
    for (double m = 8.0; m < limit; m *= 1.37) {
        for (double d : {-0.5, -0.25, 0.0, 0.25, 0.5, 0.75}) {
            float x = (float)(std::floor(m) + d);
            // m is below the limit, but floor(m) + 0.75 may pass it, and a sample beyond the limit
            // would trip the range assertion of the function under test.
            if (x <= limit) {
                v.push_back(x);
                v.push_back(-x);
            }
        }
    }
    v.push_back(limit);
    v.push_back(-limit);
    // The largest float below the limit, for example 2097150.875 for 2097151, which must still
    // round up to the limit without being rejected.
    v.push_back(std::nextafter(limit, 0.0f));
    return v;
}
}  // namespace

TEST(MathTest, RoundingExamples) {
    // Ties go to the even neighbour: 2.5 gives 2 while 3.5 gives 4, and 2097150.5 gives 2097150.
    // Negative values tell floor from truncation, as -1.51 floors to -2 but has a ceiling of -1.
    struct Case {
        float x;
        int round, floor, ceil;
    } cases[] = {
        {2.5f, 2, 2, 3},      {3.5f, 4, 3, 4},    {-2.5f, -2, -3, -2}, {-0.5f, 0, -1, 0},
        {0.5f, 0, 0, 1},      {1.0f, 1, 1, 1},    {-1.0f, -1, -1, -1}, {1.49f, 1, 1, 2},
        {-1.51f, -2, -2, -1}, {2097151.0f, 2097151, 2097151, 2097151},
        {-2097151.0f, -2097151, -2097151, -2097151}, {2097150.5f, 2097150, 2097150, 2097151},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.round, MathRoundToInt(c.x)) << c.x;
        EXPECT_EQ(c.floor, MathFloorToInt(c.x)) << c.x;
        EXPECT_EQ(c.ceil, MathCeilToInt(c.x)) << c.x;
        EXPECT_EQ((float)c.round, MathRoundF(c.x)) << c.x;
        EXPECT_EQ((float)c.floor, MathFloorF(c.x)) << c.x;
        EXPECT_EQ((float)c.ceil, MathCeilF(c.x)) << c.x;
    }
}

TEST(MathTest, SignedConversionsMatchTheRuntimeLibrary) {
    for (float x : SignedSamples(2097151.0f)) {
        // nearbyint follows the current rounding mode, which by default is to nearest with ties to
        // even, so it serves as the reference for the tie rule.
        ASSERT_EQ((int)std::nearbyint(x), MathRoundToInt(x)) << x;
        ASSERT_EQ((int)std::floor(x), MathFloorToInt(x)) << x;
        ASSERT_EQ((int)std::ceil(x), MathCeilToInt(x)) << x;
        ASSERT_EQ(std::nearbyint(x), MathRoundF(x)) << x;
        ASSERT_EQ(std::floor(x), MathFloorF(x)) << x;
        ASSERT_EQ(std::ceil(x) + 0.0f, MathCeilF(x)) << x;  // no negative zero
    }
}

TEST(MathTest, UnsignedConversions) {
    // Slightly negative input is accepted when the result is still zero: -0.5 rounds to even 0 and
    // its ceiling is 0. Floor has no such margin, since anything below zero would floor to -1.
    EXPECT_EQ(0u, MathRoundToUInt(-0.5f));
    EXPECT_EQ(0u, MathCeilToUInt(-0.5f));
    EXPECT_EQ(1u, MathCeilToUInt(0.01f));
    EXPECT_EQ(0u, MathFloorToUInt(0.99f));
    EXPECT_EQ(4194303u, MathRoundToUInt(4194303.0f));
    EXPECT_EQ(4194303u, MathCeilToUInt(4194302.5f));
    EXPECT_EQ(4194302u, MathFloorToUInt(4194302.5f));
    EXPECT_EQ(4194302u, MathRoundToUInt(4194302.5f));  // ties to even
    for (float x : SignedSamples(4194303.0f)) {
        // The floor of a negative sample is negative, and converting that to an unsigned type is
        // undefined in C++, so the reference value itself would be meaningless.
        if (x < 0.0f) continue;
        ASSERT_EQ((u32)std::nearbyint(x), MathRoundToUInt(x)) << x;
        ASSERT_EQ((u32)std::floor(x), MathFloorToUInt(x)) << x;
        ASSERT_EQ((u32)std::ceil(x), MathCeilToUInt(x)) << x;
    }
}

TEST(MathTest, ConversionsOutOfRangeAreBrokenInvariants) {
    // A NaN compares false with everything, and it reports the same number as the value that is
    // too low. The signed functions reject magnitudes from 2^21 = 2097152, the unsigned ones
    // results from 2^22 = 4194304. That is why a ceiling of 4194303.5 fails although the input is
    // below the bound.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_ED_ASSERT(MathRoundToInt(2097152.0f), "Math", 242);
    EXPECT_ED_ASSERT(MathRoundToInt(-2097152.0f), "Math", 241);
    EXPECT_ED_ASSERT(MathRoundToInt(nan), "Math", 241);
    EXPECT_ED_ASSERT(MathCeilToInt(-3e6f), "Math", 250);
    EXPECT_ED_ASSERT(MathCeilToInt(3e6f), "Math", 251);
    EXPECT_ED_ASSERT(MathFloorToInt(-3e6f), "Math", 260);
    EXPECT_ED_ASSERT(MathFloorToInt(INFINITY), "Math", 261);
    EXPECT_ED_ASSERT(MathRoundF(-3e6f), "Math", 310);
    EXPECT_ED_ASSERT(MathRoundF(3e6f), "Math", 311);
    EXPECT_ED_ASSERT(MathCeilF(-3e6f), "Math", 221);
    EXPECT_ED_ASSERT(MathCeilF(3e6f), "Math", 222);
    EXPECT_ED_ASSERT(MathFloorF(-3e6f), "Math", 231);
    EXPECT_ED_ASSERT(MathFloorF(3e6f), "Math", 232);
    EXPECT_ED_ASSERT(MathRoundToUInt(-0.51f), "Math", 270);
    EXPECT_ED_ASSERT(MathRoundToUInt(4194304.0f), "Math", 271);
    EXPECT_ED_ASSERT(MathCeilToUInt(-1.0f), "Math", 279);
    EXPECT_ED_ASSERT(MathCeilToUInt(4194303.5f), "Math", 280);
    EXPECT_ED_ASSERT(MathFloorToUInt(-0.01f), "Math", 289);
    EXPECT_ED_ASSERT(MathFloorToUInt(4194304.0f), "Math", 290);
}

TEST(MathTest, BitScans) {
    // Bits are counted from 0 at the low end: 0x00F0F000 has bits 12 to 15 and 20 to 23 set,
    // giving 23 and 12. Zero yields high 0 and low 31, the same answers as for 1 and 0x80000000,
    // so a caller that must tell them apart has to test for zero first.
    struct Case {
        u32 v, high, low;
    } cases[] = {
        {0, 0, 31}, {1, 0, 0}, {2, 1, 1}, {3, 1, 0}, {0x80000000u, 31, 31},
        {0x00F0F000u, 23, 12}, {0xFFFFFFFFu, 31, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.high, MathHighBit(c.v)) << c.v;
        EXPECT_EQ(c.low, MathLowBit(c.v)) << c.v;
    }
}

TEST(MathTest, ApproximationExamples) {
    // The functions overwrite their argument. The results are deliberately not exact: 2.0 falls in
    // the first reciprocal interval, whose entry is 512/513 = 0.998, and halving that for the
    // exponent gives 0.499.
    float r = 2.0f;
    MathFastRecip(&r);
    EXPECT_NEAR(0.499f, r, 0.001f);
    EXPECT_LT(r, 0.5f);
    float s = 100.0f;
    MathFastSqrt(&s);
    EXPECT_NEAR(10.02f, s, 0.01f);
    float q = 4.0f;
    MathFastInvSqrt(&q);
    EXPECT_NEAR(0.498f, q, 0.001f);
}

// Each reciprocal entry is the mantissa of the float nearest 1 / (1 + (i + 0.5) / 256);
// on an input of [1, 2) the result's bits are that float's plus one.
TEST(MathTest, ReciprocalTableEntries) {
    for (u32 i = 0; i < 256; ++i) {
        float x = 1.0f + (float)i / 256.0f;
        // The formula above multiplied through by 512. The input 1 + i/256 is exact in a float and
        // is the lower end of interval i, so every entry is read once.
        float expect = (float)(512.0 / (513.0 + 2.0 * i));
        MathFastRecip(&x);
        ASSERT_EQ(Bits(expect) + 1, Bits(x)) << i;
    }
}

// The root tables hold 1 / sqrt and sqrt of the upper end of the interval that an input
// selects, to within one unit in the last place; inputs of [0.5, 2) read them unscaled.
TEST(MathTest, RootTableEntries) {
    for (u32 j = 0; j < 256; ++j) {
        // The top bit of j picks the octave, [0.5, 1) or [1, 2), and the low seven bits one of its
        // 128 steps. For j = 0 the input is 0.5 and the upper end 0.50390625; for j = 255 the
        // upper end is 2.0.
        double scale = (j >> 7) ? 1.0 : 0.5;
        float lower = (float)(scale * (1.0 + (j & 127) / 128.0));
        double upper = scale * (1.0 + ((j & 127) + 1) / 128.0);
        float inv = lower, root = lower;
        MathFastInvSqrt(&inv);
        MathFastSqrt(&root);
        // Widened to 64 bits before subtracting, because a result one unit too low would wrap to a
        // huge value in u32.
        i64 invUlps = (i64)Bits(inv) - (i64)Bits((float)(1.0 / std::sqrt(upper)));
        i64 rootUlps = (i64)Bits(root) - (i64)Bits((float)std::sqrt(upper));
        ASSERT_LE(std::llabs(invUlps), 1) << j;
        ASSERT_LE(std::llabs(rootUlps), 1) << j;
    }
}

TEST(MathTest, ApproximationsStayWithinOnePercent) {
    // An odd step visits both even and odd exponents, which matters because the root tables span
    // two octaves. The 512 mantissas give two samples per reciprocal interval and four per root
    // interval. The error peaks near 0.4 percent, for roots at the low end of an interval, so one
    // percent leaves room.
    for (int e = -120; e <= 120; e += 3) {
        for (int m = 0; m < 512; ++m) {
            float x = std::ldexp(1.0f + m / 512.0f, e);
            float r = x, i = x, s = x;
            MathFastRecip(&r);
            MathFastInvSqrt(&i);
            MathFastSqrt(&s);
            ASSERT_NEAR(1.0, r * (double)x, 0.01) << x;
            ASSERT_NEAR(1.0, i * std::sqrt((double)x), 0.01) << x;
            ASSERT_NEAR(1.0, s / std::sqrt((double)x), 0.01) << x;
        }
    }
}

TEST(MathTest, Normalisation) {
    Vec2 v2;
    MathNormalize2(&v2, Vec2{3.0f, 4.0f});
    EXPECT_FLOAT_EQ(0.6f, v2.x);
    EXPECT_FLOAT_EQ(0.8f, v2.y);
    // A zero vector has no direction and must come out as zero, not as NaN from a division by its
    // length.
    MathNormalize2(&v2, Vec2{0.0f, 0.0f});
    EXPECT_EQ(0.0f, v2.x);
    EXPECT_EQ(0.0f, v2.y);

    Vec3 v3;
    MathNormalize3(&v3, Vec3{0.0f, 0.0f, 0.0f});
    EXPECT_EQ(0.0f, v3.x);
    EXPECT_EQ(0.0f, v3.y);
    EXPECT_EQ(0.0f, v3.z);
    MathNormalize3(&v3, Vec3{-1.0f, 2.0f, 2.0f});
    EXPECT_FLOAT_EQ(-1.0f / 3, v3.x);
    EXPECT_FLOAT_EQ(2.0f / 3, v3.y);
    EXPECT_FLOAT_EQ(2.0f / 3, v3.z);

    Vec2 zero2{0.0f, 0.0f};
    EXPECT_EQ(0u, MathNormalize2InPlace(&zero2));
    // The square, 1e-60, is below the smallest single precision value, so a length summed in
    // floats would be zero and this vector would be mistaken for the zero vector. The return value
    // is zero only for a vector without length.
    Vec2 tiny{1e-30f, 0.0f};
    EXPECT_NE(0u, MathNormalize2InPlace(&tiny));
    EXPECT_FLOAT_EQ(1.0f, tiny.x);
    Vec3 zero3{0.0f, 0.0f, 0.0f};
    EXPECT_EQ(0u, MathNormalize3InPlace(&zero3));
    Vec3 big{0.0f, 3e30f, 4e30f};  // squares beyond single precision
    EXPECT_NE(0u, MathNormalize3InPlace(&big));
    EXPECT_FLOAT_EQ(0.6f, big.y);
    EXPECT_FLOAT_EQ(0.8f, big.z);
}

TEST(MathTest, PlaneThroughThreePoints) {
    MathPlane pl;
    Vec3 a{0, 0, 5}, b{1, 0, 5}, c{0, 1, 5};
    MathPlaneFromPoints(&pl, a, b, c);
    // (a - b) x (c - b) = (-1, 0, 0) x (-1, 1, 0) = (0, 0, -1)
    EXPECT_FLOAT_EQ(0.0f, pl.nx);
    EXPECT_FLOAT_EQ(0.0f, pl.ny);
    EXPECT_FLOAT_EQ(-1.0f, pl.nz);
    // The plane equation is n . p + d = 0, so with normal (0, 0, -1) and z = 5 the constant is +5.
    // Swapping a and c would flip the signs of both.
    EXPECT_FLOAT_EQ(5.0f, pl.d);

    MathPlaneFromPoints(&pl, Vec3{2, 0, 0}, Vec3{0, 2, 0}, Vec3{0, 0, 2});
    for (Vec3 p : {Vec3{2, 0, 0}, Vec3{0, 2, 0}, Vec3{0, 0, 2}})
        EXPECT_NEAR(0.0f, pl.nx * p.x + pl.ny * p.y + pl.nz * p.z + pl.d, 1e-6f);
    EXPECT_NEAR(1.0f, pl.nx * pl.nx + pl.ny * pl.ny + pl.nz * pl.nz, 1e-6f);
}

TEST(MathTest, ClosestPointOnSegment) {
    struct Case {
        Vec3 p, expect;
    } cases[] = {
        {{-5, 3, 0}, {0, 0, 0}},   // before the start
        {{15, -2, 1}, {10, 0, 0}}, // past the end
        {{4, 7, -7}, {4, 0, 0}},   // inside
    };
    for (const Case& c : cases) {
        Vec3 out;
        MathClosestPointOnSegment(&out, c.p, Vec3{0, 0, 0}, Vec3{10, 0, 0});
        EXPECT_FLOAT_EQ(c.expect.x, out.x);
        EXPECT_FLOAT_EQ(c.expect.y, out.y);
        EXPECT_FLOAT_EQ(c.expect.z, out.z);
    }
    Vec3 out;
    // Both ends coincide, so the answer is that point. The case also shows that the last argument
    // is an end point: read as a direction, it would lead to (2, 2, 2).
    MathClosestPointOnSegment(&out, Vec3{3, 3, 3}, Vec3{1, 1, 1}, Vec3{1, 1, 1});
    EXPECT_FLOAT_EQ(1.0f, out.x);
}

TEST(MathTest, DistanceToSegment) {
    struct Case {
        Vec2 p;
        // The distance is squared: (13, 4) is 3 and 4 away from the end (10, 0), giving 25. t is
        // clamped to the segment, so it reads 1 here and not 1.3.
        float dist, t;
    } cases[] = {
        {{13, 4}, 25.0f, 1.0f},   // beyond the end: distance to the end
        {{-3, -4}, 25.0f, 0.0f},  // before the start
        {{5, 2}, 4.0f, 0.5f},     // beside the middle
    };
    for (const Case& c : cases) {
        float t = -1.0f;
        EXPECT_FLOAT_EQ(c.dist, MathDistSqPointSegment2(c.p, Vec2{0, 0}, Vec2{10, 0}));
        EXPECT_FLOAT_EQ(c.dist, MathDistSqPointSegment2T(c.p, Vec2{0, 0}, Vec2{10, 0}, &t));
        EXPECT_FLOAT_EQ(c.t, t);
    }
    // A segment of zero length is its point, not a division by zero.
    float t = -1.0f;
    EXPECT_FLOAT_EQ(25.0f, MathDistSqPointSegment2T(Vec2{4, 5}, Vec2{1, 1}, Vec2{1, 1}, &t));
    EXPECT_EQ(0.0f, t);
}

TEST(MathTest, LineIntersection) {
    float t = 0, u = 0;
    EXPECT_EQ(0u, MathLineIntersect2(Vec2{0, 0}, Vec2{1, 1}, Vec2{0, 1}, Vec2{2, 2}, &t, &u));
    // Lines are given as a start and a direction, and t and u are not limited to 0..1: this pair
    // meets at t = 9/7 and u = 10/7. Parallel directions return 0.
    Vec2 p{1, 2}, dp{2, 1}, q{5, -1}, dq{-1, 3};
    ASSERT_EQ(1u, MathLineIntersect2(p, dp, q, dq, &t, &u));
    EXPECT_NEAR(p.x + t * dp.x, q.x + u * dq.x, 1e-5f);
    EXPECT_NEAR(p.y + t * dp.y, q.y + u * dq.y, 1e-5f);
}

TEST(MathTest, SegmentCrossing) {
    // Each segment is a start and an offset, not two end points. Touching counts: the third row
    // meets at exactly t = 1, while the fourth would need t = 1.11. Swapping or reversing the
    // segments flips the sign of the cross product of the directions, so the range test must hold
    // for either sign.
    struct Case {
        Vec2 p, d, q, e;
        u32 expect;
    } cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, -2}, 1},     // an X
        {{0, 0}, {2, 2}, {0, 2}, {-2, 2}, 0},     // the second runs away
        {{0, 0}, {1, 0}, {1, -1}, {0, 2}, 1},     // meeting at the first's end
        {{0, 0}, {0.9f, 0}, {1, -1}, {0, 2}, 0},  // stopping short
        {{0, 0}, {2, 0}, {0, 1}, {2, 0}, 0},      // parallel
        {{0, 2}, {2, -2}, {0, 0}, {2, 2}, 1},     // the X with the roles swapped
        {{2, 2}, {-2, -2}, {0, 2}, {2, -2}, 1},   // reversed direction
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expect, MathSegmentCross2(c.p, c.d, c.q, c.e))
            << c.p.x << "," << c.p.y << " " << c.d.x << "," << c.d.y;
}

TEST(MathTest, SegmentAgainstCircle) {
    MathCircle circle{5, 0, 1};
    struct Case {
        Vec2 p, d;
        u32 segment, line;
        float t1, t2;
    } cases[] = {
        {{0, 0}, {10, 0}, 1, 1, 0.4f, 0.6f},   // through it
        {{0, 0}, {2, 0}, 0, 1, 2.0f, 3.0f},    // short of it: the line still meets it
        {{5, 0}, {0.1f, 0}, 1, 1, -10, 10},    // inside it
        {{0, 2}, {10, 0}, 0, 0, 0, 0},         // missing it
        {{0, 0}, {0, 0}, 0, 0, 0, 0},          // no direction
    };
    for (const Case& c : cases) {
        float t1 = 0, t2 = 0;
        EXPECT_EQ(c.segment, MathSegmentCircleHit2(circle, c.p, c.d, &t1, &t2));
        if (c.line) {
            EXPECT_FLOAT_EQ(c.t1, t1);
            EXPECT_FLOAT_EQ(c.t2, t2);
        }
        // The two overloads answer different questions. With a MathCircle the result tells whether
        // the segment hits; with a Vec3 of centre and radius it tells whether the infinite line
        // does, as the second row shows.
        EXPECT_EQ(c.line, MathSegmentCircleHit2(Vec3{5, 0, 1}, c.p, c.d, &t1, &t2));
    }
}

TEST(MathTest, ValueTypes) {
    Vec2 a{1, 2};
    // The assigning forms change the object and also return the new value, so later lines build on
    // earlier ones: a goes from (1, 2) to (4, 6) and then to (8, 3).
    Vec2 r = a.AddAssign(Vec2{3, 4});
    EXPECT_EQ(4.0f, a.x);
    EXPECT_EQ(6.0f, r.y);
    r = a.MulAssign(Vec2{2, 0.5f});
    EXPECT_EQ(8.0f, r.x);
    EXPECT_EQ(3.0f, r.y);
    EXPECT_EQ(16.0f, Vec2::ScalarMul(2, a).x);
    EXPECT_EQ(-1.0f, a.Sub(Vec2{9, 9}).x);

    Vec3 v{1, 0, 0};
    Vec3 c = v.Cross(Vec3{0, 1, 0});
    EXPECT_EQ(1.0f, c.z);
    EXPECT_EQ(0.0f, v.Dot(c));
    Vec3 n{3, 0, 4};
    n.Normalize();  // through the fast reciprocal square root
    EXPECT_NEAR(0.6f, n.x, 0.006f);
    EXPECT_NEAR(0.8f, n.z, 0.008f);
    Vec3 s = n.ScaleAssign(0.0f);
    EXPECT_EQ(0.0f, s.x);

    FloatRect rc;
    // Size is added to position unchecked, so a height of -1 puts the bottom at 19, above the top
    // at 20, and IsValid reports it. An empty rectangle is still valid.
    rc.FromPosSize(10, 20, 5, -1);
    EXPECT_EQ(15.0f, rc.right);
    EXPECT_EQ(19.0f, rc.bottom);
    EXPECT_FALSE(rc.IsValid());
    rc.FromPosSize(10, 20, 0, 0);
    EXPECT_TRUE(rc.IsValid());

    Rgba col;
    col.SetAll(0x7F);
    u8 bytes[4];
    memcpy(bytes, &col, 4);
    EXPECT_EQ(0x7F, bytes[3]);
}
