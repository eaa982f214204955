// The game camera's rig and its smoothers.
#include <math.h>

#include "Engine/Map/Map.h"
#include "Gm/GmCamRig.h"

namespace {

const float kPi = 3.14159265f;
const float kInf = INFINITY;

float Clamp01(float k) { return k > 1 ? 1 : (k < 0 || k != k ? 0 : k); }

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

float CamApproachAngle(float a, float b, float rate, float dt) {
    a = Normalize(a);
    b = Normalize(b);
    if (b - a > kPi) a += 2 * kPi;
    else if (a - b > kPi) b += 2 * kPi;
    return a + (b - a) * Clamp01(rate * dt);
}

float CamApproachValue(float a, float b, float rate, float dt) { return a + (b - a) * Clamp01(rate * dt); }

void CamSmoothValue::Approach(float dt) { current += Clamp01(10 * dt) * (target - current); }

void CamSmoothPoint::Unset() { current = last = Vec3{kInf, kInf, kInf}; }
bool CamSmoothPoint::IsSet() const { return isfinite(current.x) != 0; }

void CamSmoothPoint::Linear(float dt, float maxSpeed, float rate, const Vec3& t, bool snap) {
    float dx = t.x - last.x, dy = t.y - last.y, dz = t.z - last.z;
    float jump = dx * dx + dy * dy + dz * dz;
    if (snap && (jump >= 250000 || !isfinite(jump))) {
        current = last = t;
        return;
    }
    last = t;
    Vec3 candidate = Lerp(current, t, Clamp01(dt * rate));
    float step = dt * maxSpeed;
    Vec3 d{candidate.x - current.x, candidate.y - current.y, candidate.z - current.z};
    float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
    if (step * step >= len2) {
        current = candidate;
        return;
    }
    float inv = len2;
    MathFastInvSqrt(&inv);
    current = Vec3{current.x + d.x * inv * step, current.y + d.y * inv * step, current.z + d.z * inv * step};
}

CamRig::CamRig() {
    yaw = savedYaw = yawTarget = kInf;
    timerKeyTurn = timerMouse = timerClickTarget = timerCommandTarget = timerZoom = kInf;
    profile.InitGrow21();
    Reset(1.3089969f);
}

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

float CamRig::PitchCurve(float d) const {
    const float a = 1;
    float base = d + 1 - curveNear;
    float b = base > 0 ? powf(base, 0.35f) : 0, c = powf(curveFar + 1 - curveNear, 0.35f);
    float t = b <= a ? 0 : (b >= c ? 1 : (b - a) / (c - a));
    return pitchNear + t * (pitchFar - pitchNear);
}

void CamRig::Unwrap() {
    if (isfinite(yaw) && fabsf(yaw - yawTarget) > kPi) yaw += yawTarget > yaw ? 2 * kPi : -2 * kPi;
}

void CamRig::AddYaw(float delta, bool immediate) { SetYaw(yawTarget + delta, immediate); }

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

void CamRig::SetYawAndDistance(float y, float d) {
    distanceTarget = d;
    flags &= ~CAM_SAVED;
    yawTarget = y;
    Unwrap();
}

void CamRig::OnMouseMove(u32 input, float dx, float dy, float sensitivity) {
    if (input & 4) {
        if (dx != 0) AddYaw(sensitivity * dx * -0.0013962634f, true);
        if (dy != 0) AddPitch(sensitivity * dy * -0.0013962634f, true);
    } else if ((input & 2) && dy != 0) {
        float factor = 1;
        if (dy > 0) {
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

float CamRig::TerrainSlope(Vec2 v, float s, float d, const Vec3& t) {
    if (d == 0) return s;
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
        return HZ{h, p.z - 40 * h / d - t.z};
    };
    u32 stop = 0;
    for (u32 i = 1; i < profile.count; i++) {
        HZ p = at(i);
        float w = s * p.h < p.z ? s * p.h : p.z;
        if (w * w + p.h * p.h >= d * d) {
            stop = i;
            break;
        }
        if (p.h >= 25 && p.z / p.h <= s) s = p.z / p.h;
    }
    if (!stop) return s;
    HZ prev = at(stop - 1), cur = at(stop);
    while (cur.h == prev.h && stop + 1 < profile.count) cur = at(++stop);
    if (!(cur.h > prev.h)) return s;  // a profile that does not move outward gives no crossing
    if (cur.z < s * cur.h) {
        float m = (cur.z - prev.z) / (cur.h - prev.h);
        float c = cur.z - m * cur.h;
        float hx = m == s ? cur.h : c / (s - m);
        if (hx * hx + (s * hx) * (s * hx) < d * d) {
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
    return s2 == s ? p : -atanf(s2);
}

void CamRig::Update(float dt, float rateIn, const Vec3& t, Vec2 facing, float fieldOfView) {
    if (!isfinite(yawTarget)) yawTarget = atan2f(facing.y, facing.x);
    if (!isfinite(yaw)) yaw = yawTarget;
    if (!isfinite(savedYaw)) savedYaw = yawTarget;
    if (rateIn == 6.0f) rateIn = rate + Clamp01(dt) * (6.0f - rate);
    rate = rateIn;

    if (distanceTarget < distanceMin) distanceTarget = distanceMin;
    if (distanceTarget > distanceMax) distanceTarget = distanceMax;
    if (pitchMode == 0) pitchTarget = PitchCurve(distanceTarget);
    yaw = CamApproachAngle(yaw, yawTarget, rate, dt);
    pitch = CamApproachAngle(pitch, pitchTarget, rate, dt);
    distance = CamApproachValue(distance, distanceTarget, rate, dt);
    heightOffset = CamApproachValue(heightOffset, heightOffsetTarget, rate, dt);
    if (pitchMode == 1 && pitch < 0) {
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
        if (MapIntersectLine(from, to, &q)) e = Lerp(tt, e, q.hitFraction);
    }
    eye.Linear(dt, kInf, 10, e, true);
    reverseEye.Linear(dt, kInf, 10, r, true);
    target.Linear(dt, kInf, 10, tt, true);
    fov.target = fieldOfView;
    fov.Approach(dt);
    timerKeyTurn += dt;
    timerMouse += dt;
    timerClickTarget += dt;
    timerCommandTarget += dt;
    timerReset += dt;
    timerZoom += dt;
}
