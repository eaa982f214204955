// Small value types shared by every module: 2-D and 3-D float vectors, a float
// rectangle and a 4-byte colour.
#pragma once
#include "Base/Rtl/Types.h"

// Float vectors, a rectangle and a colour are plain aggregates with inline component arithmetic.
// The const methods build a new value, while the assigning ones write this object and return it by
// value, so a call chained onto that result changes a copy. Vec3::Normalize relies on the function
// declared here, which takes its number by pointer and replaces it. No type sets its members on
// construction.
void MathFastInvSqrt(float* value);

struct Vec2 {
    float x, y;

    Vec2 Add(const Vec2& b) const { return Vec2{x + b.x, y + b.y}; }
    Vec2 Sub(const Vec2& b) const { return Vec2{x - b.x, y - b.y}; }
    Vec2 MulScalar(float s) const { return Vec2{x * s, y * s}; }
    static Vec2 ScalarMul(float s, const Vec2& v) { return Vec2{s * v.x, s * v.y}; }

    // The assigning forms change this vector and answer a copy of the result.
    Vec2 AddAssign(const Vec2& b) {
        x += b.x;
        y += b.y;
        return *this;
    }
    Vec2 SubAssign(const Vec2& b) {
        x -= b.x;
        y -= b.y;
        return *this;
    }
    Vec2 MulAssign(const Vec2& b) {  // component-wise
        x *= b.x;
        y *= b.y;
        return *this;
    }
    // The factor is passed by value, so v.ScaleAssign(v.x) uses the old x for both components.
    Vec2 ScaleAssign(float s) {
        x *= s;
        y *= s;
        return *this;
    }
};

struct Vec3 {
    float x, y, z;

    void Set(float nx, float ny, float nz) {
        x = nx;
        y = ny;
        z = nz;
    }
    void SetAll(float v) { x = y = z = v; }
    Vec3 Add(const Vec3& b) const { return Vec3{x + b.x, y + b.y, z + b.z}; }
    Vec3 Sub(const Vec3& b) const { return Vec3{x - b.x, y - b.y, z - b.z}; }
    Vec3 MulScalar(float s) const { return Vec3{x * s, y * s, z * s}; }
    static Vec3 ScalarMul(float s, const Vec3& v) { return Vec3{s * v.x, s * v.y, s * v.z}; }

    Vec3 AddAssign(const Vec3& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    Vec3 SubAssign(const Vec3& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    Vec3 MulAssign(const Vec3& b) {  // component-wise
        x *= b.x;
        y *= b.y;
        z *= b.z;
        return *this;
    }
    Vec3 ScaleAssign(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }

    float Dot(const Vec3& b) const { return x * b.x + y * b.y + z * b.z; }
    // Operand order matters: (1,0,0) cross (0,1,0) gives (0,0,1), and swapping the two flips the
    // sign.
    Vec3 Cross(const Vec3& b) const {
        return Vec3{y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x};
    }
    // Scales to unit length with the fast reciprocal square root; no zero-length test.
    void Normalize() {
        // s goes in as the squared length and comes back as the reciprocal length: (3,4,0) gives
        // 25, then about 0.2, then about (0.6,0.8,0).
        float s = x * x + y * y + z * z;
        MathFastInvSqrt(&s);
        x *= s;
        y *= s;
        z *= s;
    }
};

struct FloatRect {
    float left, top, right, bottom;

    void FromPosSize(float px, float py, float width, float height) {
        left = px;
        top = py;
        right = px + width;
        bottom = py + height;
    }
    // Equal edges pass, so an empty rectangle is valid; a width of -5 at px 10 puts right at 5 and
    // fails, as does a NaN edge.
    bool IsValid() const { return left <= right && top <= bottom; }
};

struct Rgba {
    u8 r, g, b, a;

    void SetAll(u8 v) { r = g = b = a = v; }
};
