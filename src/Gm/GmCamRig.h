// The game camera's rig: yaw, pitch and distance around a target point, approaching their
// targets at a per-frame rate, with the terrain-following pitch, the floor, the ground clamp
// and the line-of-sight pull-in, and smoothed eye, rear-view eye, target and field of view.
// Up is -z; the pitch is positive with the eye above the target.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"

enum : u32 {
    CAM_FREE_LOOK = 0x1,
    CAM_INVERT_Y = 0x2,
    CAM_NO_PULL_IN = 0x4,
    CAM_GROUND_CLAMP = 0x8,
    CAM_NO_TERRAIN = 0x10,
    CAM_SAVED = 0x20,
};

struct CamSmoothValue {
    float current, target;
    void Approach(float dt);  // current += clamp(10 dt, 0, 1) (target - current)
};

struct CamSmoothPoint {
    Vec3 current, last;  // +inf when unset
    void Unset();
    bool IsSet() const;
    // A target 500 units or more from the last one is taken at once when snapping.
    void Linear(float dt, float maxSpeed, float rate, const Vec3& target, bool snap);
    // Around a centre: radius, yaw and pitch each move a fraction clamp(10 dt, 0, 1) toward
    // the target's (a jump of 500 units or more is taken at once).
    void Spherical(float dt, const Vec3& centre, const Vec3& target);
};

// The smooth random shake: a point of three random points, advanced by its period.
struct CamShakeNoise {
    float amplitude = 0, period = 0, phase = 0;
    Vec3 p0 = {0, 0, 0}, p1 = {0, 0, 0}, p2 = {0, 0, 0};
    void Clear() { *this = CamShakeNoise{}; }
    void Init(float amplitude, float period);
    void Step();
    void Advance(float dt);
    Vec3 Value() const;
};

struct CamRig {
    u32 pitchMode = 1;  // 0 the pitch follows the distance through the curve
    float pitchFar = 0.5235988f, pitchNear = -0.3926991f;
    float curveFar = 900, curveNear = 25;
    float yaw, pitch = 0, distance = 400, heightOffset = 0;
    u32 flags = 0;
    float savedYaw, savedDistance = 400;
    float rate = 6.0f;
    float timerKeyTurn, timerMouse, timerClickTarget, timerCommandTarget, timerReset = 0, timerZoom;
    float yawTarget, pitchTarget = 0.224f, distanceTarget = 400, distanceMax = 900, distanceMin = 25;
    float heightOffsetTarget = 0;
    CamSmoothPoint eye, reverseEye, target;
    CamSmoothValue fov;
    Array<Vec3> profile;

    CamRig();
    void Reset(float defaultFov);
    float PitchCurve(float d) const;
    // Places the camera for a frame: target point, facing (used while the yaw is unset), field
    // of view.
    void Update(float dt, float rate, const Vec3& t, Vec2 facing, float fieldOfView);
    float TerrainPitch(Vec2 v, float p, float d, const Vec3& t);
    float TerrainSlope(Vec2 v, float s, float d, const Vec3& t);
    // The point lifted clear of the terrain by a sphere of the radius swept down from above it.
    static Vec3 TerrainClearance(const Vec3& p, float radius);

    void AddYaw(float delta, bool immediate);
    void SetYaw(float y, bool immediate);
    void SetYawFromVector(Vec2 v);
    void AddPitch(float delta, bool immediate);
    void AddDistance(float delta, bool immediate);
    void SetPitchCurve(float nearPitch, float farPitch, float nearDistance, float farDistance);
    void RestoreSaved();
    void SetYawAndDistance(float y, float d);
    // The default input handlers: rotate (flag 4) or zoom drag (flag 2); wheel notches.
    void OnMouseMove(u32 input, float dx, float dy, float sensitivity);
    void OnWheel(i32 notches);

private:
    void Unwrap();
};

// Angle helpers: into [-pi, pi]; the angle approach of a toward b.
float CamWrap(float a);
float CamApproachAngle(float a, float b, float rate, float dt);
float CamApproachValue(float a, float b, float rate, float dt);
