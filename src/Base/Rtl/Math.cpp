// Math helpers.
#include "Base/Rtl/Math.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "Base/Rtl/EdError.h"

// ---------------------------------------------------------------------------------------
// Approximation tables, built at compile time.

namespace {

// Newton's iteration, written out because the tables need a constant expression. It starts at or
// above the root and comes down onto it.
constexpr double MathTableSqrt(double x) {
    double y = x > 1.0 ? x : 1.0;
    for (int i = 0; i < 64; ++i) y = 0.5 * (y + x / y);
    return y;
}

}  // namespace

// recip is indexed by the top eight mantissa bits, invSqrt and sqrt by the lowest exponent bit and
// the top seven mantissa bits, since a root depends on whether the exponent is odd or even.
struct MathTables {
    u32 recip[256];
    u32 invSqrt[256];
    u32 sqrt[256];
};

namespace {

constexpr MathTables MathBuildTables() {
    MathTables t{};
    for (u32 i = 0; i < 256; ++i) {
        // Mantissa field of the float nearest 1 / (1 + (i + 0.5) / 256) = 512 / (513 + 2i),
        // a value in [0.5, 1): the float is (2^23 + m) * 2^-24 with m rounded exactly.
        u64 d = 513 + 2 * i;
        // Adding half the divisor makes the division round. For i = 0, d is 513 and q is 16744512;
        // without the implicit leading 2^23 the entry is 8355904.
        u64 q = ((u64(1) << 34) + d) / (2 * d);  // round(2^33 / d), no ties (d is odd)
        t.recip[i] = u32(q - (u64(1) << 23));
    }
    for (u32 j = 0; j < 256; ++j) {
        // Upper end of the interval that j selects within [0.5, 2).
        double scale = (j >> 7) ? 1.0 : 0.5;
        double x = scale * (1.0 + double((j & 127) + 1) / 128.0);
        double r = MathTableSqrt(x);
        t.invSqrt[j] = std::bit_cast<u32>(float(1.0 / r)) - 0x3F000000u;
        t.sqrt[j] = std::bit_cast<u32>(float(r)) - 0x3F000000u;
    }
    return t;
}

constexpr MathTables s_tables = MathBuildTables();

u32 MathBits(float f) {
    u32 b;
    memcpy(&b, &f, sizeof b);
    return b;
}

float MathFromBits(u32 b) {
    float f;
    memcpy(&f, &b, sizeof f);
    return f;
}

// ---------------------------------------------------------------------------------------
// Conversions.

// Nearest integer of |x| < 2^21 in round-to-nearest-even: adding 1.75 * 2^23 leaves the
// integer in the low 22 bits of the sum, offset by 2^21.
int MathRoundBits(float x) {
    // volatile makes the sum a stored 32-bit float, so no extra precision survives the rounding.
    // For 2.5 the sum is a tie that goes to 14680066, whose low 22 bits are 0x200002, giving 2.
    volatile float sum = x + 14680064.0f;
    return int(MathBits(sum) & 0x3FFFFF) - 0x200000;
}

// Nearest unsigned integer below 2^22: adding 1.5 * 2^23 leaves it in the low 22 bits.
u32 MathRoundBitsU(float x) {
    volatile float sum = x + 12582912.0f;
    return MathBits(sum) & 0x3FFFFF;
}

// The comparisons are negated so that a NaN, which compares false, fails too.
void MathCheckSigned(float x, int minLine, int maxLine) {
    if (!(x >= -2097151.0f)) EdAssertFail("x >= -2097151", "Math", minLine);
    if (!(x <= 2097151.0f)) EdAssertFail("x <= 2097151", "Math", maxLine);
}

}  // namespace

int MathRoundToInt(float x) {
    MathCheckSigned(x, ED_LINE(241), ED_LINE(242));
    return MathRoundBits(x);
}

// Rounds to nearest, then steps up when that landed below x: 2.3 rounds to 2 and becomes 3, while
// 2.7 is already 3. float(n) is exact in this range.
int MathCeilToInt(float x) {
    MathCheckSigned(x, ED_LINE(250), ED_LINE(251));
    int n = MathRoundBits(x);
    return float(n) < x ? n + 1 : n;
}

int MathFloorToInt(float x) {
    MathCheckSigned(x, ED_LINE(260), ED_LINE(261));
    int n = MathRoundBits(x);
    return float(n) > x ? n - 1 : n;
}

float MathRoundF(float x) {
    MathCheckSigned(x, ED_LINE(310), ED_LINE(311));
    return float(MathRoundBits(x));
}

float MathCeilF(float x) {
    MathCheckSigned(x, ED_LINE(221), ED_LINE(222));
    int n = MathRoundBits(x);
    return float(float(n) < x ? n + 1 : n);
}

float MathFloorF(float x) {
    MathCheckSigned(x, ED_LINE(231), ED_LINE(232));
    int n = MathRoundBits(x);
    return float(float(n) > x ? n - 1 : n);
}

// At -0.5 the sum is a tie that goes to the even 12582912, giving 0. At -0.6 it would drop to
// 12582911, and the low 22 bits would read 4194303.
u32 MathRoundToUInt(float x) {
    if (!(x >= -0.5f)) EdAssertFail("x >= -0.5", "Math", ED_LINE(270));
    if (!(x <= 4194303.0f)) EdAssertFail("x <= 4194303", "Math", ED_LINE(271));
    return MathRoundBitsU(x);
}

u32 MathCeilToUInt(float x) {
    if (!(x >= -0.5f)) EdAssertFail("x >= -0.5", "Math", ED_LINE(279));
    if (!(x <= 4194303.0f)) EdAssertFail("x <= 4194303", "Math", ED_LINE(280));
    u32 n = MathRoundBitsU(x);
    return float(n) < x ? n + 1 : n;
}

// The limit is 0 here because a negative floor has no unsigned form. With x at least 0, n = 0 is
// not above x, so n - 1 cannot wrap.
u32 MathFloorToUInt(float x) {
    if (!(x >= 0.0f)) EdAssertFail("x >= 0", "Math", ED_LINE(289));
    if (!(x <= 4194303.0f)) EdAssertFail("x <= 4194303", "Math", ED_LINE(290));
    u32 n = MathRoundBitsU(x);
    return float(n) > x ? n - 1 : n;
}

// ---------------------------------------------------------------------------------------
// Bit scans.

u32 MathHighBit(u32 v) { return v ? 31 - u32(__builtin_clz(v)) : 0; }

// __builtin_ctz is undefined for 0, hence the test; 0 and 0x80000000 both answer 31.
u32 MathLowBit(u32 v) { return v ? u32(__builtin_ctz(v)) : 31; }

// ---------------------------------------------------------------------------------------
// Approximations.

void MathFastRecip(float* value) {
    // Subtracting the sign and exponent bits negates the exponent and keeps the sign; the table
    // supplies the mantissa. For 4.0 the index is 0 and the result about 0.2495.
    u32 b = MathBits(*value);
    u32 i = (b & 0x7FFFFF) >> 15;
    *value = MathFromBits(s_tables.recip[i] - ((b & 0xFF800000u) + 0x817FFFFFu));
}

void MathFastInvSqrt(float* value) {
    // The shift by 24 halves the exponent; the bit it loses is the top bit of j, so the table
    // makes up for it. For 4.0, b >> 24 is 0x40 and j is 0x80, giving about 0.498.
    u32 b = MathBits(*value);
    u32 j = (b >> 16) & 0xFF;
    *value = MathFromBits(s_tables.invSqrt[j] - ((b >> 24) << 23) + 0x5E800000u);
}

void MathFastSqrt(float* value) {
    u32 b = MathBits(*value);
    u32 j = (b >> 16) & 0xFF;
    *value = MathFromBits(s_tables.sqrt[j] + (((b >> 24) + 0x3F) << 23));
}

// ---------------------------------------------------------------------------------------
// Normalisation.

void MathNormalize2(Vec2* out, const Vec2& v) {
    if (MathBits(v.x) == 0 && MathBits(v.y) == 0) {
        *out = Vec2{0.0f, 0.0f};
        return;
    }
    // long double keeps the squares in range; 1e30 squared would overflow a float. Both quotients
    // are computed before *out is written, so out may be v itself, as the in-place form needs.
    long double len = sqrtl((long double)v.x * v.x + (long double)v.y * v.y);
    *out = Vec2{float(v.x / len), float(v.y / len)};
}

void MathNormalize3(Vec3* out, const Vec3& v) {
    if (MathBits(v.x) == 0 && MathBits(v.y) == 0 && MathBits(v.z) == 0) {
        *out = Vec3{0.0f, 0.0f, 0.0f};
        return;
    }
    long double len =
        sqrtl((long double)v.x * v.x + (long double)v.y * v.y + (long double)v.z * v.z);
    *out = Vec3{float(v.x / len), float(v.y / len), float(v.z / len)};
}

u32 MathNormalize2InPlace(Vec2* v) {
    if (MathBits(v->x) == 0 && MathBits(v->y) == 0) return 0;
    MathNormalize2(v, *v);
    return 1;
}

u32 MathNormalize3InPlace(Vec3* v) {
    if (MathBits(v->x) == 0 && MathBits(v->y) == 0 && MathBits(v->z) == 0) return 0;
    MathNormalize3(v, *v);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Geometry.

void MathPlaneFromPoints(MathPlane* out, const Vec3& a, const Vec3& b, const Vec3& c) {
    // Swapping a and c reverses the normal. a = (1, 0, 5), b = (0, 0, 5), c = (0, 1, 5) give the
    // normal (0, 0, 1) and d = -5.
    Vec3 n = a.Sub(b).Cross(c.Sub(b));
    MathNormalize3(&n, n);
    out->nx = n.x;
    out->ny = n.y;
    out->nz = n.z;
    out->d = -n.Dot(a);
}

void MathClosestPointOnSegment(Vec3* out, const Vec3& p, const Vec3& a, const Vec3& b) {
    Vec3 ab = b.Sub(a);
    // t is still scaled by the squared length, so both ends are settled before the division. When
    // a equals b, t is 0 and a is returned, so denom is not 0 there.
    float t = p.Sub(a).Dot(ab);
    if (t <= 0.0f) {
        *out = a;
        return;
    }
    float denom = ab.Dot(ab);
    if (t >= denom) {
        *out = b;
        return;
    }
    *out = a.Add(ab.MulScalar(t / denom));
}

namespace {

float MathDot2(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
float MathCross2(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }

}  // namespace

float MathDistSqPointSegment2T(const Vec2& p, const Vec2& a, const Vec2& b, float* tOut) {
    Vec2 ab = b.Sub(a);
    float denom = MathDot2(ab, ab);
    // A segment of zero length is its start point.
    float t = denom > 0.0f ? MathDot2(p.Sub(a), ab) / denom : 0.0f;
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    Vec2 diff = p.Sub(a.Add(ab.MulScalar(t)));
    if (tOut) *tOut = t;
    return MathDot2(diff, diff);
}

float MathDistSqPointSegment2(const Vec2& p, const Vec2& a, const Vec2& b) {
    return MathDistSqPointSegment2T(p, a, b, nullptr);
}

u32 MathLineIntersect2(const Vec2& p, const Vec2& dp, const Vec2& q, const Vec2& dq, float* t,
                       float* u) {
    float denom = MathCross2(dp, dq);
    if (denom == 0.0f) return 0;
    // Taking the cross product of both sides with dq removes u, and with dp removes t. The
    // parallel case above leaves *t and *u unwritten.
    Vec2 w = q.Sub(p);
    *t = MathCross2(w, dq) / denom;
    *u = MathCross2(w, dp) / denom;
    return 1;
}

u32 MathSegmentCross2(const Vec2& p, const Vec2& d, const Vec2& q, const Vec2& e) {
    float denom = MathCross2(d, e);
    if (denom == 0.0f) return 0;
    Vec2 w = q.Sub(p);
    // The numerators of t and u are compared with denom instead of divided by it, so a negative
    // denom reverses the inequalities. Touching ends count as crossing; overlapping segments on
    // one line give 0.
    float tn = MathCross2(w, e);
    float un = MathCross2(w, d);
    if (denom > 0.0f) return tn >= 0.0f && tn <= denom && un >= 0.0f && un <= denom;
    return tn <= 0.0f && tn >= denom && un <= 0.0f && un >= denom;
}

namespace {

// Solves |p + t d - centre| = radius; 0 when d is zero or the line misses.
u32 MathLineCircle(float cx, float cy, float radius, const Vec2& p, const Vec2& d,
                   float* t1, float* t2) {
    float a = MathDot2(d, d);
    if (a == 0.0f) return 0;
    Vec2 f = Vec2{p.x - cx, p.y - cy};
    // b carries the minus sign, so the roots are (b - s) and (b + s) over 2a. With centre (0, 0),
    // radius 1, p = (-2, 0) and d = (4, 0): a = 16, b = 16, c = 3, s = 8, so t is 0.25 and 0.75.
    float b = -2.0f * MathDot2(d, f);
    float c = MathDot2(f, f) - radius * radius;
    float disc = b * b - 4.0f * a * c;
    if (!(disc >= 0.0f)) return 0;
    float s = sqrtf(disc);
    *t1 = (b - s) / (2.0f * a);
    *t2 = (b + s) / (2.0f * a);
    return 1;
}

}  // namespace

u32 MathSegmentCircleHit2(const MathCircle& circle, const Vec2& p, const Vec2& d, float* t1,
                          float* t2) {
    if (!MathLineCircle(circle.x, circle.y, circle.radius, p, d, t1, t2)) return 0;
    // Tests that [t1, t2] overlaps [0, 1]; a segment wholly inside has t1 below 0 and t2 above 1.
    return *t1 <= 1.0f && *t2 >= 0.0f;
}

u32 MathSegmentCircleHit2(const Vec3& circle, const Vec2& p, const Vec2& d, float* t1,
                          float* t2) {
    // z is the radius. No segment limit is applied, so the argument's type decides whether a hit
    // beyond the segment's ends counts.
    return MathLineCircle(circle.x, circle.y, circle.z, p, d, t1, t2);
}
