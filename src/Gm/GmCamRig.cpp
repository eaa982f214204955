// The game camera's rig and its smoothers.
#include <math.h>

#include "Base/Rtl/Random.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapIter.h"
#include "Gm/GmCamRig.h"

namespace {

const float kPi = 3.14159265f;
// Infinity stands for "not set yet" in yaws and smoothed points, which are tested with isfinite,
// and for "long ago" in timers.
const float kInf = INFINITY;

// NaN fails both comparisons, so the k != k test turns it into 0 and a bad blend factor leaves the
// value where it was.
float Clamp01(float k) { return k > 1 ? 1 : (k < 0 || k != k ? 0 : k); }

// One turn added or subtracted is enough up to 3 pi; beyond that fmodf first brings the angle
// within one turn. So 10 becomes 3.717 and then -2.566.
float Normalize(float a) {
    if (a > 9.424778f || a < -9.424778f) a = fmodf(a, 2 * kPi);
    if (a > kPi) a -= 2 * kPi;
    else if (a < -kPi) a += 2 * kPi;
    return a;
}

Vec3 Lerp(const Vec3& a, const Vec3& b, float k) {
    return Vec3{a.x + k * (b.x - a.x), a.y + k * (b.y - a.y), a.z + k * (b.z - a.z)};
}

}  // namespace

float CamWrap(float a) { return Normalize(a); }

// Moving one end by a full turn makes the blend take the short way round. From 3 to -3, b becomes
// 3.283, and half a step gives 3.142. The result may therefore lie a little outside -pi..pi; the
// next call wraps it again.
float CamApproachAngle(float a, float b, float rate, float dt) {
    a = Normalize(a);
    b = Normalize(b);
    if (b - a > kPi) a += 2 * kPi;
    else if (a - b > kPi) b += 2 * kPi;
    return a + (b - a) * Clamp01(rate * dt);
}

// The factor stops at 1, so a long frame lands on b and does not overshoot.
float CamApproachValue(float a, float b, float rate, float dt) { return a + (b - a) * Clamp01(rate * dt); }

void CamSmoothValue::Approach(float dt) { current += Clamp01(10 * dt) * (target - current); }

void CamSmoothPoint::Unset() { current = last = Vec3{kInf, kInf, kInf}; }
bool CamSmoothPoint::IsSet() const { return isfinite(current.x) != 0; }

// The jump is measured between successive targets, not from the smoothed point: with snap set, a
// target that moves 500 units or more in one call is taken at once. An unset point gives a jump
// that is not finite and snaps the same way.
void CamSmoothPoint::Linear(float dt, float maxSpeed, float rate, const Vec3& t, bool snap) {
    float dx = t.x - last.x, dy = t.y - last.y, dz = t.z - last.z;
    float jump = dx * dx + dy * dy + dz * dz;
    if (snap && (jump >= 250000 || !isfinite(jump))) {
        current = last = t;
        return;
    }
    last = t;
    Vec3 candidate = Lerp(current, t, Clamp01(dt * rate));
    // The speed cap compares squared lengths, so the root is needed only when the cap applies. An
    // infinite maxSpeed with a positive dt accepts the whole blend.
    float step = dt * maxSpeed;
    Vec3 d{candidate.x - current.x, candidate.y - current.y, candidate.z - current.z};
    float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
    if (step * step >= len2) {
        current = candidate;
        return;
    }
    float inv = len2;
    MathFastInvSqrt(&inv);
    // d times inv has length 1, so the point moves exactly step along the blend's direction.
    current = Vec3{current.x + d.x * inv * step, current.y + d.y * inv * step, current.z + d.z * inv * step};
}

// Blends radius, yaw and pitch around c separately, so the point swings round the centre and does
// not cut the corner. Halfway from (10, 0) to (0, 10) the radius stays 10, where a straight blend
// would pass at 7.07.
void CamSmoothPoint::Spherical(float dt, const Vec3& c, const Vec3& t) {
    float dx = t.x - last.x, dy = t.y - last.y, dz = t.z - last.z;
    float jump = dx * dx + dy * dy + dz * dz;
    if (jump >= 250000 || !isfinite(jump)) {
        current = last = t;
        return;
    }
    last = t;
    struct Polar {
        float r, yaw, pitch;
    };
    auto polar = [&](const Vec3& p) {
        Vec3 d{p.x - c.x, p.y - c.y, p.z - c.z};
        float r = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
        // A point on the centre has no direction and gets pitch 0. The clamp below keeps rounding
        // from handing asinf a value past 1, which would give NaN.
        float s = r > 0 ? d.z / r : 0;
        return Polar{r, atan2f(d.y, d.x), asinf(s > 1 ? 1 : (s < -1 ? -1 : s))};
    };
    Polar a = polar(current), b = polar(t);
    if (b.yaw - a.yaw > kPi) b.yaw -= 2 * kPi;
    else if (a.yaw - b.yaw > kPi) b.yaw += 2 * kPi;
    const float k = Clamp01(10 * dt);
    const float r = a.r + k * (b.r - a.r), yaw = a.yaw + k * (b.yaw - a.yaw), pitch = a.pitch + k * (b.pitch - a.pitch);
    current = Vec3{c.x + r * cosf(pitch) * cosf(yaw), c.y + r * cosf(pitch) * sinf(yaw), c.z + r * sinf(pitch)};
}

// Three steps fill p0, p1 and p2, so the curve has all its points before the first Value. The
// amplitude must be set first because Step scales each new point by it.
void CamShakeNoise::Init(float a, float p) {
    Clear();
    amplitude = a;
    period = p;
    Step();
    Step();
    Step();
}

void CamShakeNoise::Step() {
    p0 = p1;
    p1 = p2;
    p2 = Vec3{(RandomFloat() - 0.5f) * amplitude, (RandomFloat() - 0.5f) * amplitude,
              (RandomFloat() - 0.5f) * amplitude};
}

// The phase runs from 0 to 1 between p1 and p2, and each whole period passed shifts the points by
// one. A period that is zero, negative or NaN leaves the noise standing still.
void CamShakeNoise::Advance(float dt) {
    if (!(period > 0)) return;
    phase += dt / period;
    if (!(phase >= 1)) return;
    // A long hitch passes many periods at once: three steps draw every point anew, and the
    // phase keeps its fraction (one by one, a phase past 2^24 would never fall below 1).
    for (float passed = 1; passed <= phase && passed <= 3; passed++) Step();
    // For example, phase 0.8 plus 2.5 periods gives 3.3: three steps are taken and 0.3 remains. An
    // infinite phase would make fmodf return NaN, so it restarts at 0.
    phase = isfinite(phase) ? fmodf(phase, 1) : 0;
}

// A cubic whose weights add up to 1. At phase 0 it gives p1 and at phase 1 it gives p2, which Step
// then makes the new p1, so the value does not jump between periods. At 0.5 the weights are
// -0.094, 0.688 and 0.406.
Vec3 CamShakeNoise::Value() const {
    const float t = phase, t2 = t * t, t3 = t2 * t;
    const float w0 = 0.75f * t2 - 0.25f * t3 - 0.5f * t, w1 = 1 - 1.5f * t2 + 0.5f * t3,
                w2 = 0.5f * t + 0.75f * t2 - 0.25f * t3;
    return Vec3{w0 * p0.x + w1 * p1.x + w2 * p2.x, w0 * p0.y + w1 * p1.y + w2 * p2.y,
                w0 * p0.z + w1 * p1.z + w2 * p2.z};
}

namespace {

float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Scale(const Vec3& a, float k) { return Vec3{a.x * k, a.y * k, a.z * k}; }

// The point of segment a-b nearest to p.
Vec3 NearestOnSegment(const Vec3& a, const Vec3& b, const Vec3& p) {
    Vec3 ab = Sub(b, a);
    // A segment of zero length yields its end a instead of dividing by zero.
    float l2 = Dot(ab, ab), t = l2 > 0 ? Dot(Sub(p, a), ab) / l2 : 0;
    return Add(a, Scale(ab, t < 0 ? 0 : (t > 1 ? 1 : t)));
}

// The distance along dir (a unit vector) at which a sphere of radius r starting at s first
// touches triangle abc; false when it does not within the limit.
bool SweepTriangle(const Vec3& s, const Vec3& dir, float r, const Vec3& a, const Vec3& b, const Vec3& c, float limit,
                   float* out) {
    Vec3 e1 = Sub(b, a), e2 = Sub(c, a);
    Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    float len = sqrtf(Dot(n, n));
    // A triangle without area has no normal to sweep against.
    if (!(len > 0)) return false;
    n = Scale(n, 1 / len);
    const float k = Dot(n, a);
    // Only a sphere wholly on the triangle's front side counts.
    if (Dot(n, s) - k < r) return false;
    const float along = Dot(n, dir);
    if (along == 0) return false;
    // q0 is the point of the sphere closest to the plane, so t is the travel until the sphere
    // touches the plane. Moving away makes t negative, which is refused below.
    const Vec3 q0 = Sub(s, Scale(n, r));
    const float t = -(Dot(n, q0) - k) / along;
    if (!(t >= 0 && t <= limit)) return false;
    const Vec3 q = Add(q0, Scale(dir, t));
    // Barycentric coordinates of the plane point.
    const Vec3 w = Sub(q, a);
    const float d11 = Dot(e1, e1), d12 = Dot(e1, e2), d22 = Dot(e2, e2), dw1 = Dot(w, e1), dw2 = Dot(w, e2);
    const float den = d11 * d22 - d12 * d12;
    if (den != 0) {
        // u and v are the weights of b and c. If neither is negative and their sum is at most 1,
        // the contact lies inside the triangle and t is the answer.
        const float u = (d22 * dw1 - d12 * dw2) / den, v = (d11 * dw2 - d12 * dw1) / den;
        if (u >= 0 && v >= 0 && u + v <= 1) {
            *out = t;
            return true;
        }
    }
    // Outside: the edge point nearest the plane point, met by the sphere moving along dir
    // (a ray from the point back along -dir against the sphere at s).
    Vec3 best = NearestOnSegment(a, b, q);
    float bestD = Dot(Sub(best, q), Sub(best, q));
    for (const Vec3& e : {NearestOnSegment(b, c, q), NearestOnSegment(c, a, q)}) {
        float d = Dot(Sub(e, q), Sub(e, q));
        if (d < bestD) best = e, bestD = d;
    }
    const Vec3 m = Sub(best, s);
    // bq is the travel to the closest approach and the root of disc the distance from there back
    // to first contact. With r = 5 and the edge point 10 ahead and 3 aside, disc is 16 and th is
    // 10 - 4 = 6.
    const float bq = Dot(m, dir), cq = Dot(m, m) - r * r, disc = bq * bq - cq;
    if (disc < 0) return false;
    const float th = bq - sqrtf(disc);
    if (!(th >= 0 && th < limit)) return false;
    *out = th;
    return true;
}

}  // namespace

// Smaller z is higher here. A sphere dropped from 10000 above p stops at the first terrain it
// touches, so the result is p or a point straight above it. Off the map, or with nothing touched,
// p comes back unchanged.
Vec3 CamRig::TerrainClearance(const Vec3& p, float r) {
    float rect[4];
    MapGetRect(rect);
    if (!(p.x >= rect[0] && p.x < rect[2] && p.y >= rect[1] && p.y < rect[3])) return p;
    u32 vr[4];
    MapGetTerrainVertexRect(vr);
    if (vr[2] < 2 || vr[3] < 2) return p;
    const u32 cellsX = vr[2] - 1, cellsY = vr[3] - 1;
    // Negative values must become 0 before the conversion to unsigned.
    auto clampCount = [](float v, u32 n) { return v < 0 ? 0u : (v > (float)n ? n : (u32)v); };
    // The cell ranges exclude their end. With the map edge at 0, p.x = 200 and r = 50, columns 1
    // and 2 are tested. Rows count from the rectangle's upper y edge towards smaller y.
    const u32 c0 = clampCount(floorf((p.x - rect[0] - r) / 96), cellsX);
    const u32 c1 = clampCount(ceilf((p.x - rect[0] + r) / 96), cellsX);
    const u32 r0 = clampCount(floorf((rect[3] - p.y - r) / 96), cellsY);
    const u32 r1 = clampCount(ceilf((rect[3] - p.y + r) / 96), cellsY);
    if (c0 >= c1 || r0 >= r1) return p;
    // The corner heights of the cells in range: (c1 - c0 + 1) x (r1 - r0 + 1) vertices.
    const u32 w = c1 - c0 + 1, h = r1 - r0 + 1;
    float heights[8][8];
    // A radius that spans more cells than the fixed buffer holds gets no clearance.
    if (w > 8 || h > 8) return p;
    const u32 hr[4] = {c0, r0, c1 + 1, r1 + 1};
    TrnHeightCursor cursor;
    MapIterTerrainHeights(&cursor, hr);
    // The cursor is advanced once per vertex, row by row, so this loop order must match the
    // rectangle given to it.
    for (u32 j = 0; j < h; j++)
        for (u32 i = 0; i < w; i++, cursor.Next()) heights[j][i] = cursor.Value();
    const Vec3 s{p.x, p.y, p.z - 10000}, dir{0, 0, 1};
    float best = 10000;
    bool hit = false;
    for (u32 row = r0; row < r1; row++)
        for (u32 col = c0; col < c1; col++) {
            const u32 i = col - c0, j = row - r0;
            const float x = rect[0] + 96.0f * (float)col, y = rect[3] - 96.0f * (float)row;
            const Vec3 a{x, y, heights[j][i]}, b{x + 96, y, heights[j][i + 1]};
            const Vec3 c{x, y - 96, heights[j + 1][i]}, d{x + 96, y - 96, heights[j + 1][i + 1]};
            float t;
            // Both triangles of a cell are wound so that their normals point to negative z,
            // towards the falling sphere; SweepTriangle ignores the other side.
            if (SweepTriangle(s, dir, r, a, b, c, 10000, &t) && t < best) best = t, hit = true;
            if (SweepTriangle(s, dir, r, c, b, d, 10000, &t) && t < best) best = t, hit = true;
        }
    return hit ? Vec3{s.x, s.y, s.z + best} : p;
}

CamRig::CamRig() {
    yaw = savedYaw = yawTarget = kInf;
    timerKeyTurn = timerMouse = timerClickTarget = timerCommandTarget = timerZoom = kInf;
    profile.InitGrow21();
    Reset(1.3089969f);
}

// Forgets the current yaw and the smoothed points but keeps yawTarget, so the next Update starts
// at its goals without gliding there from the old place.
void CamRig::Reset(float defaultFov) {
    yaw = savedYaw = kInf;
    rate = 6.0f;
    timerReset = 0;
    heightOffsetTarget = 0;
    flags &= ~CAM_FREE_LOOK;
    fov.current = fov.target = defaultFov;
    eye.Unset();
    reverseEye.Unset();
    target.Unset();
}

// The exponent makes pitch change fastest near curveNear. With 1023 between near and far, a
// distance 31 past near is 3 percent of the way but gives t = 0.23. Distances outside the range
// get the end pitches.
float CamRig::PitchCurve(float d) const {
    const float a = 1;
    float base = d + 1 - curveNear;
    float b = base > 0 ? powf(base, 0.35f) : 0, c = powf(curveFar + 1 - curveNear, 0.35f);
    float t = b <= a ? 0 : (b >= c ? 1 : (b - a) / (c - a));
    return pitchNear + t * (pitchFar - pitchNear);
}

// Shifts yaw by a turn so that it lies within half a turn of its target: yaw 3 with target -3
// becomes -3.283. A yaw not yet set is left alone.
void CamRig::Unwrap() {
    if (isfinite(yaw) && fabsf(yaw - yawTarget) > kPi) yaw += yawTarget > yaw ? 2 * kPi : -2 * kPi;
}

void CamRig::AddYaw(float delta, bool immediate) { SetYaw(yawTarget + delta, immediate); }

// Corrects by one turn only, so y is expected within three half turns of zero. While CAM_SAVED is
// set, the saved yaw follows each change.
void CamRig::SetYaw(float y, bool immediate) {
    yawTarget = y;
    if (yawTarget > kPi) yawTarget -= 2 * kPi;
    else if (yawTarget < -kPi) yawTarget += 2 * kPi;
    if (flags & CAM_SAVED) savedYaw = yawTarget;
    if (immediate) yaw = yawTarget;
    else Unwrap();
}

void CamRig::SetYawFromVector(Vec2 v) {
    yawTarget = atan2f(v.y, v.x);
    if (flags & CAM_SAVED) savedYaw = yawTarget;
    Unwrap();
}

void CamRig::AddPitch(float delta, bool immediate) {
    // Mode 1 keeps Update from overwriting this pitch with the distance curve until SetPitchCurve
    // sets mode 0 again. The limits are 54 degrees either way.
    pitchMode = 1;
    pitchTarget += delta;
    if (pitchTarget > 0.9424779f) pitchTarget = 0.9424779f;
    if (pitchTarget < -0.9424779f) pitchTarget = -0.9424779f;
    if (immediate) pitch = pitchTarget;
}

void CamRig::AddDistance(float delta, bool immediate) {
    distanceTarget += delta;
    if (distanceTarget < distanceMin) distanceTarget = distanceMin;
    if (distanceTarget > distanceMax) distanceTarget = distanceMax;
    // Stored after clamping, so RestoreSaved brings back a distance that was within the limits.
    if (flags & CAM_SAVED) savedDistance = distanceTarget;
    if (immediate) distance = distanceTarget;
}

void CamRig::SetPitchCurve(float nearPitch, float farPitch, float nearDistance, float farDistance) {
    pitchNear = nearPitch;
    pitchFar = farPitch;
    curveNear = nearDistance;
    curveFar = farDistance;
    pitchMode = 0;
}

void CamRig::RestoreSaved() {
    distanceTarget = savedDistance;
    flags |= CAM_SAVED;
    yawTarget = savedYaw;
    Unwrap();
}

// Clearing CAM_SAVED leaves the saved yaw and distance untouched by later changes, until
// RestoreSaved returns to them. The distance is clamped by the next Update.
void CamRig::SetYawAndDistance(float y, float d) {
    distanceTarget = d;
    flags &= ~CAM_SAVED;
    yawTarget = y;
    Unwrap();
}

// Bit 4 turns the camera and wins over bit 2, which zooms.
void CamRig::OnMouseMove(u32 input, float dx, float dy, float sensitivity) {
    if (input & 4) {
        if (dx != 0) AddYaw(sensitivity * dx * -0.0013962634f, true);
        if (dy != 0) AddPitch(sensitivity * dy * -0.0013962634f, true);
    } else if ((input & 2) && dy != 0) {
        float factor = 1;
        if (dy > 0) {
            // Zooming in slows down close to the target: full speed from 400 outwards, half at
            // 212.5 and a fifth from 100 inwards. Zooming out keeps full speed.
            factor = (distanceTarget - 25) * 0.0026666666f;
            factor = factor < 0.2f ? 0.2f : (factor > 1 ? 1 : factor);
        }
        AddDistance(factor * dy * -750, true);
        timerZoom = 0;
    }
}

void CamRig::OnWheel(i32 notches) {
    if (!notches) return;
    AddDistance((float)-notches * 93.75f, true);
    timerZoom = 0;
}

// Slopes are z per horizontal distance from the target, negative when the eye is higher. The
// ground profile is followed from the target towards the eye, and s is lowered until the line
// clears the ground within reach d.
float CamRig::TerrainSlope(Vec2 v, float s, float d, const Vec3& t) {
    if (d == 0) return s;
    // Front and back calls share this buffer, so points of the previous call must go first.
    profile.count = 0;
    if (!MapIsLoaded()) return s;
    Vec2 from{t.x, t.y}, to{t.x - d * v.x, t.y - d * v.y};
    MapIntersectTerrainLine(&from, &to, &profile);
    // Without a profile (no map, or a map that answered less than a segment) the slope is
    // left as it is.
    if (profile.count < 2) return s;
    struct HZ {
        float h, z;
    };
    auto at = [&](u32 i) {
        const Vec3& p = profile.data[i];
        float h = sqrtf((p.x - t.x) * (p.x - t.x) + (p.y - t.y) * (p.y - t.y));
        // The ground is treated as higher by a margin growing from 0 at the target to 40 at
        // distance d.
        return HZ{h, p.z - 40 * h / d - t.z};
    };
    u32 stop = 0;
    for (u32 i = 1; i < profile.count; i++) {
        HZ p = at(i);
        float w = s * p.h < p.z ? s * p.h : p.z;
        // The first point beyond reach d ends the walk; the segment leading to it is handled after
        // the loop. Stop stays 0 if the profile ends earlier.
        if (w * w + p.h * p.h >= d * d) {
            stop = i;
            break;
        }
        // Points closer than 25 are skipped, since a small bump there would tilt the line steeply.
        if (p.h >= 25 && p.z / p.h <= s) s = p.z / p.h;
    }
    if (!stop) return s;
    HZ prev = at(stop - 1), cur = at(stop);
    while (cur.h == prev.h && stop + 1 < profile.count) cur = at(++stop);
    if (!(cur.h > prev.h)) return s;  // a profile that does not move outward gives no crossing
    if (cur.z < s * cur.h) {
        float m = (cur.z - prev.z) / (cur.h - prev.h);
        float c = cur.z - m * cur.h;
        // Here the ground segment z = m * h + c meets the line of slope s.
        float hx = m == s ? cur.h : c / (s - m);
        if (hx * hx + (s * hx) * (s * hx) < d * d) {
            // Solves for where the segment leaves the circle of radius d. With m = -1, c = 10 and
            // d = 50, disc is 19600 and h is 40, so a slope of -0.5 becomes -30 / 40 = -0.75.
            float disc = (2 * m * c) * (2 * m * c) - 4 * (m * m + 1) * (c * c - d * d);
            float h = (sqrtf(disc > 0 ? disc : 0) - 2 * m * c) / (2 * (m * m + 1));
            if (h > 0) s = (m * h + c) / h;
        }
    }
    return s;
}

float CamRig::TerrainPitch(Vec2 v, float p, float d, const Vec3& t) {
    if ((v.x == 0 && v.y == 0) || (flags & CAM_NO_TERRAIN)) return p;
    float s = -tanf(p);
    float s2 = TerrainSlope(v, s, d, t);
    // An unchanged slope returns p itself, free of the rounding of tanf and atanf.
    return s2 == s ? p : -atanf(s2);
}

void CamRig::Update(float dt, float rateIn, const Vec3& t, Vec2 facing, float fieldOfView) {
    // The target yaw comes first, as the two lines below copy it.
    if (!isfinite(yawTarget)) yawTarget = atan2f(facing.y, facing.x);
    if (!isfinite(yaw)) yaw = yawTarget;
    if (!isfinite(savedYaw)) savedYaw = yawTarget;
    // A rate of 6 eases back from whatever rate was last used; any other rate applies at once.
    if (rateIn == 6.0f) rateIn = rate + Clamp01(dt) * (6.0f - rate);
    rate = rateIn;

    if (distanceTarget < distanceMin) distanceTarget = distanceMin;
    if (distanceTarget > distanceMax) distanceTarget = distanceMax;
    // Uses the clamped distance, so this must follow the two limits above.
    if (pitchMode == 0) pitchTarget = PitchCurve(distanceTarget);
    yaw = CamApproachAngle(yaw, yawTarget, rate, dt);
    pitch = CamApproachAngle(pitch, pitchTarget, rate, dt);
    distance = CamApproachValue(distance, distanceTarget, rate, dt);
    heightOffset = CamApproachValue(heightOffset, heightOffsetTarget, rate, dt);
    if (pitchMode == 1 && pitch < 0) {
        // This is the sine of the downward angle. The distance is cut so the eye drops at most 60
        // below the target, unless distanceMin is larger: 30 degrees down allows 120.
        float below = cosf(pitch + kPi / 2);
        float d = 60 / (below > 0.001f ? below : 0.001f);
        d = d < distance ? d : distance;
        distance = d > distanceMin ? d : distanceMin;
    }

    Vec3 tt{t.x, t.y, t.z + heightOffset};
    if (tt.z > -20) tt.z = -20;
    Vec2 front{cosf(yaw), sinf(yaw)};
    float pf = pitch, pb = pitch;
    if (!(flags & (CAM_GROUND_CLAMP | CAM_NO_TERRAIN))) {
        pf = TerrainPitch(front, pitch, distance, tt);
        pb = TerrainPitch(Vec2{-front.x, -front.y}, pitch, distance, tt);
    }
    float d = distance;
    Vec3 e{tt.x - d * cosf(pf) * front.x, tt.y - d * cosf(pf) * front.y, tt.z - d * sinf(pf)};
    Vec3 r{tt.x + d * cosf(pb) * front.x, tt.y + d * cosf(pb) * front.y, tt.z - d * sinf(pb)};
    if ((flags & CAM_GROUND_CLAMP) && !(flags & CAM_NO_TERRAIN) && MapIsLoaded()) {
        for (Vec3* p : {&e, &r}) {
            MapPoint at{p->x, p->y, 0, nullptr};
            float altitude = MapGetAltitude(&at, 0);
            if (p->z > altitude - 100) p->z = altitude - 100;
        }
    }
    float lift = 0;
    // Eye, reverse eye and target all rise by the larger lift needed, which keeps the view
    // directions. With e.z = -5 and r.z = 10 the lifts are -15 and -30, and -30 is used.
    if (e.z > -20) lift = -20 - e.z;
    if (r.z > -20 && -20 - r.z <= lift) lift = -20 - r.z;
    if (lift != 0) {
        e.z += lift;
        r.z += lift;
        tt.z += lift;
    }
    if (!(flags & CAM_NO_PULL_IN) && distance > 55 && MapIsLoaded()) {
        float from[3] = {tt.x, tt.y, tt.z}, to[3] = {e.x, e.y, e.z};
        MapLineQuery q{4, 1};
        // The eye is pulled in to the hit first; clearance then raises it from that new place. The
        // reverse eye gets neither.
        if (MapIntersectLine(from, to, &q)) e = Lerp(tt, e, q.hitFraction);
        e = TerrainClearance(e, 50);
    }
    // Smoothing comes after all corrections, so a sudden pull-in or lift is softened too.
    eye.Linear(dt, kInf, 10, e, true);
    reverseEye.Linear(dt, kInf, 10, r, true);
    target.Linear(dt, kInf, 10, tt, true);
    fov.target = fieldOfView;
    fov.Approach(dt);
    // The timers count time since their event. Adding dt to infinity leaves it infinite, so an
    // event that has not happened stays long ago.
    timerKeyTurn += dt;
    timerMouse += dt;
    timerClickTarget += dt;
    timerCommandTarget += dt;
    timerReset += dt;
    timerZoom += dt;
}
