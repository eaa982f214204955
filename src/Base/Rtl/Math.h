// Math helpers: range-checked float-to-integer conversions built on the float format,
// table-driven approximations, bit scans, normalisation and 2-D/3-D geometry tests.
#pragma once
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"

// Conversions; an input outside the range is a broken invariant ("Math").
int MathRoundToInt(float x);  // -2097151 .. 2097151, ties to even
int MathCeilToInt(float x);
int MathFloorToInt(float x);
float MathRoundF(float x);
float MathCeilF(float x);
float MathFloorF(float x);
u32 MathRoundToUInt(float x);  // -0.5 .. 4194303
u32 MathCeilToUInt(float x);   // -0.5 .. 4194303
u32 MathFloorToUInt(float x);  // 0 .. 4194303

u32 MathHighBit(u32 v);  // 0 for 0 and 1
u32 MathLowBit(u32 v);   // 31 for 0

// Approximations in place, relative error below 1 percent for positive normal inputs.
void MathFastRecip(float* value);
void MathFastInvSqrt(float* value);
void MathFastSqrt(float* value);

// Unit vectors; a zero vector gives the zero vector (in place: answers 0, unchanged).
void MathNormalize2(Vec2* out, const Vec2& v);
void MathNormalize3(Vec3* out, const Vec3& v);
u32 MathNormalize2InPlace(Vec2* v);
u32 MathNormalize3InPlace(Vec3* v);

struct MathPlane {
    float nx, ny, nz, d;
};

struct MathCircle {
    float x, y, radius;
};

// Plane through a, b, c: unit normal of (a - b) x (c - b), d = -(n . a).
void MathPlaneFromPoints(MathPlane* out, const Vec3& a, const Vec3& b, const Vec3& c);
void MathClosestPointOnSegment(Vec3* out, const Vec3& p, const Vec3& a, const Vec3& b);
float MathDistSqPointSegment2(const Vec2& p, const Vec2& a, const Vec2& b);
float MathDistSqPointSegment2T(const Vec2& p, const Vec2& a, const Vec2& b, float* t);
// 0 for parallel lines; else 1 with p + t dp = q + u dq.
u32 MathLineIntersect2(const Vec2& p, const Vec2& dp, const Vec2& q, const Vec2& dq, float* t,
                       float* u);
// 1 when the segments p + t d and q + u e cross for t and u in [0, 1].
u32 MathSegmentCross2(const Vec2& p, const Vec2& d, const Vec2& q, const Vec2& e);
// Line p + t d against the circle: 0 when d is zero or the line misses; else t1 <= t2 and
// 1 when the segment t in [0, 1] meets the circle or lies inside it.
u32 MathSegmentCircleHit2(const MathCircle& circle, const Vec2& p, const Vec2& d, float* t1,
                          float* t2);
// The form for a circle kept as {x, y, radius} in a Vec3: 1 whenever the line meets it.
u32 MathSegmentCircleHit2(const Vec3& circle, const Vec2& p, const Vec2& d, float* t1, float* t2);
