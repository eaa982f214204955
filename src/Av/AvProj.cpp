// Projectiles: a missile's model flies from its launch point to its landing point in the given
// time along a parabola that clears the terrain between them, may trail a streak and plays its
// impact sound on landing. They only show the flight: what the missile does is scheduled by
// its launcher.
#include <math.h>

#include <vector>

#include "Av/AvInt.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Map.h"

struct AvProj {
    HModel model = nullptr;
    GrVec3 start = {}, target = {};
    f32 time = 0;
    f32 vx = 0, vy = 0, vz = 0;
    u32 userFlags = 0;
    f32 elapsed = 0;
    f32 k = 0;
    u32 streak = 0;
};

namespace {

const char kAvProjSrc[] = "AvProj";
const u32 kFlightSequence = 0xF60D3909;
const f32 kArc = 720, kMaxArc = 7200, kMaxClimb = 5000;

std::vector<AvProj*> g_active;  // flying, in launch order
std::vector<AvProj*> g_free;    // kept for reuse until shutdown
Array<Vec3> g_profile;          // the terrain samples of one launch (growth step 21)
void StartStreak(u32 type, HModel model, f32 lifetime) { AvStreakCreate(type, model, lifetime, 1); }
void (*g_startStreak)(u32, HModel, f32) = StartStreak;
void (*g_playImpact)(HModel, u32, const GrVec3*);

void Release(AvProj* p) {
    if (p->model) HandleClose(p->model);
    p->model = nullptr;
    g_free.push_back(p);
}

// The arc from start to target: true when one is found within the limits.
bool Solve(AvProj* p) {
    if (p->start.x == p->target.x && p->start.y == p->target.y && p->start.z == p->target.z)
        EdAssertFail("", kAvProjSrc, ED_LINE(80));
    if (!MapIsLoaded()) return false;
    g_profile.growStep = 21;
    const Vec2 a = {p->start.x, p->start.y}, b = {p->target.x, p->target.y};
    if (!MapIntersectTerrainLine(&a, &b, &g_profile) || g_profile.count < 2) return false;
    // Samples as (distance from the start, 0, height above the start; up is -z).
    for (u32 i = 0; i < g_profile.count; i++) {
        Vec3& s = g_profile.data[i];
        f32 dx = s.x - p->start.x, dy = s.y - p->start.y;
        s = {sqrtf(dx * dx + dy * dy), 0, s.z - p->start.z};
    }
    Vec3& last = g_profile.data[g_profile.count - 1];
    last.z = fminf(last.z, p->target.z - p->start.z);
    const f32 T = p->time;
    const f32 h = last.x / T;
    if (h == 0) return false;
    f32 k = kArc;
    f32 vz = last.z / T - kArc * T;
    if (T > 0.25f) {
        for (u32 i = 1; i + 1 < g_profile.count; i++) {
            const Vec3& s = g_profile.data[i];
            f32 t = s.x / h;
            if ((k * t + vz) * t <= s.z) continue;
            // Bend the arc through the sample it would pass below.
            f32 D = T * s.x * (s.x - h * T);
            if (D == 0) continue;
            k = fminf(h * (s.z * h * T - last.z * s.x) / D, kMaxArc);
            vz = last.z / T - k * T;
        }
    }
    f32 angle = atan2f(p->target.y - p->start.y, p->target.x - p->start.x);
    p->vx = cosf(angle) * h;
    p->vy = sinf(angle) * h;
    p->k = k;
    p->vz = vz;
    if (p->vx == 0 && p->vy == 0) return false;
    return fabsf(k) <= kMaxArc && fabsf(vz) <= kMaxClimb;
}

void Normalise(Vec3* v) {
    f32 q = v->x * v->x + v->y * v->y + v->z * v->z;
    if (q == 0) return;
    MathFastInvSqrt(&q);
    v->x *= q;
    v->y *= q;
    v->z *= q;
}

void LogForward(const Vec3& f) { LogPrintf(2, "Projectile forward: (%g,%g,%g)", f.x, f.y, f.z); }

void Place(AvProj* p) {
    const f32 t = p->elapsed;
    const f32 pos[3] = {p->start.x + p->vx * t, p->start.y + p->vy * t, p->start.z + (p->k * t + p->vz) * t};
    Vec3 f = {p->vx, p->vy, 2 * p->k * t + p->vz};
    Normalise(&f);
    if (p->userFlags & 1) f = {-f.x, -f.y, -f.z};
    if (!isfinite(f.x) || !isfinite(f.y) || !isfinite(f.z)) EdAssertFail("", kAvProjSrc, ED_LINE(160));
    if (f.x == 0 && f.y == 0 && f.z == 0) {
        LogForward(f);
        f = {0.57735f, 0.57735f, 0.57735f};
    }
    // Up: perpendicular to f in its vertical plane, pointing up (-z); side: f x up.
    Vec3 u = {f.x * f.z, f.y * f.z, -(f.x * f.x + f.y * f.y)};
    Normalise(&u);
    Vec3 w = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    f32 len = sqrtf(w.x * w.x + w.y * w.y + w.z * w.z);
    if (len != 0) {
        w.y /= len;
        w.z /= len;
    }
    if (!isfinite(w.y) || !isfinite(w.z) || !isfinite(u.y) || !isfinite(u.z))
        EdAssertFail("", kAvProjSrc, ED_LINE(175));
    if (w.y == 0 && f.y == 0 && u.y == 0) LogForward(f);
    const f32 forward[3] = {w.y, f.y, u.y}, up[3] = {w.z, f.z, u.z};
    ModelSetPosition(p->model, pos, forward, up);
}

}  // namespace

AvProj* AvProjLaunch(const wchar* modelFile, const GrVec3* from, const GrVec3* to, f32 flightTime, u32 userFlags) {
    // Flight times and points come from the server: a time that is not a positive number or a
    // point that is not a place (an infinite x stands for no position) flies nothing.
    if (!(flightTime > 0) || !isfinite(flightTime)) return nullptr;
    if (!ModelPreload(modelFile)) return nullptr;
    for (f32 v : {from->x, from->y, from->z, to->x, to->y, to->z})
        if (!isfinite(v)) return nullptr;
    f32 dx = to->x - from->x, dy = to->y - from->y;
    f32 d2 = dx * dx + dy * dy;
    if (d2 > 25000000.0f || d2 < 144.0f) return nullptr;
    AvProj* p;
    if (!g_free.empty()) {
        p = g_free.back();
        g_free.pop_back();
    } else {
        p = new AvProj;
    }
    const f32 at[3] = {from->x, from->y, from->z};
    p->model = ModelCreate(modelFile, at, 2, nullptr);
    p->start = *from;
    p->target = *to;
    p->time = flightTime;
    p->userFlags = userFlags;
    p->elapsed = 0;
    p->streak = 0;
    if (!Solve(p)) {
        Release(p);
        return nullptr;
    }
    ModelPlaySequence(p->model, kFlightSequence, 6);
    g_active.push_back(p);
    return p;
}

void AvProjSetStreak(AvProj* proj, u32 type) {
    if (type > 11) EdAssertFail("", kAvProjSrc, ED_LINE(60));
    proj->streak = type;
}

u32 AvProjUpdateAll(Array<HGrModel>* models, f32 seconds) {
    // A projectile released below goes to the free list; the survivors keep their order.
    size_t kept = 0;
    for (size_t i = 0; i < g_active.size(); i++) {
        AvProj* p = g_active[i];
        bool first = p->elapsed == 0;
        p->elapsed += seconds;
        if (p->elapsed <= p->time) {
            Place(p);
            ModelUpdate(p->model, models, seconds, 0);
            if (first && p->streak && g_startStreak) g_startStreak(p->streak, p->model, fmaxf(p->time - p->elapsed, 0));
            g_active[kept++] = p;
            continue;
        }
        if (p->elapsed - p->time < 1 && g_playImpact) {
            const f32 T = p->time;
            const GrVec3 landing = {p->start.x + p->vx * T, p->start.y + p->vy * T,
                                    p->start.z + (p->k * T + p->vz) * T};
            g_playImpact(p->model, 0, &landing);
        }
        Release(p);
    }
    g_active.resize(kept);
    return 1;
}

void AvProjShutdown() {
    for (AvProj* p : g_active) Release(p);
    g_active.clear();
    for (AvProj* p : g_free) delete p;
    g_free.clear();
    g_profile.FreeStorage();
}

void AvProjSetStreakStarter(void (*start)(u32, HModel, f32)) { g_startStreak = start ? start : StartStreak; }
void AvProjSetImpactSound(void (*play)(HModel, u32, const GrVec3*)) { g_playImpact = play; }

void AvProjGetState(const AvProj* p, AvProjState* out) {
    *out = {p->start, p->target, p->time, p->elapsed, p->vx, p->vy, p->vz, p->k, p->streak, p->model};
}

u32 AvProjTestCountFlying() { return (u32)g_active.size(); }
